// The base register module against a real store database: paging, lookups,
// filter lines, create, update and delete with their refusals.
#include "kalvex/providers/cadastro.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/db/connection.h"
#include "platform/json/json_text.h"
#include "platform/json/row_json.h"
#include "store_db.h"

namespace {

namespace bj = boost::json;
using Providers::FilterLine;
using Providers::FilterValue;
using Providers::QueryParams;

// A product register as a feature module would write it.
class Produtos : public Providers::TProvidersCadastro {
public:
    // Every fragment begins with "and" so it can be appended to a query that already has a where
    // clause. The emestoque fragment has no parameter: naming it in the request is enough to apply
    // it, while the other three bind a converted value.
    static constexpr FilterLine kFilters[] = {
        {"id", "and P.NUM_PRODUTO = :id", FilterValue::Int64},
        {"nome", "and lower(P.DESC_PRODUTO) like :nome", FilterValue::Like},
        {"status", "and P.DESCONTINUADO = :status", FilterValue::Integer},
        {"emestoque", "and P.QTADE_PRODUTO > 0", FilterValue::Flag},
    };

    Produtos() {
        // The always true "1 = 1" gives the filter fragments a where clause to continue. The count
        // query uses the same alias P, so one set of fragments fits both statements; a different
        // alias there would break the filtered count.
        qryPesquisa.setSql(
            "select P.NUM_PRODUTO, P.DESC_PRODUTO, P.QTADE_PRODUTO from PRODUTOS P where 1 = 1");
        qryRecordCount.setSql("select count(P.NUM_PRODUTO) from PRODUTOS P where 1 = 1");
        // There is no where clause here because the lookup condition brings its own, such as
        // "where NOME_FUNC = :id" for code 13.
        qryCadastro.setSql(
            "select P.NUM_PRODUTO, P.DESC_PRODUTO, P.VALORUNIT_PRODUTO, P.DADOSADIC,"
            " P.DESCONTINUADO from PRODUTOS P");
        // The read-only flag is why a product number sent by a client does not become the stored
        // key. The required flag makes a record without a description fail with an error that
        // names the column.
        SetFieldFlags(qryCadastro, {{"NUM_PRODUTO", Providers::ReadOnly},
                                    {"DESC_PRODUTO", Providers::Required}});
    }

    // The order matters: filter lines must be in the SQL before "order by", since an "and"
    // condition after it would not be valid. The base class then runs the finished statement.
    // Every call adds lines to the query, so the tests use a fresh module for each listing.
    db::Query& ListAll(const QueryParams& AParams) override {
        ApplyFilters(AParams, kFilters);
        qryPesquisa.sql().add("order by P.NUM_PRODUTO");
        return TProvidersCadastro::ListAll(AParams);
    }
};

// Employees are looked up by name (code 13): the id is bound as text.
class FuncionarioPorNome : public Providers::TProvidersCadastro {
public:
    FuncionarioPorNome() { qryCadastro.setSql("select COD_FUNC, NOME_FUNC from TESTE_FUNC"); }
};

// All tests of the suite share one database, and what they store stays there. They therefore touch
// different products (9 is read, 4 updated, 1 and 2 used for deletion) and compare counts with a
// number taken at their own start instead of a fixed one.
class Cadastro : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testsupport::TempDir>("providers");
        const auto path = testsupport::makeStoreDatabase(dir_->path());
        db::Pool::configure({path.string(), "SYSDBA", ""});
        // Enough products to tell a page of 50 from all of them.
        auto c = db::Pool::global().acquire();
        // The stock of 0 keeps these rows out of the emestoque filter. The paging case with offset
        // 75 also relies on them: the list must hold at least 75 products, or its unsigned
        // expected count would wrap round.
        for (int i = 1; i <= 60; ++i)
            c->execute("insert into PRODUTOS (DESC_PRODUTO, QTADE_PRODUTO) values ('Extra " +
                       std::to_string(i) + "', 0)");
        c->execute("create table TESTE_FUNC (COD_FUNC integer, NOME_FUNC varchar(45))");
        c->execute("insert into TESTE_FUNC values (7, 'Maria')");
    }
    static void TearDownTestSuite() {
        // The pool is cleared before the directory goes, because its connections refer to the
        // database file inside it.
        db::Pool::global().clear();
        dir_.reset();
    }

    // Every product number, in the list's order, unpaged.
    static std::vector<double> allNumbers() {
        // Without parameters the whole list comes back, which makes it the reference that the
        // paged results are cut from.
        Produtos m;
        auto& q = m.ListAll({});
        std::vector<double> out;
        for (std::size_t r = 0; r < q.recordCount(); ++r) out.push_back(q.value(r, 0).toDouble());
        return out;
    }
    // The count goes through a plain query instead of the module under test, so a mistake in the
    // filter code cannot also change the expected number. The condition is pasted into the SQL as
    // it is, so pass only text written in the tests.
    static std::int64_t countWhere(const std::string& where) {
        auto c = db::Pool::global().acquire();
        db::Query q(*c);
        q.setSql("select count(*) from PRODUTOS where " + where);
        q.open();
        return q.value(0, 0).toInt64();
    }

    static inline std::unique_ptr<testsupport::TempDir> dir_;
};

