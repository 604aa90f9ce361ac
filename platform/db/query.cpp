/*
 * Runs SQL text with named parameters on a Firebird connection, holds the resulting rows in memory
 * and writes changes made to them back to one table. open() and execute() parse the text, collect
 * one value per parameter occurrence and hand autoRun() a callback, in which detail::run() binds
 * the input message, sends the statement and decodes rows into a sink. applyUpdates() works from
 * the dataset's change log instead: it turns the logged changes into INSERT, UPDATE and DELETE
 * statements within one transaction or savepoint, so they are kept or undone together.
 */
#include "platform/db/query.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "platform/db/fb.h"
#include "platform/db/sql_lexer.h"

using namespace Firebird;

namespace db {

// ---- running a statement -------------------------------------------------------

namespace detail {

namespace {

constexpr unsigned kUtf8 = 4;
constexpr unsigned kOctets = 1;

bool isNumericType(unsigned t) {
    return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64 || t == SQL_FLOAT ||
           t == SQL_DOUBLE || t == SQL_D_FLOAT;
}

// Describes one input value in the message. inputMetadata() copies it into the layout and
// putValue() writes the bytes, so both must agree on the type chosen for a value.
struct SlotType {
    unsigned type;
    int subType = 0;
    int scale = 0;
    unsigned length;
    unsigned charset = 0;
};

// The message type a value travels in. Firebird converts it to what the
// statement expects, so a text can feed an INTEGER and a double a NUMERIC.
SlotType slotFor(const Value& v, const Slot& s) {
    using T = Value::Type;
    switch (v.type()) {
        // A NULL has no type of its own, so it takes the slot's; only its null flag matters.
        case T::Null: return {s.type, s.subType, s.scale, s.length, s.charset};
        case T::Bool:
            // A flag bound for a number column travels as 0 or 1 in a SMALLINT. putValue() makes
            // the same choice with the same test, so change both together.
            if (isNumericType(s.type)) return {SQL_SHORT, 0, 0, 2};
            return {SQL_BOOLEAN, 0, 0, 1};
        case T::Int16: return {SQL_SHORT, 0, 0, 2};
        case T::Int32: return {SQL_LONG, 0, 0, 4};
        case T::Int64: return {SQL_INT64, 0, 0, 8};
        case T::Float: return {SQL_FLOAT, 0, 0, 4};
        case T::Double: return {SQL_DOUBLE, 0, 0, 8};
        // Firebird counts scale downwards: 12.34 is unscaled 1234 with scale 2 here, and goes out
        // as a 64-bit integer with scale -2.
        case T::Decimal: return {SQL_INT64, 0, -v.asDecimal().scale, 8};
        case T::Date: return {SQL_TYPE_DATE, 0, 0, 4};
        case T::Time: return {SQL_TYPE_TIME, 0, 0, 4};
        case T::DateTime: return {SQL_TIMESTAMP, 0, 0, 8};
        case T::Text:
        case T::Bytes: {
            // The 8 bytes are the blob's id, not its content, so the length limit below does not
            // apply to blobs.
            if (s.type == SQL_BLOB) return {SQL_BLOB, s.subType, 0, 8, s.charset};
            std::size_t n = v.type() == T::Text ? v.asText().size() : v.asBytes().size();
            // A Firebird VARCHAR holds at most 32765 bytes. The size counted is bytes, not
            // characters, so UTF-8 text with accents reaches the limit sooner. This check also
            // keeps the length within the 16-bit prefix that putValue() writes.
            if (n > 32765) throw Error("Value of " + std::to_string(n) + " bytes is too long for a parameter");
            // Text bound for an OCTETS column is sent as raw bytes too, so no character set
            // conversion touches it.
            bool raw = v.type() == T::Bytes ||
                       ((s.type == SQL_TEXT || s.type == SQL_VARYING) && s.charset == kOctets);
            // An empty string still declares a length of 1; its real length, 0, is in the prefix
            // written by putValue().
            return {SQL_VARYING, 0, 0, static_cast<unsigned>(std::max<std::size_t>(n, 1)),
                    raw ? kOctets : kUtf8};
        }
    }
    return {s.type, s.subType, s.scale, s.length, s.charset};
}

template <typename T>
void put(unsigned char* at, T v) {
    // Copied rather than assigned through a cast pointer, because a place in a byte buffer need
    // not be aligned for T.
    std::memcpy(at, &v, sizeof v);
}

template <typename T>
T get(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

ISC_DATE encodeDate(const text::Date& d) {
    return util()->encodeDate(static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                              static_cast<unsigned>(d.day));
}

ISC_TIME encodeTime(const text::Time& t) {
    // The last argument counts tenths of a millisecond, so 250 ms is passed as 2500. decodeTime()
    // divides by 10 to get back.
    return util()->encodeTime(static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                              static_cast<unsigned>(t.second),
                              static_cast<unsigned>(t.millisecond) * 10);
}

text::Date decodeDate(ISC_DATE v) {
    unsigned y, m, d;
    util()->decodeDate(v, &y, &m, &d);
    return text::Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

text::Time decodeTime(ISC_TIME v) {
    unsigned h, m, s, f;
    util()->decodeTime(v, &h, &m, &s, &f);
    // Firebird keeps tenths of milliseconds; the values here carry milliseconds.
    return text::Time{static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                      static_cast<int>(f / 10)};
}

template <typename T>
struct Released {  // releases a Firebird object left behind by a failure
    // Owns one reference. Code that ends the object by a successful close() must set this to null
    // afterwards, since that close already released it; a second release would hit a dead object.
    T* p = nullptr;
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        if (p) p->release();
    }
};

// Stores a text or byte value as a new blob in `tx` and returns its id, which the statement then
// binds in place of the value. The blob must be created in the same transaction that runs the
// statement. Values of other types never get here: putValue() calls it for Text and Bytes only.
ISC_QUAD writeBlob(Connection::Impl& c, ITransaction* tx, const Slot& slot, const Value& v) {
    ThrowStatusWrapper* st = c.status.get();
    ISC_QUAD id{};
    const unsigned char* data;
    std::size_t size;
    std::vector<unsigned char> bpb;
    if (v.type() == Value::Type::Text) {
        data = reinterpret_cast<const unsigned char*>(v.asText().data());
        size = v.asText().size();
        // Subtype 1 is a text blob. For other subtypes the parameter block stays empty and the
        // string's bytes are stored as they are.
        if (slot.subType == 1) {
            // Our text is UTF-8; the engine moves it into the column's
            // character set when the blob is stored.
            bpb = {isc_bpb_version1,
                   isc_bpb_source_type, 1, 1, isc_bpb_source_interp, 1, static_cast<unsigned char>(kUtf8),
                   isc_bpb_target_type, 1, 1, isc_bpb_target_interp, 1, static_cast<unsigned char>(kUtf8)};
        }
    } else {
        data = v.asBytes().data();
        size = v.asBytes().size();
    }
    Released<IBlob> blob;
    blob.p = c.attachment->createBlob(st, tx, &id, static_cast<unsigned>(bpb.size()),
                                      bpb.empty() ? nullptr : bpb.data());
    constexpr std::size_t kChunk = 32768;
    // A segment's length is limited to 16 bits, so long values go in pieces: 70000 bytes become
    // segments of 32768, 32768 and 4464. An empty value writes no segment and leaves an empty
    // blob.
    for (std::size_t pos = 0; pos < size; pos += kChunk) {
        unsigned n = static_cast<unsigned>(std::min(kChunk, size - pos));
        blob.p->putSegment(st, n, data + pos);
    }
    // Only a closed blob can be used by the statement. If close() throws, `blob.p` is still set
    // and the destructor releases it.
    blob.p->close(st);
    blob.p = nullptr;
    return id;
}

// Appends the whole blob to `out`, a string or a byte vector. It must run while `tx` is still
// open, which is why rows are decoded during the fetch and not later.
template <typename Out>
void readBlob(Connection::Impl& c, ITransaction* tx, ISC_QUAD id, Out& out) {
    ThrowStatusWrapper* st = c.status.get();
    Released<IBlob> blob;
    blob.p = c.attachment->openBlob(st, tx, &id, 0, nullptr);
    unsigned char buf[32768];
    for (;;) {
        unsigned n = 0;
        int r = blob.p->getSegment(st, sizeof buf, buf, &n);
        // RESULT_SEGMENT means that the segment was longer than the buffer and its rest comes with
        // the next call, so both results carry data. Other results, such as the end of the blob,
        // stop the loop.
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            out.insert(out.end(), buf, buf + n);
        else
            break;
    }
    blob.p->close(st);
    blob.p = nullptr;
}

// Turns one output message into values, one per column in the statement's order. Each column adds
// exactly one value, even when null or of a type not read, so positions in the row always match
// `p.fields`.
void decodeRow(Connection::Impl& c, ITransaction* tx, const Prepared& p,
               const unsigned char* buf, std::vector<Value>& row) {
    row.clear();
    row.reserve(p.columns.size());
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const Column& col = p.columns[i];
        // A nonzero flag means NULL; the column's own bytes are then meaningless and are not
        // looked at.
        if (get<short>(buf + col.nullOffset) != 0) {
            row.emplace_back();
            continue;
        }
        const unsigned char* d = buf + col.offset;
        // Exact decimals share their storage types with plain integers, so the field kind decides.
        // A stored 1234 in a column of scale -2 becomes Decimal{1234, 2}, that is 12.34; in an
        // ftInteger field it stays the integer 1234.
        bool exact = p.fields[i].kind == FieldKind::ftBCD;
        switch (col.type) {
            case SQL_TEXT: {
                // Binary CHAR keeps its full declared length: a trailing byte 0x20 may be data
                // there, unlike the padding of text.
                if (col.charset == kOctets) {
                    row.emplace_back(Bytes(d, d + col.length));
                } else {
                    // CHAR comes padded with blanks; they are not data.
                    std::size_t n = col.length;
                    while (n > 0 && d[n - 1] == ' ') --n;
                    row.emplace_back(std::string(reinterpret_cast<const char*>(d), n));
                }
                break;
            }
            case SQL_VARYING: {
                // The first two bytes hold the actual length and the content follows them, hence
                // the offset of 2 below.
                auto n = get<ISC_USHORT>(d);
                if (col.charset == kOctets)
                    row.emplace_back(Bytes(d + 2, d + 2 + n));
                else
                    row.emplace_back(std::string(reinterpret_cast<const char*>(d + 2), n));
                break;
            }
            case SQL_SHORT:
                if (exact) row.emplace_back(Decimal{get<std::int16_t>(d), -col.scale});
                else row.emplace_back(get<std::int16_t>(d));
                break;
            case SQL_LONG:
                if (exact) row.emplace_back(Decimal{get<std::int32_t>(d), -col.scale});
                else row.emplace_back(get<std::int32_t>(d));
                break;
            case SQL_INT64:
                if (exact) row.emplace_back(Decimal{get<std::int64_t>(d), -col.scale});
                else row.emplace_back(get<std::int64_t>(d));
                break;
            case SQL_FLOAT: row.emplace_back(get<float>(d)); break;
            case SQL_DOUBLE:
            case SQL_D_FLOAT: row.emplace_back(get<double>(d)); break;
            case SQL_TYPE_DATE: row.emplace_back(decodeDate(get<ISC_DATE>(d))); break;
            case SQL_TYPE_TIME: row.emplace_back(decodeTime(get<ISC_TIME>(d))); break;
            case SQL_TIMESTAMP: {
                auto ts = get<ISC_TIMESTAMP>(d);
                row.emplace_back(text::DateTime{decodeDate(ts.timestamp_date),
                                                decodeTime(ts.timestamp_time)});
                break;
            }
            case SQL_BOOLEAN: row.emplace_back(get<FB_BOOLEAN>(d) != 0); break;
            case SQL_BLOB: {
                auto id = get<ISC_QUAD>(d);
                if (col.subType == 1) {
                    std::string text;
                    readBlob(c, tx, id, text);
                    row.emplace_back(std::move(text));
                } else {
                    Bytes bytes;
                    readBlob(c, tx, id, bytes);
                    row.emplace_back(std::move(bytes));
                }
                break;
            }
            default: row.emplace_back(); break;  // arrays and the like are not read
        }
    }
}

// The input message of one run: the types the values travel in and the
// values themselves. Empty for a statement without parameters.
struct Input {
    // Stays null for a statement without parameters; otherwise holds the reference made by
    // inputMetadata() until the run is over, by success or by exception.
    Released<IMessageMetadata> meta;
    std::vector<unsigned char> buf;
    void* data() { return buf.empty() ? nullptr : buf.data(); }
};

// The message layout: each value in the type it travels in (slotFor).
IMessageMetadata* inputMetadata(ThrowStatusWrapper* st, const Prepared& p,
                                const std::vector<const Value*>& args) {
    Released<IMetadataBuilder> builder;
    // The builder starts from the statement's own input layout, and the loop then overrides the
    // type, subtype, length, character set and scale of every slot.
    builder.p = p.in->getBuilder(st);
    for (unsigned i = 0; i < p.slots.size(); ++i) {
        SlotType t = slotFor(*args[i], p.slots[i]);
        // The low bit marks the slot as nullable. It is set for every value, because a null flag
        // is written for every value.
        builder.p->setType(st, i, t.type | 1);
        builder.p->setSubType(st, i, t.subType);
        builder.p->setLength(st, i, t.length);
        builder.p->setCharSet(st, i, t.charset);
        builder.p->setScale(st, i, t.scale);
    }
    // The caller takes over this reference; the builder's own is released on return.
    return builder.p->getMetadata(st);
}

// Writes one value at its place in the message; a value for a BLOB is
// stored first and travels as the blob's id.
void putValue(Connection::Impl& c, ITransaction* tx, const Slot& slot, const Value& v, unsigned char* at) {
    using T = Value::Type;
    switch (v.type()) {
        // Nothing to write: bindInput() zeroed the buffer and has already set the null flag.
        case T::Null: break;
        case T::Bool:
            if (isNumericType(slot.type)) put<std::int16_t>(at, v.asBool() ? 1 : 0);
            else put<FB_BOOLEAN>(at, v.asBool() ? FB_TRUE : FB_FALSE);
            break;
        case T::Int16: put(at, v.asInt16()); break;
        case T::Int32: put(at, v.asInt32()); break;
        case T::Int64: put(at, v.asInt64()); break;
        case T::Float: put(at, v.asFloat()); break;
        case T::Double: put(at, v.asDouble()); break;
        // Only the digits go into the buffer; the scale went into the layout through slotFor().
        case T::Decimal: put(at, v.asDecimal().unscaled); break;
        case T::Date: put(at, encodeDate(v.asDate())); break;
        case T::Time: put(at, encodeTime(v.asTime())); break;
        case T::DateTime: {
            ISC_TIMESTAMP ts{encodeDate(v.asDateTime().date),
                             encodeTime(v.asDateTime().time)};
            put(at, ts);
            break;
        }
        case T::Text:
        case T::Bytes: {
            if (slot.type == SQL_BLOB) {
                put(at, writeBlob(c, tx, slot, v));
                break;
            }
            const void* data = v.type() == T::Text
                                   ? static_cast<const void*>(v.asText().data())
                                   : static_cast<const void*>(v.asBytes().data());
            std::size_t n = v.type() == T::Text ? v.asText().size() : v.asBytes().size();
            // Cannot be cut short: slotFor() has already refused anything above 32765 bytes while
            // the layout was made.
            put<ISC_USHORT>(at, static_cast<ISC_USHORT>(n));
            if (n) std::memcpy(at + 2, data, n);
            break;
        }
    }
}

// A whole number goes to a SMALLINT or INTEGER parameter only when the
// column holds it: one beyond it fails the statement, before anything is
// sent, with the conversion message the request's own integers fail with,
// never stored or compared as some other number.
void checkFits(const Value& v, const Slot& slot) {
    // Only whole-number slots are checked. A SMALLINT or INTEGER slot with a scale is a NUMERIC in
    // disguise, whose range differs, and is left to Firebird's conversion.
    if (slot.scale != 0 || (slot.type != SQL_SHORT && slot.type != SQL_LONG)) return;
    // Int16 fits both column types, and the remaining types are converted by Firebird.
    if (v.type() != Value::Type::Int32 && v.type() != Value::Type::Int64) return;
    const std::int64_t n = v.toInt64();
    const bool small = slot.type == SQL_SHORT;
    const std::int64_t lowest = small ? std::numeric_limits<std::int16_t>::min() : std::numeric_limits<std::int32_t>::min();
    const std::int64_t highest = small ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int32_t>::max();
    // For example, 40000 exceeds 32767 and is refused for a SMALLINT slot, yet passes for an
    // INTEGER one.
    if (n < lowest || n > highest)
        throw Error("'" + std::to_string(n) + "' is not a valid integer value for " + (small ? "SmallInt" : "Integer") +
                    " type");
}

// Binds one value per "?": the layout first, then each value and its
// null flag.
void bindInput(Connection::Impl& c, ITransaction* tx, const Prepared& p,
               const std::vector<const Value*>& args, Input& in) {
    ThrowStatusWrapper* st = c.status.get();
    // All values are checked before the first is written, because writing may already store a blob
    // in the database.
    for (unsigned i = 0; i < p.slots.size(); ++i) checkFits(*args[i], p.slots[i]);
    in.meta.p = inputMetadata(st, p, args);
    // The layout decides the size, so the buffer can only be made now. Zero filling gives NULL
    // values and unused bytes a defined content.
    in.buf.assign(in.meta.p->getMessageLength(st), 0);
    for (unsigned i = 0; i < p.slots.size(); ++i) {
        const Value& v = *args[i];
        unsigned char* at = in.buf.data() + in.meta.p->getOffset(st, i);
        // Firebird reads -1 as NULL and 0 as a value present.
        put<short>(in.buf.data() + in.meta.p->getNullOffset(st, i), v.isNull() ? -1 : 0);
        putValue(c, tx, p.slots[i], v, at);
    }
}

// A statement with a cursor: skips `skip` rows, hands at most `max`
// (0: all) to the sink.
std::size_t fetchRows(Connection::Impl& c, ITransaction* tx, const Prepared& p, Input& in,
                      std::int64_t skip, std::int64_t max, const RowSink& sink) {
    ThrowStatusWrapper* st = c.status.get();
    std::vector<unsigned char> outBuf(p.outLength);
    // Without output columns there is no layout to pass, and `outBuf` is then not described to the
    // engine.
    IMessageMetadata* outMeta = p.columns.empty() ? nullptr : p.out;
    std::vector<Value> row;
    Released<IResultSet> rs;
    rs.p = p.statement->openCursor(st, tx, in.meta.p, in.data(), outMeta, 0);
    std::int64_t taken = 0, skipped = 0;
    // The limit is tested before fetching, so no row beyond it is read. With skip 20 and max 10
    // the loop fetches 30 rows, drops the first 20 undecoded and hands on 10.
    while (max <= 0 || taken < max) {
        if (rs.p->fetchNext(st, outBuf.data()) != IStatus::RESULT_OK) break;
        if (skipped < skip) {
            ++skipped;
            continue;
        }
        decodeRow(c, tx, p, outBuf.data(), row);
        // The sink may take the vector's storage; decodeRow() clears and reserves it again before
        // the next row.
        sink(std::move(row));
        ++taken;
    }
    // A successful close also releases the cursor, so the pointer is cleared to keep the
    // destructor from releasing it again. When a fetch or the sink throws, the destructor does the
    // release.
    rs.p->close(st);
    rs.p = nullptr;
    // A cursor reports no affected rows; 0 here says nothing about how many were fetched.
    return 0;
}

// A statement without a cursor: its output values (RETURNING, EXECUTE
// PROCEDURE) are one row. Returns the rows affected.
std::size_t executeOnce(Connection::Impl& c, ITransaction* tx, const Prepared& p, Input& in,
                        const RowSink& sink) {
    ThrowStatusWrapper* st = c.status.get();
    std::vector<unsigned char> outBuf(p.outLength);
    IMessageMetadata* outMeta = p.columns.empty() ? nullptr : p.out;
    std::vector<Value> row;
    p.statement->execute(st, tx, in.meta.p, in.data(), outMeta,
                         outBuf.empty() ? nullptr : outBuf.data());
    // Must be asked right after execute(), since the count belongs to the statement's last run.
    auto affected = static_cast<std::size_t>(p.statement->getAffectedRecords(st));
    // UPDATE ... RETURNING that matched nothing hands back NULLs, not a row.
    if (outMeta && !(p.dml && affected == 0)) {
        decodeRow(c, tx, p, outBuf.data(), row);
        sink(std::move(row));
    }
    return affected;
}

}  // namespace

std::size_t run(Connection::Impl& c, ITransaction* tx, Prepared& p,
                const std::vector<const Value*>& args, std::int64_t skip, std::int64_t max,
                const RowSink& sink) {
    // The functions below index `args` by slot number without a check of their own, so the counts
    // must match before any of them runs.
    if (args.size() != p.slots.size())
        throw Error("The statement takes " + std::to_string(p.slots.size()) + " parameters, " +
                    std::to_string(args.size()) + " given");
    // Firebird's exceptions are turned into db::Error by fail(), which does not return. A
    // db::Error raised inside, such as a value that is too long, passes through unchanged.
    try {
        Input in;
        if (!p.slots.empty()) bindInput(c, tx, p, args, in);
        if (p.hasCursor) return fetchRows(c, tx, p, in, skip, max, sink);
        return executeOnce(c, tx, p, in, sink);
    } catch (const FbException& e) {
        c.fail(e);
    }
}

}  // namespace detail

// ---- SqlText ---------------------------------------------------------------------

void SqlText::add(std::string_view line) {
    // Each edit of the text raises the version, which is how parsedOf() notices that its parsed
    // copy is out of date. An edit that left it alone would run the old statement.
    lines_.emplace_back(line);
    ++version_;
}

void SqlText::clear() {
    lines_.clear();
    ++version_;
}

void SqlText::setText(std::string_view text) {
    lines_.clear();
    std::size_t pos = 0;
    // The `<=` lets a trailing line break yield a last empty line: "a\n" becomes "a" and "", which
    // text() joins back to "a\n". Empty input gives one empty line.
    while (pos <= text.size()) {
        auto eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        // Accepts CRLF line ends: the "\r" left before the break is dropped, so text() gives back
        // plain "\n".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
    }
    ++version_;
}

std::string SqlText::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) out += '\n';
        out += lines_[i];
    }
    return out;
}

