// The report pattern, through GET "/vendasporvendedor": the answer's shape,
// the filter lines and their conversions, the count that ignores paging,
// the refusals; and the month names computed per row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kalvex/reports/report_routes.h"
#include "tests/kalvex/reports/report_store.h"

namespace {

namespace bj = boost::json;
using reportstest::column;
using reportstest::getOk;

// One store and one service process serve the TEST_F cases below, which read through http() and
// leave the rows as they were. The two plain TEST cases call the report helpers directly and need
// no store. store_ is valid from SetUpTestSuite to TearDownTestSuite, and http() must not be used
// outside that span.
class ReportRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new reportstest::ReportStore("kalvex-report-routes"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static reportstest::ReportStore* store_;
};
reportstest::ReportStore* ReportRoutes::store_ = nullptr;

// Builds a one-column dataset in memory and asks for the name row by row, without a database.
TEST(NomeMes, NamesMonthsOneToTwelveAndLeavesOthersNull) {
    db::Dataset rows;
    db::Field n;
    n.name = "NUMMES";
    n.kind = db::FieldKind::ftSmallint;
    rows.setFields({n});
    // Runs from 0 to 13 to step over both ends of the valid range. With the null row added next
    // there are fifteen rows, hence fifteen expected names.
    for (int m = 0; m <= 13; ++m) rows.loadRow({static_cast<std::int16_t>(m)});
    rows.loadRow({db::Value()});
    std::vector<std::string> names;
    for (std::size_t r = 0; r < rows.recordCount(); ++r) {
        const db::Value v = Reports::NomeMes(rows, r);
        // The marker keeps a null apart from an empty string, which would otherwise look alike in
        // the vector.
        names.push_back(v.isNull() ? "<null>" : v.asText());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"<null>", "Janeiro", "Fevereiro", "Marco", "Abril", "Maio",
                                               "Junho", "Julho", "Agosto", "Setembro", "Outubro", "Novembro",
                                               "Dezembro", "<null>", "<null>"}));
}

