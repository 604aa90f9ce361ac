// The remote-data conversions both ends share, in-process: datasets, field
// definitions, parameters and persistence items to the protocol's JSON and
// back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vq/vq_utils.h"

namespace {

using db::FieldKind;
using Vq::TVqUtils;

// Turns a throw into its message so that EXPECT_EQ can compare it. A call that returns normally
// gives "<no error>", which matches none of the expected messages, so a refusal that fails to
// happen shows up as a failed comparison.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Sets name and kind and leaves the rest at its defaults. A test that needs required, size,
// precision or readOnly changes the field in its vector before calling setFields.
db::Field F(std::string name, FieldKind kind) {
    db::Field f;
    f.name = std::move(name);
    f.kind = kind;
    return f;
}

TEST(VqRecords, RecordObjectKeysValuesAndNulls) {
    // One field per way a value can be written: integer, text, null, empty blob, the three date
    // kinds, memo, decimal and boolean.
    db::Dataset ds;
    ds.setFields({F("ID", FieldKind::ftInteger), F("NAME", FieldKind::ftWideString), F("VALUE", FieldKind::ftFloat),
                  F("PHOTO", FieldKind::ftBlob), F("D", FieldKind::ftDate), F("T", FieldKind::ftTime),
                  F("TS", FieldKind::ftTimeStamp), F("MEMO", FieldKind::ftWideMemo), F("N", FieldKind::ftBCD),
                  F("B", FieldKind::ftBoolean)});
    // Values are matched to the fields by position. 2024-01-15 has the serial 45306 and noon is
    // half a day, so the three date fields must come out as 45306, 0.5 and 45306.5. The decimal
    // 1090 with two decimals is 10.90 and is written as 10.9.
    ds.loadRow({db::Value(7), db::Value("a\"b/\xC3\xA9"), db::Value(), db::Value(db::Bytes{}),
                db::Value(text::Date{2024, 1, 15}), db::Value(text::Time{12, 0, 0, 0}),
                db::Value(text::DateTime{{2024, 1, 15}, {12, 0, 0, 0}}), db::Value("l1\r\nl2"),
                db::Value(db::Decimal{1090, 2}), db::Value(true)});
    // Keys are the field names in lower case. The null float gives null while the empty blob gives
    // "", so the two stay distinguishable.
    EXPECT_EQ(TVqUtils::DataSetToJSONObject(&ds)->Stringify(),
              R"({"id":7,"name":"a\"b\/\u00E9","value":null,"photo":"","d":45306,"t":0.5,"ts":45306.5,)"
              R"("memo":"l1\r\nl2","n":10.9,"b":true})");
    std::string text;
    // The text form is an array even for one row, hence the brackets around the same object.
    TVqUtils::DataSetToJSONText(&ds, text);
    EXPECT_EQ(text,
              R"([{"id":7,"name":"a\"b\/\u00E9","value":null,"photo":"","d":45306,"t":0.5,"ts":45306.5,)"
              R"("memo":"l1\r\nl2","n":10.9,"b":true}])");
    EXPECT_EQ(TVqUtils::DataSetToJSONArray(&ds)->Count(), 1);

    // With fields but no rows there is no record to write, yet the field definitions still come
    // out, since they depend on the fields alone.
    db::Dataset empty;
    empty.setFields({F("ID", FieldKind::ftInteger)});
    EXPECT_EQ(TVqUtils::DataSetToJSONArray(&empty)->Stringify(), "[]");
    EXPECT_EQ(TVqUtils::DataSetToJSONObject(&empty)->Stringify(), "{}");
    EXPECT_EQ(TVqUtils::FieldDefsToJSONArray(&empty)->Count(), 1);

    // ftBytes has no form in a record, so a value of that kind is refused. The message quotes the
    // field name as defined, not the lower-case key.
    db::Dataset bytes;
    bytes.setFields({F("CODE", FieldKind::ftBytes)});
    bytes.loadRow({db::Value(db::Bytes{1, 2})});
    EXPECT_EQ(ErrorOf([&] { TVqUtils::DataSetToJSONArray(&bytes); }), "Cannot find type for field \"CODE\"");
}

