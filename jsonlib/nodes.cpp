// Values, pairs, objects and arrays: the in-memory model and its text form.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"
#include "platform/text/float_text.h"

namespace jsonlib {

using enum TRJSONValueType;

namespace {

constexpr std::string_view kInterfaceInvalid = "Interface Invalid!";

[[noreturn]] void RaiseOutOfRange() { throw EArgumentOutOfRange("Argument out of range"); }

void CheckIndex(std::int32_t index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) RaiseOutOfRange();
}

void CheckInsertIndex(std::int32_t index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) > count) RaiseOutOfRange();
}

void CheckDepth(int depth, const TRJSONDialect& dialect) {
  // Deeper text is refused rather than left to exhaust the stack.
  if (depth > kMaxParseDepth)
    TRJSONUtils::RaiseError("nesting deeper than " + std::to_string(kMaxParseDepth) + " levels", dialect);
}

std::string_view Unquote(std::string_view quoted) {
  return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string_view();
}

// The nodes read from one text are carved one after another out of a few
// large blocks instead of being allocated one by one: reading a large answer
// then costs a handful of heap calls instead of one per node, and writing it
// walks memory in order. The blocks are given back (to the spares below or
// to the heap) when the last node carved from them is freed, whichever thread
// frees it and however long after the reading; a node shared into another
// document keeps its blocks alive.
// Every node carries in front of it the pool it came from (null for the
// nodes made one by one).
class NodePool {
 public:
  explicit NodePool(std::size_t firstChunk) : next_chunk_(firstChunk) {}

  void* Carve(std::size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<std::size_t>(end_ - cur_) < size) Grow(size);
    void* p = cur_;
    cur_ += size;
    live_.fetch_add(1, std::memory_order_relaxed);
    return p;
  }

  // For each node carved, and once for the reading that made the pool.
  void Drop() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  // Nodes hold pointers, strings and numbers: none needs more than this.
  static constexpr std::size_t kAlign = alignof(void*);
  static constexpr std::size_t kMaxChunk = std::size_t{4} << 20;

  struct Chunk {
    Chunk* next;
    std::size_t bytes;
  };

  // Chunks of pools gone, kept for the next readings up to a bound, so that
  // reading one large answer after another does not hand the same pages back
  // to the system and fault them in again each time.
  struct Spares {
    static constexpr std::size_t kKeepBytes = std::size_t{16} << 20;
    std::mutex lock;
    Chunk* chunks = nullptr;
    std::size_t bytes = 0;
  };
  static Spares& TheSpares() {
    static Spares* spares = new Spares;  // never destroyed: pools may die at exit
    return *spares;
  }

  ~NodePool() {
    Spares& spares = TheSpares();
    std::lock_guard guard(spares.lock);
    while (chunks_) {
      Chunk* chunk = std::exchange(chunks_, chunks_->next);
      if (spares.bytes + chunk->bytes <= Spares::kKeepBytes) {
        chunk->next = spares.chunks;
        spares.chunks = chunk;
        spares.bytes += chunk->bytes;
      } else {
        FreeChunk(chunk);
      }
    }
  }

  // Large chunks are mapped from the system directly and unmapped when
  // freed: handed to the heap, the pages of a large reading would stay with
  // the process after it, however few of them are used again.
  static constexpr std::size_t kMapFrom = std::size_t{256} << 10;
  static Chunk* NewChunk(std::size_t bytes) {
    void* block = nullptr;
    if (bytes >= kMapFrom) {
      block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
    } else {
      block = ::operator new(bytes);
    }
    Chunk* chunk = static_cast<Chunk*>(block);
    chunk->bytes = bytes;
    return chunk;
  }
  static void FreeChunk(Chunk* chunk) noexcept {
    if (chunk->bytes >= kMapFrom)
      ::munmap(chunk, chunk->bytes);
    else
      ::operator delete(chunk);
  }

  static Chunk* SpareChunk(std::size_t atLeast) {
    Spares& spares = TheSpares();
    std::lock_guard guard(spares.lock);
    // The smallest that will do, so that a reading takes back the chunks of
    // one like it without leaving the large ones to be allocated again.
    Chunk** best = nullptr;
    for (Chunk** link = &spares.chunks; *link; link = &(*link)->next)
      if ((*link)->bytes >= atLeast && (!best || (*link)->bytes < (*best)->bytes)) best = link;
    if (!best) return nullptr;
    Chunk* chunk = *best;
    *best = chunk->next;
    spares.bytes -= chunk->bytes;
    return chunk;
  }

  void Grow(std::size_t size) {
    const std::size_t header = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);
    std::size_t bytes = std::max(next_chunk_, size + header);
    next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
    Chunk* chunk = SpareChunk(bytes);
    if (chunk) {
      bytes = chunk->bytes;
    } else {
      chunk = NewChunk(bytes);
    }
    chunk->next = chunks_;
    chunks_ = chunk;
    cur_ = reinterpret_cast<char*>(chunk) + header;
    end_ = reinterpret_cast<char*>(chunk) + bytes;
  }

  std::atomic<std::size_t> live_{1};
  Chunk* chunks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_chunk_;
};

