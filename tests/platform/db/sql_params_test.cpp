// Named parameters turned into positional ones.
#include <gtest/gtest.h>

#include "platform/db/query.h"

namespace {

struct Case {
    const char* sql;
    const char* positional;
    std::vector<std::string> occurrences;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.sql; }

class NamedParams : public ::testing::TestWithParam<Case> {};

TEST_P(NamedParams, Translate) {
    const Case& c = GetParam();
    db::ParsedSql p = db::parseNamedParams(c.sql);
    EXPECT_EQ(p.text, c.positional);
    EXPECT_EQ(p.occurrences, c.occurrences);
}

INSTANTIATE_TEST_SUITE_P(
    Sql, NamedParams,
    ::testing::Values(
        Case{"select * from t where a = :id", "select * from t where a = ?", {"ID"}},
        Case{"where a = :Id or b = :ID and c = :x1_$", "where a = ? or b = ? and c = ?", {"ID", "ID", "X1_$"}},
        Case{"select ':a', 'it''s :b' from t", "select ':a', 'it''s :b' from t", {}},
        Case{"select \"col:a\", \":b\"\"\" from t", "select \"col:a\", \":b\"\"\" from t", {}},
        Case{"select 1 -- :a\nfrom t where x = :b", "select 1 -- :a\nfrom t where x = ?", {"B"}},
        Case{"select /* :a\n :b */ :c from t", "select /* :a\n :b */ ? from t", {"C"}},
        Case{"select q'{it's :a}' from t where y = :y", "select q'{it's :a}' from t where y = ?", {"Y"}},
        Case{"select x from t where a=:a::b", "select x from t where a=?:?", {"A", "B"}},
        Case{"select '10:30' as t, x : y", "select '10:30' as t, x : y", {}},
        Case{"execute block (p int = :p) returns (r int) as declare v int; begin r = :p; suspend; end",
             "execute block (p int = ?) returns (r int) as declare v int; begin r = :p; suspend; end", {"P"}},
        Case{"create procedure x (a int) as begin insert into t values (:a); end",
             "create procedure x (a int) as begin insert into t values (:a); end", {}},
        Case{"EXECUTE PROCEDURE sp :a", "EXECUTE PROCEDURE sp ?", {"A"}},
        Case{"select 'unterminated :a", "select 'unterminated :a", {}}));

TEST(NamedParamNames, DistinctInOrderAsFirstWritten) {
    db::ParsedSql p = db::parseNamedParams("select :b, :a, :B, :c from t");
    EXPECT_EQ(p.names, (std::vector<std::string>{"b", "a", "c"}));
}

}  // namespace
