/*
 * Runs one SQL text at a time over a borrowed connection that attaches on first use. A run closes
 * the previous result, derives the parameter list from the names in the text and builds a new
 * query from both; Open() and ExecSQL() first take over the working list that Params() handed out.
 * Transactions belong to the connection, not to the engine, so they outlast a single run. The last
 * query stays in FQry, where DataSet, SaveToStream and PreparedText find it.
 */
#include "kalvex/remotedata/vq_engine.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace Vq {

// The unsigned casts matter where char is signed: without them bytes from 0x80 up would compare as
// negative and be trimmed like blanks.
TVqTypeDB TypeDBFromDriverName(std::string_view name) {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    if (SameText(name, "FB")) return TVqTypeDB::Firebird;
    if (SameText(name, "PG")) return TVqTypeDB::Postgres;
    if (SameText(name, "MYSQL")) return TVqTypeDB::MySQL;
    if (SameText(name, "MSSQL")) return TVqTypeDB::MSSQL;
    return TVqTypeDB::None;
}

// ---- connection -------------------------------------------------------------------

TVqDBConnection::TVqDBConnection(db::ConnectionParams params, std::string driverName)
    : params_(std::move(params)), driverName_(std::move(driverName)) {}

void TVqDBConnection::Connect() {
    if (connection_) return;
    connection_.emplace(db::Connection::open(params_));
    // Counted after the open, so an attempt that throws is not an attachment, and neither is a
    // call that finds the connection already there.
    ++attachments_;
}

void TVqDBConnection::Close() { connection_.reset(); }

db::Connection& TVqDBConnection::Get() {
    Connect();
    return *connection_;
}

// ---- engine -----------------------------------------------------------------------

TVqEngineFireDAC::TVqEngineFireDAC(TVqDBConnection& connection, [[maybe_unused]] bool owner)
    : FOwner(false), FConnection(&connection) {}

TVqEngineFireDAC::~TVqEngineFireDAC() = default;

std::shared_ptr<IVqEngine> TVqEngineFireDAC::New(TVqDBConnection& connection, bool owner) {
    return std::make_shared<TVqEngineFireDAC>(connection, owner);
}

bool TVqEngineFireDAC::InTransaction() { return FConnection->Get().inTransaction(); }

IVqEngine& TVqEngineFireDAC::StartTransaction() {
    db::Connection& c = FConnection->Get();
    // A second start joins the transaction already open; there is no nesting count, so the first
    // Commit or Rollback ends it for both.
    if (!c.inTransaction()) c.begin();
    return *this;
}

IVqEngine& TVqEngineFireDAC::Commit() {
    // Connected() is asked first because Get() would attach to the database merely to learn that
    // there is nothing to commit.
    if (FConnection->Connected() && FConnection->Get().inTransaction()) FConnection->Get().commit();
    return *this;
}

IVqEngine& TVqEngineFireDAC::Rollback() {
    if (FConnection->Connected() && FConnection->Get().inTransaction()) FConnection->Get().rollback();
    return *this;
}

// Rebuilds the list in text order. With a=1 and c=3 held, the text ":a, :b, :a" gives a=1 and a
// new b without a value; the repeated a is skipped and c is lost with its value.
void TVqEngineFireDAC::DeriveParams() {
    TVqParams derived;
    for (const std::string& name : db::parseNamedParams(sql_.text()).names) {
        if (derived.FindParam(name)) continue;
        if (const TVqParam* held = queryParams_.FindParam(name))
            derived.Items().push_back(*held);
        else
            derived.CreateParam(db::FieldKind::ftUnknown, name, TParamType::ptInput);
    }
    queryParams_ = std::move(derived);
}

// Set the SQL text before the first call: while the list is held it is returned as it is, and
// names added to the text later do not appear in it.
TVqParams& TVqEngineFireDAC::Params() {
    if (!FParams) {
        DeriveParams();
        FParams = std::make_unique<TVqParams>(queryParams_);
    }
    return *FParams;
}

// Moves the caller's values into the query's own list. The reset makes the next Params() derive
// afresh, and it ends the life of the list handed out before, so a reference to it must not be
// kept across a run.
void TVqEngineFireDAC::ApplyWorkingList() {
    if (!FParams) return;
    queryParams_ = std::move(*FParams);
    FParams.reset();
}

