#pragma once
// A query on one connection: SQL text kept as lines, named parameters, and
// the fetched rows as a Dataset with cached updates.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/value.h"

namespace db {

// SQL text as a list of lines, joined with line breaks when run.
class SqlText {
public:
    void add(std::string_view line);
    void clear();
    void setText(std::string_view text);  // one or more lines
    std::string text() const;
    const std::vector<std::string>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }
    std::uint64_t version() const { return version_; }  // bumps on every change

private:
    std::vector<std::string> lines_;
    std::uint64_t version_ = 0;
};

// Named parameters ":name" found in SQL text (outside string literals,
// quoted identifiers and comments), and the text with them turned into "?".
struct ParsedSql {
    std::string text;                     // positional form
    std::vector<std::string> occurrences; // one per "?", upper-cased name
    std::vector<std::string> names;       // distinct names as first written
};
ParsedSql parseNamedParams(std::string_view sql);

// A statement counting the rows of `sql` as a derived table, on lines of its
// own so that a closing line comment cannot swallow the bracket. Its last
// top-level ORDER BY is left out: order never changes how many rows there
// are, and sorting (or walking an index) only to count costs as much as
// the count itself. A text Firebird will not take as a derived table fails
// when the count is prepared.
std::string countStatement(std::string_view sql);

class Query : public Dataset {
public:
    explicit Query(Connection& connection);       // borrowed
    explicit Query(PooledConnection connection);  // owned, back to the pool with the query
    explicit Query(Connection&& connection);      // owned, detached with the query
    Query(Query&&) noexcept;
    Query& operator=(Query&&) noexcept;
    ~Query();

    Connection& connection() const;

    SqlText& sql() { return sql_; }
    const SqlText& sql() const { return sql_; }
    void setSql(std::string_view text) { sql_.setText(text); }

    // Parameters by name, ignoring letter case; values survive SQL changes.
    // A name used more than once binds every occurrence. Any value type may
    // be bound to any column type: Firebird converts (text to INTEGER,
    // double to NUMERIC, ...).
    void setParam(std::string_view name, Value value);
    const Value* param(std::string_view name) const;  // nullptr when unbound
    void clearParams();

    // Paging of open(): at most `limit` rows (0 or below: no limit) after
    // skipping `offset` rows (0 or below: none).
    void setLimit(std::int64_t limit) { limit_ = limit; }
    void setOffset(std::int64_t offset) { offset_ = offset; }
    std::int64_t limit() const { return limit_; }
    std::int64_t offset() const { return offset_; }

    // Runs the statement and fetches its rows into the dataset (a statement
    // with RETURNING or an EXECUTE PROCEDURE gives one row). Throws
    // db::Error with Firebird's message; an unbound parameter is an error.
    void open();
    // Runs a statement; returns the rows affected. Output values (RETURNING,
    // EXECUTE PROCEDURE) land in the dataset as one row.
    std::size_t execute();
    // The last statement as sent to Firebird (positional, with paging).
    const std::string& preparedText() const { return preparedText_; }

    // Cached updates. The update table defaults to the relation of the first
    // column that has one, the key to its primary key; columns of other
    // relations and expressions are read-only.
    void setUpdateTable(std::string table);

    // Flags kept by column name and applied to the fields at every open
    // (and at once when the query is open).
    void markReadOnly(std::string_view name, bool on = true);
    void markHidden(std::string_view name, bool on = true);

    // Applies the change log in one transaction (or within the connection's
    // explicit one, under a savepoint), in the order the changes were made.
    // Inserted rows get back every column of the update table they show,
    // as the database stored them. Stops at the first error: nothing of
    // this apply stays, the change log is kept, lastError() holds the
    // database's message and the result is false.
    bool applyUpdates();
    const std::string& lastError() const { return lastError_; }
    // The failure behind the last false of applyUpdates as it was raised,
    // with the engine's codes when the engine refused: a caller that runs
    // work again on a conflict asks it, never the message. nullptr after an
    // apply that went in.
    const Error* lastFailure() const { return lastFailure_ ? &*lastFailure_ : nullptr; }
    // applyUpdates for a caller that goes on only when everything went in:
    // a refusal, undone the same way, throws lastFailure().
    void applyUpdatesOrThrow();

    struct Impl;

private:
    struct Applying;  // one run of applyUpdates
    void applyFieldFlags();
    std::unique_ptr<Impl> impl_;
    SqlText sql_;
    std::int64_t limit_ = 0;
    std::int64_t offset_ = 0;
    std::string preparedText_;
    std::string updateTable_;
    bool updateTableGiven_ = false;
    std::string lastError_;
    std::optional<Error> lastFailure_;
};

}  // namespace db