// The answer's rows are written straight as text; the text must be the one
// the record objects give, on both sides, whatever the values.
TEST(VqRecords, RowsTextIsTheRecordArraysText) {
    db::Dataset ds;
    // The second name holds accented letters, a blank and quotes, so the key itself needs escaping
    // and both paths must escape it alike.
    ds.setFields({F("ID", FieldKind::ftInteger), F("A\xC3\x87\xC3\x83O \"X\"", FieldKind::ftWideString),
                  F("VALUE", FieldKind::ftFloat), F("PHOTO", FieldKind::ftBlob), F("D", FieldKind::ftDate),
                  F("TS", FieldKind::ftTimeStamp), F("MEMO", FieldKind::ftWideMemo), F("N", FieldKind::ftBCD),
                  F("B", FieldKind::ftBoolean), F("BIG", FieldKind::ftLargeint), F("AUTO", FieldKind::ftAutoInc),
                  F("G", FieldKind::ftGuid), F("S", FieldKind::ftSingle), F("FC", FieldKind::ftFixedWideChar)});
    // Values chosen for their edges: a control character beside a quote and a slash, a time one
    // millisecond past noon, and a GUID given as 16 raw bytes. -9007199254740993 lies just beyond
    // 2^53, so a detour through double would change its last digit.
    ds.loadRow({db::Value(7), db::Value("a\"b/\xC3\xA9\x01"), db::Value(), db::Value(db::Bytes{}),
                db::Value(text::Date{2024, 1, 15}), db::Value(text::DateTime{{2024, 1, 15}, {12, 0, 0, 1}}),
                db::Value("l1\r\nl2"), db::Value(db::Decimal{1090, 2}), db::Value(true),
                db::Value(static_cast<long long>(-9007199254740993LL)), db::Value(12),
                db::Value(db::Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), db::Value(0.1f),
                db::Value("")});
    // The second row swaps nulls and values, and adds a very large and a very small number, a
    // negative decimal (-0.005), a blob with a zero byte and a character that takes four bytes in
    // UTF-8.
    ds.loadRow({db::Value(), db::Value(), db::Value(1e300), db::Value(db::Bytes{0xFF, 0}), db::Value(), db::Value(),
                db::Value(), db::Value(db::Decimal{-5, 3}), db::Value(false), db::Value(), db::Value(), db::Value(),
                db::Value(-1.5e-7f), db::Value("\xF0\x9F\x98\x80")});
    db::Dataset empty;
    empty.setFields({F("ID", FieldKind::ftInteger)});
    // Never given any fields, so it is not active; both paths must answer "[]" for it just as for
    // the active dataset without rows.
    db::Dataset inactive;
    // Both sides are run because they differ: the client writes ftAutoInc as quoted digits, for
    // example, and the server as a number.
    for (const db::Dataset* d : {&ds, &empty, &inactive})
        for (Vq::TVqSide side : {Vq::TVqSide::Server, Vq::TVqSide::Client}) {
            // A fresh string for each pass, because DataSetToJSONText appends to what it is given.
            std::string text;
            TVqUtils::DataSetToJSONText(d, text, side);
            EXPECT_EQ(text, TVqUtils::DataSetToJSONArray(d, side)->Stringify());
        }

    db::Dataset bytes;
    bytes.setFields({F("CODE", FieldKind::ftBytes)});
    bytes.loadRow({db::Value(db::Bytes{1, 2})});
    std::string text;
    // The text path must refuse the same kind with the same message as the record objects do.
    EXPECT_EQ(ErrorOf([&] { TVqUtils::DataSetToJSONText(&bytes, text); }), "Cannot find type for field \"CODE\"");
}

TEST(VqRecords, RecordObjectIntoDataset) {
    db::Dataset ds;
    std::vector<db::Field> fields{F("ID", FieldKind::ftInteger), F("NAME", FieldKind::ftWideString),
                                  F("PHOTO", FieldKind::ftBlob), F("D", FieldKind::ftDate)};
    // A read-only key still has to be filled when records are loaded on the server side.
    fields[0].readOnly = true;
    ds.setFields(fields);
    // The second object spells its keys "ID" and "Name", so fields must be found whatever the
    // letter case. "AQID" is Base64 for the bytes 1, 2, 3.
    TVqUtils::JSONArrayToDataSet(jsonlib::TRJSONArray::New()->Parse(
                                     R"([{"id":1,"name":"a\\b\"c","photo":"AQID","d":45306},)"
                                     R"({"ID":2,"Name":null,"photo":""}])"),
                                 &ds);
    ASSERT_EQ(ds.recordCount(), 2u);
    EXPECT_EQ(ds.value(0, 0), db::Value(1));
    EXPECT_EQ(ds.value(0, 1), db::Value("a\\b\"c"));
    EXPECT_EQ(ds.value(0, 2), db::Value(db::Bytes{1, 2, 3}));
    EXPECT_EQ(ds.value(0, 3), db::Value(text::Date{2024, 1, 15}));
    EXPECT_TRUE(ds.value(1, 1).isNull());
    EXPECT_TRUE(ds.value(1, 2).isNull());  // an empty Base64 text leaves the blob unset
    EXPECT_TRUE(ds.fields()[0].readOnly);  // made writable only for the moment
}

