#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The query engine the remote-data services run on: one query over one
// database connection, with the connection's transaction and a working
// parameter list derived from the query text.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/query.h"
#include "vq/vq_params.h"

namespace Vq {

enum class TVqTypeDB { None, Firebird, Postgres, MySQL, MSSQL, SQLite };

// Database kind by driver name: " fb " is Firebird, "SQLite" is None.
TVqTypeDB TypeDBFromDriverName(std::string_view driverName);

// A database connection that attaches when first needed and can be closed
// and attached again. Detaching rolls back anything left uncommitted.
class TVqDBConnection {
public:
    explicit TVqDBConnection(db::ConnectionParams params, std::string driverName = "FB");
    TVqDBConnection(const TVqDBConnection&) = delete;
    TVqDBConnection& operator=(const TVqDBConnection&) = delete;

    bool Connected() const { return connection_.has_value(); }
    void Connect();  // throws db::Error with the database's message
    void Close();
    db::Connection& Get();  // connects when needed
    const std::string& DriverName() const { return driverName_; }
    void DriverName(std::string name) { driverName_ = std::move(name); }
    // How many times it attached (the first attach included). Test seam:
    // how the tests see a fresh attachment per request.
    int Attachments() const { return attachments_; }

private:
    db::ConnectionParams params_;
    std::string driverName_;
    std::optional<db::Connection> connection_;
    int attachments_ = 0;
};

// Every operation that returns the engine returns itself, for chaining.
class IVqEngine {
public:
    virtual ~IVqEngine() = default;
    virtual bool InTransaction() = 0;
    virtual IVqEngine& StartTransaction() = 0;
    virtual IVqEngine& Commit() = 0;
    virtual IVqEngine& Rollback() = 0;
    // The query text as lines; the caller clears, adds or replaces them.
    virtual db::SqlText& SQL() = 0;
    // The working parameter list: made on first call from the query's own
    // parameters (one per ":name" of the text, with any value it holds) and
    // handed out again until the next run.
    virtual TVqParams& Params() = 0;
    virtual IVqEngine& ExecSQL() = 0;
    virtual db::Dataset& DataSet() = 0;
    virtual IVqEngine& Open(std::string_view sql) = 0;
    virtual IVqEngine& Open() = 0;
    virtual IVqEngine& Close() = 0;
    virtual IVqEngine& CloseConnection() = 0;
    // The rows in a storage form of our own, which nothing reads back: the
    // bytes "VQDS", then 32-bit little-endian words: the form's version (1),
    // the field count, each field's name (its length, then its bytes) and
    // kind, the row count; then row by row each value as one type-tag byte
    // and its text (length, bytes): the machine-neutral text of the value,
    // or the bytes themselves for a binary value. The stream is rewound to 0.
    virtual IVqEngine& SaveToStream(std::iostream& stream) = 0;
    virtual TVqTypeDB GetTypeDB() = 0;
    // The number of rows the query's text gives with the parameter values an
    // Open would use (the working list, when there is one, becomes the
    // query's own, as Open does), counted by the database without fetching
    // a row. Nothing when the database refuses the text inside a count; the
    // caller then opens the query and counts what it fetched.
    virtual std::optional<std::int64_t> CountRows() = 0;
};

class TVqEngineFireDAC final : public IVqEngine {
public:
    // The connection is borrowed: an engine never frees the connection of a
    // data module (the only kind of connection there is here), whatever
    // `owner` says.
    TVqEngineFireDAC(TVqDBConnection& connection, bool owner);
    ~TVqEngineFireDAC() override;
    static std::shared_ptr<IVqEngine> New(TVqDBConnection& connection, bool owner);

    bool InTransaction() override;
    IVqEngine& StartTransaction() override;
    IVqEngine& Commit() override;
    IVqEngine& Rollback() override;
    db::SqlText& SQL() override { return sql_; }
    TVqParams& Params() override;
    IVqEngine& ExecSQL() override;
    db::Dataset& DataSet() override;
    IVqEngine& Open(std::string_view sql) override;
    IVqEngine& Open() override;
    IVqEngine& Close() override;
    IVqEngine& CloseConnection() override;
    IVqEngine& SaveToStream(std::iostream& stream) override;
    TVqTypeDB GetTypeDB() override;
    std::optional<std::int64_t> CountRows() override;

    // The last statement as sent to the database (positional form). Test
    // seam: how the tests see the paging clause.
    std::string PreparedText() const;

private:
    // The query's own parameters follow its text: one per name, keeping the
    // value of a name that was there before.
    void DeriveParams();
    db::Query& Prepare();
    void ApplyWorkingList();

    bool FOwner = false;
    TVqDBConnection* FConnection;
    db::SqlText sql_;
    TVqParams queryParams_;
    std::unique_ptr<TVqParams> FParams;  // the working list
    std::unique_ptr<db::Query> FQry;     // the last run, open or closed
    db::Dataset idle_;                   // what DataSet() shows before any run
};

}  // namespace Vq
