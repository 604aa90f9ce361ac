/*
 * Runs SQL on Firebird through its object interface and hides attachments, transactions, statement
 * caching and pooling behind Connection, Transaction, Savepoint and Pool. A statement goes through
 * autoRun: inside an open transaction it simply runs there, otherwise it gets a short transaction
 * of its own, read-only first where that can serve. Engine failures pass through fail, which
 * records on the connection whether the attachment was lost before it throws an Error; the broken
 * flag then decides on reattaching, repeating and pooling. Prepared statements are cached for each
 * connection, while table descriptions are shared by the whole process under a mutex. Pooled
 * connections are rolled back before they become idle again.
 */
#include "platform/db/connection.h"

#include <ibase.h>
#include <iberror.h>

#include <algorithm>
#include <mutex>

#include "platform/db/fb.h"
#include "platform/db/sql_lexer.h"
#include "platform/text/utf8.h"

using namespace Firebird;

namespace db {

namespace detail {

IMaster* master() {
    static IMaster* m = fb_get_master_interface();
    return m;
}

IUtil* util() {
    static IUtil* u = master()->getUtilInterface();
    return u;
}

IProvider* provider() {
    // The dispatcher picks the embedded engine for a plain path and the
    // remote provider for "host:path"; it lives as long as the process.
    static IProvider* p = master()->getDispatcher();
    return p;
}

// Turns a status vector into readable text, one message per line, without trailing blanks or empty
// lines. "Dynamic SQL Error\n-SQL error code = -104" becomes two lines, the second "SQL error code
// = -104": only one leading "-" is cut, so the minus of the number stays.
std::string formatStatus(IStatus* status) {
    char buf[4096];
    unsigned n = util()->formatStatus(buf, sizeof buf, status);
    // The length is capped one below the buffer size, so a message longer than the buffer is cut
    // and never read past its end.
    std::string raw(buf, std::min<unsigned>(n, sizeof buf - 1));
    // Firebird marks continuation lines with "-"; plain lines read better.
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        auto eol = raw.find('\n', pos);
        std::string line = raw.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? raw.size() : eol + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line[0] == '-') line.erase(0, 1);
        if (line.empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    // The engine quotes stored values in its messages as they are stored,
    // WIN1252 in a store database, whatever the attachment's character set.
    return out.empty() ? "Unknown Firebird error" : text::utf8::invalidAsWin1252(out);
}

// Collects the engine's codes from the status vector, a run of tagged entries closed by
// isc_arg_end. The codes, not the text, are what hasCode, isConflict and isConnectionLost look at
// later.
Error errorOf(IStatus* status) {
    std::vector<std::intptr_t> codes;
    const intptr_t* v = status->getErrors();
    while (v && *v != isc_arg_end) {
        if (v[0] == isc_arg_gds) codes.push_back(v[1]);
        // A counted string takes three cells (tag, length, pointer) and the other entries two; a
        // wrong step would read a pointer or a length as a tag.
        v += v[0] == isc_arg_cstring ? 3 : 2;
    }
    // The engine seldom puts a SQLSTATE in the vector; fb_sqlstate gives the
    // one its codes stand for.
    char state[6] = {};
    if (!codes.empty()) fb_sqlstate(state, status->getErrors());
    return Error(formatStatus(status), std::move(codes), state);
}

// The pointers are set one at a time while a statement is being prepared, so each may still be
// null when a failure destroys a half-filled object.
Prepared::~Prepared() {
    if (in) in->release();
    if (out) out->release();
    if (statement) statement->release();
}

namespace {

// read committed, record versions, wait for locks
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                              isc_tpb_rec_version, isc_tpb_wait};
const unsigned char kReadOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                      isc_tpb_rec_version, isc_tpb_wait};

std::mutex gRelationsMutex;
// Keyed by database, a '\x1f' separator and table name, and shared by the connections of the
// process; hold gRelationsMutex for every access. The descriptions are const and
// reference-counted, so a reader keeps its copy after an entry is dropped.
std::map<std::string, std::shared_ptr<const RelationInfo>> gRelations;

// Drops the table descriptions of one database.
void forgetRelations(const std::string& database) {
    // The separator belongs to the prefix: without it, forgetting "/data/shop" would also forget
    // the tables of "/data/shop2".
    const std::string prefix = database + '\x1f';
    std::lock_guard lock(gRelationsMutex);
    for (auto it = gRelations.begin(); it != gRelations.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0) it = gRelations.erase(it);
        else ++it;
    }
}