TEST(VqFieldDefs, RoundTripThroughJson) {
    std::vector<db::Field> in{F("ID", FieldKind::ftInteger), F("PRICE", FieldKind::ftBCD),
                              F("CODE", FieldKind::ftFixedWideChar)};
    // Each field exercises another attribute: required on ID, a size that stands for decimals on
    // PRICE, and the fixed width that follows from the kind of CODE.
    in[0].required = true;
    in[1].precision = 15;
    in[1].size = 2;
    in[2].size = 5;
    db::Dataset ds;
    ds.setFields(in);
    jsonlib::IRJSONArray json = TVqUtils::FieldDefsToJSONArray(&ds);
    EXPECT_EQ(json->Stringify(),
              R"([{"field_name":"ID","required":true,"attributes":"[faRequired]","data_type":"ftInteger",)"
              R"("precision":0,"size":0},{"field_name":"PRICE","required":false,"attributes":"[]",)"
              R"("data_type":"ftBCD","precision":15,"size":2},{"field_name":"CODE","required":false,)"
              R"("attributes":"[faFixed]","data_type":"ftFixedWideChar","precision":0,"size":5}])");
    std::vector<db::Field> out;
    TVqUtils::JSONArrayToFieldDefs(json, &out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].required);
    EXPECT_EQ(out[1].kind, FieldKind::ftBCD);
    EXPECT_EQ(out[1].precision, 15);
    EXPECT_EQ(out[2].size, 5);
    // The empty array is refused before the target is cleared, so the three definitions in `out`
    // would still be there.
    EXPECT_EQ(ErrorOf([&] { TVqUtils::JSONArrayToFieldDefs(jsonlib::TRJSONArray::New(), &out); }),
              "The JSON is Empty.");
}

TEST(VqParams, BindFromJsonValues) {
    struct Case {
        FieldKind kind;
        const char* json;  // nullptr: an empty value
        // Not looked at when `error` is set; those rows hold a null value as filler.
        db::Value expected;
        const char* error = nullptr;
    };
    // Pairs worth noticing: an empty value binds as 0 but null as SQL NULL; a null GUID becomes
    // the all-zero text; ftWideString is unescaped while ftUnknown keeps its backslash. 10.12345
    // is rounded to four decimals, 101235 / 10^4. 4294967296 is 2^32, whose low 32 bits are 0, so
    // it must be refused and not cut.
    const Case cases[] = {
        {FieldKind::ftInteger, "\"12\"", db::Value(12)},
        {FieldKind::ftInteger, nullptr, db::Value(0)},
        {FieldKind::ftInteger, "null", db::Value()},
        {FieldKind::ftGuid, "null", db::Value("{00000000-0000-0000-0000-000000000000}")},
        {FieldKind::ftGuid, "\"{0a1b2c3d-0000-4000-8000-00000000000f}\"",
         db::Value("{0A1B2C3D-0000-4000-8000-00000000000F}")},
        {FieldKind::ftWideString, R"("a\"b\u00E9\/")", db::Value("a\"b\xC3\xA9/")},
        {FieldKind::ftUnknown, R"("a\"b")", db::Value("a\\\"b")},
        {FieldKind::ftDate, "45306", db::Value(text::Date{2024, 1, 15})},
        {FieldKind::ftTime, "0.75", db::Value(text::Time{18, 0, 0, 0})},
        {FieldKind::ftTimeStamp, "45306.5", db::Value(text::DateTime{{2024, 1, 15}, {12, 0, 0, 0}})},
        {FieldKind::ftBCD, "10.12345", db::Value(db::Decimal{101235, 4})},
        {FieldKind::ftLargeint, "9007199254740993", db::Value(9007199254740993LL)},
        {FieldKind::ftBoolean, "true", db::Value(true)},
        {FieldKind::ftBlob, "\"AQID\"", db::Value(db::Bytes{1, 2, 3})},
        {FieldKind::ftBlob, "\"\"", db::Value(std::string())},
        {FieldKind::ftBytes, "7", db::Value(7)},
        {FieldKind::ftInteger, "4294967296", db::Value(),
         "Value 4294967296 is out of range for the 32-bit integer \"P\""},
        {FieldKind::ftByte, "1", db::Value(), "Cannot find type for field \"P\""},
    };
    for (const Case& c : cases) {
        // Names the kind and the input in a failure message, since all cases share the same lines.
        SCOPED_TRACE(std::string(db::fieldKindName(c.kind)) + " " + (c.json ? c.json : "<empty>"));
        Vq::TVqParam p;
        p.Name = "P";
        // A value on which Parse was not called is the empty one that a nullptr case stands for.
        jsonlib::IRJSONValue v = jsonlib::TRJSONValue::New();
        if (c.json) v->Parse(c.json);
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { TVqUtils::BindParams(c.kind, p, v); }), c.error);
            continue;
        }
        TVqUtils::BindParams(c.kind, p, v);
        // Holds for the null cases too: binding NULL counts as giving a value.
        EXPECT_TRUE(p.Bound);
        EXPECT_EQ(p.Value, c.expected) << p.Value.toString();
    }
}