// The pool of the reading under way on this thread, if any.
thread_local NodePool* tReadingPool = nullptr;

// Space in front of each node for the pool it came from, keeping the node aligned.
constexpr std::size_t kNodeHeader = sizeof(void*);
static_assert(alignof(TRJSONValue) <= kNodeHeader && alignof(TRJSONPair) <= kNodeHeader &&
              alignof(TRJSONObject) <= kNodeHeader && alignof(TRJSONArray) <= kNodeHeader);

// Texts from this size on are read into a pool of their own; a small text
// makes a few nodes, for which the heap is as good.
constexpr std::size_t kPoolFrom = 2048;

// Reading a whole text: its nodes come from a pool for as long as it lasts.
class PooledReading {
 public:
  explicit PooledReading(std::string_view text) : previous_(tReadingPool) {
    if (previous_ || text.size() < kPoolFrom) return;
    // About the size of the nodes of a text of rows like the answers'.
    pool_ = new NodePool(std::clamp<std::size_t>(text.size() * 2, 16384, std::size_t{1} << 20));
    tReadingPool = pool_;
  }
  ~PooledReading() {
    if (!pool_) return;
    tReadingPool = previous_;
    pool_->Drop();
  }
  PooledReading(const PooledReading&) = delete;
  PooledReading& operator=(const PooledReading&) = delete;

 private:
  NodePool* previous_;
  NodePool* pool_ = nullptr;
};

}  // namespace

void* TRJSONBase::operator new(std::size_t size) {
  NodePool* pool = tReadingPool;
  char* block = static_cast<char*>(pool ? pool->Carve(kNodeHeader + size) : ::operator new(kNodeHeader + size));
  *reinterpret_cast<NodePool**>(block) = pool;
  return block + kNodeHeader;
}

void TRJSONBase::operator delete(void* node, std::size_t) noexcept {
  char* block = static_cast<char*>(node) - kNodeHeader;
  if (NodePool* pool = *reinterpret_cast<NodePool**>(block))
    pool->Drop();
  else
    ::operator delete(block);
}

namespace internal {

// Appends text to a string through a plain pointer: the string is sized to
// its capacity up front (Stringify reserves about the whole text) and cut to
// what was written at the end, so each piece is a copy instead of a checked
// append. Also the sink of the number texts.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {
    const std::size_t used = out.size();
    out.resize(std::max(out.capacity(), used + 256));
    Rebase(used);
  }
  ~TextWriter() { out_.resize(static_cast<std::size_t>(cur_ - base_)); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Makes room for n more characters; Raw and Cursor then write them unchecked.
  [[gnu::always_inline]] void Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) Grow(n);
  }
  void Raw(char c) { *cur_++ = c; }
  void Raw(std::string_view text) {
    std::memcpy(cur_, text.data(), text.size());
    cur_ += text.size();
  }
  char*& Cursor() { return cur_; }

  void Put(char c) {
    Room(1);
    Raw(c);
  }
  void Put(std::string_view text) {
    Room(text.size());
    Raw(text);
  }

  TextWriter& operator+=(char c) {
    Put(c);
    return *this;
  }
  TextWriter& operator+=(const char* text) {
    Put(std::string_view(text));
    return *this;
  }
  void append(std::size_t n, char c) {
    Room(n);
    std::memset(cur_, c, n);
    cur_ += n;
  }
  void append(const char* text, std::size_t n) { Put(std::string_view(text, n)); }
  void append(const char* begin, const char* end) {
    Put(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  }

 private:
  [[gnu::noinline]] void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(cur_ - base_);
    out_.resize(std::max(out_.size() * 2, used + n));
    Rebase(used);
  }
  void Rebase(std::size_t used) {
    base_ = out_.data();
    cur_ = base_ + used;
    end_ = base_ + out_.size();
  }

  std::string& out_;
  char* base_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace internal

