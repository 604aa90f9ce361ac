// The supplier, expense type, cost centre and expense entry registers over
// HTTP against a fresh store database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;
using storetest::ids;

// Each test gets its own fixture object and with it a new store, so a row created, changed or
// deleted in one test cannot show up in another. The counts and next numbers the tests expect,
// such as 22 entries and 25 as the next entry number, rely on that.
class Financeiro : public ::testing::Test {
protected:
    storetest::StoreService store;
    // Bound from store, so it has to stay declared after it: members are initialised in
    // declaration order.
    testsupport::HttpClient& http = store.http();
};

// Kind D entries of the sample, by number: 1..24 without 7 and 13.
std::vector<long> expenses() {
    std::vector<long> out;
    // The result is ascending and holds 22 numbers: 1 to 6, 8 to 12 and 14 to 24. Tests index into
    // it, so its order matters as much as its content.
    for (long n = 1; n <= 24; ++n)
        if (n != 7 && n != 13) out.push_back(n);
    return out;
}

TEST_F(Financeiro, ListsAndQueryKeys) {
    const std::vector<long> all = expenses();
    struct Case {
        const char* target;
        const char* key;
        std::vector<long> expected;
        // Counts the rows that match the filter, not the rows on the page: limit=1&offset=1 on the
        // suppliers answers one row but 3 records.
        long records;
    };
    // The name filter finds text anywhere in the name and ignores case, accents included: the
    // encoded word is ELÉTRICA and finds "Energia elétrica". Dates are day/month/year, a one-digit
    // day is accepted, and both bounds are inclusive, so the same day twice still finds 5 and 6.
    // For limit=10&offset=10 the slice starts at index 10 of the list, which is entry 12 because 7
    // is missing, and runs 12, 14 to 22.
    const std::vector<Case> cases = {
        {"/fornecedores", "codFornec", {1, 2, 3}, 3},
        {"/fornecedores?nome=BETA", "codFornec", {2}, 1},
        {"/fornecedores?nome=a", "codFornec", {3, 2, 1}, 3},  // by name
        {"/fornecedores?id=2", "codFornec", {2}, 1},
        {"/fornecedores?nome=a&id=3", "codFornec", {3}, 1},  // both keys stay valid SQL
        {"/fornecedores?limit=1&offset=1", "codFornec", {2}, 3},
        {"/cadastrodespesas?nome=EL%C3%89TRICA", "codDespesa", {2}, 1},
        {"/cadastrodespesas?nome=e", "codDespesa", {1, 2, 3}, 3},
        {"/cadastrodespesas?id=3", "codDespesa", {3}, 1},
        {"/cadastrodespesas?id=9", "codDespesa", {}, 0},
        {"/centrodecusto?nome=Cozinha", "codigo", {2}, 1},
        {"/centrodecusto?nome=a", "codigo", {3, 2, 1}, 3},
        {"/centrodecusto?id=1", "codigo", {1}, 1},
        {"/despesas", "codDesp", all, 22},
        {"/despesas?limit=10&offset=10", "codDesp",
         std::vector<long>(all.begin() + 10, all.begin() + 20), 22},
        {"/despesas?datainicial=05/11/2026&datafinal=05/11/2026", "codDesp", {5, 6}, 2},
        {"/despesas?datainicial=20/11/2026", "codDesp", {21, 22, 23, 24}, 4},
        {"/despesas?datafinal=3/11/2026", "codDesp", {1, 2, 3}, 3},
        {"/despesas?id=7", "codDesp", {}, 0},  // kind C: never listed
        {"/despesas?id=8", "codDesp", {8}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        // Ends the whole test at the first bad status, because the body read next would be an
        // error object without "data" or "records".
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        // Compared as a sequence, so a right set of rows in the wrong order fails too.
        EXPECT_EQ(ids(body.at("data"), c.key), c.expected);
        EXPECT_EQ(body.at("records").as_int64(), c.records);
    }
}

TEST_F(Financeiro, RowsCarryTheirColumnsInOrder) {
    struct Case {
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"/fornecedores/3", R"({"codFornec":3,"nomeFornec":"Atacadão Gama"})"},
        {"/cadastrodespesas/2",
         R"({"codDespesa":2,"descDespesa":"Energia elétrica","codGrupdesp":1})"},
        {"/centrodecusto/2", R"({"codigo":2,"descricao":"COZINHA CENTRAL"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        // Equality of two JSON objects does not depend on member order; this checks names, values
        // and that no member is missing or extra. Column order is checked on the keys of an
        // expense entry below.
        EXPECT_EQ(r.json(), bj::parse(c.expected));
    }
    // The list row and the record of an entry are the same nine columns.
    auto row = http.get("/despesas?id=5").json().at("data").at(0);
    EXPECT_EQ(row, http.get("/despesas/5").json());
    // A parsed object is walked in the order of its text, so this vector records the column order
    // as it was sent.
    std::vector<std::string> keys;
    for (const auto& m : row.as_object()) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"codDesp", "dataDesp", "histDesp", "valorDesp",
                                              "tipoDesp", "codFornec", "codTipodesp",
                                              "centrodecusto", "codContapagar"}));
    // 50.5 has an exact binary form, so plain equality is enough here. to_number also accepts a
    // value that was parsed as an integer.
    EXPECT_EQ(row.at("valorDesp").to_number<double>(), 50.5);
    EXPECT_EQ(row.at("tipoDesp"), "D");
}