TEST(VqParams, ParameterElementsIntoAList) {
    Vq::TVqParams list;
    // The first element asks for ptOutput, but parameters read from JSON become inputs, as the
    // next checks and the written text show.
    TVqUtils::JSONArrayToParams(
        jsonlib::TRJSONArray::New()->Parse(R"([{"data_type":"ftInteger","name":"Id","param_type":"ptOutput","value":3},)"
                                         R"({"data_type":"ftWideString","name":"NAME","value":null}])"),
        &list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.ParamByName("ID").ParamType, Vq::TParamType::ptInput);
    EXPECT_EQ(list.ParamByName("id").Value, db::Value(3));
    // Bound tells a parameter given as null from one that was never given a value.
    EXPECT_TRUE(list.ParamByName("name").Bound);
    EXPECT_TRUE(list.ParamByName("name").Value.isNull());
    // The name goes back out as it came in, "Id", though lookups ignore its case.
    EXPECT_EQ(TVqUtils::ParamsToJSONArray(&list)->Stringify(),
              R"([{"data_type":"ftInteger","name":"Id","param_type":"ptInput","value":3},)"
              R"({"data_type":"ftWideString","name":"NAME","param_type":"ptInput","value":null}])");

    EXPECT_EQ(ErrorOf([&] { TVqUtils::JSONArrayToParams(jsonlib::TRJSONArray::New(), &list); }),
              "The JSON is Empty.");
    EXPECT_EQ(ErrorOf([&] {
                  TVqUtils::JSONArrayToParams(
                      jsonlib::TRJSONArray::New()->Parse(R"([{"data_type":"ftNothing","name":"X","value":1}])"), &list);
              }),
              "Cannot find type for field \"X\"");
}

TEST(VqItems, UpdateItemCarriesKeysAndChangedFields) {
    db::Dataset ds;
    std::vector<db::Field> fields{F("ID", FieldKind::ftInteger), F("CODE", FieldKind::ftInteger),
                                  F("NAME", FieldKind::ftWideString), F("PHOTO", FieldKind::ftBlob)};
    fields[0].required = true;
    ds.setFields(fields);
    ds.loadRow({db::Value(1), db::Value(2), db::Value("new"), db::Value(db::Bytes{9, 9})});
    // The photo had two bytes before and has two now. Blobs are compared by length, so it counts
    // as unchanged and stays out of the item.
    const std::vector<db::Value> before{db::Value(1), db::Value(2), db::Value("old"), db::Value(db::Bytes{1, 2})};

    // The key text is split at the comma and trimmed, and matches whatever the case. CODE is
    // unchanged but is sent all the same, because keys identify the row; NAME is the one changed
    // field.
    auto item = TVqUtils::DataSetToJSONSaveDelete(Vq::TVqOperation::vqUpdate, &ds, " id , Code ", false, &before);
    EXPECT_EQ(item->Stringify(),
              R"({"operation":"vqUpdate","fielddefs":[)"
              R"({"primary_key":true,"auto_inc":false,"data_type":"ftInteger","field_name":"ID","required":true},)"
              R"({"primary_key":true,"auto_inc":false,"data_type":"ftInteger","field_name":"CODE","required":false},)"
              R"({"primary_key":false,"auto_inc":false,"data_type":"ftWideString","field_name":"NAME","required":false}],)"
              R"("data":{"id":1,"code":2,"name":"new"}})");
    // The same row unchanged, and a delete that carries the keys alone.
    const std::vector<db::Value> same{db::Value(1), db::Value(2), db::Value("new"), db::Value(db::Bytes{1, 2})};
    // CODE is no key here and equals its old value, so nothing but the key is left. A key alone is
    // no update, and the item is empty.
    EXPECT_EQ(TVqUtils::DataSetToJSONSaveDelete(Vq::TVqOperation::vqUpdate, &ds, "id", false, &same)->Stringify(),
              "{}");
    // For a delete the key is all that is needed, so the same single field does make an item.
    EXPECT_EQ(TVqUtils::DataSetToJSONSaveDelete(Vq::TVqOperation::vqDelete, &ds, "ID", true)
                  ->GetValues("data")
                  ->Stringify(),
              R"({"id":1})");
}

}  // namespace