// ---- Query ---------------------------------------------------------------------

struct Query::Impl {
    // Points to the caller's connection or into one of the two members below. Impl lives on the
    // heap behind a unique_ptr, so moving the Query does not move those members and the pointer
    // stays valid.
    Connection* connection = nullptr;
    std::optional<PooledConnection> pooled;
    std::optional<Connection> owned;

    // The text version that `parsed` was made from. The largest number stands for nothing parsed
    // yet.
    std::uint64_t parsedVersion = std::numeric_limits<std::uint64_t>::max();
    ParsedSql parsed;
    // argsFor() looks up the parser's names as they come, so keys here must keep the upper-case
    // spelling.
    std::map<std::string, Value> params;  // by upper-cased name

    struct Flags {
        // An empty optional means that no wish was expressed, and applyFieldFlags() then leaves
        // the setting it finds or derives.
        std::optional<bool> readOnly, hidden;
    };
    std::map<std::string, Flags> flags;  // by upper-cased field name
    std::vector<bool> computed;          // per field of the open dataset
};

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && detail::upper(a) == detail::upper(b);
}

// Makes a delimited identifier, in which Firebird respects letter case and a quote inside is
// doubled: a"b becomes "a""b".
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Parses only when the text has changed since last time. The reference stays good until the next
// call that finds a newer version, so it should not be kept across edits.
const ParsedSql& parsedOf(Query::Impl& impl, const SqlText& sql) {
    if (impl.parsedVersion != sql.version()) {
        impl.parsed = parseNamedParams(sql.text());
        impl.parsedVersion = sql.version();
    }
    return impl.parsed;
}

}  // namespace