std::string TRJSONBase::Stringify() const {
  // One allocation of about the right size: growing a large answer step by
  // step costs far more than this walk (each step copies it and touches fresh pages).
  std::string builder;
  builder.reserve(SizeHint());
  WriteTo(builder);
  return builder;
}

// ---- TRJSONValue ----

IRJSONValue TRJSONValue::New(const TRJSONDialect& dialect) {
  return IRJSONValue::Adopt(new TRJSONValue(detail::NewTag{}, dialect));
}

IRJSONValue TRJSONValue::Self() { return IRJSONValue::Share(this); }

IRJSONValue TRJSONValue::Clear() {
  IRJSONValue self = Self();
  SetType(jvNone);
  return self;
}

// Only the field of the current type is ever set, so an empty value has all
// of them at their defaults.
void TRJSONValue::SetType(TRJSONValueType type) {
  if (FValueType == type) return;
  FValueType = jvNone;
  FStringValue.clear();
  FIntegerValue = 0;
  FNumberValue = 0;
  FBooleanValue = false;
  FObjectValue.reset();
  FArrayValue.reset();
  FValueType = type;
}

void TRJSONValue::RaiseValueTypeError(TRJSONValueType requested) const {
  TRJSONUtils::RaiseError(std::string("\"TRJSONValue\" value type error: ")
                              .append(ValueTypeName(FValueType))
                              .append(" to ")
                              .append(ValueTypeName(requested)),
                          Dialect());
}

IRJSONValue TRJSONValue::Parse(std::string_view jsonText) {
  IRJSONValue self = Self();
  const PooledReading pooled(jsonText);
  // The value classifies the text as it is given, untrimmed, by its first
  // and last characters.
  if (internal::ReaderMode::OnePass() && jsonText.size() >= 2) {
    const char first = jsonText.front(), last = jsonText.back();
    if (first == '{' && last == '}') {
      SetType(jvObject);
      FObjectValue = TRJSONObject::New(Dialect());
      if (internal::TextReader::ReadObject(*FObjectValue, jsonText, 1)) return self;
    } else if (first == '[' && last == ']') {
      SetType(jvArray);
      FArrayValue = TRJSONArray::New(Dialect());
      if (internal::TextReader::ReadArray(*FArrayValue, jsonText, 1)) return self;
    }
  }
  const internal::ReadingText reading(jsonText);
  ParseAt(jsonText, 0);
  return self;
}

void TRJSONValue::ParseAt(std::string_view text, int depth) {
  SetType(jvNone);
  std::int64_t integer = 0;
  double number = 0;
  switch (internal::Classify(text, Dialect(), integer, number)) {
    case jvNone:
      TRJSONUtils::RaiseParseError("TRJSONValue", text, Dialect());
    case jvNull:
      FValueType = jvNull;
      break;
    case jvString:
      FValueType = jvString;
      FStringValue.assign(Unquote(text));  // escapes stay as written
      break;
    case jvInteger:
      FValueType = jvInteger;
      FIntegerValue = integer;
      break;
    case jvNumber:
      FValueType = jvNumber;
      FNumberValue = number;
      break;
    case jvBoolean:
      FValueType = jvBoolean;
      FBooleanValue = internal::EqualsIgnoreAsciiCase(text, "true");
      break;
    case jvObject:
      FValueType = jvObject;
      FObjectValue = TRJSONObject::New(Dialect());
      FObjectValue->ParseAt(text, depth + 1);
      break;
    case jvArray:
      FValueType = jvArray;
      FArrayValue = TRJSONArray::New(Dialect());
      FArrayValue->ParseAt(text, depth + 1);
      break;
  }
}

IRJSONValue TRJSONValue::Assign(IRJSONNode source) {
  IRJSONValue self = Self();
  SetType(jvNone);
  if (!source) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  switch (source->NodeKind()) {
    case Kind::Object:
      FValueType = jvObject;
      FObjectValue = static_pointer_cast<TRJSONObject>(std::move(source));
      break;
    case Kind::Array:
      FValueType = jvArray;
      FArrayValue = static_pointer_cast<TRJSONArray>(std::move(source));
      break;
    case Kind::Value: {
      // Assigning a value to itself finds it already empty, and stays so.
      const auto& from = static_cast<const TRJSONValue&>(*source);
      FValueType = from.FValueType;
      switch (from.FValueType) {
        case jvString: FStringValue = from.FStringValue; break;
        case jvInteger: FIntegerValue = from.FIntegerValue; break;
        case jvNumber: FNumberValue = from.FNumberValue; break;
        case jvBoolean: FBooleanValue = from.FBooleanValue; break;
        case jvObject: FObjectValue = from.FObjectValue; break;
        case jvArray: FArrayValue = from.FArrayValue; break;
        case jvNone:
        case jvNull: break;
      }
      break;
    }
    case Kind::Pair:
      TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  }
  return self;
}

