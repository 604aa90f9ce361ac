// The employee register and the employee photos over HTTP: salespeople in
// the list, anyone by code or name, per-key ordering, and photos stored and
// answered unchanged on both routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;

// The complete body of a refusal. Tests compare it whole, so an additional member beside "error"
// would fail them.
bj::value errorOf(const char* message) { return bj::object{{"error", message}}; }

// Keeps the order of the rows, which lets the tests check sorting and content in one comparison.
std::vector<int> codes(const bj::value& list) {
    std::vector<int> out;
    for (const auto& row : list.as_array()) out.push_back(static_cast<int>(row.at("codFunc").as_int64()));
    return out;
}

// A new store for each test, with the five employees of the sample, of whom 1, 2, 4 and 5 are
// salespeople. The photo tests depend on this too, since they start from employees without a
// photo.
class Funcionarios : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();
};

TEST_F(Funcionarios, ListShowsSalespeopleLookupsFindAnyone) {
    auto list = http.get("/funcionarios").json();
    EXPECT_EQ(codes(list.at("data")), (std::vector<int>{1, 2, 4, 5}));  // Ana Costa is not one
    EXPECT_EQ(list.at("records"), 4);
    // A list row carries eight members, while the single record compared below has four: access
    // level, discount limit, e-mail and price permission appear only in the list.
    EXPECT_EQ(list.at("data").at(0), bj::parse(R"({"codFunc":1,"nomeFunc":"Maria Silva",
        "regiao":1,"senhaFunc":1234,"email":"maria@example.com","mudarValor":1,
        "nivelAcesso":9,"percmaxdesc":10})"));

    const bj::value ana = bj::parse(R"({"codFunc":3,"nomeFunc":"Ana Costa","regiao":2,"senhaFunc":3333})");
    EXPECT_EQ(http.get("/funcionarios/3").json(), ana);
    // The space arrives as %20 and must be decoded before the lookup; João in the next check does
    // the same for a two-byte UTF-8 letter.
    EXPECT_EQ(http.get("/funcionarios/nome/Ana%20Costa").json(), ana);
    EXPECT_EQ(http.get("/funcionarios/nome/Jo%C3%A3o%20Souza").json().at("codFunc"), 2);

    // The lookup by name wants the whole name in its exact case, so "Ana" and "ana costa" both
    // miss Ana Costa. The list's nome key is looser: there SILVA finds Maria Silva.
    for (const char* target : {"/funcionarios/99", "/funcionarios/nome/Ana", "/funcionarios/nome/ana%20costa"}) {
        SCOPED_TRACE(target);
        auto r = http.get(target);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.json(), errorOf("Funcionario nao cadastrado"));
    }
}

TEST_F(Funcionarios, QueryKeysAndOrdering) {
    struct Case {
        const char* target;
        std::vector<int> codes;
    };
    // A region of 0 or an empty one means no region filter. The order in the URL does not choose
    // the sorting: comregiao=3 alone gives 4, 5, but with nome added after it the rows come by
    // name as 5, 4. The name filter still leaves out Ana Costa, who is not a salesperson.
    const Case cases[] = {
        {"/funcionarios?comregiao=0", {1, 2, 4, 5}},
        {"/funcionarios?comregiao=", {1, 2, 4, 5}},
        {"/funcionarios?comregiao=3", {4, 5}},
        {"/funcionarios?nome=A", {5, 2, 1, 4}},  // by name
        {"/funcionarios?nome=SILVA", {1}},
        {"/funcionarios?id=4", {4}},
        // Two keys: both conditions, the ordering of the first ("nome").
        {"/funcionarios?comregiao=3&nome=a", {5, 4}},
        {"/funcionarios?nome=a&id=2", {2}},
        {"/funcionarios?comregiao=2", {}},  // Ana Costa's region, but not a salesperson
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        auto body = r.json();
        EXPECT_EQ(codes(body.at("data")), c.codes);
        // None of these cases asks for a page, so the total must equal the number of rows
        // returned.
        EXPECT_EQ(body.at("records"), static_cast<std::int64_t>(c.codes.size()));
    }
    // Text that is no integer is answered with 500 and the conversion message, not with an empty
    // list.
    auto bad = http.get("/funcionarios?id=um");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.json(), errorOf("'um' is not a valid integer value for Int64 type"));
}

TEST_F(Funcionarios, CreateUpdateDelete) {
    // The body offers three members that must have no effect: codFunc 50, since the database
    // numbers the row 6, and vendedor and email, which are not part of the record.
    auto r = http.postJson("/funcionarios", {{"nomeFunc", "Bruno Reis"},
                                             {"regiao", 2},
                                             {"senhaFunc", 7777},
                                             {"email", "bruno@example.com"},
                                             {"vendedor", 1},
                                             {"codFunc", 50}});
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(r.json(), bj::parse(R"({"codFunc":6,"nomeFunc":"Bruno Reis","regiao":2,"senhaFunc":7777})"));
    // Only the record's columns are written: the database's defaults for the rest.
    EXPECT_EQ(column(store.sql("select VENDEDOR || '/' || coalesce(EMAIL, 'NULL') from "
                               "FUNCIONARIOS where COD_FUNC = 6;")),
              std::vector<std::string>{"0/NULL"});
    // Employee 6 has VENDEDOR 0 and therefore stays out of the list, though the item route finds
    // it.
    EXPECT_EQ(codes(http.get("/funcionarios").json().at("data")), (std::vector<int>{1, 2, 4, 5}));

    EXPECT_EQ(http.putJson("/funcionarios/6", {{"senhaFunc", 8888}}).status, 204);
    EXPECT_EQ(http.get("/funcionarios/6").json().at("senhaFunc"), 8888);
    // The update sent only the password, so the name has to survive it.
    EXPECT_EQ(http.get("/funcionarios/6").json().at("nomeFunc"), "Bruno Reis");

    auto noName = http.postJson("/funcionarios", {{"regiao", 1}});
    EXPECT_EQ(noName.status, 500);
    // Looks only for the column name, because the rest of the message is not fixed by this test.
    EXPECT_NE(noName.json().at("error").as_string().find("NOME_FUNC"), std::string::npos);

    EXPECT_EQ(http.del("/funcionarios/6").status, 204);
    EXPECT_EQ(http.get("/funcionarios/6").status, 404);
    // A second delete finds no row and answers like any unknown number.
    EXPECT_EQ(http.del("/funcionarios/6").json(), errorOf("Funcionario nao cadastrado"));
    // Back to the five of the sample, which also shows that the create without a name left no row
    // behind.
    EXPECT_EQ(column(store.sql("select count(*) from FUNCIONARIOS;")), std::vector<std::string>{"5"});
}