// The connection is borrowed: it must outlive the query.
Query::Query(Connection& connection) : impl_(std::make_unique<Impl>()) {
    impl_->connection = &connection;
}

Query::Query(PooledConnection connection) : impl_(std::make_unique<Impl>()) {
    if (!connection) throw Error("Query needs a connection");
    impl_->pooled.emplace(std::move(connection));
    // Taken from the member, not from the argument, which has been moved from.
    impl_->connection = &impl_->pooled->get();
}

Query::Query(Connection&& connection) : impl_(std::make_unique<Impl>()) {
    impl_->owned.emplace(std::move(connection));
    impl_->connection = &*impl_->owned;
}

Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;
// Defined here, where Impl is complete; unique_ptr needs that to destroy it.
Query::~Query() = default;

Connection& Query::connection() const { return *impl_->connection; }

void Query::setParam(std::string_view name, Value value) {
    // A later value replaces an earlier one under the same name in any letter case. It takes
    // effect at the next open() or execute().
    impl_->params[detail::upper(name)] = std::move(value);
}

const Value* Query::param(std::string_view name) const {
    auto it = impl_->params.find(detail::upper(name));
    // The pointer leads into the map: it survives adding other parameters but not clearParams().
    return it == impl_->params.end() ? nullptr : &it->second;
}