std::string TRJSONValue::AsString() const {
  switch (FValueType) {
    case jvNone: return Dialect().EmptyStringIsNull ? "null" : "";
    case jvNull: return "null";
    case jvString: return FStringValue;
    case jvInteger: return std::to_string(FIntegerValue);
    case jvNumber: return TRJSONUtils::FixedFloatToStr(FNumberValue);
    case jvBoolean: return FBooleanValue ? "true" : "false";
    default: RaiseValueTypeError(jvString);
  }
}

std::int64_t TRJSONValue::AsInteger() const {
  switch (FValueType) {
    case jvNone:
    case jvNull: return 0;
    case jvString: return TRJSONUtils::StrToInt64(FStringValue);
    case jvInteger: return FIntegerValue;
    case jvNumber:
      // Truncation toward zero; a number no 64-bit integer can hold fails
      // instead of giving an arbitrary integer.
      if (!(FNumberValue > -9223372036854775809.0 && FNumberValue < 9223372036854775808.0))
        throw Error("Invalid floating point operation");
      return static_cast<std::int64_t>(std::trunc(FNumberValue));
    case jvBoolean: return FBooleanValue ? 1 : 0;
    default: RaiseValueTypeError(jvInteger);
  }
}

double TRJSONValue::AsNumber() const {
  switch (FValueType) {
    case jvNone:
    case jvNull: return 0;
    case jvString: return TRJSONUtils::FixedStrToFloat(FStringValue);
    case jvInteger: return static_cast<double>(FIntegerValue);
    case jvNumber: return FNumberValue;
    case jvBoolean: return FBooleanValue ? 1 : 0;
    default: RaiseValueTypeError(jvNumber);
  }
}

bool TRJSONValue::AsBoolean() const {
  switch (FValueType) {
    case jvNone:
    case jvNull: return false;
    case jvString: return internal::EqualsIgnoreAsciiCase(FStringValue, "true");
    case jvInteger: return FIntegerValue != 0;
    case jvNumber: return FNumberValue != 0;
    case jvBoolean: return FBooleanValue;
    default: RaiseValueTypeError(jvBoolean);
  }
}

IRJSONObject TRJSONValue::AsObject() {
  if (FValueType == jvNone) {
    FValueType = jvObject;
    FObjectValue = TRJSONObject::New(Dialect());
  }
  if (FValueType != jvObject) RaiseValueTypeError(jvObject);
  return FObjectValue;
}

IRJSONArray TRJSONValue::AsArray() {
  if (FValueType == jvNone) {
    FValueType = jvArray;
    FArrayValue = TRJSONArray::New(Dialect());
  }
  if (FValueType != jvArray) RaiseValueTypeError(jvArray);
  return FArrayValue;
}

IRJSONValue TRJSONValue::AsString(std::string_view value) {
  SetType(jvString);
  FStringValue.assign(value);
  return Self();
}

IRJSONValue TRJSONValue::AsInteger(std::int64_t value) {
  SetType(jvInteger);
  FIntegerValue = value;
  return Self();
}

IRJSONValue TRJSONValue::AsNumber(double value) {
  SetType(jvNumber);
  FNumberValue = value;
  return Self();
}

IRJSONValue TRJSONValue::AsBoolean(bool value) {
  SetType(jvBoolean);
  FBooleanValue = value;
  return Self();
}

IRJSONValue TRJSONValue::AsObject(IRJSONObject value) {
  IRJSONValue self = Self();
  // A value of type object always holds an object: an absent one would only
  // fail later, when the document is written.
  if (!value) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  if (Dialect().SetterCopies) {
    if (FValueType != jvObject) {
      SetType(jvObject);
      FObjectValue = TRJSONObject::New(Dialect());
    }
    FObjectValue->Assign(value);
  } else {
    SetType(jvObject);
    FObjectValue = std::move(value);
  }
  return self;
}

IRJSONValue TRJSONValue::AsArray(IRJSONArray value) {
  IRJSONValue self = Self();
  if (!value) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  if (Dialect().SetterCopies) {
    if (FValueType != jvArray) {
      SetType(jvArray);
      FArrayValue = TRJSONArray::New(Dialect());
    }
    FArrayValue->Assign(value);
  } else {
    SetType(jvArray);
    FArrayValue = std::move(value);
  }
  return self;
}