// What the statement expects at each "?".
std::vector<Slot> inputSlots(IMessageMetadata* in, ThrowStatusWrapper* st) {
    unsigned nin = in->getCount(st);
    std::vector<Slot> slots(nin);
    for (unsigned i = 0; i < nin; ++i) {
        Slot& s = slots[i];
        // The lowest bit of a Firebird type code is the nullable flag; clearing it lets the code
        // be compared with the SQL_ constants, which are even.
        s.type = in->getType(st, i) & ~1u;
        s.subType = in->getSubType(st, i);
        s.scale = in->getScale(st, i);
        s.length = in->getLength(st, i);
        s.charset = in->getCharSet(st, i);
    }
    return slots;
}

// Where output column i lies in the message, and what it holds.
Column outputColumn(IMessageMetadata* out, ThrowStatusWrapper* st, unsigned i) {
    Column c;
    c.type = out->getType(st, i) & ~1u;
    c.subType = out->getSubType(st, i);
    c.scale = out->getScale(st, i);
    c.length = out->getLength(st, i);
    c.charset = out->getCharSet(st, i);
    c.offset = out->getOffset(st, i);
    c.nullOffset = out->getNullOffset(st, i);
    return c;
}

// The field kind of a column, with its size, precision and scale.
void setKind(Field& f, const Column& c) {
    // Characters per byte of the text as it arrives (UTF8: 4).
    unsigned perChar = c.charset == 4 ? 4 : c.charset == 3 ? 3 : 1;
    bool octets = c.charset == 1;
    // Exact numerics are stored as scaled integers, so the storage type alone does not tell them
    // apart. A NUMERIC or DECIMAL column with scale 0 is recognised by its subtype, one with
    // decimals by its negative scale as well.
    bool exact = c.scale < 0 || c.subType == 1 || c.subType == 2;
    switch (c.type) {
        case SQL_TEXT:
            f.kind = octets ? FieldKind::ftBytes : FieldKind::ftFixedWideChar;
            // The length is in bytes while a field's size is in characters: 40 bytes of UTF8 give
            // a size of 10.
            f.size = static_cast<int>(c.length / perChar);
            break;
        case SQL_VARYING:
            f.kind = octets ? FieldKind::ftVarBytes : FieldKind::ftWideString;
            f.size = static_cast<int>(c.length / perChar);
            break;
        case SQL_SHORT:
            f.kind = exact ? FieldKind::ftBCD : FieldKind::ftSmallint;
            // 4, 9 and 18 are the digit counts that every 16, 32 and 64 bit integer type can hold
            // in full; they follow from the storage, not from the declared precision.
            if (exact) f.precision = 4;
            break;
        case SQL_LONG:
            f.kind = exact ? FieldKind::ftBCD : FieldKind::ftInteger;
            if (exact) f.precision = 9;
            break;
        case SQL_INT64:
            f.kind = exact ? FieldKind::ftBCD : FieldKind::ftLargeint;
            if (exact) f.precision = 18;
            break;
        case SQL_FLOAT: f.kind = FieldKind::ftSingle; break;
        case SQL_DOUBLE: case SQL_D_FLOAT: f.kind = FieldKind::ftFloat; break;
        case SQL_TYPE_DATE: f.kind = FieldKind::ftDate; break;
        case SQL_TYPE_TIME: f.kind = FieldKind::ftTime; break;
        case SQL_TIMESTAMP: f.kind = FieldKind::ftTimeStamp; break;
        case SQL_BOOLEAN: f.kind = FieldKind::ftBoolean; break;
        case SQL_BLOB:
            f.kind = c.subType == 1 ? FieldKind::ftWideMemo : FieldKind::ftBlob;
            break;
        default: f.kind = FieldKind::ftUnknown; break;
    }
    if (f.kind == FieldKind::ftBCD) {
        // The engine gives the scale as a negative power of ten, the field as a count of decimals:
        // -2 becomes 2.
        f.scale = -c.scale;
        f.size = f.scale;
    }
}