void Query::clearParams() { impl_->params.clear(); }

void Query::markReadOnly(std::string_view name, bool on) {
    // Remembered by name even when the dataset is closed or has no such field, so the wish holds
    // for every later open() too.
    impl_->flags[detail::upper(name)].readOnly = on;
    if (active()) applyFieldFlags();
}

void Query::markHidden(std::string_view name, bool on) {
    impl_->flags[detail::upper(name)].hidden = on;
    if (active()) applyFieldFlags();
}

void Query::setUpdateTable(std::string table) {
    updateTable_ = std::move(table);
    // An empty name hands the choice back to the query: the first field that comes from a table
    // decides. On an open dataset that choice is made at once, otherwise by the next open().
    updateTableGiven_ = !updateTable_.empty();
    if (active()) {
        if (!updateTableGiven_) {
            for (const Field& f : fields_)
                if (!f.relation.empty()) {
                    updateTable_ = f.relation;
                    break;
                }
        }
        applyFieldFlags();
    }
}


// Derives each field's read-only state afresh, then lets the explicit marks win. With ORDERS
// joined to CUSTOMERS and ORDERS as the update table, the fields of CUSTOMERS come out read-only,
// as do expressions and computed columns. Call it whenever the fields, the update table or the
// marks change.
void Query::applyFieldFlags() {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& f = fields_[i];
        bool computed = i < impl_->computed.size() && impl_->computed[i];
        f.readOnly = computed || f.relation.empty() || !sameName(f.relation, updateTable_);
        auto it = impl_->flags.find(detail::upper(f.name));
        if (it == impl_->flags.end()) continue;
        if (it->second.readOnly) f.readOnly = *it->second.readOnly;
        if (it->second.hidden) f.hidden = *it->second.hidden;
    }
}