IRJSONValue TRJSONValue::IsNull(bool value) {
  SetType(value ? jvNull : jvNone);
  return Self();
}

IRJSONValue TRJSONValue::IsEmpty(bool value) {
  SetType(value ? jvNone : jvNull);
  return Self();
}

void TRJSONValue::WriteTo(std::string& builder) const {
  internal::TextWriter writer(builder);
  WriteText(writer);
}

void TRJSONValue::WriteText(internal::TextWriter& writer) const {
  switch (FValueType) {
    case jvNone: writer.Put(Dialect().EmptyWritesNull ? "null" : "\"\""); break;
    case jvNull: writer.Put("null"); break;
    case jvString:
      writer.Room(FStringValue.size() + 2);
      writer.Raw('"');
      writer.Raw(FStringValue);  // as stored: escaping is the caller's business
      writer.Raw('"');
      break;
    case jvInteger: {
      writer.Room(24);
      char*& cur = writer.Cursor();
      cur = std::to_chars(cur, cur + 24, FIntegerValue).ptr;
      break;
    }
    case jvNumber: ::text::appendFloat(writer, FNumberValue, '.'); break;
    case jvBoolean: writer.Put(FBooleanValue ? "true" : "false"); break;
    case jvObject: FObjectValue->WriteText(writer); break;
    case jvArray: FArrayValue->WriteText(writer); break;
  }
}

std::size_t TRJSONValue::SizeHint() const {
  switch (FValueType) {
    case jvString: return FStringValue.size() + 2;
    case jvInteger: return 20;
    case jvNumber: return 24;
    case jvObject: return FObjectValue->SizeHint();
    case jvArray: return FArrayValue->SizeHint();
    default: return 5;
  }
}

// ---- TRJSONPair ----

TRJSONPair::TRJSONPair(detail::NewTag, const TRJSONDialect& dialect)
    : TRJSONBase(Kind::Pair, dialect), FValue(dialect, *this) {}

IRJSONPair TRJSONPair::New(std::string_view name, const TRJSONDialect& dialect) {
  auto pair = IRJSONPair::Adopt(new TRJSONPair(detail::NewTag{}, dialect));
  pair->FName = internal::NameForNewPair(name, dialect);
  return pair;
}

IRJSONPair TRJSONPair::Name(std::string_view value) {
  FName = internal::NameForNewPair(value, Dialect());
  return IRJSONPair::Share(this);
}

IRJSONPair TRJSONPair::Assign(const IRJSONPair& source) {
  IRJSONPair self = IRJSONPair::Share(this);
  if (!source) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  FName = source->FName;
  FValue.Assign(source->Value());
  return self;
}

IRJSONPair TRJSONPair::Parse(std::string_view jsonText) {
  IRJSONPair self = IRJSONPair::Share(this);
  const internal::ReadingText reading(jsonText);
  const PooledReading pooled(jsonText);
  ParseAt(jsonText, 0);
  return self;
}

void TRJSONPair::ParseAt(std::string_view text, int depth) {
  std::string_view pieces[2];
  std::size_t count = 0;
  internal::ForEachPiece(text, ':', [&](std::string_view piece) {
    if (count < 2) pieces[count] = piece;
    ++count;
  });
  if (count != 2) TRJSONUtils::RaiseParseError("TRJSONPair", text, Dialect());
  if (!TRJSONValidate::IsJSONString(pieces[0])) TRJSONUtils::RaiseParseError("TRJSONPair", pieces[0], Dialect());
  FName.assign(Unquote(pieces[0]));  // as written: neither lower-cased nor decoded
  FValue.ParseAt(pieces[1], depth);
}

void TRJSONPair::ParseCut(const internal::MemberCut& member, int depth) {
  std::string_view name, value;
  if (!member.Split(name, value)) TRJSONUtils::RaiseParseError("TRJSONPair", member.text, Dialect());
  if (!TRJSONValidate::IsJSONString(name)) TRJSONUtils::RaiseParseError("TRJSONPair", name, Dialect());
  FName.assign(Unquote(name));  // as written: neither lower-cased nor decoded
  FValue.ParseAt(value, depth);
}

void TRJSONPair::WriteTo(std::string& builder) const {
  internal::TextWriter writer(builder);
  WriteText(writer);
}

void TRJSONPair::WriteText(internal::TextWriter& writer) const {
  writer.Room(FName.size() + 3);
  writer.Raw('"');
  writer.Raw(FName);
  writer.Raw('"');
  writer.Raw(':');
  FValue.WriteText(writer);
}

