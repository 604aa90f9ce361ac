#pragma once
// Attachments to the store's Firebird database: one connection, the explicit
// transaction of a connection, and the process-wide pool of warm attachments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/errors.h"

namespace db {

// A database failure, carrying Firebird's own message text. One the engine
// reported also carries what it reported it with, so that a caller decides
// on the codes, never on the words: the error codes of its status vector, in
// order, and the SQLSTATE they stand for. A failure of this layer itself
// (a parameter without a value, a field not found) carries none.
class Error : public text::Failure {
public:
    using text::Failure::Failure;
    Error(const std::string& message, std::vector<std::intptr_t> codes, std::string sqlState);

    const std::vector<std::intptr_t>& codes() const;
    const std::string& sqlState() const;  // "" without one
    bool hasCode(std::intptr_t code) const;

    // Another transaction holds or has just changed what this one wanted to
    // change: an update conflict, a deadlock or a lock conflict. Running the
    // work again from the start may well go through.
    bool isConflict() const;
    // The attachment itself is gone (network, shutdown).
    bool isConnectionLost() const;

private:
    struct Engine;
    std::shared_ptr<const Engine> engine_;  // shared: copying an exception must not throw
};

// `database` is a file path for the embedded engine, or "host:path" /
// "host/port:path" for a Firebird server.
struct ConnectionParams {
    std::string database;
    std::string user = "SYSDBA";
    std::string password;
};

// One attachment (character set UTF8), move-only; detached on destruction.
// A connection has at most one explicit transaction at a time; while it is
// active every query on the connection runs inside it, otherwise each query
// runs in a transaction of its own that is committed at once.
class Connection {
public:
    // Attaches at once; throws db::Error with Firebird's message.
    static Connection open(const ConnectionParams& params);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Test seam: how a test opens another attachment to the same database.
    const ConnectionParams& params() const;

    // Explicit transaction (read committed, rec_version, wait).
    void begin();  // throws when one is already active
    void commit();    // no-op without an active transaction
    void rollback();  // no-op without an active transaction
    bool inTransaction() const;

    // Runs one statement without a result, in the active transaction or in
    // its own; returns the rows affected. For quick scripts and tests.
    std::size_t execute(const std::string& sql);

    // True after a failure that lost the attachment (network, shutdown);
    // such a connection is never handed out again by the pool.
    bool broken() const;
    // Broken before the explicit transaction's commit was sent: nothing of
    // that transaction took effect, so the work can be run again whole. The
    // next begin() or statement attaches afresh.
    bool lostBeforeCommit() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    explicit Connection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// RAII guard for the connection's explicit transaction: begins on
// construction, rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Connection* connection_;
    bool done_ = false;
};

// RAII guard for a savepoint: a part of the connection's explicit
// transaction that can be undone alone, leaving what came before it.
//
// - Construction sets it; it needs an active transaction (std::logic_error
//   otherwise) and throws db::Error when the database refuses.
// - release() on success: the work done under it stays, as part of the
//   transaction, to be committed or rolled back with it.
// - rollback() undoes that work and nothing before it; throws db::Error when
//   the database refuses.
// - Destroyed without either (an exception on its way, a return that forgot
//   it), it is rolled back to, and a failure of that is swallowed. Not on a
//   lost attachment: there is nothing left to undo, and the connection must
//   stay as the failure left it (lostBeforeCommit) for whoever decides to
//   run the work again.
//
// Either call ends it (the name is free again); a release() that the
// database refused leaves it to be rolled back to. `name` is an SQL
// identifier, unique among the savepoints open at once on the connection.
class Savepoint {
public:
    Savepoint(Connection& connection, std::string name);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();
    void release();
    void rollback();

private:
    Connection* connection_;
    std::string name_;
    bool done_ = false;
};

class Pool;

// A connection checked out of a pool. When released it rolls back anything
// uncommitted and goes back warm, or is dropped when it is broken.
class PooledConnection {
public:
    PooledConnection() = default;
    PooledConnection(PooledConnection&&) noexcept;
    PooledConnection& operator=(PooledConnection&&) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    Connection& get() const { return *connection_; }
    explicit operator bool() const { return connection_ != nullptr; }
    void release();  // hands the connection back now

    struct State;

private:
    friend class Pool;
    PooledConnection(std::shared_ptr<State> pool, std::unique_ptr<Connection> connection);
    std::shared_ptr<State> pool_;
    std::unique_ptr<Connection> connection_;
};

class Pool {
public:
    // Opens the first connection at once: throws db::Error when the
    // database cannot be opened. Keeps at most `maxIdle` idle attachments.
    explicit Pool(ConnectionParams params, std::size_t maxIdle = 32);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();

    // A warm attachment when one is idle, else a new one.
    PooledConnection acquire();
    // Test seam: how the tests see an attachment reused or dropped.
    std::size_t idleCount() const;
    // Detaches every idle attachment.
    void clear();

    // The process-wide pool: configured once at start (again replaces it;
    // connections out at that moment are dropped when released).
    static Pool& configure(ConnectionParams params, std::size_t maxIdle = 32);
    static Pool& global();  // throws db::Error when not configured
    // Test seam: how the tests see resetGlobal() drop the pool.
    static bool configured();
    // Drops the process-wide pool (its idle attachments are detached); for
    // an orderly stop and for tests.
    static void resetGlobal();

private:
    std::shared_ptr<PooledConnection::State> state_;
};

// A service module's link to the database: one connection for the
// module's whole life, taken warm from the process-wide pool on first use and
// handed back (anything uncommitted rolled back) when the module is freed. A
// module that never touches the database never takes one.
class ModuleConnection {
public:
    ModuleConnection() = default;
    ModuleConnection(const ModuleConnection&) = delete;
    ModuleConnection& operator=(const ModuleConnection&) = delete;
    virtual ~ModuleConnection();

    // Throws db::Error with the database's message when it cannot be opened.
    Connection& connection();
    bool connected() const { return static_cast<bool>(connection_); }

private:
    PooledConnection connection_;
};

}  // namespace db
