/*
 * Converts datasets, field definitions, parameters and persistence items to the protocol's JSON
 * and back, with TVqSide choosing wherever the two ends differ. Record values leave through
 * EmitField, which feeds either a JSON object or plain text; they arrive through
 * FieldValueFromJSON. Parameters have their own pair, BindParams and ParamsToJSONArray, because
 * they have no column to take a scale from. Both readers share the range, decimal and date
 * helpers. Dates travel as serial numbers, blobs as Base64 and text in escaped form. Nothing is
 * kept between calls, and a kind without a mapping raises EVqError.
 */
#include "vq/vq_utils.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/text/calendar.h"
#include "platform/text/encoding.h"

namespace Vq {

using db::FieldKind;
using jsonlib::IRJSONArray;
using jsonlib::IRJSONObject;
using jsonlib::IRJSONValue;
using jsonlib::TRJSONUtils;

namespace {

// The dialect holds writing rules of a side, such as EmptyWritesNull. Containers get it when they
// are created, so those built for one answer must all be given the same one.
const jsonlib::TRJSONDialect& DialectOf(TVqSide side) {
    return side == TVqSide::Server ? jsonlib::TRJSONDialect::Server() : jsonlib::TRJSONDialect::Client();
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Being noreturn, it can close the default branch of a function that has to return a value.
[[noreturn]] void NoFieldType(std::string_view name) {
    throw EVqError("Cannot find type for field " + Quoted(name));
}

[[noreturn]] void NoParamType(std::string_view name) {
    throw EVqError("Cannot find type for param " + Quoted(name));
}

// These kinds are escaped on writing and unescaped on reading. Both directions ask this function,
// so adding a kind here changes both at once. ftGuid and ftUnknown are not among them and are
// handled separately.
bool IsTextKind(FieldKind k) {
    return k == FieldKind::ftString || k == FieldKind::ftMemo || k == FieldKind::ftFixedChar ||
           k == FieldKind::ftWideString || k == FieldKind::ftFixedWideChar || k == FieldKind::ftWideMemo;
}

// ftOraBlob is not listed: it is accepted as a parameter, but as a record field it ends in
// NoFieldType.
bool IsBlobKind(FieldKind k) {
    return k == FieldKind::ftBlob || k == FieldKind::ftGraphic || k == FieldKind::ftStream;
}

bool IsDateKind(FieldKind k) {
    return k == FieldKind::ftDate || k == FieldKind::ftTime || k == FieldKind::ftDateTime ||
           k == FieldKind::ftTimeStamp;
}

// A blob field may hold its content as text instead of bytes; both come back as the same raw
// string.
std::string BytesOf(const db::Value& v) {
    if (v.type() == db::Value::Type::Bytes)
        return std::string(v.asBytes().begin(), v.asBytes().end());
    return v.toString();
}

db::Bytes ToBytes(const std::string& s) { return db::Bytes(s.begin(), s.end()); }

// A date gives whole days, a time the fraction of a day: 2024-01-15 is 45306, noon is 0.5, both
// together 45306.5. A value of another type is taken as a number that already is a serial.
double SerialOf(const db::Value& v) {
    switch (v.type()) {
        case db::Value::Type::Date: return text::toSerial(v.asDate());
        case db::Value::Type::Time: return text::toSerial(v.asTime());
        case db::Value::Type::DateTime: return text::toSerial(v.asDateTime());
        default: return v.toDouble();
    }
}

// The calendar value a field or parameter of this kind holds for a serial.
db::Value DateValue(FieldKind kind, double serial) {
    // The kind decides which half of the serial survives: 45306.5 becomes 2024-01-15 for ftDate,
    // 12:00 for ftTime, and both for the other kinds.
    text::DateTime dt = text::fromSerial(serial);
    if (kind == FieldKind::ftDate) return db::Value(dt.date);
    if (kind == FieldKind::ftTime) return db::Value(dt.time);
    return db::Value(dt);
}

// Whole numbers into the width the kind holds; out-of-range values are
// refused rather than cut to their low bits.
db::Value IntegerValue(FieldKind kind, std::int64_t v, std::string_view name) {
    // It throws on every call; the return type is there so that the branches below can write
    // "return refuse(...)".
    auto refuse = [&](const char* width) -> db::Value {
        throw EVqError("Value " + std::to_string(v) + " is out of range for the " + width + " " +
                       Quoted(name));
    };
    switch (kind) {
        case FieldKind::ftSmallint:
        case FieldKind::ftShortint:
        case FieldKind::ftByte:
        case FieldKind::ftWord:
            if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
                return refuse("16-bit integer");
            return db::Value(static_cast<std::int16_t>(v));
        case FieldKind::ftLongWord:
            // The range is 0 to 4294967295. The upper half does not fit a signed 32-bit value, so
            // the result is stored in 64 bits.
            if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return refuse("32-bit unsigned integer");
            return db::Value(static_cast<long long>(v));
        case FieldKind::ftLargeint:
            return db::Value(static_cast<long long>(v));
        default:
            // The comparison is made on the 64-bit value before the cast. 4294967296 would
            // otherwise turn into 0 without notice.
            if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return refuse("32-bit integer");
            return db::Value(static_cast<std::int32_t>(v));
    }
}

// Exact decimals keep the digits their column keeps; currency keeps four.
db::Value DecimalValue(double v, int scale) {
    // The scale is held between 0 and 18. With scale 4, 10.12345 is stored as 101235, that is
    // 10.1235.
    return db::Value(db::Decimal::fromDouble(v, std::clamp(scale, 0, 18)));
}

// An explicit scale wins. Without one, a ftBCD field states its decimals in size, so size 2 gives
// two decimals; other kinds fall back to 0.
int ScaleOf(const db::Field& f) { return f.scale > 0 ? f.scale : (f.kind == FieldKind::ftBCD ? f.size : 0); }

bool SameKey(std::string_view fieldName, const std::vector<std::string>& keys, TVqSide side) {
    if (side == TVqSide::Client) {
        // Decoded keys keep pieces that start with an accented letter as
        // typed: both sides are lower-cased so such a key still finds its field.
        std::string lower = TRJSONUtils::LowerCase(fieldName);
        // An empty key list matches nothing, on either side.
        for (const std::string& k : keys)
            if (TRJSONUtils::LowerCase(k) == lower) return true;
        return false;
    }
    // The server trims both sides of the comparison and folds just A-Z, so " id " finds ID, but an
    // accented letter must be typed in the same case as in the field name.
    std::string_view name = TRJSONUtils::Trim(fieldName);
    for (const std::string& k : keys)
        if (SameText(TRJSONUtils::Trim(k), name)) return true;
    return false;
}

// A dataset in Insert state counts as having a record even while it has no rows, so a first row
// still being filled in can be converted.
bool HasRecord(const db::Dataset& ds) {
    return ds.active() && (!ds.isEmpty() || ds.state() == db::Dataset::State::Insert);
}

// Makes a read-only field writable for one assignment.
class WritableFor {
public:
    // The old flag is read in the initializer list, before the body clears it.
    explicit WritableFor(db::Field& f) : field_(f), was_(f.readOnly) { f.readOnly = false; }
    // Runs on an exception as well, so a failing assignment can't leave the field writable.
    // Copying is ruled out because two owners would both restore the flag.
    ~WritableFor() { field_.readOnly = was_; }
    WritableFor(const WritableFor&) = delete;
    WritableFor& operator=(const WritableFor&) = delete;

private:
    // A reference into the dataset's fields: the field list must not be rebuilt while this object
    // lives.
    db::Field& field_;
    bool was_;
};

// What a field of this kind holds after reading a JSON value; nothing when
// the field is to be left as it is.
std::optional<db::Value> FieldValueFromJSON(const db::Field& f, const IRJSONValue& v, TVqSide side) {
    // Comes before any choice by kind, so null clears a field of whatever kind, even one that has
    // no conversion below. It differs from nullopt, which tells the caller not to touch the field.
    if (v->IsNull()) return db::Value();
    const FieldKind k = f.kind;
    if (IsTextKind(k)) return db::Value(TRJSONUtils::Decode(v->AsString()));
    switch (k) {
        case FieldKind::ftSmallint:
        case FieldKind::ftInteger:
        case FieldKind::ftShortint:
        case FieldKind::ftByte:
        case FieldKind::ftLongWord:
            return IntegerValue(k, v->AsInteger(), f.name);
        case FieldKind::ftAutoInc:
            // The client takes the generated number in 64 bits without a range check; the server
            // holds it to 32 bits like ftInteger.
            if (side == TVqSide::Client) return db::Value(static_cast<long long>(v->AsInteger()));
            return IntegerValue(k, v->AsInteger(), f.name);
        case FieldKind::ftLargeint: return db::Value(static_cast<long long>(v->AsInteger()));
        case FieldKind::ftBoolean: return db::Value(v->AsBoolean());
        case FieldKind::ftFloat:
        case FieldKind::ftExtended: return db::Value(v->AsNumber());
        case FieldKind::ftSingle: return db::Value(static_cast<float>(v->AsNumber()));
        // Currency has four decimals whatever the field says, while the exact kinds below ask
        // ScaleOf for the column's own number.
        case FieldKind::ftCurrency: return DecimalValue(v->AsNumber(), 4);
        case FieldKind::ftBCD:
        case FieldKind::ftFMTBcd: return DecimalValue(v->AsNumber(), ScaleOf(f));
        case FieldKind::ftDate:
        case FieldKind::ftTime:
        case FieldKind::ftDateTime:
        case FieldKind::ftTimeStamp: return DateValue(k, v->AsNumber());
        case FieldKind::ftBlob:
        case FieldKind::ftGraphic:
        case FieldKind::ftStream: {
            std::string s = v->AsString();
            // On the server an empty text leaves the blob as append() left it. The client goes on
            // and stores an empty byte value instead.
            if (s.empty() && side == TVqSide::Server) return std::nullopt;
            return db::Value(ToBytes(text::base64Decode(s)));
        }
        case FieldKind::ftGuid: return db::Value(v->AsString());
        default: NoFieldType(f.name);
    }
}

}  // namespace

// Escapes a name just when it holds a quote, a backslash or a control character. The cast matters
// where char is signed: without it the bytes of accented letters would be negative, fall below
// 0x20 and force the whole name to be encoded.
std::string TVqUtils::SafeName(std::string_view name) {
    for (char c : name)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return TRJSONUtils::Encode(name);
    return std::string(name);
}

// The client's field definitions use fewer kinds: ftBCD is reported as ftFloat and ftWideString as
// ftString. The folding can't be undone on reading. Parameters and persistence items call
// db::fieldKindName directly and keep the full kind.
std::string_view TVqUtils::DataTypeName(FieldKind kind, TVqSide side) {
    if (side == TVqSide::Client) {
        switch (kind) {
            case FieldKind::ftBCD: return "ftFloat";
            case FieldKind::ftFixedChar:
            case FieldKind::ftWideString:
            case FieldKind::ftFixedWideChar: return "ftString";
            case FieldKind::ftTimeStamp: return "ftDateTime";
            case FieldKind::ftWideMemo: return "ftMemo";
            default: break;
        }
    }
    return db::fieldKindName(kind);
}

std::string TVqUtils::GuidText(const db::Value& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Sixteen raw bytes are printed in stored order with no swapping of groups: 0, 1, ... 15 gives
    // {00010203-0405-0607-0809-0A0B0C0D0E0F}. The dashes go in before bytes 4, 6, 8 and 10.
    if (value.type() == db::Value::Type::Bytes && value.asBytes().size() == 16) {
        const db::Bytes& b = value.asBytes();
        out = "{";
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
            out += kHex[b[i] >> 4];
            out += kHex[b[i] & 15];
        }
        return out + "}";
    }
    const std::string s = value.toString();
    // 38 characters are 32 digits, 4 dashes and 2 braces. The length is tested first, so the loop
    // can index up to 36 without leaving the string.
    bool ok = s.size() == 38 && s.front() == '{' && s.back() == '}';
    for (std::size_t i = 1; ok && i < 37; ++i) {
        char c = s[i];
        // Counted with the opening brace at 0, the groups of 8, 4, 4 and 4 digits put the dashes
        // at 9, 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            ok = c == '-';
            out += c;
            continue;
        }
        // The casts are needed because the character functions are undefined for negative values.
        // The loop stops at the first bad character.
        ok = std::isxdigit(static_cast<unsigned char>(c)) != 0;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!ok) throw EVqError("'" + s + "' is not a valid GUID value");
    return "{" + out + "}";
}