// The fallback text matches none of the expected messages, so a call that wrongly succeeds shows
// up as a readable difference.
std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST_F(Cadastro, ListAllPaging) {
    const auto all = allNumbers();
    ASSERT_GT(all.size(), 50u);
    struct Case {
        QueryParams params;
        std::size_t first, count;  // the slice of `all` expected
    };
    // A limit that is not a number falls back to 50, whereas 0 or -1 lists everything. Parameter
    // names are case sensitive, so "LIMIT" and "Offset" have no effect. An offset without a limit
    // skips that many rows and returns the rest.
    const Case cases[] = {
        {{{"limit", "10"}, {"offset", "20"}}, 20, 10},
        {{{"limit", "5"}}, 0, 5},
        {{{"limit", "abc"}}, 0, 50},
        {{{"LIMIT", "5"}, {"Offset", "3"}}, 0, all.size()},
        {{{"limit", "0"}}, 0, all.size()},
        {{{"limit", "-1"}, {"offset", "x"}}, 0, all.size()},
        {{{"offset", "75"}}, 75, all.size() - 75},
    };
    for (const auto& c : cases) {
        Produtos m;
        auto& q = m.ListAll(c.params);
        // A wrong count must end the test here, as the loop below would otherwise read rows that
        // do not exist.
        ASSERT_EQ(q.recordCount(), c.count) << c.params.begin()->first;
        for (std::size_t r = 0; r < c.count; ++r)
            EXPECT_EQ(q.value(r, 0).toDouble(), all[c.first + r]);
        // The first count ignores paging and the second covers only the page: with limit 10 and
        // offset 20 they give the full number of products and 10.
        EXPECT_EQ(m.GetRecordCount(), static_cast<std::int64_t>(all.size()));
        EXPECT_EQ(m.GetRecordCount2(), static_cast<std::int64_t>(c.count));
    }
}

TEST_F(Cadastro, FilterLinesGoToSearchAndCountAndStayBound) {
    struct Case {
        QueryParams params;
        std::string where;  // the same selection, written by hand
    };
    // "PÃO" has to find "Pão", so lower-casing must cover accented letters too. Two filters
    // together narrow the result. The value with a quote is compared as ordinary text and matches
    // no product, hence the condition that is never true.
    const Case cases[] = {
        {{{"nome", "COLA"}}, "lower(DESC_PRODUTO) like '%cola%'"},
        {{{"nome", "PÃO"}}, "DESC_PRODUTO like '%Pão%'"},
        {{{"emestoque", ""}}, "QTADE_PRODUTO > 0"},
        {{{"status", "1"}, {"id", "19"}}, "DESCONTINUADO = 1 and NUM_PRODUTO = 19"},
        {{{"nome", "x' or 1=1 --"}}, "1 = 0"},
    };
    for (const auto& c : cases) {
        Produtos m;
        auto& q = m.ListAll(c.params);
        const auto want = countWhere(c.where);
        // Apart from the case meant to find nothing, each selection must match something;
        // otherwise comparing 0 with 0 would prove nothing.
        if (c.where != "1 = 0") {
            EXPECT_GT(want, 0) << c.where;
        }
        EXPECT_EQ(static_cast<std::int64_t>(q.recordCount()), want) << c.where;
        EXPECT_EQ(m.GetRecordCount(), want) << c.where;
        // The value must be absent from the statement text, which shows it was bound as a
        // parameter and not written into the SQL.
        if (auto it = c.params.find("nome"); it != c.params.end()) {
            EXPECT_EQ(q.sql().text().find(it->second), std::string::npos);
        }
    }
}

TEST_F(Cadastro, FilterConversionFailures) {
    const std::pair<QueryParams, std::string> cases[] = {
        {{{"id", "abc"}}, "'abc' is not a valid integer value for Int64 type"},
        {{{"status", "1.5"}}, "'1.5' is not a valid integer value for Integer type"},
    };
    for (const auto& [params, message] : cases) {
        Produtos m;
        // Conversion fails before the search is opened, so the exception leaves the query
        // inactive.
        EXPECT_EQ(thrown([&] { m.ListAll(params); }), message);
        EXPECT_FALSE(m.qryPesquisa.active());
    }
}

