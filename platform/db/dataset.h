#pragma once
// In-memory dataset with cached updates: the rows a query fetched, a current
// record, and a change log (inserted, modified, deleted rows) that a query
// applies to the database in one go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field.h"
#include "platform/db/value.h"

namespace db {

class Dataset {
public:
    enum class State { Inactive, Browse, Insert, Edit };
    enum class RowStatus { Unchanged, Inserted, Modified };

    Dataset();
    Dataset(Dataset&&) noexcept;
    Dataset& operator=(Dataset&&) noexcept;
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;
    ~Dataset();

    // Structure. Field lookups ignore letter case, as column names do.
    const std::vector<Field>& fields() const { return fields_; }
    std::vector<Field>& fields() { return fields_; }  // to set readOnly / hidden / required
    std::size_t fieldCount() const { return fields_.size(); }
    int fieldIndex(std::string_view name) const;  // -1 when absent
    Field* findField(std::string_view name);
    const Field* findField(std::string_view name) const;
    Field& field(std::string_view name);  // throws db::Error naming the field
    const Field& field(std::string_view name) const;

    // A standalone, open, empty dataset with these fields.
    void setFields(std::vector<Field> fields);
    // Adds a row as if fetched (no change logged).
    void loadRow(std::vector<Value> values);
    // Back to inactive: no fields, rows or changes.
    void close();

    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    std::size_t recordCount() const { return rows_.size(); }
    bool isEmpty() const { return rows_.empty(); }

    // Any row, any column (ignores an edit in progress).
    const Value& value(std::size_t row, std::size_t column) const;

    // Current record. While inserting or editing these read the edit buffer.
    std::size_t recNo() const { return current_; }  // 0-based
    void moveTo(std::size_t row);
    void first() { current_ = 0; }
    void next();
    bool eof() const { return current_ >= rows_.size(); }
    const Value& value(std::size_t column) const;
    const Value& value(std::string_view name) const;

    // Editing. append() starts a new record at the end, edit() changes the
    // current one; setValue() needs one of the two (and a field that is not
    // read-only); post() checks required fields and logs the change;
    // cancel() drops the edit; remove() deletes the current record.
    void append();
    void edit();
    void setValue(std::size_t column, Value value);
    void setValue(std::string_view name, Value value);
    void post();
    void cancel();
    void remove();

    // Change log.
    bool hasChanges() const;
    // Forgets the change log, keeping the rows as they are now.
    void commitChanges();

protected:
    struct RowInfo {
        RowStatus status = RowStatus::Unchanged;
        std::uint64_t seq = 0;  // order of the first change, for applying in order
        std::unique_ptr<std::vector<Value>> original;  // values before the first change
        std::vector<bool> assigned;  // inserted rows: columns given a value
    };
    struct DeletedRow {
        std::uint64_t seq = 0;
        std::vector<Value> original;
    };
    struct Row {
        std::vector<Value> values;
        RowInfo info;
    };

    void resetRows();
    std::vector<Field> fields_;
    std::vector<Row> rows_;
    std::vector<DeletedRow> deleted_;
    std::vector<Value> buffer_;   // edit buffer
    std::vector<bool> touched_;   // columns set during this edit
    State state_ = State::Inactive;
    std::size_t current_ = 0;
    std::uint64_t nextSeq_ = 1;
};

}  // namespace db