// ---- field definitions --------------------------------------------------------------

IRJSONArray TVqUtils::FieldDefsToJSONArray(const db::Dataset* dataset, TVqSide side) {
    IRJSONArray out = jsonlib::TRJSONArray::New(DialectOf(side));
    // No row is needed, just the fields: an empty dataset still describes its columns, and a null
    // one gives "[]".
    if (!dataset) return out;
    for (const db::Field& f : dataset->fields()) {
        IRJSONObject def = jsonlib::TRJSONObject::New(DialectOf(side));
        const TFieldAttributes attributes = AttributesOf(f);
        def->Put("field_name", SafeName(f.name));
        def->Put("required", (attributes & faRequired) != 0);
        // The client sends no attribute set. Its reader accordingly does not look for one and
        // relies on "required" alone.
        if (side == TVqSide::Server) def->Put("attributes", SetToText(attributes));
        def->Put("data_type", DataTypeName(f.kind, side));
        def->Put("precision", f.precision);
        def->Put("size", f.size);
        out->Put(def);
    }
    return out;
}

void TVqUtils::JSONArrayToFieldDefs(const IRJSONArray& array, std::vector<db::Field>* defs, TVqSide side) {
    if (!array || !defs) return;
    // Tested before clear(), so a refused empty array leaves the caller's definitions as they
    // were. An error in a later element, by contrast, leaves the list holding the elements read
    // before it.
    if (array->Count() == 0) throw EVqError("The JSON is Empty.");
    defs->clear();
    for (const IRJSONValue& item : array->Values()) {
        IRJSONObject e = item->AsObject();
        db::Field f;
        if (side == TVqSide::Server) {
            // Throws for an attribute name that TextToSet does not know, which ends the whole
            // conversion.
            const TFieldAttributes a = TextToSet(e->GetValues("attributes")->AsString());
            f.hidden = (a & faHiddenCol) != 0;
            f.readOnly = (a & faReadonly) != 0;
            f.required = (a & faRequired) != 0;
        }
        const std::string typeName = e->GetValues("data_type")->AsString();
        auto kind = db::fieldKindFromName(typeName);
        if (!kind) throw EVqError("Unknown data type " + Quoted(typeName) + " in a field definition");
        f.kind = *kind;
        f.name = e->GetValues("field_name")->AsString();
        f.precision = static_cast<int>(e->GetValues("precision")->AsInteger());
        f.size = static_cast<int>(e->GetValues("size")->AsInteger());
        // The protocol has no separate scale, so size carries it for these two kinds. Setting it
        // here lets ScaleOf find the decimals of a ftFMTBcd field too, for which it does not fall
        // back to size.
        if (f.kind == FieldKind::ftBCD || f.kind == FieldKind::ftFMTBcd) f.scale = f.size;
        // Overwrites what the attribute set said: if the two disagree, "required" decides.
        f.required = e->GetValues("required")->AsBoolean();
        defs->push_back(std::move(f));
    }
}