namespace {

// Builds the positional arguments: a name used twice in the text gives two pointers to the same
// value. They point into `params`, which must not lose entries until the statement has run.
std::vector<const Value*> argsFor(const ParsedSql& ps, const std::map<std::string, Value>& params) {
    std::vector<const Value*> args;
    args.reserve(ps.occurrences.size());
    for (const std::string& name : ps.occurrences) {
        auto it = params.find(name);
        if (it == params.end()) throw Error("Parameter '" + name + "' has no value");
        args.push_back(&it->second);
    }
    return args;
}

}  // namespace

void Query::open() {
    // Closes the old result first, so a failure below does not leave the previous rows looking
    // like the new ones.
    Dataset::close();
    Connection::Impl& c = connection().impl();
    const ParsedSql& ps = parsedOf(*impl_, sql_);
    std::vector<const Value*> args = argsFor(ps, impl_->params);

    std::string text = ps.text;
    std::int64_t skip = offset_ > 0 ? offset_ : 0;
    std::int64_t max = limit_ > 0 ? limit_ : 0;
    // The window is bound, not written: every page of a list is then one
    // prepared statement, not one per offset.
    Value rowsFrom, rowsTo;
    // The first test keeps skip + max from overflowing. When the text cannot take a ROWS clause,
    // fetchRows() applies skip and max itself.
    if (max > 0 && skip <= std::numeric_limits<std::int64_t>::max() - max &&
        detail::selectAllowsRows(text)) {
        text += "\nROWS ? TO ?";
        // ROWS counts from 1 and includes both ends: offset 20 with limit 10 asks for rows 21 to
        // 30.
        rowsFrom = Value(static_cast<long long>(skip + 1));
        rowsTo = Value(static_cast<long long>(skip + max));
        args.push_back(&rowsFrom);
        args.push_back(&rowsTo);
        // The server does the skipping now; left in place, the offset would be applied a second
        // time to the rows that come back.
        skip = 0;
    }
    preparedText_ = text;

    std::vector<Field> fields;
    std::vector<bool> computed;
    try {
        // autoRun() may call this body twice, once read-only and again read-write, so the body
        // must start from scratch each time and write only to things it resets.
        c.autoRun(text, [&](ITransaction* tx, detail::Prepared& prepared) {
            // Drops the rows that a first, abandoned run may have collected.
            rows_.clear();
            detail::Prepared* p = &prepared;
            detail::run(c, tx, *p, args, skip, max, [&](std::vector<Value>&& values) {
                rows_.push_back(Row{std::move(values), {}});
            });
            // A copy, because the prepared statement is cached and its fields must not pick up the
            // flags set on this dataset.
            fields = p->fields;
            computed.assign(fields.size(), false);
            // Required, computed and precision come from the system tables.
            std::map<std::string, std::shared_ptr<const detail::RelationInfo>> infos;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                Field& f = fields[i];
                // An expression belongs to no table, so nothing obliges the user to fill it in.
                if (f.relation.empty()) {
                    f.required = false;
                    continue;
                }
                // One lookup per table, however many of its columns the query shows.
                auto& info = infos[f.relation];
                if (!info) info = c.relation(tx, f.relation);
                // Found by the column's real name; the alias in `f.name` may differ.
                auto col = info->columns.find(f.origin);
                if (col == info->columns.end()) {
                    f.required = false;
                    continue;
                }
                // Only a column the database would reject when left empty is required: one with a
                // default or a computed one is filled in by the server.
                f.required = col->second.notNull && !col->second.hasDefault && !col->second.computed;
                computed[i] = col->second.computed;
                // The declared precision replaces the one guessed from storage: a NUMERIC(15,2)
                // kept in 64 bits goes from 18 digits to 15.
                if (f.kind == FieldKind::ftBCD && col->second.precision > 0)
                    f.precision = col->second.precision;
            }
        });
    } catch (...) {
        // Takes the failed statement out of the cache, so the next try prepares it anew, and drops
        // rows that arrived before the failure.
        c.forget(text);
        rows_.clear();
        throw;
    }
    // The dataset takes its new shape only after the run has succeeded; the local vectors keep a
    // half-finished run out of it.
    fields_ = std::move(fields);
    impl_->computed = std::move(computed);
    state_ = State::Browse;
    current_ = 0;
    if (!updateTableGiven_) {
        updateTable_.clear();
        for (const Field& f : fields_)
            if (!f.relation.empty()) {
                updateTable_ = f.relation;
                break;
            }
    }
    applyFieldFlags();
}

