#pragma once
// A kalvex process on a fresh store database, for the register suites. The
// tests check what was stored with isql, a reader that is not ours.
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kalvex_fixture.h"

namespace regtest {

inline const std::string kSecret = "registros-segredo-de-teste";

// Started at once: every register test speaks to it.
class StoreService : public testsupport::KalvexStore {
public:
    StoreService() : KalvexStore(kSecret, "kalvex-reg") { http(); }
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

// The numbers under `key` of every row of a list answer, in order.
inline std::vector<long> ids(const boost::json::value& list, const char* key) {
    std::vector<long> out;
    for (const auto& row : list.as_array())
        out.push_back(static_cast<long>(row.at(key).to_number<double>()));
    return out;
}

}  // namespace regtest