// ---- parameters ---------------------------------------------------------------------

void TVqUtils::BindParams(FieldKind kind, TVqParam& param, const IRJSONValue& value, TVqSide side) {
    // Set before the value is looked at, so that a parameter bound to NULL still has its kind.
    param.DataType = kind;
    const std::string& name = param.Name;
    if (value->IsNull()) {
        // A null GUID is bound as the all-zero text and so is not SQL NULL; every other kind goes
        // to Clear().
        if (kind == FieldKind::ftGuid) {
            param.Set(db::Value("{00000000-0000-0000-0000-000000000000}"));
            return;
        }
        param.Clear();
        return;
    }
    if (IsTextKind(kind)) {
        param.Set(db::Value(TRJSONUtils::Decode(value->AsString())));
        return;
    }
    switch (kind) {
        case FieldKind::ftSmallint:
        case FieldKind::ftInteger:
        case FieldKind::ftShortint:
            // The kind passed on is ftInteger, so the three small kinds share the 32-bit range and
            // are bound as 32-bit values.
            param.Set(IntegerValue(FieldKind::ftInteger, value->AsInteger(), name));
            return;
        case FieldKind::ftLongWord:
            param.Set(IntegerValue(FieldKind::ftLongWord, value->AsInteger(), name));
            return;
        case FieldKind::ftAutoInc:
        case FieldKind::ftLargeint:
            // Already 64 bits wide, so there is nothing to check or narrow.
            param.Set(db::Value(static_cast<long long>(value->AsInteger())));
            return;
        case FieldKind::ftBoolean: param.Set(db::Value(value->AsBoolean())); return;
        case FieldKind::ftFloat:
        case FieldKind::ftSingle:
        case FieldKind::ftExtended: param.Set(db::Value(value->AsNumber())); return;
        case FieldKind::ftCurrency:
        // A parameter has no column to ask for its scale, so four decimals are used: 10.12345 is
        // bound as 10.1235.
        case FieldKind::ftBCD: param.Set(DecimalValue(value->AsNumber(), 4)); return;
        case FieldKind::ftFMTBcd: {
            // Every digit the number has, up to what a decimal holds.
            const double v = value->AsNumber();
            // The scale is counted from the number's text. "10.125" has 6 characters with the
            // point at 2, so 6 - 2 - 1 = 3 decimals. Text with an exponent or without a point
            // gives no count and falls back to 4. DecimalValue caps the result at 18.
            const std::string t = TRJSONUtils::FixedFloatToStr(v);
            const auto point = t.find('.');
            const bool plain = t.find('E') == std::string::npos;
            const int scale = plain && point != std::string::npos ? static_cast<int>(t.size() - point - 1) : 4;
            param.Set(DecimalValue(v, scale));
            return;
        }
        case FieldKind::ftDate:
        case FieldKind::ftTime:
        case FieldKind::ftDateTime:
        case FieldKind::ftTimeStamp: param.Set(DateValue(kind, value->AsNumber())); return;
        case FieldKind::ftBlob:
        case FieldKind::ftGraphic:
        case FieldKind::ftStream:
        case FieldKind::ftOraBlob: {
            const std::string s = value->IsEmpty() ? std::string() : value->AsString();
            // The server binds an empty blob as an empty text and leaves the kind it was given.
            // Otherwise the bytes are decoded and the kind becomes ftBlob, whichever blob kind was
            // named.
            if (s.empty() && side == TVqSide::Server) {
                param.Set(db::Value(std::string()));
                return;
            }
            param.DataType = FieldKind::ftBlob;
            param.Set(db::Value(ToBytes(text::base64Decode(s))));
            return;
        }
        // Goes through GuidText, so the digits are bound in upper case and a malformed text is
        // refused here, before a query can see it.
        case FieldKind::ftGuid: param.Set(db::Value(GuidText(db::Value(value->AsString())))); return;
        // Not unescaped, unlike the text kinds: a backslash in the JSON text stays in the value.
        case FieldKind::ftUnknown: param.Set(db::Value(value->AsString())); return;
        case FieldKind::ftBytes:
            // The server takes this kind as a 32-bit integer; the client has no reading for it and
            // throws.
            if (side == TVqSide::Client) NoFieldType(name);
            param.Set(IntegerValue(FieldKind::ftInteger, value->AsInteger(), name));
            return;
        default: NoFieldType(name);
    }
}

