// Product groups, subgroups, brands and sizes over HTTP against a fresh
// store database: each list's query keys and order, the item answers, the
// not-found texts, a create/update/delete round trip per register and what
// the database holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::keys;
using storetest::numbers;

// A fresh store per test matters here: the expected next numbers and the row totals hold only if
// no other test has added rows before.
class Classificacao : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();
};

// The ids are compared unsorted, so the order of the rows is checked along with the filter.
TEST_F(Classificacao, ListsWithTheirKeysAndOrder) {
    struct Case {
        const char* target;
        const char* key;
        std::vector<long> expected;
        long records;
    };
    // Only comregiao=1 narrows the groups; 0, a word or no value lists them all. Keys combine, so
    // nome=a with comregiao=1 must satisfy both. Paging applies after ordering: subgroups run 2,
    // 1, 3, 4, 6, and so on, so offset 1 with limit 3 gives 1, 3, 4.
    const Case cases[] = {
        {"/grupoprodutos", "codGrupoproduto", {1, 2, 3, 4, 5}, 5},
        {"/grupoprodutos?comregiao=1", "codGrupoproduto", {2, 4}, 2},
        {"/grupoprodutos?comregiao=0", "codGrupoproduto", {1, 2, 3, 4, 5}, 5},
        {"/grupoprodutos?comregiao=sim", "codGrupoproduto", {1, 2, 3, 4, 5}, 5},
        {"/grupoprodutos?comregiao", "codGrupoproduto", {1, 2, 3, 4, 5}, 5},
        {"/grupoprodutos?nome=A%C3%87A", "codGrupoproduto", {4}, 1},  // AÇA
        {"/grupoprodutos?nome=a&comregiao=1", "codGrupoproduto", {2, 4}, 2},
        {"/grupoprodutos?id=3", "codGrupoproduto", {3}, 1},
        {"/grupoprodutos?limit=2&offset=2", "codGrupoproduto", {3, 4}, 5},
        // Subgroups come in display order, not by number.
        {"/subgrupoprodutos", "codSubgruprod", {2, 1, 3, 4, 6, 5, 7, 8}, 8},
        {"/subgrupoprodutos?grupo=1", "codSubgruprod", {2, 1, 3}, 3},
        {"/subgrupoprodutos?grupo=3", "codSubgruprod", {6, 5}, 2},
        {"/subgrupoprodutos?nome=CAF", "codSubgruprod", {4}, 1},
        {"/subgrupoprodutos?id=5", "codSubgruprod", {5}, 1},
        {"/subgrupoprodutos?grupo=9", "codSubgruprod", {}, 0},
        {"/subgrupoprodutos?limit=3&offset=1", "codSubgruprod", {1, 3, 4}, 8},
        {"/marcaprodutos", "codMarcaprod", {4, 1, 2, 3}, 4},
        {"/marcaprodutos?nome=S%C3%83O", "codMarcaprod", {3}, 1},  // SÃO
        {"/marcaprodutos?id=2", "codMarcaprod", {2}, 1},
        // Sizes read no key but the paging ones.
        {"/tamanhos", "codTamanho", {1, 2, 3}, 3},
        {"/tamanhos?nome=zzz&id=1", "codTamanho", {1, 2, 3}, 3},
        {"/tamanhos?limit=2", "codTamanho", {1, 2}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(numbers(body, c.key), c.expected);
        // The count follows the filter but not the paging: two groups on the page, 5 in "records".
        EXPECT_EQ(body.at("records").as_int64(), c.records);
    }
}

TEST_F(Classificacao, ItemAnswers) {
    // Whole records are compared, so an extra or missing member fails as well as a wrong value.
    EXPECT_EQ(http.get("/grupoprodutos/4").json(),
              bj::parse(R"({"codGrupoproduto":4,"descGrupoproduto":"Sobremesas e Açaí"})"));
    EXPECT_EQ(http.get("/marcaprodutos/2").json(),
              bj::parse(R"({"codMarcaprod":2,"descMarcaprod":"Nestlé"})"));
    // The fixed-length short name comes without its trailing blank.
    EXPECT_EQ(http.get("/tamanhos/2").json(),
              bj::parse(R"({"codTamanho":2,"descabreTamanho":"M","descTamanho":"Médio"})"));

    auto sub = http.get("/subgrupoprodutos/7").json();
    // The order of the members has to be checked before the erase below, which may move the
    // remaining ones around.
    EXPECT_EQ(keys(sub), (std::vector<std::string>{"codSubgruprod", "codGrupo", "descSubgruprod",
                                                   "dataAlteracao", "ordenacao",
                                                   "dispAutoatendimento", "dispGarcom",
                                                   "dispTotem"}));
    // The date's value isn't fixed, so only its type is checked; it is then taken out so that the
    // rest can be compared exactly.
    EXPECT_TRUE(sub.at("dataAlteracao").is_string());
    sub.as_object().erase("dataAlteracao");
    EXPECT_EQ(sub, bj::parse(R"({"codSubgruprod":7,"codGrupo":4,"descSubgruprod":"Doces Gelados",
        "ordenacao":7,"dispAutoatendimento":1,"dispGarcom":0,"dispTotem":1})"));
}

// Every item route of every member answers its own text for a missing
// number; conversions fail before any query runs.
TEST_F(Classificacao, NotFoundAndNotIntegers) {
    struct Member {
        const char* collection;
        const char* notFound;
    };
    const Member members[] = {
        {"/grupoprodutos", R"({"error":"Grupo nao cadastrado"})"},
        {"/subgrupoprodutos", R"({"error":"SubGrupo nao cadastrado"})"},
        {"/marcaprodutos", R"({"error":"Marca nao cadastrado"})"},
        {"/tamanhos", R"({"error":"Tamanho nao cadastrado"})"},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.collection);
        const std::string item = std::string(m.collection) + "/999";
        // The list is built first, so all three requests have been sent before the first check.
        // The update's body holds a key that is no column, and the missing number still decides
        // the answer.
        for (const auto& r : {http.get(item), http.putJson(item, {{"x", 1}}), http.del(item)}) {
            EXPECT_EQ(r.status, 404);
            EXPECT_EQ(r.body, m.notFound);
        }
        auto bad = http.get(std::string(m.collection) + "/abc");
        EXPECT_EQ(bad.status, 500);
        EXPECT_EQ(bad.body, R"({"error":"'abc' is not a valid integer value for Int64 type"})");
    }
    // The same conversion error applies to numbers in the query string, so a bad filter fails the
    // list instead of being ignored.
    for (const char* target : {"/grupoprodutos?id=x", "/subgrupoprodutos?grupo=x",
                               "/marcaprodutos?id=x"}) {
        SCOPED_TRACE(target);
        auto r = http.get(target);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, R"({"error":"'x' is not a valid integer value for Int64 type"})");
    }
}

