#pragma once
// The rows of a memory table as a Qt table model, for the console's grids.
// Several views may share one model; each keeps its own current row.
#include <QAbstractTableModel>

#include "nemtor/client/vq_mem_table.h"

namespace Vq {

class TVqTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TVqTableModel(TVqMemTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // How a grid cell shows a value: the machine's date and number formats,
    // "(BLOB)" for binary content, nothing for null.
    static QString DisplayText(const db::Field& field, const db::Value& value);

private:
    TVqMemTable& FTable;
    bool FResetting = false;
};

}  // namespace Vq
