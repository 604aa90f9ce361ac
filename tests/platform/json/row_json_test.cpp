// Row JSON rules on in-memory datasets: keys, every column kind out and in.
#include "platform/json/row_json.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_text.h"
#include "platform/text/errors.h"

namespace {

namespace bj = boost::json;
using db::FieldKind;

// Builds a column description by hand, so the rules run without a database. The scale matters for
// the decimal kinds: 1090 with scale 2 stands for 10.90. Flags such as hidden and readOnly keep
// their defaults here, and tests that need them set them through fields() afterwards.
db::Field field(std::string name, FieldKind kind, int scale = 0) {
    db::Field f;
    f.name = std::move(name);
    f.kind = kind;
    f.scale = scale;
    return f;
}

// The columns go in before the row, and the values must follow the same order as the fields. The
// loaded row is also the current one: tests call recordToJson, edit and value on the result
// without positioning it first.
db::Dataset oneRow(std::vector<db::Field> fields, std::vector<db::Value> values) {
    db::Dataset d;
    d.setFields(std::move(fields));
    d.loadRow(std::move(values));
    return d;
}

std::string text(const bj::value& v) { return json::toAscii(v); }

// An underscore is dropped and capitalises the next letter, while the rest becomes lower case, so
// NomeMes gives nomemes. A space is dropped without capitalising anything: NUM PRODUTO gives
// numproduto. After an underscore the pending capital survives the space, so NUM_ PRODUTO gives
// numProduto. A trailing underscore has nothing to capitalise and just disappears.
TEST(RowJsonKey, Derivation) {
    const std::pair<const char*, const char*> cases[] = {
        {"NUM_PRODUTO", "numProduto"},
        {"VALORUNIT_PRODUTO", "valorunitProduto"},
        {"COD_GRUPOPRODUTO", "codGrupoproduto"},
        {"ID_PRODUTO_ADIC", "idProdutoAdic"},
        {"CODAUTO", "codauto"},
        {"NomeMes", "nomemes"},
        {"NUM PRODUTO", "numproduto"},
        {"NUM_ PRODUTO", "numProduto"},
        {"DESC_", "desc"},
        {"COUNT", "count"},
    };
    for (const auto& [column, key] : cases) EXPECT_EQ(rowjson::keyOf(column), key) << column;
}

struct OutCase {
    FieldKind kind;
    db::Value value;
    const char* json;  // the answer text of the value
};

TEST(RowJsonOutput, EveryKind) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the row fails if a 64-bit
    // integer passes through floating point. Decimals lose trailing zeros: 1090 with scale 2 gives
    // 10.9. A single must print as 1.1, not as the longer digits it shows once widened to double.
    // Blobs leave as base64, but ftBytes and ftVarBytes as upper-case hex.
    const OutCase cases[] = {
        {FieldKind::ftWideString, "Pão de Queijo", "\"P\\u00E3o de Queijo\""},
        {FieldKind::ftFixedWideChar, "A", "\"A\""},
        {FieldKind::ftWideMemo, "line\nbreak", "\"line\\nbreak\""},
        {FieldKind::ftSmallint, std::int16_t{-7}, "-7"},
        {FieldKind::ftInteger, std::int32_t{15}, "15"},
        {FieldKind::ftLargeint, 9007199254740993LL, "9007199254740993"},
        {FieldKind::ftBCD, db::Decimal{1090, 2}, "10.9"},
        {FieldKind::ftFMTBcd, db::Decimal{-5, 3}, "-0.005"},
        {FieldKind::ftFloat, 15.0, "15"},
        {FieldKind::ftFloat, 0.1, "0.1"},
        {FieldKind::ftSingle, 1.1f, "1.1"},
        {FieldKind::ftBoolean, true, "true"},
        {FieldKind::ftDate, text::Date{2024, 3, 5}, "\"2024-03-05\""},
        {FieldKind::ftTime, text::Time{13, 5, 9, 0}, "\"13:05:09.000\""},
        {FieldKind::ftTimeStamp, text::DateTime{{2024, 3, 5}, {13, 5, 9, 0}},
         "\"2024-03-05T13:05:09.000Z\""},
        {FieldKind::ftBlob, db::Value::bytes({0, 1, 2, 255, 254}), "\"AAEC\\/\\/4=\""},
        {FieldKind::ftVarBytes, db::Value::bytes({0xab, 0x01, 0x00}), "\"AB0100\""},
        {FieldKind::ftBytes, db::Value::bytes({0x0f}), "\"0F\""},
        {FieldKind::ftInteger, db::Value(), "null"},
        {FieldKind::ftWideString, db::Value(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(rowjson::toJson(field("C", c.kind), c.value)), c.json)
            << db::fieldKindName(c.kind);
    }
}

// On the way out the message names the derived JSON key, dadosExtra, and not the column
// DADOS_EXTRA. The input side reports the column name for the same condition, so the two texts are
// not interchangeable.
TEST(RowJsonOutput, UnknownKindNamesTheKey) {
    try {
        rowjson::toJson(field("DADOS_EXTRA", FieldKind::ftADT), db::Value(1));
        FAIL() << "no failure";
    } catch (const rowjson::Error& e) {
        EXPECT_STREQ(e.what(), "Cannot find type for field \"dadosExtra\"");
    }
}

// A null column keeps its key with a null value, whereas a hidden one vanishes together with its
// key. With more than one column, listToJson wraps the same object that rowToJson gives in an
// array.
TEST(RowJsonOutput, RowKeepsOrderNullsAndLeavesHiddenOut) {
    auto d = oneRow({field("NUM_PRODUTO", FieldKind::ftFloat),
                     field("SEGREDO", FieldKind::ftWideString),
                     field("DADOSADIC", FieldKind::ftWideString),
                     field("VALORUNIT_PRODUTO", FieldKind::ftBCD, 2)},
                    {3.0, "x", db::Value(), db::Decimal{475, 2}});
    // The flag is set after the row was loaded, so hiding must be decided when the row is written
    // out. The value "x" is still in the dataset.
    d.fields()[1].hidden = true;
    EXPECT_EQ(text(rowjson::rowToJson(d, 0)),
              R"({"numProduto":3,"dadosadic":null,"valorunitProduto":4.75})");
    EXPECT_EQ(text(rowjson::recordToJson(d)), text(rowjson::rowToJson(d, 0)));
    EXPECT_EQ(text(rowjson::listToJson(d)), "[" + text(rowjson::rowToJson(d, 0)) + "]");
}

// The shape of a list depends on the number of columns. A single column gives bare values, as in
// [1,2,3], and two columns give objects, even when one of the values is null. Without a row the
// list is [] and the record is {}, whether or not columns were set.
TEST(RowJsonOutput, ListsAndEmptyRecords) {
    db::Dataset one;
    one.setFields({field("NUM_PRODUTO", FieldKind::ftInteger)});
    EXPECT_EQ(text(rowjson::listToJson(one)), "[]");
    EXPECT_EQ(text(rowjson::recordToJson(one)), "{}");
    for (int i = 1; i <= 3; ++i) one.loadRow({std::int32_t{i}});
    EXPECT_EQ(text(rowjson::listToJson(one)), "[1,2,3]");

    db::Dataset two;
    two.setFields({field("A", FieldKind::ftInteger), field("B", FieldKind::ftInteger)});
    two.loadRow({std::int32_t{1}, db::Value()});
    EXPECT_EQ(text(rowjson::listToJson(two)), R"([{"a":1,"b":null}])");

    db::Dataset closed;
    EXPECT_EQ(text(rowjson::listToJson(closed)), "[]");
    EXPECT_EQ(text(rowjson::recordToJson(closed)), "{}");
}

// ---- Input --------------------------------------------------------------

struct InCase {
    FieldKind kind;
    int scale;
    const char* body;                // JSON value of member "c"
    // An engaged db::Value() differs from nullopt: the first expects null to be written and
    // counted, the second expects the column to be left alone and not counted.
    std::optional<db::Value> want;   // nullopt: the column keeps its value
};

TEST(RowJsonInput, ConversionsByKind) {
    // This text is preloaded into the column whatever its kind, integer and date columns included.
    // No conversion below yields it, so finding it afterwards proves that the column was not
    // touched.
    const db::Value kept("kept");
    // Empty text and JSON null both store null. Integer kinds turn what is not a whole number into
    // 0, so 12.5 gives 0 and not 12. Booleans accept only JSON true and false. A bare number for a
    // date counts days from 1899-12-30: 45356 is 2024-03-05, and the fraction .5 is noon, which a
    // date column drops. A time stamp with an offset is moved to UTC, so 13:05:09-03:00 becomes
    // 16:05:09.
    const InCase cases[] = {
        {FieldKind::ftWideString, 0, R"("abc")", db::Value("abc")},
        {FieldKind::ftWideString, 0, R"({"a":[1,true]})", db::Value(R"({"a":[1,true]})")},
        {FieldKind::ftWideString, 0, "12", db::Value("12")},
        {FieldKind::ftWideString, 0, "1.5", db::Value("1.5")},
        {FieldKind::ftWideString, 0, "true", db::Value("true")},
        {FieldKind::ftWideString, 0, R"("")", db::Value()},
        {FieldKind::ftWideString, 0, "null", db::Value()},
        {FieldKind::ftInteger, 0, R"("12")", db::Value(std::int32_t{12})},
        {FieldKind::ftInteger, 0, "7", db::Value(std::int32_t{7})},
        {FieldKind::ftInteger, 0, R"("abc")", db::Value(std::int32_t{0})},
        {FieldKind::ftInteger, 0, "12.5", db::Value(std::int32_t{0})},
        {FieldKind::ftInteger, 0, R"("")", db::Value()},
        {FieldKind::ftSmallint, 0, "3", db::Value(std::int16_t{3})},
        {FieldKind::ftLargeint, 0, R"("9007199254740993")", db::Value(9007199254740993LL)},
        {FieldKind::ftLargeint, 0, "true", db::Value(0LL)},
        {FieldKind::ftBoolean, 0, "true", db::Value(true)},
        {FieldKind::ftBoolean, 0, "false", db::Value(false)},
        {FieldKind::ftBoolean, 0, R"("true")", std::nullopt},
        {FieldKind::ftBoolean, 0, "1", std::nullopt},
        {FieldKind::ftBCD, 2, "10.9", db::Value(db::Decimal{1090, 2})},
        {FieldKind::ftBCD, 2, R"("10,9")", db::Value(db::Decimal{1090, 2})},
        {FieldKind::ftBCD, 2, R"("10.9")", db::Value(db::Decimal{1090, 2})},
        {FieldKind::ftBCD, 2, "3", db::Value(db::Decimal{300, 2})},
        {FieldKind::ftFloat, 0, R"("1,5")", db::Value(1.5)},
        {FieldKind::ftSingle, 0, "2.5", db::Value(2.5f)},
        {FieldKind::ftDate, 0, R"("05/03/2024")", db::Value(text::Date{2024, 3, 5})},
        {FieldKind::ftDate, 0, R"("2024-03-05T23:10:00")", db::Value(text::Date{2024, 3, 5})},
        {FieldKind::ftDate, 0, "45356.75", db::Value(text::Date{2024, 3, 5})},
        {FieldKind::ftTime, 0, R"("13:05:09.123")", db::Value(text::Time{13, 5, 9, 123})},
        {FieldKind::ftTime, 0, R"("13:05:09")", db::Value(text::Time{13, 5, 9, 0})},
        {FieldKind::ftTimeStamp, 0, R"("2024-03-05T13:05:09.000Z")",
         db::Value(text::DateTime{{2024, 3, 5}, {13, 5, 9, 0}})},
        {FieldKind::ftTimeStamp, 0, R"("2024-03-05T13:05:09")",
         db::Value(text::DateTime{{2024, 3, 5}, {13, 5, 9, 0}})},
        {FieldKind::ftTimeStamp, 0, R"("2024-03-05T13:05:09-03:00")",
         db::Value(text::DateTime{{2024, 3, 5}, {16, 5, 9, 0}})},
        {FieldKind::ftTimeStamp, 0, "45356.5",
         db::Value(text::DateTime{{2024, 3, 5}, {12, 0, 0, 0}})},
        {FieldKind::ftBlob, 0, R"("AAEC//4=")", db::Value::bytes({0, 1, 2, 255, 254})},
        {FieldKind::ftVarBytes, 0, R"("ab01")", db::Value::bytes({0xab, 0x01})},
    };
    for (const auto& c : cases) {
        auto d = oneRow({field("C", c.kind, c.scale)}, {kept});
        // The row is put into edit mode before loadRecord writes to it, as a caller changing an
        // existing row would do. Refusals below covers the other way in, through append.
        d.edit();
        const auto body = bj::parse(std::string(R"({"c":)") + c.body + "}").as_object();
        const std::size_t set = rowjson::loadRecord(d, body);
        const db::Value& got = d.value(std::size_t{0});
        // The return value counts the columns written, and a column set to null counts too. For
        // {"c":""} on an integer column the result is 1 and the value null, while {"c":1} on a
        // boolean column gives 0.
        EXPECT_EQ(set, c.want ? 1u : 0u) << c.body;
        EXPECT_EQ(got, c.want ? *c.want : kept)
            << db::fieldKindName(c.kind) << " " << c.body << " got " << got.toString();
    }
}

// Text that cannot be read as a decimal, float, date or time raises an error that quotes it, in
// contrast to the integer kinds, which store 0. The calendar is checked as well: 31/02/2024 has a
// valid form but is no date. The ftADT row fails on the column's kind, not on the value.
TEST(RowJsonInput, Refusals) {
    struct Bad {
        FieldKind kind;
        const char* body;
        const char* message;
    };
    const Bad cases[] = {
        {FieldKind::ftBCD, R"("abc")", "'abc' is not a valid floating point value"},
        {FieldKind::ftFloat, "true", "'true' is not a valid floating point value"},
        {FieldKind::ftDate, R"("31/02/2024")", "'31/02/2024' is not a valid date"},
        {FieldKind::ftTime, R"("25:00")", "'25:00' is not a valid time"},
        {FieldKind::ftTimeStamp, R"("ontem")", "'ontem' is not a valid date and time"},
        {FieldKind::ftADT, "1", "Cannot find type for field \"C_X\""},
    };
    for (const auto& c : cases) {
        db::Dataset d;
        d.setFields({field("C_X", c.kind, 2)});
        d.append();
        const auto body = bj::parse(std::string(R"({"cX":)") + c.body + "}").as_object();
        // Catching std::exception compares the message alone, whatever type the conversion throws.
        try {
            rowjson::loadRecord(d, body);
            // ADD_FAILURE records the failure and lets the loop go on, where FAIL would leave the
            // test and skip the remaining cases.
            ADD_FAILURE() << c.body << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.body;
        }
    }
}

// The derived key is looked up first, so descProduto wins over DESC_PRODUTO when both are sent.
// The exact column name comes second, which is how DADOSADIC is found. Other spellings such as
// refe_produto match nothing, and keys without a column are ignored without an error.
TEST(RowJsonInput, KeyLookupAndSkippedColumns) {
    auto d = oneRow({field("NUM_PRODUTO", FieldKind::ftInteger),
                     field("DESC_PRODUTO", FieldKind::ftWideString),
                     field("DADOSADIC", FieldKind::ftWideString),
                     field("COD_INTERNO", FieldKind::ftInteger),
                     field("REFE_PRODUTO", FieldKind::ftWideString)},
                    {std::int32_t{1}, "old", "adic", std::int32_t{5}, "ref"});
    // Read-only and hidden columns are skipped even though the body holds their keys. NUM_PRODUTO
    // therefore stays 1 despite 99 and 98, and COD_INTERNO stays 5 despite 7.
    d.fields()[0].readOnly = true;
    d.fields()[3].hidden = true;
    d.edit();
    const auto body = bj::parse(R"({
        "numProduto": 99, "NUM_PRODUTO": 98,
        "descProduto": "camel", "DESC_PRODUTO": "exact",
        "DADOSADIC": "by name",
        "codInterno": 7,
        "refe_produto": "wrong case",
        "naoExiste": 1})").as_object();
    // Two columns are written, DESC_PRODUTO and DADOSADIC. The skipped columns and the unmatched
    // keys do not add to the count.
    EXPECT_EQ(rowjson::loadRecord(d, body), 2u);
    EXPECT_EQ(d.value("NUM_PRODUTO"), db::Value(std::int32_t{1}));
    EXPECT_EQ(d.value("DESC_PRODUTO"), db::Value("camel"));
    EXPECT_EQ(d.value("DADOSADIC"), db::Value("by name"));
    EXPECT_EQ(d.value("COD_INTERNO"), db::Value(std::int32_t{5}));
    EXPECT_EQ(d.value("REFE_PRODUTO"), db::Value("ref"));
}

// The text comes from the parsed number, not from the source characters: 10.90 gives 10.9 and 1e2
// gives 100. 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer, so it must stay
// unsigned to keep its digits.
TEST(RowJsonInput, ValueTextKeepsNumbersAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.90", "10.9"}, {"-3", "-3"}, {"18446744073709551615", "18446744073709551615"},
        {"1e2", "100"}, {"[1,\"a\"]", "[1,\"a\"]"},
    };
    for (const auto& [json, want] : cases)
        EXPECT_EQ(rowjson::valueText(bj::parse(json)), want) << json;
}

}  // namespace
