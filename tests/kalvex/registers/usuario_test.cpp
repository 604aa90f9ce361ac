// The user register over HTTP: passwords reach the database only as bcrypt
// hashes that an independent bcrypt (python3-bcrypt) verifies, the hash is
// never answered, and the photo is stored byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_service.h"

namespace {

namespace bj = boost::json;
using storetest::column;

// python3-bcrypt's verdict on a password and a stored text.
bool bcryptVerifies(const std::string& password, const std::string& hash) {
    // The pair travels as JSON on standard input, so spaces, quotes and accents need no escaping
    // on the command line.
    bj::object in{{"pw", password}, {"hash", hash}};
    auto r = testsupport::runCommand(
        {"/usr/bin/python3", "-c",
         "import bcrypt, json, sys\n"
         "d = json.load(sys.stdin)\n"
         "print(bcrypt.checkpw(d['pw'].encode(), d['hash'].encode()))\n"},
        bj::serialize(in));
    // A script that fails must not count as "does not verify". If this returned false, the checks
    // that expect a mismatch would pass with bcrypt missing or with a stored text that is no hash
    // at all.
    if (r.exitCode != 0) throw std::runtime_error("python3-bcrypt: " + r.err);
    return r.out == "True\n";
}

// Keeps the order of the object, so a comparison with kVisible checks the order of the members as
// well as their names.
std::vector<std::string> keysOf(const bj::object& o) {
    std::vector<std::string> keys;
    for (const auto& m : o) keys.emplace_back(m.key());
    return keys;
}

// The complete set of members a user may show. Answers are compared for equality, so a password or
// photo member slipping in fails the test.
const std::vector<std::string> kVisible = {"codFunc", "nomeFunc", "vendedor", "celularFunc",
                                           "nivelAcesso"};

class Usuarios : public ::testing::Test {
protected:
    storetest::StoreService store;
    testsupport::HttpClient& http = store.http();

    // Reads the stored password text straight from the table. The brackets protect outer spaces
    // from the trimming in column(): three blanks print as "[   ]" and come back as three blanks.
    // A null reads as the word NULL, and a code without a row makes at(0) throw.
    std::string senha(int code) {
        auto v = column(store.sql("select '[' || coalesce(SENHA, 'NULL') || ']' from FUNCIONARIOS "
                                  "where COD_FUNC = " + std::to_string(code) + ";"));
        return v.at(0).substr(1, v.at(0).size() - 2);
    }
};

TEST_F(Usuarios, CreateStoresABcryptHash) {
    struct Case {
        std::string password;
        std::string notIt;  // a near miss that must not verify
    };
    const Case cases[] = {
        {"abc", "abd"},
        {" com espaço", "com espaço"},  // hashed as given, untrimmed
        {"açaí-2024", "acai-2024"},      // UTF-8 bytes
    };
    // Five users are seeded, so the three cases must get codes 6, 7 and 8.
    int expectedCode = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // The photo is sent under both its JSON name and its column name, and neither may store
        // it. The query below turns a null photo into -1, which tells it from an empty one of
        // length 0.
        auto r = http.postJson("/usuarios", {{"nomeFunc", "Usuário " + std::to_string(expectedCode)},
                                             {"senha", c.password},
                                             {"vendedor", 1},
                                             {"fotoFunc", "QUJD"},
                                             {"FOTO_FUNC", "QUJD"}});
        ASSERT_EQ(r.status, 201) << r.body;
        auto rec = r.json().as_object();
        EXPECT_EQ(keysOf(rec), kVisible);
        EXPECT_EQ(rec.at("codFunc"), expectedCode);

        const std::string hash = senha(expectedCode);
        // A bcrypt text is 7 characters of version and cost, 22 of salt and 31 of hash, 60 in all.
        // The prefix checked next means version 2a with cost 10.
        EXPECT_EQ(hash.size(), 60u);
        EXPECT_EQ(hash.rfind("$2a$10$", 0), 0u) << hash;
        EXPECT_TRUE(bcryptVerifies(c.password, hash));
        // Guards against a hash made from altered text: had the leading space been trimmed, the
        // second case would verify here.
        EXPECT_FALSE(bcryptVerifies(c.notIt, hash));
        // The photo is never written from a body.
        EXPECT_EQ(column(store.sql("select coalesce(octet_length(FOTO_FUNC), -1) from "
                                   "FUNCIONARIOS where COD_FUNC = " +
                                   std::to_string(expectedCode) + ";")),
                  std::vector<std::string>{"-1"});
        ++expectedCode;
    }
}

