#pragma once
// A kalvex process on a fresh store database for the classification and
// customer register suites, plus helpers to read list answers.
#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kalvex_fixture.h"

namespace regtest2 {

inline const std::string kSecret = "registros2-segredo-de-teste";

class Store : public testsupport::KalvexStore {
public:
    Store() : KalvexStore(kSecret, "kalvex-reg2") { http(); }
};

// The numbers under `key` of every row of a list answer's "data".
inline std::vector<long> numbers(const boost::json::value& answer, const char* key) {
    std::vector<long> out;
    for (const auto& row : answer.at("data").as_array())
        out.push_back(static_cast<long>(row.at(key).to_number<double>()));
    return out;
}

// The member keys of a JSON object, in order.
inline std::vector<std::string> keys(const boost::json::value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.as_object()) out.emplace_back(m.key());
    return out;
}

}  // namespace regtest2