// Output column i as a field: its name, where it comes from, its kind.
Field outputField(IMessageMetadata* out, ThrowStatusWrapper* st, unsigned i, const Column& c) {
    Field f;
    f.name = out->getAlias(st, i);
    // A column without an alias falls back to its field name. Expressions belong to no relation,
    // so their origin stays empty and tells them apart from real table columns.
    if (f.name.empty()) f.name = out->getField(st, i);
    f.relation = out->getRelation(st, i);
    if (!f.relation.empty()) f.origin = out->getField(st, i);
    f.required = !out->isNullable(st, i);
    setKind(f, c);
    return f;
}

// Same name twice in one result: the later ones get "_1", "_2".
void renameRepeats(std::vector<Field>& fields) {
    for (std::size_t i = 1; i < fields.size(); ++i) {
        auto clash = [&](const std::string& name) {
            for (std::size_t j = 0; j < i; ++j)
                if (upper(fields[j].name) == upper(name)) return true;
            return false;
        };
        if (!clash(fields[i].name)) continue;
        for (int k = 1;; ++k) {
            std::string candidate = fields[i].name + "_" + std::to_string(k);
            if (!clash(candidate)) {
                fields[i].name = candidate;
                break;
            }
        }
    }
}

// Everything run() and the datasets need to know of a statement just
// prepared: its kind, its input slots, its output columns and fields.
void describe(Prepared& p, ThrowStatusWrapper* st) {
    p.type = p.statement->getType(st);
    p.hasCursor = (p.statement->getFlags(st) & IStatement::FLAG_HAS_CURSOR) != 0;
    p.in = p.statement->getInputMetadata(st);
    p.out = p.statement->getOutputMetadata(st);
    p.slots = inputSlots(p.in, st);

    unsigned nout = p.out->getCount(st);
    p.outLength = p.out->getMessageLength(st);
    p.columns.resize(nout);
    p.fields.resize(nout);
    for (unsigned i = 0; i < nout; ++i) {
        p.columns[i] = outputColumn(p.out, st, i);
        p.fields[i] = outputField(p.out, st, i, p.columns[i]);
    }
    renameRepeats(p.fields);
}

// The first word decides whether RETURNING can come back empty: INSERT,
// UPDATE, DELETE and MERGE give no row when they changed none.
bool isDml(const std::string& sql) {
    std::string first;
    scanSql(sql, [&](const Token& t) {
        // Skipped tokens are passed over and the scan stops at the first other one. If that is not
        // a word, as with an opening parenthesis, first stays empty and the answer is false.
        if (t.kind != TokenKind::Word) return t.kind == TokenKind::Skipped;
        first = upper(std::string_view(sql).substr(t.begin, t.end - t.begin));
        return false;
    });
    return first == "INSERT" || first == "UPDATE" || first == "DELETE" || first == "MERGE";
}

}  // namespace

}  // namespace detail

using detail::master;
using detail::provider;

// ---- Connection::Impl --------------------------------------------------------

Connection::Impl::Impl()
    : rawStatus(master()->getStatus()), status(std::make_unique<ThrowStatusWrapper>(rawStatus)) {}

// The order matters: detaching still needs the status wrapper, and the wrapper refers to
// rawStatus, which is therefore disposed last.
Connection::Impl::~Impl() {
    detachQuietly();
    status.reset();
    rawStatus->dispose();
}

// Never returns. Callers rely on the throw, which is why their catch blocks have no return after
// it, and on the two flags being up to date by the time the Error reaches them.
void Connection::Impl::fail(const FbException& e) {
    Error error = detail::errorOf(e.getStatus());
    if (error.isConnectionLost()) broken = true;
    readOnlyRefused = error.hasCode(isc_read_only_trans);
    throw error;
}