TEST_F(Funcionarios, PhotoRoundTrips) {
    // The length is given because the bytes contain zeros: built from the literal alone, the
    // string would end after the first 8. The 0xff and 0x80 at the end are not valid UTF-8, so any
    // treatment as text on the way would show.
    const std::string image("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\xff\x80", 19);
    const testsupport::Pairs octets = {{"Content-Type", "application/octet-stream"}};

    // Raw bytes in, the same bytes out.
    EXPECT_EQ(http.post("/funcionarios/2/imagem", image, octets).status, 204);
    auto raw = http.get("/funcionarios/2/imagem");
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.body, image);
    EXPECT_EQ(raw.header("Content-Type"), "application/octet-stream");
    // 19 bytes in the column means the picture is stored raw and not in an encoded, longer form.
    EXPECT_EQ(column(store.sql("select octet_length(FOTO_FUNC) from FUNCIONARIOS where COD_FUNC = 2;")),
              std::vector<std::string>{"19"});

    // The text of "foto" in, the same text out; its bytes on the raw route.
    const std::string b64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";
    EXPECT_EQ(http.postJson("/funcionarios/3/imagemb64", {{"foto", b64}}).status, 204);
    auto text = http.get("/funcionarios/3/imagemb64");
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.json(), bj::value(bj::object{{"foto", b64}}));
    // Both routes share the stored photo, and the text route does not decode it: the raw route
    // answers the base64 characters themselves, not the image they stand for.
    EXPECT_EQ(http.get("/funcionarios/3/imagem").body, b64);
}

TEST_F(Funcionarios, PhotoRefusals) {
    const testsupport::Pairs octets = {{"Content-Type", "application/octet-stream"}};
    const testsupport::Pairs json = {{"Content-Type", "application/json"}};
    struct Case {
        const char* method;
        const char* target;
        // Null sends the request without headers of its own; a pointer lets the cases share the
        // two lists above.
        const testsupport::Pairs* headers;
        const char* body;
        long status;
        const char* message;
    };
    // Employee 99 does not exist; employee 4 exists but has no photo. The raw route gives both the
    // same text on a read, the text route tells them apart. Messages vary by route and method and
    // are compared exactly, so they cannot be merged into one. On the text route an empty, null or
    // absent "foto" and a body that is not JSON all end in the same 400.
    const Case cases[] = {
        // The lookup comes before the body is looked at.
        {"POST", "/funcionarios/99/imagem", &json, "{}", 404, "Imagem de funcionario não cadastrado"},
        {"POST", "/funcionarios/2/imagem", &json, R"({"foto":"x"})", 400, "Imagem Invalida"},
        {"POST", "/funcionarios/2/imagem", nullptr, "", 400, "Imagem Invalida"},
        {"GET", "/funcionarios/99/imagem", nullptr, "", 404, "Imagem de funcionario não cadastrado"},
        {"GET", "/funcionarios/4/imagem", nullptr, "", 404, "Imagem de funcionario não cadastrado"},
        {"POST", "/funcionarios/99/imagemb64", &json, R"({"foto":""})", 404, "Funcionario não encontrado"},
        {"POST", "/funcionarios/2/imagemb64", &json, R"({"foto":""})", 400, "Imagem Invalida"},
        {"POST", "/funcionarios/2/imagemb64", &json, R"({"foto":null})", 400, "Imagem Invalida"},
        {"POST", "/funcionarios/2/imagemb64", &json, "{}", 400, "Imagem Invalida"},
        {"POST", "/funcionarios/2/imagemb64", &octets, "abc", 400, "Imagem Invalida"},
        {"GET", "/funcionarios/99/imagemb64", nullptr, "", 404, "Imagem de funcionario não encontrado"},
        {"GET", "/funcionarios/4/imagemb64", nullptr, "", 404, "Imagem de funcionario não cadastradata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.body);
        auto r = http.request(c.method, c.target, c.body, c.headers ? *c.headers : testsupport::Pairs{});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json(), errorOf(c.message));
    }
    // Nothing was stored by any of them.
    EXPECT_EQ(column(store.sql("select count(FOTO_FUNC) from FUNCIONARIOS;")), std::vector<std::string>{"0"});

    // A photo that is an empty text counts as none on the text route.
    EXPECT_EQ(http.post("/funcionarios/4/imagem", "", octets).status, 204);
    // The save of zero bytes just above was accepted with 204, while the table has an empty body
    // without a content type refused with 400: on the raw route the type decides, not the length.
    auto empty = http.get("/funcionarios/4/imagemb64");
    EXPECT_EQ(empty.status, 404);
    EXPECT_EQ(empty.json(), errorOf("Imagem de funcionario não cadastradata"));
}

}  // namespace