IRJSONArray TVqUtils::ParamsToJSONArray(const TVqParams* params, TVqSide side) {
    const auto& dialect = DialectOf(side);
    IRJSONArray out = jsonlib::TRJSONArray::New(dialect);
    if (!params) return out;
    for (const TVqParam& p : params->Items()) {
        IRJSONObject e = jsonlib::TRJSONObject::New(dialect);
        const FieldKind k = p.DataType;
        e->Put("data_type", db::fieldKindName(k));
        e->Put("name", p.Name);
        e->Put("param_type", ParamTypeName(p.ParamType));
        // A parameter that was never bound and one bound to NULL are written alike.
        const bool null = !p.Bound || p.Value.isNull();
        if (null && side == TVqSide::Server) {
            e->Put("value", jsonlib::TRJSONNull::null);
            out->Put(e);
            continue;
        }
        // The console sends an unset parameter as its type's empty value.
        const db::Value& v = p.Value;
        // These helpers put the test for null in one place, so the branches below need not ask the
        // missing value for a number or a text.
        auto asInt = [&] { return null ? std::int64_t{0} : v.toInt64(); };
        auto asNum = [&] { return null ? 0.0 : v.toDouble(); };
        auto asText = [&] { return null ? std::string() : v.toString(); };
        // Rounds through a decimal and back, so 10.12345 is sent as 10.1235, the precision that
        // BindParams uses for ftCurrency and ftBCD.
        auto fourDecimals = [&] { return null ? 0.0 : db::Decimal::fromDouble(v.toDouble(), 4).toDouble(); };
        // Narrower than IsTextKind: the fixed-width kinds are missing, so on the client they reach
        // the default branch and are refused.
        const bool clientText = k == FieldKind::ftString || k == FieldKind::ftWideString ||
                                k == FieldKind::ftMemo || k == FieldKind::ftWideMemo;
        if (side == TVqSide::Server ? IsTextKind(k) : clientText) {
            e->Put("value", TRJSONUtils::Encode(asText()));
        } else {
            switch (k) {
                case FieldKind::ftUnknown:
                // Written as text, so an unsigned 32-bit number goes out as a quoted string of
                // digits.
                case FieldKind::ftLongWord: e->Put("value", asText()); break;
                case FieldKind::ftSmallint:
                case FieldKind::ftInteger:
                case FieldKind::ftShortint:
                case FieldKind::ftAutoInc:
                case FieldKind::ftLargeint: e->Put("value", asInt()); break;
                case FieldKind::ftByte:
                    // A kind for the server alone; the client refuses it by name.
                    if (side == TVqSide::Client) NoParamType(p.Name);
                    e->Put("value", asInt());
                    break;
                case FieldKind::ftBoolean: e->Put("value", null ? false : v.asBool()); break;
                case FieldKind::ftFloat:
                case FieldKind::ftSingle: e->Put("value", asNum()); break;
                case FieldKind::ftCurrency:
                case FieldKind::ftBCD:
                case FieldKind::ftFMTBcd: e->Put("value", fourDecimals()); break;
                case FieldKind::ftDate:
                case FieldKind::ftTime:
                case FieldKind::ftDateTime:
                case FieldKind::ftTimeStamp: e->Put("value", null ? 0.0 : SerialOf(v)); break;
                case FieldKind::ftBlob:
                case FieldKind::ftGraphic:
                case FieldKind::ftStream:
                case FieldKind::ftOraBlob: {
                    const std::string bytes = null ? std::string() : BytesOf(v);
                    // The server marks missing content with the JSON empty value, the client with
                    // an empty string. Both read back as "no bytes" in BindParams.
                    if (bytes.empty() && side == TVqSide::Server)
                        e->Put("value", jsonlib::TRJSONEmpty::empty);
                    else
                        e->Put("value", text::base64Encode(bytes));
                    break;
                }
                default: NoParamType(p.Name);
            }
        }
        out->Put(e);
    }
    return out;
}