std::size_t TRJSONPair::SizeHint() const { return FName.size() + 3 + FValue.SizeHint(); }

// ---- TRJSONObject ----

IRJSONObject TRJSONObject::New(const TRJSONDialect& dialect) {
  return IRJSONObject::Adopt(new TRJSONObject(detail::NewTag{}, dialect));
}

IRJSONObject TRJSONObject::Self() { return IRJSONObject::Share(this); }

IRJSONObject TRJSONObject::Parse(std::string_view jsonText) {
  IRJSONObject self = Self();
  const PooledReading pooled(jsonText);
  FList.clear();
  if (internal::ReaderMode::OnePass() && internal::TextReader::ReadObject(*this, internal::TrimView(jsonText), 1)) return self;
  const internal::ReadingText reading(jsonText);
  ParseAt(jsonText, 1);
  return self;
}

void TRJSONObject::CheckReadable(std::string_view jsonText, const TRJSONDialect& dialect) {
  // Each node from the heap on its own, freed as soon as the entry after it
  // is read: carved from a pool, the nodes would hold their chunks to the end.
  struct NoPool {
    NodePool* previous = std::exchange(tReadingPool, nullptr);
    ~NoPool() { tReadingPool = previous; }
  } const noPool;
  const internal::ReaderMode dropping(
      {.onePass = false, .unitEndsFrom = internal::ReaderMode::UnitEndsFrom(), .keepEntries = false});
  const internal::ReadingText reading(jsonText);
  New(dialect)->ParseAt(jsonText, 1);
}

void TRJSONObject::ParseAt(std::string_view text, int depth) {
  FList.clear();
  if (!TRJSONValidate::IsJSONObject(text))
    TRJSONUtils::RaiseParseError("TRJSONObject", Dialect().ParseErrorTrimmed ? internal::TrimView(text) : text,
                                 Dialect());
  CheckDepth(depth, Dialect());
  const std::string_view trimmed = internal::TrimView(text);
  // A pair takes at least 6 characters ("a":1,): room for the pairs of a
  // small object at once instead of growing the list pair by pair.
  FList.reserve(std::min<std::size_t>(16, trimmed.size() / 6));
  // Each piece is read as soon as it is cut: the same as cutting them all
  // first, since cutting never fails. The cut notes the colons of each piece
  // on the way, so that the pair need not scan its text a second time to cut
  // it at ":".
  internal::ForEachMember(
      trimmed.substr(1, trimmed.size() - 2),
      [](std::string_view content, std::size_t i) { return internal::UnitEnd(content, i); },
      [&](const internal::MemberCut& member) {
        auto pair = IRJSONPair::Adopt(new TRJSONPair(detail::NewTag{}, Dialect()));
        pair->ParseCut(member, depth);
        if (internal::ReaderMode::KeepEntries()) FList.push_back(std::move(pair));
      });
}

IRJSONObject TRJSONObject::Assign(const IRJSONObject& source) {
  IRJSONObject self = Self();
  if (!source) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  // Emptied first: assigning an object to itself leaves it empty.
  FList.clear();
  return Merge(source);
}

IRJSONObject TRJSONObject::Merge(const IRJSONObject& source) {
  IRJSONObject self = Self();
  if (!source) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  const std::size_t count = source->FList.size();  // merging into itself doubles it once
  for (std::size_t i = 0; i < count; ++i) {
    auto pair = IRJSONPair::Adopt(new TRJSONPair(detail::NewTag{}, Dialect()));
    pair->Assign(source->FList[i]);
    FList.push_back(std::move(pair));
  }
  return self;
}

IRJSONValue TRJSONObject::NewPair(std::string_view name) {
  FList.push_back(TRJSONPair::New(name, Dialect()));
  return FList.back()->Value();
}

IRJSONValue TRJSONObject::Put(std::string_view name, TRJSONEmpty) { return NewPair(name); }

IRJSONValue TRJSONObject::Put(std::string_view name, TRJSONNull) { return NewPair(name)->IsNull(true); }

IRJSONValue TRJSONObject::Put(std::string_view name, bool value) { return NewPair(name)->AsBoolean(value); }

IRJSONValue TRJSONObject::Put(std::string_view name, std::int64_t value) {
  return NewPair(name)->AsInteger(value);
}

IRJSONValue TRJSONObject::Put(std::string_view name, double value) { return NewPair(name)->AsNumber(value); }

