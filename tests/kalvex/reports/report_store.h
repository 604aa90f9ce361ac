#pragma once
// A kalvex process on a fresh store database holding the report sales
// (tests/fixtures/reports) on top of the sample, and what the report suites
// check answers with.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <charconv>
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

// A JSON value as short text: numbers in their shortest form ("16.67"),
// strings quoted, null as null.
inline std::string text(const boost::json::value& v) {
    if (v.is_number()) {
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, v.to_number<double>());
        return std::string(buf, res.ptr);
    }
    return boost::json::serialize(v);
}

// The values under `key` of every row of "data", as text().
inline std::vector<std::string> column(const boost::json::value& answer, const char* key) {
    std::vector<std::string> out;
    for (const auto& row : answer.at("data").as_array()) out.push_back(text(row.at(key)));
    return out;
}

}  // namespace reportstest