std::size_t Query::execute() {
    Dataset::close();
    Connection::Impl& c = connection().impl();
    const ParsedSql& ps = parsedOf(*impl_, sql_);
    std::vector<const Value*> args = argsFor(ps, impl_->params);
    preparedText_ = ps.text;
    std::size_t affected = 0;
    std::vector<Field> fields;
    try {
        c.autoRun(ps.text, [&](ITransaction* tx, detail::Prepared& prepared) {
            rows_.clear();
            detail::Prepared* p = &prepared;
            // A statement with a cursor gives at most its first row here; one without a cursor
            // ignores this limit.
            affected = detail::run(c, tx, *p, args, 0, p->hasCursor ? 1 : 0,
                                   [&](std::vector<Value>&& values) {
                                       rows_.push_back(Row{std::move(values), {}});
                                   });
            fields = p->fields;
        });
    } catch (...) {
        c.forget(ps.text);
        rows_.clear();
        throw;
    }
    // Output columns make the result an open dataset, even when no row came back. Without them it
    // stays closed.
    if (!fields.empty()) {
        fields_ = std::move(fields);
        // The system tables are not consulted here, so nothing is known about required or computed
        // columns.
        for (Field& f : fields_) f.required = false;
        impl_->computed.assign(fields_.size(), false);
        state_ = State::Browse;
        current_ = 0;
        // No table is picked from the fields, unlike in open(), so without a given update table
        // all fields end up read-only unless marked otherwise.
        if (!updateTableGiven_) updateTable_.clear();
        applyFieldFlags();
    } else {
        rows_.clear();
    }
    return affected;
}

// ---- cached updates --------------------------------------------------------------

// One run of applyUpdates: the table it writes, the transaction it writes
// in (its own, or the connection's explicit one under a savepoint) and
// the statements it sends, one per change.
struct Query::Applying {
    enum class Kind { Insert, Update, Delete };
    struct Change {
        // Place of the change in the log, shared by inserts, updates and deletes.
        std::uint64_t seq;
        Kind kind;
        std::size_t index;  // into rows_, or into deleted_ for a delete
    };

    Query& q;
    Connection::Impl& c;
    std::string table;                      // as the database spells it, when a column shows it
    std::string tableSql;                   // as the statements name it
    std::vector<std::size_t> tableColumns;  // the fields that are columns of the table
    // Tells the two modes apart everywhere below: set, this object commits or rolls back; null,
    // only the savepoint is its business.
    ITransaction* own = nullptr;            // started here when no explicit one is active
    ITransaction* tx = nullptr;
    std::vector<std::size_t> keys;
    // Each entry pairs an index into rows_ with the values in the order of tableColumns. They wait
    // here until everything is stored.
    std::vector<std::pair<std::size_t, std::vector<Value>>> returned;  // by inserted row
    // Within the caller's transaction, this apply is undone alone.
    std::optional<Savepoint> savepoint;

