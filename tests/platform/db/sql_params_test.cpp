// Named parameters turned into positional ones.
#include <gtest/gtest.h>

#include "platform/db/query.h"

namespace {

// Each name in `occurrences` stands for one marker that was replaced, in upper case and with
// repeats kept: "a = :Id or b = :ID" gives "ID" twice.
struct Case {
    const char* sql;
    const char* positional;
    std::vector<std::string> occurrences;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the SQL instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.sql; }

class NamedParams : public ::testing::TestWithParam<Case> {};

// Text and names are checked together because the nth "?" takes its value from the nth occurrence.
TEST_P(NamedParams, Translate) {
    const Case& c = GetParam();
    db::ParsedSql p = db::parseNamedParams(c.sql);
    EXPECT_EQ(p.text, c.positional);
    EXPECT_EQ(p.occurrences, c.occurrences);
}

// A colon counts only where SQL would read a parameter. Quoted text, comments and q'{...}'
// literals pass through, and an unterminated literal runs to the end without an error. In
// "a=:a::b" the middle colon has no name after it and stays, giving "?:?". An execute block is
// translated only up to its body, where :p is a variable of the block; a create procedure is left
// whole.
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

// Unlike `occurrences`, `names` drops repeats without regard to case and keeps the first spelling:
// :B adds nothing after :b.
TEST(NamedParamNames, DistinctInOrderAsFirstWritten) {
    db::ParsedSql p = db::parseNamedParams("select :b, :a, :B, :c from t");
    EXPECT_EQ(p.names, (std::vector<std::string>{"b", "a", "c"}));
}

// Counting leaves out the last top-level ORDER BY and nothing else.
TEST(CountStatement, DropsOnlyTheTopLevelOrder) {
    struct C {
        const char* sql;
        const char* inner;
    };
    // Where the ORDER BY stood a line break remains, after the space that came before it. Clauses
    // behind it are kept, since "rows 5 to 9" limits the rows to be counted.
    for (const C& c : {
             C{"select a from t", "select a from t"},
             C{"select a from t order by a desc", "select a from t \n"},
             C{"select a from t order by a rows 5 to 9", "select a from t \nrows 5 to 9"},
             C{"select a from t order by 1 offset 2 rows fetch next 3 rows only",
               "select a from t \noffset 2 rows fetch next 3 rows only"},
             C{"select a from t order by a;", "select a from t \n;"},
             C{"select a from t -- order by a", "select a from t -- order by a"},
             C{"select a from t where b = 'order by' /* order by */", "select a from t where b = 'order by' /* order by */"},
             C{"select a, row_number() over (order by a) from t", "select a, row_number() over (order by a) from t"},
             C{"select a from (select a from t order by a) order by a -- end", "select a from (select a from t order by a) \n"},
             C{"select a from t union select a from u order by 1 nulls first", "select a from t union select a from u \n"},
             C{"select a from t order by a with lock", "select a from t \nwith lock"},
         }) {
        // The closing parenthesis needs a line of its own: a statement ending in "-- order by a"
        // would otherwise comment it out.
        EXPECT_EQ(db::countStatement(c.sql), std::string("SELECT COUNT(*) FROM (\n") + c.inner + "\n)") << c.sql;
    }
}

}  // namespace
