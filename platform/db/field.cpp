/*
 * Translates field kinds to their names and back through one table whose positions are the
 * enumeration's numeric values. Both directions read the same table, so a name written by one is
 * read back by the other as the same kind.
 */
#include "platform/db/field.h"

#include <array>
#include <cctype>

namespace db {

namespace {

// Order is the rule here: entry i must name the kind with value i, so ftString, value 1, is entry
// 1.
constexpr std::array<const char*, 52> kNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean",
    "ftFloat", "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime",
    "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
    "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",
    "ftFixedChar", "ftWideString", "ftLargeint", "ftADT", "ftArray",
    "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd",
    "ftFixedWideChar", "ftWideMemo", "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
    "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle"};

// Catches a kind added without its name, though not two names swapped.
static_assert(static_cast<std::size_t>(FieldKind::ftSingle) + 1 == kNames.size());

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const char* fieldKindName(FieldKind kind) {
    auto i = static_cast<std::size_t>(kind);
    // A negative value wraps to a huge index and so ends at ftUnknown too.
    return i < kNames.size() ? kNames[i] : kNames[0];
}

std::optional<FieldKind> fieldKindFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (equalsIgnoreCase(name, kNames[i])) return static_cast<FieldKind>(i);
    return std::nullopt;
}

}  // namespace db