ITransaction* Connection::Impl::startTransaction(bool readOnly) {
    try {
        if (readOnly)
            return attachment->startTransaction(status.get(), sizeof detail::kReadOnlyTpb,
                                                detail::kReadOnlyTpb);
        return attachment->startTransaction(status.get(), sizeof detail::kTpb, detail::kTpb);
    } catch (const FbException& e) {
        fail(e);
    }
}

// A successful commit consumes the interface, so the pointer is cleared only then. After a failure
// it still holds the transaction, and the caller must roll it back.
void Connection::Impl::commit(ITransaction*& tx) {
    try {
        tx->commit(status.get());
        tx = nullptr;
    } catch (const FbException& e) {
        fail(e);
    }
}

// For use while another error is already on its way: a failure is not reported, only a lost
// attachment is noted. A refused rollback leaves the reference with us, so it is released by hand;
// tx is null afterwards in either case.
void Connection::Impl::rollbackQuietly(ITransaction*& tx) noexcept {
    if (!tx) return;
    try {
        tx->rollback(status.get());
        tx = nullptr;
    } catch (const FbException& e) {
        if (detail::errorOf(e.getStatus()).isConnectionLost()) broken = true;
        tx->release();
        tx = nullptr;
    }
}

// Statements are cached by their exact text, so a difference in case or spacing prepares a new
// one. They belong to the attachment, not to tx, and can be run later in another transaction.
std::shared_ptr<detail::Prepared> Connection::Impl::prepare(ITransaction* tx, const std::string& sql) {
    if (auto it = statements.find(sql); it != statements.end()) return it->second;
    auto p = std::make_shared<detail::Prepared>();
    try {
        p->statement = attachment->prepare(status.get(), tx, static_cast<unsigned>(sql.size()),
                                           sql.data(), SQL_DIALECT_V6,
                                           IStatement::PREPARE_PREFETCH_METADATA);
        detail::describe(*p, status.get());
    } catch (const FbException& e) {
        fail(e);
    }
    p->dml = detail::isDml(sql);

    // DDL changes what cached statements and table descriptions say (the
    // remote-data route lets the console alter tables); neither is kept.
    if (p->type == isc_info_sql_stmt_ddl) {
        statements.clear();
        detail::forgetRelations(params.database);
    } else {
        // The cache is emptied as a whole when it reaches 128 entries. Statements in use survive
        // this, because their users hold a shared pointer.
        if (statements.size() >= 128) statements.clear();
        statements.emplace(sql, p);
    }
    return p;
}

void Connection::Impl::autoRun(const std::string& sql,
                               const std::function<void(ITransaction*, detail::Prepared&)>& body) {
    // Inside an explicit transaction nothing is repeated: a new attachment would have lost the
    // transaction's earlier work.
    if (transaction) {
        auto p = prepare(transaction, sql);
        body(transaction, *p);
        return;
    }
    // A pooled attachment may have been lost while it was idle (a server
    // restart): until a statement that can write has been sent, running the
    // work again on a fresh attachment is safe, and spares the request.
    if (broken) reattach();
    // autoRunOnce sets this to false just before it sends work in a writing transaction. It is
    // passed by reference because the value is needed after the call has thrown.
    bool repeatable = true;
    try {
        autoRunOnce(sql, body, repeatable);
    } catch (const Error&) {
        // One repeat at most: an error of the second run goes to the caller. The statement is
        // prepared again there, as reattaching has emptied the cache.
        if (!broken || !repeatable) throw;
        reattach();
        autoRunOnce(sql, body, repeatable);
    }
}