void TVqUtils::JSONArrayToParams(const IRJSONArray& array, TVqParams* params, TVqSide side) {
    if (!array || !params) return;
    if (array->Count() == 0) throw EVqError("The JSON is Empty.");
    // Done after the check for an empty array, so that refusal keeps the old list. A later element
    // that fails leaves the list partly filled.
    params->Clear();
    for (const IRJSONValue& item : array->Values()) {
        IRJSONObject e = item->AsObject();
        const std::string name = e->GetValues("name")->AsString();
        auto kind = db::fieldKindFromName(e->GetValues("data_type")->AsString());
        if (!kind) NoFieldType(name);
        // "param_type" is not read: whatever the sender states, the parameter becomes an input.
        params->CreateParam(*kind, name, TParamType::ptInput);
        BindParams(*kind, params->ParamByName(name), e->GetValues("value"), side);
    }
}

// ---- records ------------------------------------------------------------------------

namespace {

std::string RecordKey(const db::Field& f) { return TVqUtils::SafeName(TRJSONUtils::LowerCase(f.name)); }

// Declared ahead because AddFieldInJSONObject, a class member, has to stand outside this unnamed
// namespace, while the definition must follow EmitField and its sinks.
void PutField(const std::string& key, const db::Field& f, const db::Value& v, const IRJSONObject& object,
              TVqSide side);

}  // namespace