// Create, read back, change, delete; the key is the database's next number
// whatever the body says.
TEST_F(Classificacao, RoundTrips) {
    // "next" is one more than the highest number the store starts with, such as 6 after five
    // groups.
    struct Case {
        const char* collection;
        const char* table;
        const char* keyColumn;
        const char* key;
        long next;
        bj::object create;
        bj::object change;
        bj::object after;  // the record once changed, without its key
    };
    // The updates are partial: changing a size's short name to "F" leaves "Gigante" in place. The
    // subgroup's create sends only dispTotem, so the other two flags come back as 1 without having
    // been sent, and the group's 77 must give way to 6.
    const Case cases[] = {
        {"/grupoprodutos", "GRUPOPRODUTOS", "COD_GRUPOPRODUTO", "codGrupoproduto", 6,
         {{"descGrupoproduto", "Pizzas"}, {"codGrupoproduto", 77}},
         {{"descGrupoproduto", "Pizzas Doces"}},
         {{"descGrupoproduto", "Pizzas Doces"}}},
        {"/marcaprodutos", "MARCASPROD", "COD_MARCAPROD", "codMarcaprod", 5,
         {{"descMarcaprod", "Sadia"}},
         {{"descMarcaprod", "Perdigão"}},
         {{"descMarcaprod", "Perdigão"}}},
        {"/tamanhos", "TAMANHOS", "COD_TAMANHO", "codTamanho", 4,
         {{"descabreTamanho", "GG"}, {"descTamanho", "Gigante"}},
         {{"descabreTamanho", "F"}},
         {{"descabreTamanho", "F"}, {"descTamanho", "Gigante"}}},
        {"/subgrupoprodutos", "SUBGRUPOPRODUTOS", "COD_SUBGRUPROD", "codSubgruprod", 9,
         {{"codGrupo", 5}, {"descSubgruprod", "Hambúrgueres"}, {"dispTotem", 0}},
         {{"descSubgruprod", "Artesanais"}, {"ordenacao", 9}},
         {{"codGrupo", 5}, {"descSubgruprod", "Artesanais"}, {"ordenacao", 9},
          {"dispAutoatendimento", 1}, {"dispGarcom", 1}, {"dispTotem", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        // Built from the expected number, not from the answer, so the later steps also prove that
        // the row really lies under that number.
        const std::string item = std::string(c.collection) + "/" + std::to_string(c.next);
        auto created = http.postJson(c.collection, c.create);
        ASSERT_EQ(created.status, 201) << created.body;
        EXPECT_EQ(created.json().at(c.key), c.next);
        // The create's answer must equal a later read, so it has to include the values the
        // database filled in.
        EXPECT_EQ(http.get(item).json(), created.json());

        auto changed = http.putJson(item, c.change);
        EXPECT_EQ(changed.status, 204) << changed.body;
        EXPECT_EQ(changed.body, "");
        auto record = http.get(item).json().as_object();
        // The key was checked above and the change date can't be predicted, so both are removed.
        // Only subgroups have the date; erasing an absent member does nothing.
        record.erase(c.key);
        record.erase("dataAlteracao");
        EXPECT_EQ(record, c.after);

        EXPECT_EQ(http.del(item).status, 204);
        EXPECT_EQ(http.get(item).status, 404);
        // Asks the table itself, so the delete is confirmed without relying on the route's 404.
        EXPECT_EQ(store.one(std::string("select count(*) from ") + c.table + " where " +
                            c.keyColumn + " = " + std::to_string(c.next)),
                  "0");
    }
    // The number 77 from the create's body must not have reached the table either.
    EXPECT_EQ(store.one("select count(*) from GRUPOPRODUTOS where COD_GRUPOPRODUTO = 77"), "0");
}

TEST_F(Classificacao, SubgroupColumnsTheDatabaseOwns) {
    // The change date in a body is ignored: the answer carries the
    // database's; the display order takes its default.
    auto r = http.postJson("/subgrupoprodutos", {{"codGrupo", 2},
                                                 {"descSubgruprod", "Chás"},
                                                 {"dataAlteracao", "2001-01-01T00:00:00.000Z"}});
    ASSERT_EQ(r.status, 201) << r.body;
    auto rec = r.json();
    ASSERT_TRUE(rec.at("dataAlteracao").is_string()) << r.body;
    EXPECT_NE(rec.at("dataAlteracao"), "2001-01-01T00:00:00.000Z");
    EXPECT_EQ(rec.at("ordenacao"), 0);
    // The answer alone could hide a stored 2001 date, so the column is searched as well.
    EXPECT_EQ(store.one("select count(*) from SUBGRUPOPRODUTOS "
                        "where extract(year from DATA_ALTERACAO) = 2001"),
              "0");

    // The group is required, on create and on update.
    auto noGroup = http.postJson("/subgrupoprodutos", {{"descSubgruprod", "Sem grupo"}});
    EXPECT_EQ(noGroup.status, 500);
    // The error's full wording is left open; it only has to name the missing column.
    EXPECT_NE(noGroup.json().at("error").as_string().find("COD_GRUPO"), std::string::npos)
        << noGroup.body;
    // An explicit null is not the same as leaving the key out: the round trip above changes a
    // subgroup without sending codGrupo, and its group is kept.
    auto cleared = http.putJson("/subgrupoprodutos/4", {{"codGrupo", nullptr}});
    EXPECT_EQ(cleared.status, 500);
    EXPECT_NE(cleared.json().at("error").as_string().find("COD_GRUPO"), std::string::npos)
        << cleared.body;
    // The refused update left subgroup 4 in its group 2.
    EXPECT_EQ(store.one("select COD_GRUPO from SUBGRUPOPRODUTOS where COD_SUBGRUPROD = 4"), "2");
    // Eight at the start plus the one created above; the create without a group added none.
    EXPECT_EQ(store.one("select count(*) from SUBGRUPOPRODUTOS"), "9");

    // A group that still has subgroups: the database refuses, and the
    // answer says so instead of reporting success.
    auto refused = http.del("/grupoprodutos/1");
    // Group 1 still has subgroups 1, 2 and 3. The error is recognised by the name of the foreign
    // key that blocked the delete, and the read below shows that the group survived.
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(refused.json().at("error").as_string().find("FK_SUBGRUPOPRODUTOS_GRUPO"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(http.get("/grupoprodutos/1").status, 200);
}

}  // namespace