// Prepares in a read-only transaction, which is enough to learn the statement's type. A select is
// also run there; anything else, and a select the engine refuses for writing, runs in a read-write
// transaction. The body can therefore be called more than once and must start from nothing each
// time, as in execute, which assigns its count and does not add to it.
void Connection::Impl::autoRunOnce(const std::string& sql,
                                   const std::function<void(ITransaction*, detail::Prepared&)>& body,
                                   bool& repeatable) {
    ITransaction* ro = startTransaction(true);
    std::shared_ptr<detail::Prepared> p;
    try {
        p = prepare(ro, sql);
    } catch (...) {
        rollbackQuietly(ro);
        throw;
    }
    if (p->type == isc_info_sql_stmt_select) {
        // Only fail writes this flag, so it is cleared first; otherwise an error that came by
        // another way could be taken for a refusal left from earlier work.
        readOnlyRefused = false;
        try {
            body(ro, *p);
            commit(ro);
            return;
        } catch (const Error&) {
            rollbackQuietly(ro);
            // A select can write through a procedure it calls. Only that refusal falls through to
            // the read-write run below.
            if (!readOnlyRefused) throw;
        }
    } else {
        commit(ro);
    }
    ITransaction* rw = startTransaction(false);
    // Set after the transaction has started, so a connection lost while starting it can still be
    // repeated. From here on a loss leaves open whether the work took effect.
    repeatable = false;
    try {
        body(rw, *p);
        commit(rw);
    } catch (...) {
        rollbackQuietly(rw);
        throw;
    }
}

// Cached statements and the open transaction depend on the attachment and are let go before it.
void Connection::Impl::detachQuietly() {
    statements.clear();
    if (transaction) rollbackQuietly(transaction);
    if (!attachment) return;
    try {
        attachment->detach(status.get());
        attachment = nullptr;
    } catch (const FbException&) {
    }
    // A detach that failed (the server is gone) still owes the reference.
    if (attachment) attachment->release();
    attachment = nullptr;
}

// If attaching throws, broken stays true and the attachment null, so the next use tries again.
void Connection::Impl::reattach() {
    detachQuietly();
    attachment = detail::attach(params, status.get());
    broken = false;
    commitUnknown = false;
}

// Only the cache entry goes; whoever holds the statement can finish with it. The next prepare of
// the same text asks the engine again.
void Connection::Impl::forget(const std::string& sql) { statements.erase(sql); }

// The lock is held for the lookup and for the store, not for the catalogue queries between them.
// Two threads may thus load the same table at once; the later one replaces the entry, and both
// results stay valid for their holders. The name is compared exactly as the catalogue spells it.
std::shared_ptr<const detail::RelationInfo> Connection::Impl::relation(ITransaction* tx,
                                                                       const std::string& name) {
    std::string key = params.database + '\x1f' + name;
    {
        std::lock_guard lock(detail::gRelationsMutex);
        if (auto it = detail::gRelations.find(key); it != detail::gRelations.end()) return it->second;
    }
    auto info = std::make_shared<detail::RelationInfo>();
    Value rel(name);
    std::vector<const Value*> args{&rel};

    // A column's own NOT NULL flag comes before that of its domain, and an identity column counts
    // as having a default since the engine fills it. The names are trimmed because the catalogue
    // pads them with blanks.
    static const std::string kColumns =
        "select trim(rf.rdb$field_name), coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0),"
        " case when rf.rdb$default_source is not null or f.rdb$default_source is not null"
        "   or rf.rdb$identity_type is not null then 1 else 0 end,"
        " case when f.rdb$computed_blr is not null then 1 else 0 end,"
        " coalesce(f.rdb$field_precision, 0)"
        " from rdb$relation_fields rf"
        " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
        " where rf.rdb$relation_name = ?";
    // Ordered by position in the index, so a key of several columns comes back in its declared
    // order.
    static const std::string kKey =
        "select trim(s.rdb$field_name) from rdb$relation_constraints c"
        " join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name"
        " where c.rdb$relation_name = ? and c.rdb$constraint_type = 'PRIMARY KEY'"
        " order by s.rdb$field_position";

    auto columns = prepare(tx, kColumns);
    detail::run(*this, tx, *columns, args, 0, 0, [&](std::vector<Value>&& row) {
        detail::RelationInfo::ColumnInfo c;
        c.notNull = row[1].toInt64() != 0;
        c.hasDefault = row[2].toInt64() != 0;
        c.computed = row[3].toInt64() != 0;
        c.precision = static_cast<int>(row[4].toInt64());
        info->columns.emplace(row[0].toString(), c);
    });
    auto keyStatement = prepare(tx, kKey);
    detail::run(*this, tx, *keyStatement, args, 0, 0, [&](std::vector<Value>&& row) {
        info->primaryKey.push_back(row[0].toString());
    });

    std::lock_guard lock(detail::gRelationsMutex);
    detail::gRelations[key] = info;
    return info;
}