void TVqUtils::AddFieldInJSONObject(const db::Field& f, const db::Value& v, const IRJSONObject& object,
                                    TVqSide side) {
    // Works out the key on every call. Code that walks many rows calls PutField with keys made
    // beforehand.
    PutField(RecordKey(f), f, v, object, side);
}

namespace {

// One field's value as the protocol writes it, told to a sink that either
// puts it into a record object or writes its text straight away; both go
// through this one choice, so the answer text never depends on which.
template <class Sink>
void EmitField(Sink& sink, const std::string& key, const db::Field& f, const db::Value& v, TVqSide side) {
    // Comes before the choice by kind, so a null in a field of an unsupported kind is written as
    // null and raises no error.
    if (v.isNull()) {
        sink.Null();
        return;
    }
    const FieldKind k = f.kind;
    if (IsTextKind(k)) {
        // Stored text is viewed without a copy. In the other branch the view points into a
        // temporary string, which lives until the end of this full expression and so outlasts the
        // Encode call; moving the view into a variable would leave it dangling.
        sink.String(TRJSONUtils::Encode(v.type() == db::Value::Type::Text ? std::string_view(v.asText())
                                                                           : std::string_view(v.toString())));
        return;
    }
    if (IsDateKind(k)) {
        sink.Number(SerialOf(v));
        return;
    }
    if (IsBlobKind(k)) {
        // Null has been dealt with above, so empty content here means a blob that is present but
        // has no bytes. Each side has its own way to write that.
        const std::string bytes = BytesOf(v);
        if (!bytes.empty())
            sink.String(text::base64Encode(bytes));
        else if (side == TVqSide::Server)
            sink.Empty();
        else
            sink.String(std::string_view());
        return;
    }
    switch (k) {
        case FieldKind::ftSmallint:
        case FieldKind::ftInteger:
        case FieldKind::ftShortint:
        case FieldKind::ftByte:
        case FieldKind::ftLargeint: sink.Integer(v.toInt64()); return;
        case FieldKind::ftAutoInc:
        case FieldKind::ftLongWord:
            // The console sends these as digits; the server reads such text as an integer.
            if (side == TVqSide::Client)
                sink.String(std::to_string(v.toInt64()));
            else
                sink.Integer(v.toInt64());
            return;
        case FieldKind::ftBoolean:
            // A boolean column may be stored as a number, in which case anything but 0 is true.
            sink.Boolean(v.type() == db::Value::Type::Bool ? v.asBool() : v.toInt64() != 0);
            return;
        case FieldKind::ftFloat:
        case FieldKind::ftSingle:
        case FieldKind::ftExtended:
        case FieldKind::ftCurrency:
        case FieldKind::ftBCD:
        // Decimals leave as JSON numbers, so trailing zeros are lost: 10.90 becomes 10.9.
        case FieldKind::ftFMTBcd: sink.Number(v.toDouble()); return;
        case FieldKind::ftGuid: sink.String(TVqUtils::GuidText(v)); return;
        // The client names the field by its lower-case key, the server by its name as defined.
        default: NoFieldType(side == TVqSide::Client ? key : f.name);
    }
}

// Holds references to the key and the object, so it must not outlive the PutField call that
// creates it.
struct ObjectSink {
    const std::string& key;
    const IRJSONObject& object;
    void Null() { object->Put(key, jsonlib::TRJSONNull::null); }
    void Empty() { object->Put(key, jsonlib::TRJSONEmpty::empty); }
    void String(std::string_view s) { object->Put(key, s); }
    void Integer(std::int64_t n) { object->Put(key, n); }
    void Number(double d) { object->Put(key, d); }
    void Boolean(bool b) { object->Put(key, b); }
};

// Writes what a value put into a record object would write.
struct TextSink {
    std::string& out;
    // Copied from the dialect, which makes an empty value come out here the way a JSON object of
    // the same side would write it.
    bool emptyWritesNull;
    void Null() { out += "null"; }
    void Empty() { out += emptyWritesNull ? "null" : "\"\""; }
    // Adds the quotes but escapes nothing. EmitField hands it text that is already encoded,
    // Base64, digits or a GUID; a new caller has to encode first.
    void String(std::string_view s) {
        out += '"';
        out += s;
        out += '"';
    }
    void Integer(std::int64_t n) {
        // The longest 64-bit number, -9223372036854775808, takes 20 characters, so to_chars can't
        // run out of room and its error code needs no test.
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    }
    void Number(double d) { out += TRJSONUtils::FixedFloatToStr(d); }
    void Boolean(bool b) { out += b ? "true" : "false"; }
};

void PutField(const std::string& key, const db::Field& f, const db::Value& v, const IRJSONObject& object,
              TVqSide side) {
    ObjectSink sink{key, object};
    EmitField(sink, key, f, v, side);
}

}  // namespace

