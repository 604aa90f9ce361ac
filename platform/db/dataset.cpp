/*
 * Holds rows in memory and turns edits to them into a change log. setFields() opens the set and
 * loadRow() fills it. append() or edit() then prepares buffer_, setValue() writes to it and marks
 * touched_, and post() moves it into rows_, while cancel() drops it, so the stored values stay as
 * they were until the post. state_ decides which of these calls are accepted. Changed rows carry
 * their own status, removed ones that were not inserted here go to deleted_, and nextSeq_ numbers
 * both kinds in one sequence.
 */
#include "platform/db/dataset.h"

#include "platform/db/connection.h"

namespace db {

namespace {

// Folds only ASCII a to z: "id" matches "ID", but any other byte, such as those of a UTF-8 letter
// beyond ASCII, has to be identical.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// value(column) returns a reference, so it needs an object that outlives the call to stand for a
// field when there is no current record.
const Value kNull;

}  // namespace

Dataset::Dataset() = default;
Dataset::Dataset(Dataset&&) noexcept = default;
Dataset& Dataset::operator=(Dataset&&) noexcept = default;
Dataset::~Dataset() = default;

// With duplicate names the first column wins; a later one can be reached only by its index.
int Dataset::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (sameName(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

Field* Dataset::findField(std::string_view name) {
    int i = fieldIndex(name);
    return i < 0 ? nullptr : &fields_[static_cast<std::size_t>(i)];
}

const Field* Dataset::findField(std::string_view name) const {
    int i = fieldIndex(name);
    return i < 0 ? nullptr : &fields_[static_cast<std::size_t>(i)];
}

Field& Dataset::field(std::string_view name) {
    if (Field* f = findField(name)) return *f;
    throw Error("Field '" + std::string(name) + "' not found");
}

const Field& Dataset::field(std::string_view name) const {
    if (const Field* f = findField(name)) return *f;
    throw Error("Field '" + std::string(name) + "' not found");
}

// Leaves nextSeq_ running, so a number is not used twice when the set is reopened.
void Dataset::resetRows() {
    rows_.clear();
    deleted_.clear();
    buffer_.clear();
    touched_.clear();
    current_ = 0;
}

void Dataset::setFields(std::vector<Field> fields) {
    resetRows();
    fields_ = std::move(fields);
    state_ = State::Browse;
}

void Dataset::loadRow(std::vector<Value> values) {
    if (state_ != State::Browse) throw Error("Dataset is not open for browsing");
    if (values.size() != fields_.size())
        throw Error("Row has " + std::to_string(values.size()) + " values for " +
                    std::to_string(fields_.size()) + " fields");
    // In a freshly opened set current_ is 0, so the first row loaded becomes the current record
    // without a move.
    rows_.push_back(Row{std::move(values), {}});
}

void Dataset::close() {
    resetRows();
    fields_.clear();
    state_ = State::Inactive;
}

const Value& Dataset::value(std::size_t row, std::size_t column) const {
    if (row >= rows_.size() || column >= fields_.size())
        throw Error("Row " + std::to_string(row) + ", column " + std::to_string(column) +
                    " is out of range");
    return rows_[row].values[column];
}

void Dataset::moveTo(std::size_t row) {
    if (state_ == State::Insert || state_ == State::Edit)
        throw Error("Cannot move while a record is being edited");
    // A position past the end becomes rows_.size(), which eof() reports: with 3 rows, moveTo(9)
    // gives 3.
    current_ = row < rows_.size() ? row : rows_.size();
}

void Dataset::next() {
    if (current_ < rows_.size()) ++current_;
}

const Value& Dataset::value(std::size_t column) const {
    if (column >= fields_.size())
        throw Error("Column " + std::to_string(column) + " is out of range");
    // The buffer is checked first because during an insert the new record is not in rows_ yet.
    if (state_ == State::Insert || state_ == State::Edit) return buffer_[column];
    if (current_ >= rows_.size()) return kNull;
    return rows_[current_].values[column];
}

const Value& Dataset::value(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
    return value(static_cast<std::size_t>(i));
}

void Dataset::append() {
    if (state_ == State::Inactive) throw Error("Dataset is not open");
    if (state_ != State::Browse) throw Error("Dataset is already in edit or insert mode");
    // Every column starts as null. current_ is left alone, so after cancel() the earlier record is
    // current again.
    buffer_.assign(fields_.size(), Value());
    touched_.assign(fields_.size(), false);
    state_ = State::Insert;
}

void Dataset::edit() {
    if (state_ == State::Inactive) throw Error("Dataset is not open");
    // An edit under way keeps its buffer and marks; after append() this leaves the insert going.
    if (state_ == State::Insert || state_ == State::Edit) return;
    if (current_ >= rows_.size()) throw Error("No current record to edit");
    buffer_ = rows_[current_].values;
    touched_.assign(fields_.size(), false);
    state_ = State::Edit;
}

void Dataset::setValue(std::size_t column, Value value) {
    if (state_ != State::Insert && state_ != State::Edit)
        throw Error("Dataset is not in edit or insert mode");
    if (column >= fields_.size())
        throw Error("Column " + std::to_string(column) + " is out of range");
    if (fields_[column].readOnly)
        throw Error("Field '" + fields_[column].name + "' cannot be modified");
    buffer_[column] = std::move(value);
    touched_[column] = true;
}

void Dataset::setValue(std::string_view name, Value value) {
    int i = fieldIndex(name);
    if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
    setValue(static_cast<std::size_t>(i), std::move(value));
}

void Dataset::post() {
    if (state_ != State::Insert && state_ != State::Edit) return;
    // Columns the database fills itself are read-only and skipped here.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        // Runs before anything is moved, so after a throw the buffer and state survive and the
        // caller can fill in the field and post again.
        if (f.required && !f.readOnly && buffer_[i].isNull())
            throw Error("Field '" + f.name + "' must have a value");
    }
    if (state_ == State::Insert) {
        Row row;
        row.values = std::move(buffer_);
        row.info.status = RowStatus::Inserted;
        row.info.seq = nextSeq_++;
        // Keeps a column explicitly set to null distinct from one that was never set.
        row.info.assigned = std::move(touched_);
        rows_.push_back(std::move(row));
        current_ = rows_.size() - 1;
    } else {
        Row& row = rows_[current_];
        // Such a row stays Inserted with its first seq however often it is edited; only its set of
        // assigned columns grows.
        if (row.info.status == RowStatus::Inserted) {
            for (std::size_t i = 0; i < fields_.size(); ++i)
                if (touched_[i]) row.info.assigned[i] = true;
            row.values = std::move(buffer_);
        } else if (row.values != buffer_) {
            // Reached only when a value differs. The first change alone takes a number and saves
            // the original: a column posted as 7 and then 9 over a loaded 5 keeps 5, and posting 5
            // again still leaves the row Modified.
            if (row.info.status == RowStatus::Unchanged) {
                row.info.status = RowStatus::Modified;
                row.info.seq = nextSeq_++;
                row.info.original = std::make_unique<std::vector<Value>>(std::move(row.values));
            }
            row.values = std::move(buffer_);
        }
    }
    buffer_.clear();
    touched_.clear();
    state_ = State::Browse;
}

void Dataset::cancel() {
    if (state_ != State::Insert && state_ != State::Edit) return;
    buffer_.clear();
    touched_.clear();
    state_ = State::Browse;
}

void Dataset::remove() {
    // The pending record exists only in the buffer, so dropping that is enough; going on would
    // delete the stored record at current_.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (state_ == State::Inactive) throw Error("Dataset is not open");
    cancel();
    if (current_ >= rows_.size()) throw Error("No current record to delete");
    Row& row = rows_[current_];
    // An inserted row leaves no trace in the log.
    if (row.info.status != RowStatus::Inserted) {
        DeletedRow d;
        d.seq = nextSeq_++;
        // A row loaded with 5 and changed to 7 logs 5. The values are moved out before the erase
        // below destroys the row.
        d.original = row.info.original ? std::move(*row.info.original) : std::move(row.values);
        deleted_.push_back(std::move(d));
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
    // The following row slides into current_. Removing the last of 3 rows steps back from 2 to 1;
    // removing the only row leaves 0, which is eof.
    if (current_ >= rows_.size() && current_ > 0) current_ = rows_.size() - 1;
}

bool Dataset::hasChanges() const {
    if (!deleted_.empty()) return true;
    for (const Row& r : rows_)
        if (r.info.status != RowStatus::Unchanged) return true;
    return false;
}

void Dataset::commitChanges() {
    deleted_.clear();
    // Also frees the saved originals, so the next change to a row takes its present values as the
    // original.
    for (Row& r : rows_) r.info = RowInfo{};
}

}  // namespace db