// ---- Error -------------------------------------------------------------------------

namespace {

// Each of them says that another transaction was in the way.
constexpr std::intptr_t kConflict[] = {isc_update_conflict, isc_deadlock, isc_lock_conflict};
// Each of them says that the attachment is gone.
constexpr std::intptr_t kConnectionLost[] = {isc_network_error, isc_net_read_err, isc_net_write_err,
                                             isc_lost_db_connection, isc_att_shutdown, isc_shutdown,
                                             isc_conn_lost, isc_bad_db_handle};

}  // namespace

// Kept behind a shared pointer to const data, so copying an Error, as exception handling may do,
// does not copy the codes.
struct Error::Engine {
    std::vector<std::intptr_t> codes;
    std::string sqlState;
};

Error::Error(const std::string& message, std::vector<std::intptr_t> codes, std::string sqlState)
    : text::Failure(message), engine_(std::make_shared<const Engine>(Engine{std::move(codes), std::move(sqlState)})) {}

// An Error without engine details answers with an empty list; it is static so that the returned
// reference stays valid.
const std::vector<std::intptr_t>& Error::codes() const {
    static const std::vector<std::intptr_t> none;
    return engine_ ? engine_->codes : none;
}

const std::string& Error::sqlState() const {
    static const std::string none;
    return engine_ ? engine_->sqlState : none;
}

bool Error::hasCode(std::intptr_t code) const {
    return std::find(codes().begin(), codes().end(), code) != codes().end();
}

bool Error::isConflict() const {
    return std::any_of(std::begin(kConflict), std::end(kConflict), [&](std::intptr_t c) { return hasCode(c); });
}

bool Error::isConnectionLost() const {
    return std::any_of(std::begin(kConnectionLost), std::end(kConnectionLost),
                       [&](std::intptr_t c) { return hasCode(c); });
}

// ---- Connection ----------------------------------------------------------------

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, as the unique_ptr needs it to be when it destroys
// one.
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

// The parameter block is declared outside the try so that it is disposed on success and on failure
// alike.
IAttachment* detail::attach(const ConnectionParams& params, ThrowStatusWrapper* st) {
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = detail::util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st, isc_dpb_user_name, params.user.c_str());
        dpb->insertString(st, isc_dpb_password, params.password.c_str());
        // Text is exchanged in UTF8 whatever the database stores, which is why setKind divides
        // byte lengths by four.
        dpb->insertString(st, isc_dpb_lc_ctype, "UTF8");
        IAttachment* a = provider()->attachDatabase(st, params.database.c_str(), dpb->getBufferLength(st),
                                                    dpb->getBuffer(st));
        dpb->dispose();
        return a;
    } catch (const FbException& e) {
        if (dpb) dpb->dispose();
        throw detail::errorOf(e.getStatus());
    }
}

Connection Connection::open(const ConnectionParams& params) {
    // Impl comes first because attaching needs its status object; if attaching fails, its
    // destructor copes with the null attachment.
    auto impl = std::make_unique<Impl>();
    impl->params = params;
    impl->attachment = detail::attach(params, impl->status.get());
    return Connection(std::move(impl));
}

const ConnectionParams& Connection::params() const { return impl_->params; }

void Connection::begin() {
    if (impl_->transaction) throw Error("A transaction is already active");
    // Nothing has run yet: a lost attachment is replaced, once.
    if (impl_->broken) impl_->reattach();
    try {
        impl_->transaction = impl_->startTransaction();
    } catch (const Error&) {
        // Only a lost attachment is worth a second try; the error of that try goes to the caller.
        if (!impl_->broken) throw;
        impl_->reattach();
        impl_->transaction = impl_->startTransaction();
    }
}