IRJSONObject TVqUtils::DataSetToJSONObject(const db::Dataset* dataset, TVqSide side) {
    IRJSONObject out = jsonlib::TRJSONObject::New(DialectOf(side));
    // Converts the current record. Without one the answer is "{}", not null, so callers can use
    // the result directly.
    if (!dataset || !HasRecord(*dataset)) return out;
    for (std::size_t i = 0; i < dataset->fieldCount(); ++i)
        AddFieldInJSONObject(dataset->fields()[i], dataset->value(i), out, side);
    return out;
}

IRJSONArray TVqUtils::DataSetToJSONArray(const db::Dataset* dataset, TVqSide side) {
    const auto& dialect = DialectOf(side);
    IRJSONArray out = jsonlib::TRJSONArray::New(dialect);
    if (!dataset || !dataset->active()) return out;
    const auto& fields = dataset->fields();
    // The keys are the same for every row, so they are worked out once before the loop.
    std::vector<std::string> keys;
    for (const db::Field& f : fields) keys.push_back(RecordKey(f));
    for (std::size_t r = 0; r < dataset->recordCount(); ++r) {
        IRJSONObject row = jsonlib::TRJSONObject::New(dialect);
        // Cells are read by row number, which leaves the dataset's current record where it is.
        for (std::size_t c = 0; c < fields.size(); ++c) PutField(keys[c], fields[c], dataset->value(r, c), row, side);
        out->Put(row);
    }
    return out;
}

void TVqUtils::DataSetToJSONText(const db::Dataset* dataset, std::string& out, TVqSide side) {
    const auto& dialect = DialectOf(side);
    if (!dataset || !dataset->active()) {
        // Text is appended and `out` is not cleared, so the caller may already have written the
        // start of an answer into it. If a field is refused halfway, the part written so far stays
        // in the string.
        out += "[]";
        return;
    }
    const auto& fields = dataset->fields();
    // Keys serve for error messages; names are the finished text put before each value, such as
    // "id": with its quotes and colon.
    std::vector<std::string> keys, names;
    for (const db::Field& f : fields) {
        keys.push_back(RecordKey(f));
        // The name as a record object would hold it once put.
        names.push_back("\"" + jsonlib::TRJSONPair::New(keys.back(), dialect)->Name() + "\":");
    }
    // The sink writes into the same string as the punctuation below, so the order of the calls is
    // the order of the text.
    TextSink sink{out, dialect.EmptyWritesNull};
    out += '[';
    for (std::size_t r = 0; r < dataset->recordCount(); ++r) {
        // The comma goes before every row but the first, so no trailing one has to be removed;
        // fields do the same.
        if (r) out += ',';
        out += '{';
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (c) out += ',';
            out += names[c];
            EmitField(sink, keys[c], fields[c], dataset->value(r, c), side);
        }
        out += '}';
    }
    out += ']';
}

void TVqUtils::JSONObjectToDataSet(const IRJSONObject& object, db::Dataset* dataset, TVqSide side) {
    if (!object || !dataset) return;
    // Tested before append(), so a dataset without fields is refused untouched.
    if (!dataset->active()) throw EVqError("The DataSet has no field definitions.");
    // Opens the new row that the loop fills and post() completes. A value that can't be converted
    // throws in between, and the row is then not posted.
    dataset->append();
    for (std::size_t i = 0; i < dataset->fieldCount(); ++i) {
        db::Field& f = dataset->fields()[i];
        // The client leaves its read-only fields alone, whereas the server loads them as well with
        // the help of WritableFor.
        if (side == TVqSide::Client && f.readOnly) continue;
        std::optional<db::Value> v = FieldValueFromJSON(f, object->GetValues(f.name), side);
        // Nothing to assign: the field keeps what append() gave it.
        if (!v) continue;
        // Lives for one pass of the loop, so the flag is back before the next field is handled.
        WritableFor writable(f);
        dataset->setValue(i, std::move(*v));
    }
    dataset->post();
}

void TVqUtils::JSONArrayToDataSet(const IRJSONArray& array, db::Dataset* dataset, TVqSide side) {
    if (!array || !dataset) return;
    // Remembered before the first append, since each new row becomes the current one. Standing on
    // the third of five rows and adding three, the dataset ends on the third of eight.
    const std::size_t position = dataset->recNo();
    struct Restore {
        db::Dataset& ds;
        std::size_t at;
        ~Restore() {
            // Runs on errors too, hence the conditions: it moves just when the dataset is back in
            // Browse state and the remembered row exists. A row left unposted by an exception is
            // not disturbed.
            if (ds.state() == db::Dataset::State::Browse && at < ds.recordCount()) ds.moveTo(at);
        }
    } restore{*dataset, position};
    for (const IRJSONValue& item : array->Values()) JSONObjectToDataSet(item->AsObject(), dataset, side);
}

