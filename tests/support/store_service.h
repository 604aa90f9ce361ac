#pragma once
// A kalvex process on a fresh store database for the end-to-end suites of
// the registers and table orders, with the helpers their checks share: what
// isql printed, list answers, failing GETs.
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/kalvex_fixture.h"

namespace storetest {

inline const std::string kSecret = "loja-segredo-de-teste";

// Started at once: every test of these suites speaks to it.
class StoreService : public testsupport::KalvexStore {
public:
    explicit StoreService(std::string_view prefix = "kalvex-store") : KalvexStore(kSecret, prefix) { http(); }
};

// The values of the one column that a single select printed, trimmed.
inline std::vector<std::string> column(const std::string& isqlOutput) {
    std::vector<std::string> out;
    std::istringstream in(isqlOutput);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        const auto e = line.find_last_not_of(' ');
        std::string v = line.substr(b, e - b + 1);
        if (!body) {
            body = v.rfind("===", 0) == 0;
            continue;
        }
        out.push_back(v);
    }
    return out;
}

// A GET that must fail with this error object.
struct Failure {
    const char* target;
    const char* message;
};

// Each target answers 500 with {"error": message}.
inline void expectFailures(testsupport::HttpClient& http, std::initializer_list<Failure> cases) {
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = http.get(c.target);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.json(), boost::json::value(boost::json::object{{"error", c.message}}));
    }
}

// The numbers under `key` of every row of a JSON array of rows, in order.
inline std::vector<long> ids(const boost::json::value& rows, const char* key) {
    std::vector<long> out;
    for (const auto& row : rows.as_array())
        out.push_back(static_cast<long>(row.at(key).to_number<double>()));
    return out;
}

// The numbers under `key` of every row of a list answer's "data".
inline std::vector<long> numbers(const boost::json::value& answer, const char* key) {
    return ids(answer.at("data"), key);
}

// The member keys of a JSON object, in order.
inline std::vector<std::string> keys(const boost::json::value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.as_object()) out.emplace_back(m.key());
    return out;
}

}  // namespace storetest