IRJSONValue TRJSONObject::Put(std::string_view name, std::string_view value) {
  return NewPair(name)->AsString(value);
}

// Objects, arrays and values go through Assign: an absent one fails after the
// pair was added, and the pair stays with an empty value.
IRJSONValue TRJSONObject::Put(std::string_view name, IRJSONArray value) {
  return NewPair(name)->Assign(std::move(value));
}

IRJSONValue TRJSONObject::Put(std::string_view name, IRJSONObject value) {
  return NewPair(name)->Assign(std::move(value));
}

IRJSONValue TRJSONObject::Put(std::string_view name, IRJSONValue value) {
  return NewPair(name)->Assign(std::move(value));
}

IRJSONValue TRJSONObject::Put(const IRJSONPair& pair) {
  if (!pair) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  IRJSONPair keep = pair;  // the source may be one of our own pairs
  return NewPair(keep->FName)->Assign(keep->Value());
}

bool TRJSONObject::Contains(std::string_view name) const {
  for (const auto& pair : FList)
    if (pair->FName == name) return true;
  return false;
}

bool TRJSONObject::IsExist(std::string_view name) const {
  for (const auto& pair : FList)
    if (internal::NamesMatch(pair->FName, name, Dialect().AsciiNameMatch)) return true;
  return false;
}

IRJSONPair TRJSONObject::Insert(std::int32_t index, std::string_view name) {
  CheckInsertIndex(index, FList.size());
  auto pair = TRJSONPair::New(name, Dialect());
  FList.insert(FList.begin() + index, pair);
  return pair;
}

IRJSONObject TRJSONObject::Delete(std::string_view name) {
  IRJSONObject self = Self();
  for (auto it = FList.begin(); it != FList.end(); ++it) {
    const bool match = Dialect().DeleteNameIgnoresCase
                           ? internal::NamesMatch((*it)->FName, name, Dialect().AsciiNameMatch)
                           : (*it)->FName == name;
    if (match) {
      FList.erase(it);
      break;
    }
  }
  return self;
}

IRJSONObject TRJSONObject::Delete(std::int32_t index) {
  CheckIndex(index, FList.size());
  IRJSONObject self = Self();
  FList.erase(FList.begin() + index);
  return self;
}

IRJSONObject TRJSONObject::Clear() {
  IRJSONObject self = Self();
  FList.clear();
  return self;
}

IRJSONPair TRJSONObject::GetItems(std::int32_t index) const {
  CheckIndex(index, FList.size());
  return FList[static_cast<std::size_t>(index)];
}

IRJSONValue TRJSONObject::GetValues(std::string_view name) {
  for (const auto& pair : FList)
    if (internal::NamesMatch(pair->FName, name, Dialect().AsciiNameMatch)) return pair->Value();
  if (!FAutoAdd) TRJSONUtils::RaiseError(std::string(name) + " not found", Dialect());
  return NewPair(name);
}

IRJSONObject TRJSONObject::AutoAdd(bool value) {
  FAutoAdd = value;
  return Self();
}

void TRJSONObject::WriteTo(std::string& builder) const {
  internal::TextWriter writer(builder);
  WriteText(writer);
}

void TRJSONObject::WriteText(internal::TextWriter& writer) const {
  writer.Put('{');
  bool first = true;
  for (const auto& pair : FList) {
    if (!first) writer.Put(',');
    first = false;
    pair->WriteText(writer);
  }
  writer.Put('}');
}

namespace {

// About the text length of a list of nodes: walking every node of a large
// answer only to size its builder cost as much as writing it, so long lists
// are sized from a spread of their entries (the rows of an answer are alike);
// a short guess only means the builder grows once more.
template <class List, class Hint>
std::size_t ListSizeHint(const List& list, Hint&& hint) {
  constexpr std::size_t kWalkAll = 64, kSamples = 32;
  std::size_t size = 2 + list.size();
  if (list.size() <= kWalkAll) {
    for (const auto& node : list) size += hint(*node);
    return size;
  }
  std::size_t sampled = 0;
  for (std::size_t k = 0; k < kSamples; ++k) sampled += hint(*list[k * (list.size() - 1) / (kSamples - 1)]);
  return size + sampled / kSamples * list.size() + sampled / kSamples * list.size() / 16;
}

}  // namespace

std::size_t TRJSONObject::SizeHint() const {
  return ListSizeHint(FList, [](const TRJSONPair& pair) { return pair.SizeHint(); });
}

// ---- TRJSONArray ----