db::Query& TVqEngineFireDAC::Prepare() {
    DeriveParams();
    // Replaces the query of the previous run, so a reference obtained earlier from DataSet() is no
    // longer valid.
    FQry = std::make_unique<db::Query>(FConnection->Get());
    FQry->setSql(sql_.text());
    for (const TVqParam& p : queryParams_.Items())
        if (p.Bound) FQry->setParam(p.Name, p.Value);
    return *FQry;
}

IVqEngine& TVqEngineFireDAC::ExecSQL() {
    Close();
    ApplyWorkingList();
    Prepare().execute();
    return *this;
}

db::Dataset& TVqEngineFireDAC::DataSet() {
    if (FQry) return *FQry;
    // Before a first run, or after CloseConnection, callers get this dataset instead of having to
    // test for null.
    return idle_;
}

IVqEngine& TVqEngineFireDAC::Open(std::string_view sql) {
    Close();
    sql_.clear();
    sql_.add(sql);
    Prepare().open();
    return *this;
}

IVqEngine& TVqEngineFireDAC::Open() {
    Close();
    ApplyWorkingList();
    Prepare().open();
    return *this;
}

// Uses a query of its own, so FQry is left closed but still in place. Prepare() is not called
// here, hence the explicit DeriveParams().
std::optional<std::int64_t> TVqEngineFireDAC::CountRows() {
    Close();
    ApplyWorkingList();
    DeriveParams();
    // Whatever Firebird will not take as a derived table (EXECUTE BLOCK,
    // RETURNING, WITH LOCK, unnamed or repeated columns, a trailing ";")
    // fails here, before a row is read.
    db::Query count(FConnection->Get());
    count.setSql(db::countStatement(sql_.text()));
    for (const TVqParam& p : queryParams_.Items())
        if (p.Bound) count.setParam(p.Name, p.Value);
    // Only the open is covered: a failure to attach or to set up the count still reaches the
    // caller as an exception.
    try {
        count.open();
    } catch (const db::Error&) {
        return std::nullopt;
    }
    if (count.recordCount() != 1) return std::nullopt;
    return count.value(0, 0).toInt64();
}

IVqEngine& TVqEngineFireDAC::Close() {
    // The query is closed but kept, so DataSet() goes on referring to it.
    if (FQry) FQry->close();
    return *this;
}

IVqEngine& TVqEngineFireDAC::CloseConnection() {
    // The query borrows the attachment: it goes first.
    FQry.reset();
    FConnection->Close();
    return *this;
}

namespace {

void PutU32(std::ostream& out, std::uint32_t v) {
    // Shifting gives the same byte order on any host: 300 is written as 2C 01 00 00.
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    out.write(b, 4);
}

void PutText(std::ostream& out, std::string_view s) {
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

}  // namespace

IVqEngine& TVqEngineFireDAC::SaveToStream(std::iostream& stream) {
    // "VQDS", version, fields (name, kind), rows (per value: type tag and
    // its machine-neutral text, bytes as they are).
    const db::Dataset& ds = DataSet();
    stream.write("VQDS", 4);
    PutU32(stream, 1);
    PutU32(stream, static_cast<std::uint32_t>(ds.fieldCount()));
    for (const db::Field& f : ds.fields()) {
        PutText(stream, f.name);
        PutU32(stream, static_cast<std::uint32_t>(f.kind));
    }
    PutU32(stream, static_cast<std::uint32_t>(ds.recordCount()));
    for (std::size_t r = 0; r < ds.recordCount(); ++r)
        for (std::size_t c = 0; c < ds.fieldCount(); ++c) {
            const db::Value& v = ds.value(r, c);
            stream.put(static_cast<char>(v.type()));
            if (v.type() == db::Value::Type::Bytes)
                PutText(stream, std::string_view(reinterpret_cast<const char*>(v.asBytes().data()),
                                                 v.asBytes().size()));
            else
                PutText(stream, v.toString());
        }
    stream.flush();
    // Reading and writing are both set back to the start, so the caller can read at once, while a
    // further write would overwrite the header.
    stream.seekg(0);
    stream.seekp(0);
    return *this;
}

TVqTypeDB TVqEngineFireDAC::GetTypeDB() { return TypeDBFromDriverName(FConnection->DriverName()); }

std::string TVqEngineFireDAC::PreparedText() const { return FQry ? FQry->preparedText() : std::string(); }

}  // namespace Vq