    explicit Applying(Query& query);
    // Rolls back a transaction of its own that an unexpected failure left open.
    ~Applying() { c.rollbackQuietly(own); }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

    void findTable();
    void begin();
    std::vector<std::size_t> keyColumns();
    std::vector<Change> changesInOrder() const;
    std::optional<Error> sendAll();
    void send(const Change& ch);
    void insert(std::size_t index);
    void update(std::size_t index);
    void remove(std::size_t index);
    void undo();
    void takeReturned();

    const std::string& columnOf(std::size_t i) const {
        // Statements need the real column name; the alias is only a fallback where no origin is
        // known.
        return q.fields_[i].origin.empty() ? q.fields_[i].name : q.fields_[i].origin;
    }
    bool isTableColumn(std::size_t i) const {
        return std::find(tableColumns.begin(), tableColumns.end(), i) != tableColumns.end();
    }
    std::size_t runOne(const std::string& sql, const std::vector<const Value*>& args,
                       const detail::RowSink& sink) {
        // Changes with the same set of columns give the same text, so a long series of them reuses
        // one prepared statement.
        auto p = c.prepare(tx, sql);
        return detail::run(c, tx, *p, args, 0, 0, sink);
    }
    std::string keyCondition(const std::vector<Value>& original, std::vector<const Value*>& args) const;
    void expectOne(std::size_t n, const char* what) const;
};

bool Query::applyUpdates() {
    lastError_.clear();
    lastFailure_.reset();
    // A row still being edited is posted first; otherwise its latest values would not be in the
    // change log.
    if (state_ == State::Insert || state_ == State::Edit) post();
    if (!hasChanges()) return true;
    if (updateTable_.empty()) throw Error("The query has no table to apply its changes to");

    // Problems found while setting up, such as a missing key column, are thrown to the caller.
    // Only failures while sending or committing are kept in lastFailure_ and answered with false.
    Applying apply(*this);
    apply.begin();
    lastFailure_ = apply.sendAll();
    if (lastFailure_) {
        lastError_ = lastFailure_->what();
        // The change log is left as it was, so the caller can correct the data and apply again.
        apply.undo();
        return false;
    }
    // Stored: the rows take what the database assigned and the log is done.
    apply.takeReturned();
    // Must follow takeReturned(), which finds its rows by the indices noted while sending.
    commitChanges();
    return true;
}

void Query::applyUpdatesOrThrow() {
    // lastFailure_ is set whenever applyUpdates() returns false, so it can be dereferenced here.
    if (!applyUpdates()) throw *lastFailure_;
}

Query::Applying::Applying(Query& query) : q(query), c(query.connection().impl()) { findTable(); }

// The update table's columns among the fields, and the table's name as the
// database spells it when a column shows it.
void Query::Applying::findTable() {
    table = q.updateTable_;
    bool fromMetadata = false;
    for (std::size_t i = 0; i < q.fields_.size(); ++i) {
        if (!q.fields_[i].origin.empty() && sameName(q.fields_[i].relation, q.updateTable_)) {
            tableColumns.push_back(i);
            table = q.fields_[i].relation;
            fromMetadata = true;
        }
    }
    // A spelling read from the database is exact and can be quoted, so "orders" given by the
    // caller becomes "ORDERS". A name known only from the caller stays unquoted, which lets
    // Firebird fold its case.
    tableSql = fromMetadata ? quoted(table) : table;
}

// Takes the transaction, finds the keys and, inside the caller's
// transaction, sets the savepoint that undo() goes back to.
void Query::Applying::begin() {
    // A transaction that the caller has open is joined, never committed or rolled back here.
    own = c.transaction ? nullptr : c.startTransaction();
    tx = own ? own : c.transaction;
    // A failure here leaves the transaction of our own to the destructor.
    keys = keyColumns();
    // Protects the caller's earlier work: a failed apply goes back to this point alone.
    if (own == nullptr) savepoint.emplace(q.connection(), "DB_APPLY_UPDATES");
}

// Key columns: the table's primary key.
std::vector<std::size_t> Query::Applying::keyColumns() {
    std::vector<std::size_t> found;
    for (const std::string& n : c.relation(tx, table)->primaryKey) {
        std::optional<std::size_t> at;
        // Both tests are needed: in a join, another table may well have a column of the same name,
        // such as ID.
        for (std::size_t i = 0; i < q.fields_.size() && !at; ++i)
            if (isTableColumn(i) && q.fields_[i].origin == n) at = i;
        // With part of a composite key missing, an UPDATE or DELETE could hit several records, so
        // the apply stops before sending anything.
        if (!at) throw Error("Key column " + n + " of " + table + " is not in the query");
        found.push_back(*at);
    }
    if (found.empty()) throw Error("Table " + table + " has no primary key");
    return found;
}

// The change log in the order the changes were made.
std::vector<Query::Applying::Change> Query::Applying::changesInOrder() const {
    std::vector<Change> changes;
    for (std::size_t i = 0; i < q.rows_.size(); ++i) {
        const RowInfo& info = q.rows_[i].info;
        if (info.status == RowStatus::Inserted) changes.push_back({info.seq, Kind::Insert, i});
        if (info.status == RowStatus::Modified) changes.push_back({info.seq, Kind::Update, i});
    }
    for (std::size_t i = 0; i < q.deleted_.size(); ++i)
        changes.push_back({q.deleted_[i].seq, Kind::Delete, i});
    // Rows and deletions are gathered separately, so only the sort restores the true order. If
    // record 5 was deleted and a new record 5 then inserted, the delete must go first or the key
    // would clash.
    std::sort(changes.begin(), changes.end(),
              [](const Change& a, const Change& b) { return a.seq < b.seq; });
    return changes;
}