// ---- persistence items --------------------------------------------------------------

bool TVqUtils::FieldChanged(FieldKind kind, const db::Value& oldValue, const db::Value& newValue) {
    if (IsBlobKind(kind)) {
        // Null and empty count alike as 0 bytes. A blob is changed if content appeared or
        // vanished, or if its length differs: 2 to 3 bytes is a change, 2 to 2 is not, whatever
        // the bytes are.
        const std::size_t a = oldValue.isNull() ? 0 : BytesOf(oldValue).size();
        const std::size_t b = newValue.isNull() ? 0 : BytesOf(newValue).size();
        if ((a > 0) != (b > 0)) return true;
        return a > 0 && a != b;
    }
    return !(oldValue == newValue);
}

// " id , Code " gives "id" and "Code". Empty pieces are dropped, so an empty text or "," gives no
// keys at all.
std::vector<std::string> TVqUtils::SplitPrimaryKey(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        auto comma = text.find(',');
        std::string_view piece = TRJSONUtils::Trim(text.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        // Must come before remove_prefix: npos + 1 wraps round to 0, so nothing would be removed
        // and the loop would not end.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

IRJSONObject TVqUtils::DataSetToJSONSaveDelete(TVqOperation operation, const db::Dataset* dataset,
                                               std::string_view primaryKey, bool autoInc,
                                               const std::vector<db::Value>* original) {
    // The form with the keys as one text is the server's; the client passes its keys already
    // split.
    return DataSetToJSONSaveDelete(operation, dataset, SplitPrimaryKey(primaryKey), autoInc, TVqSide::Server,
                                   original);
}

IRJSONObject TVqUtils::DataSetToJSONSaveDelete(TVqOperation operation, const db::Dataset* dataset,
                                               const std::vector<std::string>& keys, bool autoInc,
                                               TVqSide side, const std::vector<db::Value>* original) {
    const auto& dialect = DialectOf(side);
    IRJSONObject out = jsonlib::TRJSONObject::New(dialect);
    // With no current record there is nothing to save or delete, and the item is "{}".
    if (!dataset || !HasRecord(*dataset)) return out;
    IRJSONArray defs = jsonlib::TRJSONArray::New(dialect);
    IRJSONObject data = jsonlib::TRJSONObject::New(dialect);
    const auto& fields = dataset->fields();
    // Adds a field's definition and its value together, so "fielddefs" and "data" describe the
    // same fields.
    auto add = [&](std::size_t i, bool key) {
        const db::Field& f = fields[i];
        IRJSONObject d = jsonlib::TRJSONObject::New(dialect);
        d->Put("primary_key", key);
        // The flag comes from the caller and is repeated on each field of the item, key or not.
        d->Put("auto_inc", autoInc);
        d->Put("data_type", db::fieldKindName(f.kind));
        d->Put("field_name", SafeName(f.name));
        d->Put("required", f.required);
        defs->Put(d);
        AddFieldInJSONObject(f, dataset->value(i), data, side);
    };

    // Becomes true once the item is worth sending. Adding a key does not set it on the server.
    bool content = false;
    if (side == TVqSide::Client) {
        // Hidden fields carry no provider flags: they are never written.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].hidden) continue;
            // The client sends each visible field and just marks the keys. Neither the operation
            // nor the original values narrow the choice on this side.
            add(i, SameKey(fields[i].name, keys, side));
            content = true;
        }
    } else {
        // Keys go first and without the tests below, so a key that is hidden, read-only or
        // unchanged is still sent.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (SameKey(fields[i].name, keys, side)) add(i, true);
        if (operation == TVqOperation::vqDelete) {
            content = true;
        } else {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const db::Field& f = fields[i];
                // Keys were added in the loop above; without this test they would appear a second
                // time, marked as plain fields.
                if (f.readOnly || f.hidden || SameKey(f.name, keys, side)) continue;
                // Only an update with the old values at hand leaves unchanged fields out. An
                // insert sends every writable field, as does an update without `original`; a field
                // beyond the end of `original` is sent too.
                if (operation == TVqOperation::vqUpdate && original && i < original->size() &&
                    !FieldChanged(f.kind, (*original)[i], dataset->value(i)))
                    continue;
                add(i, false);
                content = true;
            }
        }
    }
    // The keys may already be in `defs` at this point, but they are discarded: an update that
    // changed nothing gives "{}", which the caller can tell from a real item.
    if (!content) return out;
    out->Put("operation", OperationName(operation));
    out->Put("fielddefs", defs);
    out->Put("data", data);
    return out;
}

}  // namespace Vq