IRJSONArray TRJSONArray::New(const TRJSONDialect& dialect) {
  return IRJSONArray::Adopt(new TRJSONArray(detail::NewTag{}, dialect));
}

IRJSONArray TRJSONArray::Self() { return IRJSONArray::Share(this); }

IRJSONArray TRJSONArray::Parse(std::string_view jsonText) {
  IRJSONArray self = Self();
  const PooledReading pooled(jsonText);
  FList.clear();
  if (internal::ReaderMode::OnePass() && internal::TextReader::ReadArray(*this, internal::TrimView(jsonText), 1)) return self;
  const internal::ReadingText reading(jsonText);
  ParseAt(jsonText, 1);
  return self;
}

void TRJSONArray::ParseAt(std::string_view text, int depth) {
  FList.clear();
  if (!TRJSONValidate::IsJSONArray(text))
    TRJSONUtils::RaiseParseError("TRJSONArray", Dialect().ParseErrorTrimmed ? internal::TrimView(text) : text,
                                 Dialect());
  CheckDepth(depth, Dialect());
  const std::string_view trimmed = internal::TrimView(text);
  internal::ForEachPiece(trimmed.substr(1, trimmed.size() - 2), ',', [&](std::string_view piece) {
    auto value = TRJSONValue::New(Dialect());
    value->ParseAt(piece, depth);
    if (internal::ReaderMode::KeepEntries()) FList.push_back(std::move(value));
  });
}

IRJSONArray TRJSONArray::Assign(const IRJSONArray& source) {
  IRJSONArray self = Self();
  if (!source) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  FList.clear();
  return Merge(source);
}

IRJSONArray TRJSONArray::Merge(const IRJSONArray& source) {
  IRJSONArray self = Self();
  if (!source) TRJSONUtils::RaiseAssignError(kInterfaceInvalid, Dialect());
  const std::size_t count = source->FList.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto value = TRJSONValue::New(Dialect());
    value->Assign(source->FList[i]);
    FList.push_back(std::move(value));
  }
  return self;
}

IRJSONValue TRJSONArray::NewValue() {
  FList.push_back(TRJSONValue::New(Dialect()));
  return FList.back();
}

IRJSONValue TRJSONArray::Put(TRJSONEmpty) { return NewValue(); }
IRJSONValue TRJSONArray::Put(TRJSONNull) { return NewValue()->IsNull(true); }
IRJSONValue TRJSONArray::Put(bool value) { return NewValue()->AsBoolean(value); }
IRJSONValue TRJSONArray::Put(std::int64_t value) { return NewValue()->AsInteger(value); }
IRJSONValue TRJSONArray::Put(double value) { return NewValue()->AsNumber(value); }
IRJSONValue TRJSONArray::Put(std::string_view value) { return NewValue()->AsString(value); }
// Objects and arrays are held by reference (through the setters); a value is copied.
IRJSONValue TRJSONArray::Put(IRJSONArray value) { return NewValue()->AsArray(std::move(value)); }
IRJSONValue TRJSONArray::Put(IRJSONObject value) { return NewValue()->AsObject(std::move(value)); }
IRJSONValue TRJSONArray::Put(IRJSONValue value) { return NewValue()->Assign(std::move(value)); }

IRJSONValue TRJSONArray::Insert(std::int32_t index) {
  CheckInsertIndex(index, FList.size());
  auto value = TRJSONValue::New(Dialect());
  FList.insert(FList.begin() + index, value);
  return value;
}

IRJSONArray TRJSONArray::Delete(std::int32_t index) {
  CheckIndex(index, FList.size());
  IRJSONArray self = Self();
  FList.erase(FList.begin() + index);
  return self;
}

IRJSONArray TRJSONArray::Clear() {
  IRJSONArray self = Self();
  FList.clear();
  return self;
}

IRJSONValue TRJSONArray::GetItems(std::int32_t index) const {
  CheckIndex(index, FList.size());
  return FList[static_cast<std::size_t>(index)];
}

void TRJSONArray::WriteTo(std::string& builder) const {
  internal::TextWriter writer(builder);
  WriteText(writer);
}

void TRJSONArray::WriteText(internal::TextWriter& writer) const {
  writer.Put('[');
  bool first = true;
  for (const auto& value : FList) {
    if (!first) writer.Put(',');
    first = false;
    value->WriteText(writer);
  }
  writer.Put(']');
}

std::size_t TRJSONArray::SizeHint() const {
  return ListSizeHint(FList, [](const TRJSONValue& value) { return value.SizeHint(); });
}

}  // namespace jsonlib
