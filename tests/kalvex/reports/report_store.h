#pragma once
// A kalvex process on a fresh store database holding the report sales
// (tests/fixtures/reports) on top of the sample, and what the report suites
// check answers with.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kalvex_fixture.h"

namespace reportstest {

inline const std::string kSecret = "relatorios-segredo-de-teste";

class ReportStore : public testsupport::KalvexStore {
public:
    explicit ReportStore(std::string_view prefix = "kalvex-reports") : KalvexStore(kSecret, prefix) {
        std::ifstream in(testsupport::sourceDir() / "tests" / "fixtures" / "reports" / "40_vendas.sql");
        std::stringstream text;
        text << in.rdbuf();
        sql(text.str());
        http();
    }
};

// The member keys of a JSON object, in order.
inline std::vector<std::string> keys(const boost::json::value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.as_object()) out.emplace_back(m.key());
    return out;
}

// GET that must answer 200 with a JSON object; returns it.
inline boost::json::value getOk(testsupport::HttpClient& http, const std::string& target) {
    const auto r = http.get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    if (r.status != 200) return boost::json::object{};
    return r.json();
}

// The numbers under `key` of every row of "data", as text ("null" for null).
inline std::vector<std::string> column(const boost::json::value& answer, const char* key) {
    std::vector<std::string> out;
    for (const auto& row : answer.at("data").as_array())
        out.push_back(boost::json::serialize(row.at(key)));
    return out;
}

}  // namespace reportstest