TEST_F(Cadastro, GetById) {
    {
        Produtos m;
        auto& q = m.GetById("9", 1);
        ASSERT_EQ(q.recordCount(), 1u);
        EXPECT_EQ(json::toAscii(rowjson::recordToJson(q)),
                  R"({"numProduto":9,"descProduto":"P\u00E3o de Queijo",)"
                  R"("valorunitProduto":4.5,"dadosadic":"Por\u00E7\u00E3o com 5 unidades",)"
                  R"("descontinuado":0})");
    }
    {
        Produtos m;
        // An id that no row has is not an error: the query is open but empty, and its record turns
        // into an empty object.
        EXPECT_TRUE(m.GetById("999999", 1).isEmpty());
        EXPECT_EQ(json::toAscii(rowjson::recordToJson(m.qryCadastro)), "{}");
    }
    // The conversion is strict: neither a decimal part nor a leading blank is accepted, even where
    // the number itself would be whole.
    for (const char* id : {"abc", "", "9.0", " 9"}) {
        Produtos m;
        EXPECT_EQ(thrown([&] { m.GetById(id, 1); }),
                  "'" + std::string(id) + "' is not a valid integer value for Int64 type");
        EXPECT_FALSE(m.qryCadastro.active());
    }
    // These codes have no lookup, and the module refuses them with an exception of its own type
    // even though the id is a valid number.
    for (int code : {0, 27}) {
        Produtos m;
        EXPECT_THROW(m.GetById("1", code), std::invalid_argument);
    }
    {
        // With code 13 the id stays text, so "Maria" is accepted where code 1 would demand an
        // integer.
        FuncionarioPorNome m;
        auto& q = m.GetById("Maria", 13);
        ASSERT_EQ(q.recordCount(), 1u);
        EXPECT_EQ(q.value("COD_FUNC").toInt64(), 7);
    }
    EXPECT_EQ(Providers::LookupCondition(13), "where NOME_FUNC = :id");
    EXPECT_EQ(Providers::LookupCondition(26), "where COD_TIPOMOVICAIXA = :id");
}

TEST_F(Cadastro, AppendStoresAndAnswersTheAssignedKey) {
    const auto before = countWhere("1 = 1");
    Produtos m;
    // Two of the keys must have no effect: numProduto belongs to a read-only column, and naoExiste
    // matches no column at all.
    const auto body = bj::parse(R"({"numProduto": 5000, "descProduto": "Bolo de Fubá",
                                    "valorunitProduto": 12.9, "naoExiste": 1})");
    ASSERT_TRUE(m.Append(&body)) << m.LastError();
    // After a successful append the module's query holds the row as stored, with the assigned key
    // and the column defaults.
    const auto stored = rowjson::recordToJson(m.qryCadastro);
    const double key = stored.at("numProduto").to_number<double>();
    EXPECT_GT(key, 20);
    EXPECT_NE(key, 5000);
    EXPECT_EQ(json::toAscii(stored.at("valorunitProduto")), "12.9");
    EXPECT_EQ(json::toAscii(stored.at("descontinuado")), "0");  // the column's default
    EXPECT_EQ(countWhere("1 = 1"), before + 1);
    // The cast drops the decimals that to_string would write for a double: 81 would otherwise
    // become "81.000000".
    EXPECT_EQ(countWhere("NUM_PRODUTO = " + std::to_string(static_cast<long long>(key)) +
                         " and DESC_PRODUTO = 'Bolo de Fubá' and VALORUNIT_PRODUTO = 12.90"),
              1);
}

TEST_F(Cadastro, AppendEmptyMissingAndRefused) {
    const auto before = countWhere("1 = 1");
    {
        // An empty object counts as success but stores nothing, so there is no record to answer
        // with.
        Produtos m;
        const bj::value empty = bj::object();
        EXPECT_TRUE(m.Append(&empty));
        EXPECT_EQ(json::toAscii(rowjson::recordToJson(m.qryCadastro)), "{}");
    }
    // These texts parse as JSON but are not objects, so they get the same refusal as a missing
    // body.
    for (const char* text : {"[1]", "\"x\"", "null"}) {
        Produtos m;
        const auto body = bj::parse(text);
        EXPECT_EQ(thrown([&] { m.Append(&body); }), "JSON not defined") << text;
    }
    {
        Produtos m;
        EXPECT_EQ(thrown([&] { m.Append(nullptr); }), "JSON not defined");
    }
    {
        Produtos m;  // no description: the record cannot be posted
        const auto body = bj::parse(R"({"valorunitProduto": 1})");
        // A missing required field throws, whereas a refusal by the database, as in the next
        // block, returns false and leaves its text in LastError. Callers have to handle both ways.
        EXPECT_NE(thrown([&] { m.Append(&body); }).find("DESC_PRODUTO"), std::string::npos);
    }
    {
        Produtos m;  // longer than the column: the database refuses it
        const auto body = bj::parse(R"({"descProduto": ")" + std::string(61, 'x') + "\"}");
        EXPECT_FALSE(m.Append(&body));
        EXPECT_FALSE(m.LastError().empty());
    }
    EXPECT_EQ(countWhere("1 = 1"), before);
}

