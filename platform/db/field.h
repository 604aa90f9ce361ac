#pragma once
// Column metadata and the field kinds. The kinds keep the original toolkit's
// names and order: the remote-data protocol sends them by name and the
// console reads them back.
#include <optional>
#include <string>
#include <string_view>

namespace db {

enum class FieldKind {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
    ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes,
    ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
    ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT,
    ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
    ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
    ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte,
    ftExtended, ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject,
    ftSingle
};

// "ftString" etc.; "ftUnknown" for a value outside the enumeration.
const char* fieldKindName(FieldKind kind);
// Reads a kind back by name, ignoring letter case.
std::optional<FieldKind> fieldKindFromName(std::string_view name);

// How Firebird column types map (SMALLINT ftSmallint, INTEGER ftInteger,
// BIGINT ftLargeint, NUMERIC/DECIMAL ftBCD, FLOAT ftSingle, DOUBLE ftFloat,
// DATE ftDate, TIME ftTime, TIMESTAMP ftTimeStamp, BOOLEAN ftBoolean,
// CHAR ftFixedWideChar, VARCHAR ftWideString, text BLOB ftWideMemo,
// binary BLOB ftBlob, CHAR/VARCHAR OCTETS ftBytes/ftVarBytes).
struct Field {
    std::string name;      // the alias where the query gives one, else the column
    std::string relation;  // table (or view) the column comes from; "" for expressions
    std::string origin;    // column name in that relation; "" for expressions
    FieldKind kind = FieldKind::ftUnknown;
    int size = 0;       // characters for text, bytes for OCTETS, digits after the point for ftBCD
    int precision = 0;  // total digits of exact decimals (by storage: 4, 9 or 18)
    int scale = 0;      // digits after the point of exact decimals
    bool required = false;  // NOT NULL without a default value in the database
    bool readOnly = false;  // never written by cached updates or row input
    bool hidden = false;    // left out of answers; set by the modules
};

}  // namespace db