// Does nothing without an active transaction. After a failed commit the transaction is still set,
// and rollback clears it.
void Connection::commit() {
    if (!impl_->transaction) return;
    try {
        impl_->commit(impl_->transaction);
    } catch (const Error&) {
        // A connection lost during the commit leaves its outcome unknown: the server may have
        // finished it before the answer went missing.
        if (impl_->broken) impl_->commitUnknown = true;
        throw;
    }
}

void Connection::rollback() {
    if (!impl_->transaction) return;
    try {
        impl_->transaction->rollback(impl_->status.get());
        impl_->transaction = nullptr;
    } catch (const FbException& e) {
        // The transaction is gone either way; the handle must not linger.
        impl_->transaction->release();
        impl_->transaction = nullptr;
        // Last, because fail throws and the handle has to be cleared by then.
        impl_->fail(e);
    }
}

bool Connection::inTransaction() const { return impl_->transaction != nullptr; }

// Rows the statement returns are discarded and only the count reported by run is kept. With no
// transaction open, the work is committed before the call returns.
std::size_t Connection::execute(const std::string& sql) {
    std::size_t n = 0;
    impl_->autoRun(sql, [&](ITransaction* tx, detail::Prepared& p) {
        n = detail::run(*impl_, tx, p, {}, 0, 0, [](std::vector<Value>&&) {});
    });
    return n;
}

bool Connection::broken() const { return impl_->broken; }

// True when the work surely did not take effect, so a caller can repeat the whole transaction.
// After a loss during commit it is false, as a repeat could apply the work twice.
bool Connection::lostBeforeCommit() const { return impl_->broken && !impl_->commitUnknown; }

// ---- Transaction -----------------------------------------------------------------

Transaction::Transaction(Connection& connection) : connection_(&connection) { connection.begin(); }

// A transaction left without commit, for instance by an exception, is undone here; a failure of
// the rollback is swallowed, since a destructor must not throw.
Transaction::~Transaction() {
    if (done_) return;
    try {
        connection_->rollback();
    } catch (const Error&) {
    }
}

void Transaction::commit() {
    done_ = true;
    connection_->commit();
}

Savepoint::Savepoint(Connection& connection, std::string name) : connection_(&connection), name_(std::move(name)) {
    // Without a transaction, execute would commit the SAVEPOINT statement in a transaction of its
    // own and the savepoint would be gone at once. The name goes into the SQL unquoted, so it has
    // to be a plain identifier.
    if (!connection.inTransaction()) throw std::logic_error("A savepoint needs an active transaction");
    connection.execute("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
    // Once the transaction has ended or the connection is lost, the savepoint went with it and
    // there is nothing to undo.
    if (done_ || !connection_->inTransaction() || connection_->broken()) return;
    try {
        rollback();
    } catch (...) {  // a destructor: the failure stays here, whatever it is
    }
}

void Savepoint::release() {
    connection_->execute("RELEASE SAVEPOINT " + name_);
    // Set only after success, so a release that fails is still rolled back by the destructor.
    done_ = true;
}

void Savepoint::rollback() {
    // Set first, so the destructor does not repeat a rollback that failed.
    done_ = true;
    connection_->execute("ROLLBACK TO SAVEPOINT " + name_);
    // Rolling back to a savepoint undoes the later work but keeps the savepoint itself; this
    // removes it.
    connection_->execute("RELEASE SAVEPOINT " + name_);
}

// ---- Pool ----------------------------------------------------------------------

struct PooledConnection::State {
    std::mutex mutex;
    ConnectionParams params;
    std::size_t maxIdle = 0;
    // Set when the pool is destroyed or replaced. Connections still in use then close on release
    // and do not join an idle list nobody draws from.
    bool retired = false;
    std::vector<std::unique_ptr<Connection>> idle;
};

PooledConnection::PooledConnection(std::shared_ptr<State> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

PooledConnection::PooledConnection(PooledConnection&&) noexcept = default;

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        // The connection held so far goes back to its own pool before the members are overwritten.
        release();
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
    }
    return *this;
}

