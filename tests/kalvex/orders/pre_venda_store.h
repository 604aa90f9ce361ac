#pragma once
// A kalvex process on a fresh store database for the pre-sale suites (the
// register, its items and the posting), and helpers to read their answers.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/kalvex_fixture.h"

namespace prevendatest {

class PreVendaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Durability is not under test: without a flush per page write the
        // postings take milliseconds instead of a tenth of a second each.
        const auto gfix =
            testsupport::runCommand({"gfix", "-write", "async", store.database().string(), "-user", "SYSDBA"});
        if (gfix.exitCode != 0) throw std::runtime_error("gfix failed: " + gfix.err);
        prepare();
        store.http();
    }
    // Changes to the database that must come before kalvex holds it.
    virtual void prepare() {}

    testsupport::Rows rows(const std::string& sql) { return store.rows(sql); }
    std::string one(const std::string& sql) { return store.one(sql); }

    testsupport::KalvexStore store{"prevenda-segredo-de-teste", "kalvex-prevenda"};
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

inline boost::json::value erro(const char* text) { return boost::json::object{{"error", text}}; }

}  // namespace prevendatest