// The steps on user 1 build on each other, so their order matters.
TEST_F(Usuarios, UpdateKeepsOrReplacesTheHash) {
    const std::string original = senha(1);

    // No "senha": the hash stays; the answers never show it.
    EXPECT_EQ(http.putJson("/usuarios/1", {{"celularFunc", "912345678"}}).status, 204);
    EXPECT_EQ(senha(1), original);
    auto rec = http.get("/usuarios/1").json().as_object();
    EXPECT_EQ(keysOf(rec), kVisible);
    EXPECT_EQ(rec.at("celularFunc"), "912345678");

    // The same password twice gives two hashes (fresh salt), both valid.
    ASSERT_EQ(http.putJson("/usuarios/1", {{"senha", "nova-senha"}}).status, 204);
    // Must be read before the second update, which overwrites it.
    const std::string first = senha(1);
    ASSERT_EQ(http.putJson("/usuarios/1", {{"senha", "nova-senha"}}).status, 204);
    const std::string second = senha(1);
    EXPECT_NE(first, second);
    EXPECT_TRUE(bcryptVerifies("nova-senha", first));
    EXPECT_TRUE(bcryptVerifies("nova-senha", second));

    // Sending back the stored text is no change: it is not hashed again.
    ASSERT_EQ(http.putJson("/usuarios/1", {{"senha", second}}).status, 204);
    // Hashing it again would turn the hash itself into the password and shut the user out.
    EXPECT_EQ(senha(1), second);

    // A blank password is stored as given.
    ASSERT_EQ(http.putJson("/usuarios/1", {{"senha", "   "}}).status, 204);
    EXPECT_EQ(senha(1), "   ");

    // bcrypt would stop at a NUL byte: such a password is refused.
    auto nul = http.putJson("/usuarios/2", {{"senha", std::string("ab\0cd", 5)}});
    // The explicit length of 5 keeps the NUL and the "cd" after it; built from the literal alone,
    // the string would end at "ab". The next check shows that the refusal left user 2's seeded
    // password in place.
    EXPECT_EQ(nul.status, 500);
    EXPECT_TRUE(bcryptVerifies("joao123", senha(2)));

    auto missing = http.putJson("/usuarios/99", {{"senha", "x"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json(), bj::value(bj::object{{"error", "Usuario nao cadastrado"}}));
}

TEST_F(Usuarios, ListKeys) {
    struct Case {
        const char* target;
        std::vector<int> codes;
    };
    // Keys combine here too: the name and the vendedor flag must both fit. Paging over codes 1 to
    // 5 with offset=1 and limit=2 gives 2 and 3.
    const Case cases[] = {
        {"/usuarios", {1, 2, 3, 4, 5}},
        {"/usuarios?vendedor=0", {3}},
        {"/usuarios?nome=SILVA", {1}},
        {"/usuarios?nome=o&vendedor=1", {2, 4}},
        {"/usuarios?id=4", {4}},
        {"/usuarios?limit=2&offset=1", {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        ASSERT_EQ(r.status, 200) << r.body;
        std::vector<int> codes;
        // Kept in a variable because the loop walks an array inside it; a temporary could be
        // destroyed before the first row is read.
        const bj::value body = r.json();
        for (const auto& row : body.at("data").as_array()) {
            EXPECT_EQ(keysOf(row.as_object()), kVisible);
            codes.push_back(static_cast<int>(row.at("codFunc").as_int64()));
        }
        EXPECT_EQ(codes, c.codes);
    }
    // The count covers all five users although the page holds two.
    EXPECT_EQ(http.get("/usuarios?limit=2").json().at("records"), 5);

    // This key converts to Integer, so the message names that type and not Int64.
    auto bad = http.get("/usuarios?vendedor=sim");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.json(), bj::value(bj::object{
                              {"error", "'sim' is not a valid integer value for Integer type"}}));
}

TEST_F(Usuarios, Photo) {
    // The length is given because the bytes include NULs, which would cut the string short. The
    // final 0xFF 0xFE is not valid UTF-8, so a photo treated as text on the way would not come
    // back equal.
    const std::string image("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe", 18);
    const testsupport::Pairs octets = {{"Content-Type", "application/octet-stream"}};
    const testsupport::Pairs json = {{"Content-Type", "application/json"}};
    const std::string hash = senha(1);

    auto saved = http.post("/usuarios/1/foto", image, octets);
    EXPECT_EQ(saved.status, 204) << saved.body;
    EXPECT_EQ(senha(1), hash);  // the post leaves the password alone

    auto back = http.get("/usuarios/1/foto");
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, image);
    EXPECT_EQ(back.header("Content-Type"), "application/octet-stream");
    // The employee photo is the same column.
    EXPECT_EQ(http.get("/funcionarios/1/imagem").body, image);
    // Storing a photo does not add it to the user's record.
    EXPECT_EQ(keysOf(http.get("/usuarios/1").json().as_object()), kVisible);

    struct Refusal {
        const char* method;
        const char* target;
        // Null means a request sent without headers or body.
        const testsupport::Pairs* headers;
        long status;
        const char* message;
    };
    // User 2 exists, so the JSON content type is what earns the 400. The reads do not tell a user
    // without a photo from an unknown user: both get the same 404.
    const Refusal refusals[] = {
        {"POST", "/usuarios/99/foto", &json, 404, "Usuario nao cadastrado"},  // lookup first
        {"POST", "/usuarios/2/foto", &json, 400, "Foto Invalida"},
        {"GET", "/usuarios/2/foto", nullptr, 404, "Foto não Cadastrada"},
        {"GET", "/usuarios/99/foto", nullptr, 404, "Foto não Cadastrada"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto r = c.headers ? http.request(c.method, c.target, R"({"foto":"x"})", *c.headers)
                           : http.request(c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json(), bj::value(bj::object{{"error", c.message}}));
    }
}

}  // namespace
