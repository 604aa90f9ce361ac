/*
 * Shows the table's current rows and fields to Qt views without keeping a copy. The table's change
 * notices are turned into model resets, so views drop their indexes and read again through
 * rowCount, columnCount and data. A closed table appears as an empty model.
 */
#include "nemtor/client/vq_table_model.h"

#include "platform/text/formats.h"

namespace Vq {

TVqTableModel::TVqTableModel(TVqMemTable& table, QObject* parent) : QAbstractTableModel(parent), FTable(table) {
    // Both callbacks hold this model's address and stay in the table's lists, so the table must
    // not change once the model is gone.
    FTable.BeforeDataChange.push_back([this] {
        // Keeps begin and end paired when notices nest: before, before, after, after gives one
        // begin and one end, the end coming at the first after.
        if (FResetting) return;
        FResetting = true;
        beginResetModel();
    });
    FTable.AfterDataChange.push_back([this] {
        if (!FResetting) return;
        FResetting = false;
        endResetModel();
    });
}

int TVqTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a cell, and a flat table has none.
    if (parent.isValid() || !FTable.Active()) return 0;
    return static_cast<int>(FTable.recordCount());
}

int TVqTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(FTable.Active() ? FTable.fieldCount() : 0);
}

QString TVqTableModel::DisplayText(const db::Field& field, const db::Value& value) {
    using T = db::Value::Type;
    switch (value.type()) {
        case T::Null: return {};
        case T::Bool: return value.asBool() ? QStringLiteral("True") : QStringLiteral("False");
        case T::Date: return QString::fromStdString(text::formatDate(value.asDate()));
        case T::Time: return QString::fromStdString(text::formatTime(value.asTime()));
        case T::DateTime: return QString::fromStdString(text::formatDateTime(value.asDateTime()));
        case T::Float:
        case T::Double: return QString::fromStdString(text::floatToStr(value.toDouble()));
        case T::Decimal: {
            std::string s = value.asDecimal().toString();
            // The decimal's text is changed directly, without passing through a double, so no
            // digits are lost: 12.50 becomes 12,50 where the separator is a comma.
            for (char& c : s)
                if (c == '.') c = text::kDecimalSeparator;
            return QString::fromStdString(s);
        }
        case T::Bytes:
            // The field's kind decides here, since memo text can also arrive as bytes; it is read
            // as UTF-8 with an explicit length.
            if (field.kind == db::FieldKind::ftMemo || field.kind == db::FieldKind::ftWideMemo)
                return QString::fromUtf8(reinterpret_cast<const char*>(value.asBytes().data()),
                                         static_cast<qsizetype>(value.asBytes().size()));
            return QStringLiteral("(BLOB)");
        case T::Text: return QString::fromStdString(value.asText());
        default: return QString::fromStdString(value.toString());
    }
}

QVariant TVqTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || !FTable.Active()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // Indexes are checked against the table as it is now, so one beyond its rows or fields gives
    // an empty value.
    if (row >= FTable.recordCount() || column >= FTable.fieldCount()) return {};
    return DisplayText(FTable.fields()[column], FTable.value(row, column));
}

QVariant TVqTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Empty on purpose: Qt's own default would number the rows.
    if (orientation == Qt::Vertical) return {};
    if (!FTable.Active() || section < 0 || static_cast<std::size_t>(section) >= FTable.fieldCount()) return {};
    return QString::fromStdString(FTable.fields()[static_cast<std::size_t>(section)].name);
}

}  // namespace Vq