// Calls ChosenOrdering on hand-made switches and compares the ordering line it picks.
TEST(OrderSwitch, ChoosesByLowerCasedValueOrByPresence) {
    static constexpr Reports::OrderCase byValue[] = {{"1", "Order By 6 DESC"}, {"a", "Order By 2"}};
    constexpr Reports::OrderSwitch values{.cases = byValue, .otherwise = "Order By 9", .absent = "Order By 1"};
    // No cases: any value, even empty, takes `otherwise`.
    constexpr Reports::OrderSwitch presence{.otherwise = "Order By 4 DESC", .absent = "Order By 2"};
    // Without `otherwise`, a value that matches no case yields an empty line, so no ordering is
    // added.
    constexpr Reports::OrderSwitch noneWhenOther{.cases = byValue, .absent = "Order By 1"};
    struct Case {
        const Reports::OrderSwitch* sw;
        Providers::QueryParams params;
        std::string_view line;
    };
    // "A" finds the case "a" because the value is lower-cased first. The key is not: "ORDEM"
    // counts as absent and gives "Order By 1". An empty value counts as present and so takes
    // `otherwise`.
    const std::vector<Case> cases = {
        {&values, {{"ordem", "1"}}, "Order By 6 DESC"},
        {&values, {{"ordem", "A"}}, "Order By 2"},
        {&values, {{"ordem", "7"}}, "Order By 9"},
        {&values, {{"ordem", ""}}, "Order By 9"},
        {&values, {{"ORDEM", "1"}}, "Order By 1"},
        {&values, {}, "Order By 1"},
        {&presence, {{"ordem", ""}}, "Order By 4 DESC"},
        {&presence, {{"ordem", "0"}}, "Order By 4 DESC"},
        {&presence, {{"limit", "5"}}, "Order By 2"},
        {&noneWhenOther, {{"ordem", "5"}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Reports::ChosenOrdering(*c.sw, c.params), c.line);
}

TEST_F(ReportRoutes, AnswersDataThenRecordsWithTheDeclaredColumns) {
    const bj::value answer = getOk(http(), "/vendasporvendedor");
    EXPECT_EQ(reportstest::keys(answer), (std::vector<std::string>{"data", "records"}));
    // The row accesses below need a non-empty array, so a wrong size ends the test here.
    ASSERT_EQ(answer.at("data").as_array().size(), 3u);
    EXPECT_EQ(reportstest::keys(answer.at("data").at(0)),
              (std::vector<std::string>{"codFunc", "nomeFunc", "subtotal", "totacresc", "totdesc", "totgeral"}));
    // Largest subtotal first; the sale whose salesperson has no employee row
    // sums into a group of nulls that the count leaves out.
    EXPECT_EQ(answer.at("data"), bj::parse(R"([
        {"codFunc": 2, "nomeFunc": "João Souza", "subtotal": 80, "totacresc": 2, "totdesc": 5, "totgeral": 77},
        {"codFunc": 1, "nomeFunc": "Maria Silva", "subtotal": 60.9, "totacresc": 0, "totdesc": 0.9, "totgeral": 60},
        {"codFunc": null, "nomeFunc": null, "subtotal": 9, "totacresc": 0, "totdesc": 0, "totgeral": 9}])"));
    // Three rows but a count of 2, since the null codFunc is not counted.
    EXPECT_EQ(answer.at("records"), 2);
}

TEST_F(ReportRoutes, FilterLinesNarrowRowsAndCountAlike) {
    struct Case {
        std::string query;
        std::vector<std::string> totals;  // totgeral of each row, in order
        long records;
    };
    // 4294967297 is 2^32 + 1 and would turn into salesperson 1 if cut to 32 bits. On 31/03/2024
    // two rows come back but 1 is counted, as the 9 belongs to the group of nulls. limit=0 returns
    // all the rows, and the upper-case LIMIT is ignored like an unknown key.
    const std::vector<Case> cases = {
        {"idvendedor=1", {"60"}, 1},
        {"idcliente=2", {"57"}, 1},
        {"idvenda=102", {"47"}, 1},
        // Both bounds inclusive: 25/01 and 29/02 are sale days.
        {"datainicial=25/01/2024&datafinal=29/02/2024", {"67", "18"}, 2},
        {"datainicial=31/03/2024&datafinal=31/03/2024", {"12", "9"}, 1},
        // Payment codes are stored in upper case; either case finds them.
        {"formapagamento=d", {"30", "20"}, 2},
        {"formapagamento=D", {"30", "20"}, 2},
        {"formapagamento=q", {}, 0},
        // Longer than any payment code: no rows, not a database error.
        {"formapagamento=cc", {}, 0},
        // A valid id beyond the 32-bit columns names no sale or customer.
        {"idcliente=99999999999", {}, 0},
        {"idvenda=-99999999999&idvendedor=4294967297", {}, 0},
        // Paging cuts the rows, never the count.
        {"limit=1", {"77"}, 2},
        {"limit=1&offset=1", {"60"}, 2},
        {"limit=0", {"77", "60", "9"}, 2},
        {"LIMIT=1&desconhecida=1", {"77", "60", "9"}, 2},
    };
    for (const auto& c : cases) {
        const bj::value answer = getOk(http(), "/vendasporvendedor?" + c.query);
        EXPECT_EQ(column(answer, "totgeral"), c.totals) << c.query;
        EXPECT_EQ(answer.at("records"), c.records) << c.query;
    }
}

TEST_F(ReportRoutes, ValuesThatDoNotConvertFailWithTheirMessage) {
    struct Case {
        std::string query;
        std::string error;
    };
    // A key that is present but empty is converted and refused, not treated as absent. "HOJE"
    // comes back as 'hoje' because the value is lower-cased before conversion. 31/02/2024 has the
    // right form but names no day.
    const std::vector<Case> cases = {
        {"datainicial=", "'' is not a valid date"},
        {"datafinal=2024-01-31", "'2024-01-31' is not a valid date"},
        {"datainicial=HOJE", "'hoje' is not a valid date"},
        {"datainicial=31/02/2024", "'31/02/2024' is not a valid date"},
        {"idvenda=abc", "'abc' is not a valid integer value for Int64 type"},
        {"idvendedor=", "'' is not a valid integer value for Int64 type"},
    };
    for (const auto& c : cases) {
        const auto r = http().get("/vendasporvendedor?" + c.query);
        EXPECT_EQ(r.status, 500) << c.query;
        // Compares the whole object, so an extra member beside "error" would fail too.
        EXPECT_EQ(r.json(), bj::parse(bj::serialize(bj::object{{"error", c.error}}))) << c.query << ": " << r.body;
    }
}

TEST_F(ReportRoutes, SitsBehindTheTokenAndServesGetOnly) {
    // A second client on the same service, built from the address alone, so it sends no token.
    testsupport::HttpClient anonymous(store_->service().baseUrl());
    EXPECT_EQ(anonymous.get("/vendasporvendedor").status, 401);
    // This client is let in on GET, so the 405 refuses the method and not the caller.
    EXPECT_EQ(http().post("/vendasporvendedor", "{}", {{"Content-Type", "application/json"}}).status, 405);
}

}  // namespace