TEST_F(Cadastro, UpdateChangesOnlyTheColumnsSent) {
    {
        Produtos m;
        // The record must be loaded first, because the update works on the row that the lookup
        // left in the module.
        ASSERT_EQ(m.GetById("4", 1).recordCount(), 1u);
        // A decimal comma is accepted: "7,25" is stored as 7.25.
        const auto body = bj::parse(R"({"valorunitProduto": "7,25", "dadosadic": ""})");
        ASSERT_TRUE(m.Update(&body)) << m.LastError();
    }
    EXPECT_EQ(countWhere("NUM_PRODUTO = 4 and VALORUNIT_PRODUTO = 7.25 and DADOSADIC is null"
                         " and DESC_PRODUTO = 'Suco de Maçã 300ml' and DESCONTINUADO = 0"),
              1);
    {
        Produtos m;
        m.GetById("4", 1);
        const bj::value empty = bj::object();
        // A body that names no known column succeeds without changing anything, and the loaded
        // record can be used for further calls.
        EXPECT_TRUE(m.Update(&empty));
        const auto unknown = bj::parse(R"({"marca": 3})");
        EXPECT_TRUE(m.Update(&unknown));
        EXPECT_EQ(thrown([&] { m.Update(nullptr); }), "JSON not defined");
    }
    {
        Produtos m;
        m.GetById("4", 1);
        const auto body = bj::parse(R"({"descProduto": ""})");
        EXPECT_NE(thrown([&] { m.Update(&body); }).find("DESC_PRODUTO"), std::string::npos);
    }
    EXPECT_EQ(countWhere("NUM_PRODUTO = 4 and DESC_PRODUTO = 'Suco de Maçã 300ml'"), 1);
}

TEST_F(Cadastro, Delete) {
    {
        Produtos m;  // product 1 has stock movements
        ASSERT_EQ(m.GetById("1", 1).recordCount(), 1u);
        // The foreign key makes the database refuse the deletion. That arrives as false with the
        // constraint's name in LastError, and the row stays.
        EXPECT_FALSE(m.Delete());
        EXPECT_NE(m.LastError().find("FK_PRODUTO_CODIGOSBARRAS_PROD"), std::string::npos)
            << m.LastError();
    }
    EXPECT_EQ(countWhere("NUM_PRODUTO = 1"), 1);
    {
        Produtos m;
        ASSERT_EQ(m.GetById("2", 1).recordCount(), 1u);
        EXPECT_TRUE(m.Delete()) << m.LastError();
    }
    EXPECT_EQ(countWhere("NUM_PRODUTO = 2"), 0);
}

TEST(FilterValues, Conversions) {
    using V = FilterValue;
    // Integer values take the smallest type that fits: 5 becomes 16 bits, while 70000 exceeds
    // 32767 and needs 32; cut to 16 bits it would read 4464. Like adds the percent signs and
    // lower-cases, dates are read as day/month/year, and Flag ignores its value.
    const std::tuple<V, const char*, db::Value> cases[] = {
        {V::Int64, "-12", db::Value(-12LL)},
        {V::Integer, "5", db::Value(std::int16_t{5})},
        {V::Integer, "70000", db::Value(std::int32_t{70000})},  // not wrapped round
        {V::Like, "PÃO_1", db::Value("%pão_1%")},
        {V::Lower, "ÁGUA", db::Value("água")},
        {V::Text, "Ab C", db::Value("Ab C")},
        {V::Date, "05/03/2024", db::Value(text::Date{2024, 3, 5})},
        {V::Flag, "anything", db::Value()},
    };
    for (const auto& [kind, value, want] : cases)
        EXPECT_EQ(Providers::ConvertFilterValue(kind, value), want) << value;

    const std::tuple<V, const char*, const char*> bad[] = {
        {V::Int64, " 1", "' 1' is not a valid integer value for Int64 type"},
        {V::Integer, "x", "'x' is not a valid integer value for Integer type"},
        {V::Date, "2024-03-05", "'2024-03-05' is not a valid date"},
    };
    for (const auto& [kind, value, message] : bad)
        EXPECT_EQ(thrown([&] { Providers::ConvertFilterValue(kind, value); }), message);
}

}  // namespace
