#pragma once
// A kalvex process on a fresh store database holding the finance report
// rows (tests/fixtures/reports/45_financeiro.sql) on top of the sample, and
// the checks the finance suites share.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/kalvex/reports/report_store.h"
#include "tests/support/kalvex_fixture.h"

namespace financetest {

inline const std::string kSecret = "financeiro-segredo-de-teste";

class FinanceStore : public testsupport::KalvexStore {
public:
    explicit FinanceStore(std::string_view prefix) : KalvexStore(kSecret, prefix) {
        std::ifstream in(testsupport::sourceDir() / "tests" / "fixtures" / "reports" / "45_financeiro.sql");
        std::stringstream text;
        text << in.rdbuf();
        sql(text.str());
        http();
    }

    // A date the database computes ("current_date - 10"), as "YYYY-MM-DD"
    // and as the machine's short date "DD/MM/YYYY".
    std::string iso(const std::string& expression) {
        return one("select cast(" + expression + " as date) from rdb$database");
    }
    std::string shortDate(const std::string& expression) {
        const std::string d = iso(expression);
        return d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4);
    }
};

// The numbers under `key` of every row of "data" (a null as -1).
inline std::vector<long> ids(const boost::json::value& answer, const char* key) {
    std::vector<long> out;
    for (const auto& row : answer.at("data").as_array()) {
        const auto& v = row.at(key);
        out.push_back(v.is_null() ? -1 : static_cast<long>(v.to_number<double>()));
    }
    return out;
}

// A GET that must fail with this error object.
struct Failure {
    std::string target;
    std::string message;
};

inline void expectFailures(testsupport::HttpClient& http, std::initializer_list<Failure> cases) {
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = http.get(c.target);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.json(), boost::json::value(boost::json::object{{"error", c.message}}));
    }
}

}  // namespace financetest
