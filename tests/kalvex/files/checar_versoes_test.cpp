// GET "/checarversoes" over HTTP: open to the store's updater without a
// token, every row in ID order, the "id" key, and a bad id as a 500.
#include <gtest/gtest.h>

#include <string>

#include "store_service.h"

namespace {

namespace bj = boost::json;

TEST(ChecarVersoes, ListedWithoutAToken) {
    storetest::StoreService store;
    // The client is given only the base URL and no token, so each 200 below also shows that the
    // route is open.
    testsupport::HttpClient open(store.service().baseUrl());
    // Null columns must come back as keys holding null: object equality ignores key order but not
    // a missing key.
    const bj::value um = bj::parse(R"({"id":1,"dhVerificacao":"2023-11-20T10:00:00.000Z","dhAtualizacao":null,
        "versaoBd":398,"versaoRet":3040,"versaoPdv":2201,"versaoAppControl":14,"versaoAppGarcom":25,
        "versaoAppComanda":8,"baseurlnumvem":null})");
    const bj::value dois = bj::parse(R"({"id":2,"dhVerificacao":"2024-03-05T13:05:09.000Z",
        "dhAtualizacao":"2024-03-01T08:00:00.000Z","versaoBd":412,"versaoRet":3051,"versaoPdv":2210,
        "versaoAppControl":15,"versaoAppGarcom":27,"versaoAppComanda":9,
        "baseurlnumvem":"https://numvem.example/api/"})");
    struct Case {
        const char* target;
        bj::value answer;
    };
    // "records" counts the rows that match before paging: limit=1&offset=1 skips row 1 and returns
    // only row 2, yet still reports 2. An id with no row, such as 7, is an empty list with 0
    // records and status 200, not an error.
    const Case cases[] = {
        {"/checarversoes", bj::object{{"data", bj::array{um, dois}}, {"records", 2}}},
        {"/checarversoes/", bj::object{{"data", bj::array{um, dois}}, {"records", 2}}},
        {"/checarversoes?id=2", bj::object{{"data", bj::array{dois}}, {"records", 1}}},
        {"/checarversoes?id=7", bj::object{{"data", bj::array{}}, {"records", 0}}},
        {"/checarversoes?limit=1&offset=1", bj::object{{"data", bj::array{dois}}, {"records", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = open.get(c.target);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json(), c.answer);
    }
    // The error text quotes the value as sent, so id=dois must appear as 'dois'.
    auto bad = open.get("/checarversoes?id=dois");
    EXPECT_EQ(bad.status, 500);
    EXPECT_EQ(bad.json(), bj::parse(R"({"error":"'dois' is not a valid integer value for Int64 type"})"));
}

}  // namespace