PooledConnection::~PooledConnection() { release(); }

void PooledConnection::release() {
    if (!connection_) return;
    // Moving the members out first makes a second call harmless. The locals also outlive the lock
    // declared below, so a connection that is not kept is closed after the mutex is free, and the
    // state is still there to unlock.
    std::unique_ptr<Connection> c = std::move(connection_);
    auto pool = std::move(pool_);
    // Whatever the user left uncommitted is undone before the next one
    // gets the attachment.
    try {
        c->rollback();
    } catch (const Error&) {
    }
    if (c->broken() || !pool) return;
    std::lock_guard lock(pool->mutex);
    if (!pool->retired && pool->idle.size() < pool->maxIdle) pool->idle.push_back(std::move(c));
}

Pool::Pool(ConnectionParams params, std::size_t maxIdle) : state_(std::make_shared<PooledConnection::State>()) {
    state_->params = std::move(params);
    state_->maxIdle = maxIdle;
    // Opened now so that a database that cannot be opened stops the start.
    auto first = std::make_unique<Connection>(Connection::open(state_->params));
    // With maxIdle 0 the first connection was only a test and is closed again.
    if (maxIdle > 0) state_->idle.push_back(std::move(first));
}

Pool::~Pool() {
    {
        std::lock_guard lock(state_->mutex);
        // Marked before clearing: a connection returned in between would otherwise stay in the
        // list.
        state_->retired = true;
    }
    clear();
}

// Takes the connection returned last, or opens a new one outside the lock so that a slow attach
// does not hold up other threads. maxIdle limits only the idle ones, not how many are in use. Idle
// ones are not tested here; a loss shows at their first use.
PooledConnection Pool::acquire() {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->idle.empty()) {
            auto c = std::move(state_->idle.back());
            state_->idle.pop_back();
            return PooledConnection(state_, std::move(c));
        }
    }
    return PooledConnection(state_, std::make_unique<Connection>(Connection::open(state_->params)));
}

std::size_t Pool::idleCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle.size();
}

void Pool::clear() {
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::lock_guard lock(state_->mutex);
        // Swapped out under the lock and closed after it, as detaching may wait for the server.
        idle.swap(state_->idle);
    }
}

namespace {
std::mutex gPoolMutex;
std::unique_ptr<Pool> gPool;
}  // namespace

Pool& Pool::configure(ConnectionParams params, std::size_t maxIdle) {
    // Opened before anything is touched: if the new database cannot be opened, the exception
    // leaves the present pool in service.
    auto fresh = std::make_unique<Pool>(std::move(params), maxIdle);
    // Declared before the lock so that it is destroyed after it: closing the old pool's
    // connections does not hold gPoolMutex.
    std::unique_ptr<Pool> old;
    std::lock_guard lock(gPoolMutex);
    if (gPool) {
        std::lock_guard stateLock(gPool->state_->mutex);
        gPool->state_->retired = true;
    }
    old = std::move(gPool);
    gPool = std::move(fresh);
    return *gPool;
}

// The reference is valid until the next configure or resetGlobal, which destroy the pool it names.
Pool& Pool::global() {
    std::lock_guard lock(gPoolMutex);
    if (!gPool) throw Error("The database pool is not configured");
    return *gPool;
}

void Pool::resetGlobal() {
    std::unique_ptr<Pool> old;
    std::lock_guard lock(gPoolMutex);
    old = std::move(gPool);
}

bool Pool::configured() {
    std::lock_guard lock(gPoolMutex);
    return gPool != nullptr;
}

ModuleConnection::~ModuleConnection() = default;

// Takes a connection from the global pool on first use and keeps it for later calls, so a module
// that never asks costs none. Throws if no pool is configured.
Connection& ModuleConnection::connection() {
    if (!connection_) connection_ = Pool::global().acquire();
    return *connection_;
}

}  // namespace db
