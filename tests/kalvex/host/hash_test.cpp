// POST "/hash" over HTTP: the token check first, then the access code, then
// the tokens of company ZUNDHASH only. The code never comes back in an
// answer.
#include <gtest/gtest.h>

#include <string>

#include "store_service.h"

namespace {

namespace bj = boost::json;

// Eighteen characters. The request bodies below spell it out by hand, some with a near miss: 17
// characters, 19, upper case, or its digits alone as a number. Changing it means changing them
// too.
const std::string kCodigo = "abcdefghijkl123456";

bj::value errorOf(const char* message) { return bj::object{{"error", message}}; }

// The setting goes in during construction, so the code is in the store before the fixture asks for
// its client.
struct StoreWithCode : testsupport::KalvexStore {
    StoreWithCode() : KalvexStore(storetest::kSecret, "kalvex-hash") { addSetting("chavehash", kCodigo); }
};

class Hash : public ::testing::Test {
protected:
    // Must stay declared before http: members initialise in this order, and http is bound to what
    // store.http() returns.
    StoreWithCode store;
    testsupport::HttpClient& http = store.http();
};

TEST_F(Hash, CodeThenTokens) {
    const testsupport::Pairs json{{"Content-Type", "application/json"}};
    // An absent field, a null or a body that is not an object counts as not informed; a value that
    // is present but differs, even an empty string, counts as incorrect.
    struct Case {
        std::string body;
        testsupport::Pairs headers;
        long status;
        const char* answer;
    };
    const Case cases[] = {
        {"", {}, 400, R"({"error":"Chave de envio n\u00e3o informada"})"},
        {R"({"outra":"x"})", json, 400, R"({"error":"Chave de envio n\u00e3o informada"})"},
        {R"({"chaveenvio":null})", json, 400, R"({"error":"Chave de envio n\u00e3o informada"})"},
        {R"(["chaveenvio"])", json, 400, R"({"error":"Chave de envio n\u00e3o informada"})"},
        {R"({"chaveenvio":""})", json, 400, R"({"error":"Chave de envio incorreta"})"},
        {R"({"chaveenvio":"abcdefghijkl12345"})", json, 400, R"({"error":"Chave de envio incorreta"})"},
        {R"({"chaveenvio":"abcdefghijkl1234567"})", json, 400, R"({"error":"Chave de envio incorreta"})"},
        {R"({"chaveenvio":"ABCDEFGHIJKL123456"})", json, 400, R"({"error":"Chave de envio incorreta"})"},
        {R"({"chaveenvio":123456})", json, 400, R"({"error":"Chave de envio incorreta"})"},
        {R"({"chaveenvio":"abcdefghijkl123456"})", json, 200,
         R"({"data":[{"chave":"zh-token-primeiro"},{"chave":"zh-token-segundo"}],"records":2})"},
        // Without a JSON content type there is no body object.
        {R"({"chaveenvio":"abcdefghijkl123456"})", {{"Content-Type", "text/plain"}}, 400,
         R"({"error":"Chave de envio n\u00e3o informada"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = http.post("/hash", c.body, c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json(), bj::parse(c.answer));
        EXPECT_EQ(r.body.find(kCodigo), std::string::npos);
    }
    // The limit cuts data to one token, while records still counts both.
    auto page = http.post("/hash?limit=1", R"({"chaveenvio":"abcdefghijkl123456"})", json).json();
    EXPECT_EQ(page, bj::parse(R"({"data":[{"chave":"zh-token-primeiro"}],"records":2})"));

    // The token check comes first.
    testsupport::HttpClient anonymous(store.service().baseUrl());
    // The same body earned a 200 above, so the code cannot be the cause of this 401.
    auto refused = anonymous.post("/hash", R"({"chaveenvio":"abcdefghijkl123456"})", json);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "Token not found");

    // Kept last because the checks above need these rows. With none left, a correct code gets 404,
    // not an empty list.
    store.db().execute("delete from MESA_COMA_ACESSOS where EMPRESA = 'ZUNDHASH'");
    auto none = http.post("/hash", R"({"chaveenvio":"abcdefghijkl123456"})", json);
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.json(), errorOf("Hash não encontrado"));
}

TEST(HashSemCodigo, AnEmptySettingMatchesNothing) {
    testsupport::KalvexStore store(storetest::kSecret, "kalvex-hash-empty");
    // No chavehash is added to this store. The empty code is the telling case: a plain comparison
    // with an empty setting would accept it.
    for (const char* body : {R"({"chaveenvio":""})", R"({"chaveenvio":"abcdefghijkl123456"})"}) {
        auto r = store.http().post("/hash", body, {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json(), errorOf("Chave de envio incorreta"));
    }
}

}  // namespace
