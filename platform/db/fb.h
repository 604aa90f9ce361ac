#pragma once
// Private to platform/db: the Firebird OO API behind Connection and Query.
#include <firebird/Interface.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/db/value.h"

namespace db::detail {

Firebird::IMaster* master();
Firebird::IUtil* util();
Firebird::IProvider* provider();

// Firebird's message for a failed call, lines joined with line breaks.
std::string formatStatus(Firebird::IStatus* status);
// The failure as db::Error: that message, with the status's codes.
Error errorOf(Firebird::IStatus* status);
// A new attachment (character set UTF8); throws db::Error with Firebird's message.
Firebird::IAttachment* attach(const ConnectionParams& params, Firebird::ThrowStatusWrapper* status);

// One output column of a prepared statement, as read from the message.
struct Column {
    unsigned type = 0;  // SQL_* without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charset = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// An input slot: what the statement expects at one "?".
struct Slot {
    unsigned type = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charset = 0;
};

struct Prepared {
    Firebird::IStatement* statement = nullptr;
    Firebird::IMessageMetadata* in = nullptr;
    Firebird::IMessageMetadata* out = nullptr;
    unsigned type = 0;  // isc_info_sql_stmt_*
    bool hasCursor = false;
    unsigned outLength = 0;
    std::vector<Column> columns;
    std::vector<Field> fields;  // metadata as the statement describes it
    std::vector<Slot> slots;
    bool dml = false;  // INSERT/UPDATE/DELETE/MERGE: RETURNING gives no row when none changed
    ~Prepared();
};

// What the system tables tell about one table's columns.
struct RelationInfo {
    struct ColumnInfo {
        bool notNull = false;
        bool hasDefault = false;  // default value, identity
        bool computed = false;
        int precision = 0;
    };
    std::vector<std::string> primaryKey;
    std::map<std::string, ColumnInfo> columns;
};

}  // namespace db::detail

namespace db {
namespace detail {
using RowSink = std::function<void(std::vector<Value>&&)>;
// Binds one value per "?" (any type: Firebird converts), runs the statement
// in `tx`, skips `skip` rows, hands at most `max` rows (0: all) to `sink`.
// Returns the rows affected. Throws db::Error.
std::size_t run(Connection::Impl& c, Firebird::ITransaction* tx, Prepared& p,
                const std::vector<const Value*>& args, std::int64_t skip, std::int64_t max,
                const RowSink& sink);
}  // namespace detail

struct Connection::Impl {
    ConnectionParams params;
    Firebird::IAttachment* attachment = nullptr;
    Firebird::ITransaction* transaction = nullptr;  // the explicit one
    Firebird::IStatus* rawStatus = nullptr;
    std::unique_ptr<Firebird::ThrowStatusWrapper> status;
    bool broken = false;
    // The explicit transaction's commit was sent and the attachment was lost
    // before its answer: whether it took effect is not known.
    bool commitUnknown = false;
    bool readOnlyRefused = false;  // the last failure: a write in a read-only transaction
    std::unordered_map<std::string, std::shared_ptr<detail::Prepared>> statements;

    Impl();
    ~Impl();

    // Converts a Firebird failure into db::Error, noting a lost attachment.
    [[noreturn]] void fail(const Firebird::FbException& e);

    Firebird::ITransaction* startTransaction(bool readOnly = false);
    void commit(Firebird::ITransaction*& tx);
    void rollbackQuietly(Firebird::ITransaction*& tx) noexcept;

    // Prepared statement for the text, from the cache when it was seen.
    std::shared_ptr<detail::Prepared> prepare(Firebird::ITransaction* tx, const std::string& sql);
    void forget(const std::string& sql);

    // Runs `body(tx, prepared)` for the statement: in the explicit
    // transaction when one is active, else in one of its own committed at
    // once. A SELECT gets a read-only transaction, which costs no write to
    // the database; should it write after all (a selectable procedure that
    // changes data) it is run again in a read-write one.
    void autoRun(const std::string& sql,
                 const std::function<void(Firebird::ITransaction*, detail::Prepared&)>& body);
    // One run of autoRun's work; `repeatable` turns false once a statement
    // that may write has been sent.
    void autoRunOnce(const std::string& sql,
                     const std::function<void(Firebird::ITransaction*, detail::Prepared&)>& body,
                     bool& repeatable);

    // Drops the prepared statements, rolls back the explicit transaction and
    // detaches; a failure on the way is swallowed (the attachment is gone
    // either way). Leaves `attachment` null.
    void detachQuietly();

    // Drops the attachment (and its prepared statements) and attaches again
    // with the same parameters; throws db::Error when that fails.
    void reattach();

    // Table metadata, cached per database for the life of the process.
    std::shared_ptr<const detail::RelationInfo> relation(Firebird::ITransaction* tx,
                                                          const std::string& name);
};

}  // namespace db