TEST_F(Financeiro, ValuesThatDoNotConvert) {
    // Query dates must be day/month/year, so the year-first form is refused here although the
    // create test sends "2026-12-10" in a body. The date message quotes its text in lower case:
    // ONTEM comes back as 'ontem'. The status key is converted as Integer, the numbers as Int64,
    // and the messages say so.
    storetest::expectFailures(http, {
        {"/fornecedores?id=abc", "'abc' is not a valid integer value for Int64 type"},
        {"/centrodecusto/um", "'um' is not a valid integer value for Int64 type"},
        {"/despesas?status=x", "'x' is not a valid integer value for Integer type"},
        {"/despesas?datainicial=2026-11-05", "'2026-11-05' is not a valid date"},
        {"/despesas?datafinal=ONTEM", "'ontem' is not a valid date"},
    });
}

TEST_F(Financeiro, NumbersThatFindNothing) {
    struct Case {
        const char* item;
        const char* text;
    };
    const Case cases[] = {
        {"/fornecedores/99", "Fornecedor nao cadastrado"},
        {"/cadastrodespesas/99", "Cadastro de Despesa nao cadastrado"},
        {"/centrodecusto/99", "Centro de Custo nao cadastrado"},
        {"/despesas/99", "Despesa nao cadastrado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // One answer serves all three methods: reading, updating and deleting an absent number
        // must be indistinguishable by status and body.
        const bj::value answer = bj::object{{"error", c.text}};
        auto get = http.get(c.item);
        EXPECT_EQ(get.status, 404);
        EXPECT_EQ(get.json(), answer);
        // The empty object changes nothing, so the 404 can come only from the missing row, not
        // from a column in the body.
        auto put = http.putJson(c.item, bj::object{});
        EXPECT_EQ(put.status, 404);
        EXPECT_EQ(put.json(), answer);
        auto del = http.del(c.item);
        EXPECT_EQ(del.status, 404);
        EXPECT_EQ(del.json(), answer);
    }
}

// Create takes the database's number whatever the body says; update changes
// what is sent; delete removes the row.
TEST_F(Financeiro, CreateUpdateDelete) {
    struct Case {
        const char* collection;
        const char* table;
        const char* keyColumn;
        const char* key;
        bj::object created;
        // One past the highest number in the sample: 4 after three rows, and 25 for the entries
        // because numbers run to 24 with 7 and 13 taken by entries that are not listed.
        long number;  // the generator's next value
        bj::object changed;
        const char* check;  // select of the changed column
        // The column as text the way the database prints it, hence "99.90" for the 99.9 that was
        // sent.
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"/fornecedores", "FORNECEDOR", "COD_FORNEC", "codFornec",
         {{"codFornec", 77}, {"nomeFornec", "Laticínios Delta"}}, 4,
         {{"nomeFornec", "Laticinios Delta S/A"}}, "NOME_FORNEC", "Laticinios Delta S/A"},
        {"/cadastrodespesas", "CADDESPESAS", "COD_DESPESA", "codDespesa",
         {{"descDespesa", "Internet"}, {"codGrupdesp", 2}}, 4, {{"codGrupdesp", 3}},
         "COD_GRUPDESP", "3"},
        {"/centrodecusto", "CENTRODECUSTOS", "CODIGO", "codigo", {{"descricao", "DELIVERY"}}, 4,
         {{"descricao", "ENTREGAS"}}, "DESCRICAO", "ENTREGAS"},
        {"/despesas", "DESPESAS", "COD_DESP", "codDesp",
         {{"dataDesp", "2026-12-10"},
          {"histDesp", "Conserto do forno"},
          {"valorDesp", 315.4},
          {"tipoDesp", "D"},
          {"codFornec", 2},
          {"codTipodesp", 3},
          {"centrodecusto", 2}},
         25, {{"valorDesp", 99.9}}, "VALOR_DESP", "99.90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        auto created = http.postJson(c.collection, c.created);
        ASSERT_EQ(created.status, 201) << created.body;
        auto rec = created.json().as_object();
        // Goes through double so that the key may arrive as an integer or as a floating-point
        // number.
        EXPECT_EQ(static_cast<long>(rec.at(c.key).to_number<double>()), c.number);
        for (const auto& m : c.created) {
            // The key is the one member that may differ from what was sent: the supplier body says
            // 77 and the record must say 4.
            if (m.key() == c.key) continue;
            EXPECT_EQ(rec.at(m.key()), m.value()) << m.key();
        }
        const std::string item = std::string(c.collection) + "/" + std::to_string(c.number);
        // The answer to the create has to equal a later read of the same row, so it cannot be a
        // mere echo of the body.
        EXPECT_EQ(http.get(item).json(), created.json());

        EXPECT_EQ(http.putJson(item, c.changed).status, 204);
        // Holds the from clause as well as the condition, so a select list is all that goes in
        // front: "select NOME_FORNEC from FORNECEDOR where COD_FORNEC = 4;". The count after the
        // delete uses it again.
        const std::string where = std::string(" from ") + c.table + " where " + c.keyColumn +
                                  " = " + std::to_string(c.number) + ";";
        // Read straight from the table, which shows the update was stored without relying on the
        // service's own reads.
        EXPECT_EQ(column(store.sql(std::string("select ") + c.check + where)),
                  std::vector<std::string>{c.stored});

        EXPECT_EQ(http.del(item).status, 204);
        EXPECT_EQ(http.get(item).status, 404);
        // The 404 alone could also come from a hidden row; a count of 0 shows that it is gone.
        EXPECT_EQ(column(store.sql("select count(*)" + where)), std::vector<std::string>{"0"});
    }
}

// An entry of another kind is stored as sent and never listed, yet the item
// routes reach it.
TEST_F(Financeiro, EntryOfAnotherKind) {
    // The entry gets number 25, the next one in a new store, and the select below relies on that.
    auto created = http.postJson("/despesas", {{"histDesp", "Sangria"}, {"tipoDesp", "C"},
                                               {"valorDesp", 12}});
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.json().at("tipoDesp"), "C");
    EXPECT_EQ(column(store.sql("select TIPO_DESP from DESPESAS where COD_DESP = 25;")),
              std::vector<std::string>{"C"});
    auto list = http.get("/despesas").json();
    // Still 22 although the table has gained a row: the total leaves out other kinds just as the
    // rows do.
    EXPECT_EQ(list.at("records").as_int64(), 22);
    EXPECT_EQ(ids(list.at("data"), "codDesp"), expenses());

    // Entry 7 is of kind C in the sample. The list filter id=7 finds nothing, while the item route
    // reads, changes and deletes it.
    EXPECT_EQ(http.get("/despesas/7").json().at("histDesp"), "Despesa 7");
    EXPECT_EQ(http.putJson("/despesas/7", {{"histDesp", "Suprimento"}}).status, 204);
    EXPECT_EQ(column(store.sql("select HIST_DESP from DESPESAS where COD_DESP = 7;")),
              std::vector<std::string>{"Suprimento"});
    EXPECT_EQ(http.del("/despesas/7").status, 204);
    EXPECT_EQ(http.get("/despesas/7").status, 404);
}

}  // namespace
