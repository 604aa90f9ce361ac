// The cash movement reports: the counter cash of the finance rows (35
// movements on 01/03/2024, one that did not go through, one the next day)
// and the sample's administrative cash book.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kalvex/reports/finance_store.h"

namespace {

namespace bj = boost::json;
using financetest::ids;
using reportstest::getOk;

// Sends GET requests to the two cash reports and compares the JSON answers with lists of movement
// numbers, whole rows or error texts. One store is built before the first test and deleted after
// the last, so the tests share its rows and have to leave them unchanged. http() goes through that
// shared pointer, which is null outside this span. The expected lists come from range and join,
// which spell out long runs of movement numbers.
class Caixa : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new financetest::FinanceStore("kalvex-caixa"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static financetest::FinanceStore* store_;
};
financetest::FinanceStore* Caixa::store_ = nullptr;

// Both ends are included, so range(20, 34) gives 15 numbers; a from above to gives an empty list.
std::vector<long> range(long from, long to) {
    std::vector<long> out;
    for (long n = from; n <= to; ++n) out.push_back(n);
    return out;
}
// The first list is taken by value and extended, so dia can be joined in one case and still be
// used unchanged in the next.
std::vector<long> join(std::vector<long> a, const std::vector<long>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Caixa, RecordsIsTheNumberOfRowsOnThePage) {
    // The opening (35) first on its day, then by movement number.
    const std::vector<long> dia = join({35}, range(1, 34));
    struct Case {
        std::string target;
        std::vector<long> expected;
    };
    // With limit=20 the 35 movements of the day split into 35 and 1 to 19 on the first page, then
    // the 15 rows 20 to 34 at offset 20. Movement 36 is in none of the lists. In the operator
    // cases %25 is an encoded percent sign, so the filter receives JO%.
    const std::vector<Case> cases = {
        {"/caixadetalhado", join(dia, {37})},
        {"/caixadetalhado?datainicial=01/03/2024&datafinal=01/03/2024", dia},
        {"/caixadetalhado?datafinal=01/03/2024&limit=20", join({35}, range(1, 19))},
        {"/caixadetalhado?datafinal=01/03/2024&limit=20&offset=20", range(20, 34)},
        {"/caixadetalhado?datainicial=02/03/2024", {37}},
        {"/caixadetalhado?datainicial=03/03/2024", {}},
        // The operator exactly as sent: no change of case, no wildcards.
        {"/caixadetalhado?usuario=JOAO", join(range(21, 34), {37})},
        {"/caixadetalhado?usuario=joao", {}},
        {"/caixadetalhado?usuario=JO%25", {}},
        // Longer than the operator column: matches no one.
        {"/caixadetalhado?usuario=JOAO%20DA%20SILVA%20SAURO", {}},
        {"/caixadetalhado?tipo=3", {35}},
        {"/caixadetalhado?tipo=1&usuario=MARIA&limit=3", {2, 4, 6}},
        {"/caixaadmdetalhado", {1, 2, 4, 3, 6}},
        {"/caixaadmdetalhado?usuario=MARIA", {1, 2, 6}},
        {"/caixaadmdetalhado?tipo=3", {1, 4, 3}},
        {"/caixaadmdetalhado?datainicial=10/11/2026&datafinal=10/11/2026", {4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const bj::value a = getOk(http(), c.target);
        EXPECT_EQ(ids(a, "codmoviCaixa"), c.expected);
        // The count follows the page, not the whole result: the offset=20 case expects 15 although
        // 35 rows match.
        EXPECT_EQ(a.at("records"), static_cast<std::int64_t>(c.expected.size()));
    }
}

TEST_F(Caixa, RowsCarryTheirColumnsInOrder) {
    // Only movement 37 falls on or after this date, so the whole data array can be compared and a
    // missing or extra column fails the test.
    EXPECT_EQ(getOk(http(), "/caixadetalhado?datainicial=02/03/2024").at("data"), bj::parse(R"([{
        "codmoviCaixa":37,"datamoviCaixa":"2024-03-02","histmovCaixa":"SANGRIA","entradaCaixa":0,
        "saidaCaixa":80,"abertura":0,"caiu":1,"tipoMovcaixa":2,"horamoviCaixa":"09:00:00.000",
        "descTipomovcaixa":"SANGRIA","usuariocx":"JOAO","numControle":537}])"));
    // The administrative row has no numControle, unlike the counter row above.
    EXPECT_EQ(getOk(http(), "/caixaadmdetalhado?datainicial=11/11/2026").at("data"), bj::parse(R"([{
        "codmoviCaixa":6,"datamoviCaixa":"2026-11-11","horamoviCaixa":"10:00:00.000","histmovCaixa":"SANGRIA",
        "entradaCaixa":0,"saidaCaixa":250,"abertura":0,"caiu":1,"tipoMovcaixa":2,
        "descTipomovcaixa":"SANGRIA","usuariocx":"MARIA"}])"));
}

TEST_F(Caixa, ValuesTheDatabaseOrTheDateReaderRefuse) {
    // A date parameter that is present but empty is an error, not the same as leaving it out. The
    // ISO form is refused too, although the rows carry their dates in it.
    financetest::expectFailures(http(), {
        {"/caixadetalhado?datainicial=", "'' is not a valid date"},
        {"/caixaadmdetalhado?datafinal=2024-03-01", "'2024-03-01' is not a valid date"},
    });
    // A type that is not a number reaches the database, which refuses it.
    for (const char* target : {"/caixadetalhado?tipo=abc", "/caixaadmdetalhado?tipo=1a"}) {
        SCOPED_TRACE(target);
        const auto r = http().get(target);
        EXPECT_EQ(r.status, 500);
        const std::string error(r.json().at("error").as_string());
        // Only a fragment of the database's message is required; the full text is printed when it
        // is not found.
        EXPECT_NE(error.find("conversion error"), std::string::npos) << error;
    }
}

}  // namespace