// Sends every change and commits (or releases the savepoint). Returns the
// first failure as raised, the engine's codes with it, none when all went in.
std::optional<Error> Query::Applying::sendAll() {
    const std::vector<Change> changes = changesInOrder();
    try {
        for (const Change& ch : changes) send(ch);
        // Inside the try block on purpose: a constraint checked only at commit is then reported
        // like a failure of a single change.
        if (own) c.commit(own);
        else savepoint->release();
    } catch (const Error& e) {
        return e;
    } catch (const FbException& e) {
        return detail::errorOf(e.getStatus());
    }
    return std::nullopt;
}

void Query::Applying::send(const Change& ch) {
    switch (ch.kind) {
        case Kind::Insert: insert(ch.index); break;
        case Kind::Update: update(ch.index); break;
        case Kind::Delete: remove(ch.index); break;
    }
}

// Writes the columns given a value (a NULL is left to the default) and
// brings back every column of the table as stored.
void Query::Applying::insert(std::size_t index) {
    const Row& row = q.rows_[index];
    std::vector<const Value*> args;
    std::string cols, marks, ret;
    for (std::size_t i : tableColumns) {
        // Read-only and unassigned columns are asked back as well, which is how generated keys,
        // defaults and computed values reach the row.
        ret += (ret.empty() ? "" : ", ") + quoted(columnOf(i));
        // `assigned` may be shorter than the field list; positions beyond its end count as not
        // assigned.
        bool assigned = i < row.info.assigned.size() && row.info.assigned[i];
        if (q.fields_[i].readOnly || !assigned || row.values[i].isNull()) continue;
        cols += (cols.empty() ? "" : ", ") + quoted(columnOf(i));
        marks += marks.empty() ? "?" : ", ?";
        args.push_back(&row.values[i]);
    }
    // With only CUSTOMER filled in, this gives INSERT INTO "ORDERS" ("CUSTOMER") VALUES (?)
    // RETURNING "ID", "CUSTOMER". With no column filled in, DEFAULT VALUES takes the place of both
    // lists.
    std::string sql = "INSERT INTO " + tableSql +
                      (cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")");
    if (!ret.empty()) sql += " RETURNING " + ret;
    // The values are set aside, not put into the row, because a later change may still fail and
    // undo this insert.
    runOne(sql, args, [&](std::vector<Value>&& values) {
        returned.emplace_back(index, std::move(values));
    });
}

// Writes only the columns that changed: a column someone else changed
// meanwhile keeps their value. Nothing changed, nothing sent.
void Query::Applying::update(std::size_t index) {
    const Row& row = q.rows_[index];
    const std::vector<Value>& original = *row.info.original;
    std::vector<const Value*> args;
    std::string set;
    for (std::size_t i : tableColumns) {
        // Compared with the values as read, so a column edited and then set back is not sent.
        if (q.fields_[i].readOnly || row.values[i] == original[i]) continue;
        set += (set.empty() ? "" : ", ") + quoted(columnOf(i)) + " = ?";
        args.push_back(&row.values[i]);
    }
    if (set.empty()) return;
    std::string sql = "UPDATE " + tableSql + " SET " + set;
    // The SET values are already in `args` and the key values are added after them, matching the
    // order of the "?" marks. Using the original key lets a row whose key was edited still find
    // its record.
    sql += keyCondition(original, args);
    expectOne(runOne(sql, args, [](std::vector<Value>&&) {}), "Update");
}

void Query::Applying::remove(std::size_t index) {
    // The row has left rows_ by now; its values as read are kept in the deletion log.
    const std::vector<Value>& original = q.deleted_[index].original;
    std::vector<const Value*> args;
    std::string sql = "DELETE FROM " + tableSql;
    sql += keyCondition(original, args);
    expectOne(runOne(sql, args, [](std::vector<Value>&&) {}), "Delete");
}

// " WHERE key = ? AND ...", binding the keys' values as they were read.
std::string Query::Applying::keyCondition(const std::vector<Value>& original,
                                          std::vector<const Value*>& args) const {
    std::string where;
    for (std::size_t k : keys) {
        where += where.empty() ? " WHERE " : " AND ";
        where += quoted(columnOf(k)) + " = ?";
        // A pointer into the row's stored original, which stays in place until the statement has
        // run.
        args.push_back(&original[k]);
    }
    return where;
}

// A change touches its own record alone: no row means the record is gone,
// more than one that the key does not name one record.
void Query::Applying::expectOne(std::size_t n, const char* what) const {
    // The exception ends sendAll(), so a record that someone else deleted meanwhile undoes the
    // whole apply.
    if (n != 1)
        throw Error(std::string(what) + " of a record of " + table + " changed " +
                    std::to_string(n) + " rows instead of 1");
}

// Nothing of this apply stays: its own transaction is rolled back, or the
// caller's goes back to the savepoint.
void Query::Applying::undo() {
    // `own` tells which of the two was used by begin().
    if (own) {
        c.rollbackQuietly(own);
        return;
    }
    savepoint.reset();  // rolled back to
}

// Inserted rows take every column of the table as the database stored it.
void Query::Applying::takeReturned() {
    // Value j belongs to tableColumns[j], because insert() builds the RETURNING list in that
    // order. A row inserted with an empty ID that the database numbered 57 shows 57 from here on.
    for (auto& [index, values] : returned)
        for (std::size_t j = 0; j < tableColumns.size() && j < values.size(); ++j)
            q.rows_[index].values[tableColumns[j]] = std::move(values[j]);
}

}  // namespace db
