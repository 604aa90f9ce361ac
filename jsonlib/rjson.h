// The compact JSON of the remote-data protocol.
//
// This is not a general JSON library: the console and the store's other
// remote-data clients speak exactly this text, quirks included, so the model and
// the format below are kept as those clients expect them:
//  - the writer never escapes; callers run text values through Encode/Decode;
//  - the reader cuts text at top-level "," and ":" and classifies each trimmed
//    piece by its first/last characters and by trial conversions;
//  - names are lower-cased when a pair is made from a name, kept as written
//    when they come from parsed text; duplicate names are kept;
//  - GetValues ignores letter case and appends a missing name, so lookups never fail.
//
// Nodes are handed around as counted references (IRJSONValue, IRJSONPair,
// IRJSONObject, IRJSONArray): objects and arrays put into a value are shared,
// scalars are copied.
//
// The console's older copy of this library differs in a handful of rules; those
// are switches of TRJSONDialect, so one code base serves both sides.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/errors.h"

namespace jsonlib {

inline constexpr std::string_view kVersion = "2.0.0";

enum class TRJSONValueType { jvNone, jvNull, jvString, jvInteger, jvNumber, jvBoolean, jvObject, jvArray };

// "jvNone", "jvNull", ... as they appear in error texts.
std::string_view ValueTypeName(TRJSONValueType type);

// Markers that pick the null and the empty overloads of Put and Add.
enum class TRJSONNull { null };
enum class TRJSONEmpty { empty };

// Every failure of the library. The texts are the ones the remote clients
// show; they quote request text, so they keep every byte of it (a NUL too).
class Error : public text::Failure {
 public:
  using text::Failure::Failure;
};
// A text that does not convert to the number asked for.
class EConvertError : public Error {
 public:
  using Error::Error;
};
// An index outside a list: "Argument out of range".
class EArgumentOutOfRange : public Error {
 public:
  using Error::Error;
};

namespace internal {
class TextWriter;
class TextReader;
struct MemberCut;
}

class TRJSONBase;
class TRJSONValue;
class TRJSONPair;
class TRJSONObject;
class TRJSONArray;

// A counted reference to a node. The count lives in the node itself, so a
// node is one allocation and handing a reference around touches only the node.
// Copies share the node; the last reference to go deletes it.
template <class T>
class TRJSONRef {
 public:
  using element_type = T;

  TRJSONRef() noexcept = default;
  TRJSONRef(std::nullptr_t) noexcept {}
  TRJSONRef(const TRJSONRef& other) noexcept : p_(other.p_) { Retain(); }
  TRJSONRef(TRJSONRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <class U>
    requires std::convertible_to<U*, T*>
  TRJSONRef(const TRJSONRef<U>& other) noexcept : p_(other.get()) { Retain(); }
  template <class U>
    requires std::convertible_to<U*, T*>
  TRJSONRef(TRJSONRef<U>&& other) noexcept : p_(other.release()) {}
  ~TRJSONRef() { Drop(); }

  TRJSONRef& operator=(TRJSONRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference already counted for the caller.
  static TRJSONRef Adopt(T* p) noexcept {
    TRJSONRef r;
    r.p_ = p;
    return r;
  }
  // Counts one more reference to a node already held elsewhere.
  static TRJSONRef Share(T* p) noexcept {
    TRJSONRef r;
    r.p_ = p;
    r.Retain();
    return r;
  }

  T* get() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { TRJSONRef().swap(*this); }
  void swap(TRJSONRef& other) noexcept { std::swap(p_, other.p_); }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  // Test seam: how the tests see a reference released.
  long use_count() const noexcept { return p_ ? p_->RefCount() : 0; }

  friend bool operator==(const TRJSONRef& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }
  template <class U>
  friend bool operator==(const TRJSONRef& a, const TRJSONRef<U>& b) noexcept { return a.get() == b.get(); }

 private:
  void Retain() const noexcept {
    if (p_) p_->AddRef();
  }
  void Drop() noexcept {
    if (p_) p_->Release();
  }
  T* p_ = nullptr;
};

template <class T, class U>
TRJSONRef<T> static_pointer_cast(const TRJSONRef<U>& r) noexcept {
  return TRJSONRef<T>::Share(static_cast<T*>(r.get()));
}
template <class T, class U>
TRJSONRef<T> static_pointer_cast(TRJSONRef<U>&& r) noexcept {
  return TRJSONRef<T>::Adopt(static_cast<T*>(r.release()));
}

using IRJSONValue = TRJSONRef<TRJSONValue>;
using IRJSONPair = TRJSONRef<TRJSONPair>;
using IRJSONObject = TRJSONRef<TRJSONObject>;
using IRJSONArray = TRJSONRef<TRJSONArray>;
// "Any node": what a value's Assign accepts.
using IRJSONNode = TRJSONRef<TRJSONBase>;

// The rules in which the server's library and the console's older copy differ.
// A node keeps the dialect it was created with and hands it to every node it
// creates (parsing, GetValues, AsObject on an empty value, Assign).
struct TRJSONDialect {
  std::string_view UtilsName;    // the class named in error texts
  bool LowerCaseNames;           // names made from a name follow TRJSONConfig::KeyLowerCase
  bool KeywordsAnyCase;          // NULL, True, FALSE are keywords too
  bool EmptyWritesNull;          // an empty value is written null instead of ""
  bool EmptyStringIsNull;        // AsString of an empty value is "null" instead of ""
  bool ParseErrorTrimmed;        // object/array parse errors quote the trimmed text
  bool AsciiNameMatch;           // GetValues/IsExist ignore the case of A-Z only
  bool DeleteNameIgnoresCase;    // Delete(name) matches as GetValues does
  bool SetterCopies;             // AsObject(x)/AsArray(x) copy x's entries instead of sharing x

  static const TRJSONDialect& Server();
  static const TRJSONDialect& Client();
};

// The process-wide switch for lower-casing names. Created on first use; the
// first use is thread-safe and afterwards it is only read.
class TRJSONConfig {
 public:
  static TRJSONConfig& GetInstance();
  bool KeyLowerCase() const { return FKeyLowerCase.load(std::memory_order_relaxed); }
  void KeyLowerCase(bool value) { FKeyLowerCase.store(value, std::memory_order_relaxed); }

 private:
  TRJSONConfig() = default;
  std::atomic<bool> FKeyLowerCase{true};
};

class TRJSONUtils {
 public:
  // The decimal separator of the process's C locale. Only informative: the
  // number conversions below always use "." whatever it is.
  static char GetDecimalSeparator();
  // A sign, digits with at most one ".", an optional exponent; nothing else.
  static bool FixedTryStrToFloat(std::string_view text, double& value);
  // 15 significant digits, fixed for 1E-4 <= |x| < 1E15, else 1.5E-7 style.
  static std::string FixedFloatToStr(double value);
  // Throws EConvertError "'<text>' is not a valid floating point value".
  static double FixedStrToFloat(std::string_view text);
  // Decimal digits with an optional sign, or hexadecimal after "$" or "0x".
  static bool TryStrToInt64(std::string_view text, std::int64_t& value);
  // Throws EConvertError "'<text>' is not a valid integer value".
  static std::int64_t StrToInt64(std::string_view text);

  // Escaping over UTF-16 code units (the text is UTF-8; lone surrogates travel
  // as their 3-byte WTF-8 form, invalid bytes are sent as \uFFFD).
  static std::string Encode(std::string_view text);
  // Throws Error "Invalid unicode \u...." (no prefix) for a bad \u escape.
  static std::string Decode(std::string_view text);

  static TRJSONValueType AnalyzeJsonValueType(std::string_view text,
                                              const TRJSONDialect& dialect = TRJSONDialect::Server());
  // Appends the top-level pieces of text, cut at delimiter, trimmed.
  static void Split(std::string_view text, char delimiter, std::vector<std::string>& strings);
  // Characters of code 32 or less removed from both ends.
  static std::string_view Trim(std::string_view text);
  // Every letter lower-cased (UTF-8 in, UTF-8 out).
  static std::string LowerCase(std::string_view text);

  // "<TRJSONUtils->msg"
  [[noreturn]] static void RaiseError(std::string_view msg,
                                      const TRJSONDialect& dialect = TRJSONDialect::Server());
  // "<TRJSONUtils->\"owner\" parse error: text"
  [[noreturn]] static void RaiseParseError(std::string_view ownerName, std::string_view jsonText,
                                           const TRJSONDialect& dialect = TRJSONDialect::Server());
  // "<TRJSONUtils->assign error: source to TRJSONUtils" ("nil" for an empty source)
  [[noreturn]] static void RaiseAssignError(std::string_view source,
                                            const TRJSONDialect& dialect = TRJSONDialect::Server());
};

class TRJSONValidate {
 public:
  static bool IsJSONObject(std::string_view text);
  static bool IsJSONArray(std::string_view text);
  static bool IsJSONString(std::string_view text);
  static bool IsJSONInteger(std::string_view text);
  static bool IsJSONNumber(std::string_view text);
  static bool IsJSONBoolean(std::string_view text);
  static bool IsJSONNull(std::string_view text);
};

template <class T>
concept IntegerArgument = std::integral<T> && !std::same_as<T, bool>;
template <class T>
concept FloatArgument = std::floating_point<T>;

namespace detail {
// Only the New functions make nodes: they must live in counted references.
struct NewTag {
  explicit NewTag() = default;
};
}  // namespace detail

class TRJSONBase {
 public:
  enum class Kind : std::uint8_t { Value, Pair, Object, Array };

  TRJSONBase(const TRJSONBase&) = delete;
  TRJSONBase& operator=(const TRJSONBase&) = delete;
  virtual ~TRJSONBase() = default;

  // The reference count. A pair's value lives inside the pair and counts on
  // the pair: a reference to the value keeps the whole pair alive.
  void AddRef() const noexcept { FCounted->FRefs.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    const TRJSONBase* counted = FCounted;
    // The only reference cannot be copied by anyone else meanwhile: dropping
    // it needs no atomic step, which is most of the cost of freeing a document.
    if (counted->FRefs.load(std::memory_order_acquire) == 1 ||
        counted->FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete counted;
  }
  long RefCount() const noexcept { return FCounted->FRefs.load(std::memory_order_relaxed); }

  // The nodes read from a large text are carved out of a pool of their own.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  // Appends the node's compact text.
  virtual void WriteTo(std::string& builder) const = 0;
  std::string Stringify() const;

  Kind NodeKind() const { return FKind; }
  const TRJSONDialect& Dialect() const { return *FDialect; }

 protected:
  // About the length of the node's text, to size the builder once.
  virtual std::size_t SizeHint() const = 0;
  TRJSONBase(Kind kind, const TRJSONDialect& dialect) : FDialect(&dialect), FKind(kind) {}
  // For a node living inside another one, counted on that one.
  TRJSONBase(Kind kind, const TRJSONDialect& dialect, const TRJSONBase& counted)
      : FCounted(&counted), FDialect(&dialect), FKind(kind) {}

 private:
  const TRJSONBase* FCounted = this;
  const TRJSONDialect* FDialect;
  // Starts at one: the reference New hands out.
  mutable std::atomic<std::uint32_t> FRefs{1};
  Kind FKind;
};

class TRJSONValue final : public TRJSONBase {
 public:
  static IRJSONValue New(const TRJSONDialect& dialect = TRJSONDialect::Server());
  TRJSONValue(detail::NewTag, const TRJSONDialect& dialect) : TRJSONBase(Kind::Value, dialect) {}

  IRJSONValue Parse(std::string_view jsonText);
  // An object or array is shared; a value's content is copied (its nested
  // object or array shared). Clears first, so assigning a value to itself empties it.
  IRJSONValue Assign(IRJSONNode source);
  [[noreturn]] void RaiseValueTypeError(TRJSONValueType requested) const;
  IRJSONValue Clear();
  TRJSONValueType ValueType() const { return FValueType; }

  std::string AsString() const;
  IRJSONValue AsString(std::string_view value);
  std::int64_t AsInteger() const;
  IRJSONValue AsInteger(std::int64_t value);
  double AsNumber() const;
  IRJSONValue AsNumber(double value);
  bool AsBoolean() const;
  IRJSONValue AsBoolean(bool value);
  // On an empty value these make it hold a new empty object or array.
  IRJSONObject AsObject();
  IRJSONValue AsObject(IRJSONObject value);
  IRJSONArray AsArray();
  IRJSONValue AsArray(IRJSONArray value);
  bool IsNull() const { return FValueType == TRJSONValueType::jvNull; }
  IRJSONValue IsNull(bool value);  // false means empty
  bool IsEmpty() const { return FValueType == TRJSONValueType::jvNone; }
  IRJSONValue IsEmpty(bool value);  // false means null

  void WriteTo(std::string& builder) const override;
  // Writing nested nodes: straight into the writer's buffer.
  void WriteText(internal::TextWriter& writer) const;

 protected:
  std::size_t SizeHint() const override;

 private:
  friend class TRJSONObject;
  friend class TRJSONArray;
  friend class TRJSONPair;
  friend class internal::TextReader;
  // The value that lives inside a pair, counted on it.
  TRJSONValue(const TRJSONDialect& dialect, const TRJSONBase& pair) : TRJSONBase(Kind::Value, dialect, pair) {}
  IRJSONValue Self();
  void ParseAt(std::string_view text, int depth);
  void SetType(TRJSONValueType type);

  TRJSONValueType FValueType = TRJSONValueType::jvNone;
  std::string FStringValue;
  std::int64_t FIntegerValue = 0;
  double FNumberValue = 0;
  bool FBooleanValue = false;
  IRJSONObject FObjectValue;
  IRJSONArray FArrayValue;
};

class TRJSONPair final : public TRJSONBase {
 public:
  static IRJSONPair New(std::string_view name = {}, const TRJSONDialect& dialect = TRJSONDialect::Server());
  TRJSONPair(detail::NewTag, const TRJSONDialect& dialect);

  IRJSONPair Parse(std::string_view jsonText);
  // The name is copied as it is (never lower-cased).
  IRJSONPair Assign(const IRJSONPair& source);
  const std::string& Name() const { return FName; }
  IRJSONPair Name(std::string_view value);
  // Always the same value object: changing it changes the pair. The value
  // lives inside the pair, so holding it keeps the pair alive.
  IRJSONValue Value() const { return IRJSONValue::Share(const_cast<TRJSONValue*>(&FValue)); }

  void WriteTo(std::string& builder) const override;
  // Writing nested nodes: straight into the writer's buffer.
  void WriteText(internal::TextWriter& writer) const;

 protected:
  std::size_t SizeHint() const override;

 private:
  friend class TRJSONObject;
  friend class internal::TextReader;
  void ParseAt(std::string_view text, int depth);
  // ParseAt with the text's top-level colons already found by the cut.
  void ParseCut(const internal::MemberCut& member, int depth);

  std::string FName;
  TRJSONValue FValue;
};

class TRJSONObject final : public TRJSONBase {
 public:
  static IRJSONObject New(const TRJSONDialect& dialect = TRJSONDialect::Server());
  TRJSONObject(detail::NewTag, const TRJSONDialect& dialect) : TRJSONBase(Kind::Object, dialect) {}

  std::string_view Version() const { return kVersion; }
  IRJSONObject Parse(std::string_view jsonText);
  IRJSONObject Assign(const IRJSONObject& source);
  // Appends a copy of each of source's pairs; equal names then occur twice.
  IRJSONObject Merge(const IRJSONObject& source);
  // A snapshot of the pair references (the pairs themselves are live).
  std::vector<IRJSONPair> Pairs() const { return FList; }
  // The live list.
  std::vector<IRJSONPair>& PairList() { return FList; }
  const std::vector<IRJSONPair>& PairList() const { return FList; }

  // Each Put appends a new pair, even when the name exists, and returns its value.
  IRJSONValue Put(std::string_view name, TRJSONEmpty);
  IRJSONValue Put(std::string_view name, TRJSONNull);
  IRJSONValue Put(std::string_view name, bool value);
  IRJSONValue Put(std::string_view name, std::int64_t value);
  IRJSONValue Put(std::string_view name, double value);
  IRJSONValue Put(std::string_view name, std::string_view value);
  IRJSONValue Put(std::string_view name, const char* value) { return Put(name, std::string_view(value)); }
  IRJSONValue Put(std::string_view name, IRJSONArray value);
  IRJSONValue Put(std::string_view name, IRJSONObject value);
  IRJSONValue Put(std::string_view name, IRJSONValue value);
  IRJSONValue Put(const IRJSONPair& pair);
  template <IntegerArgument T>
  IRJSONValue Put(std::string_view name, T value) { return Put(name, static_cast<std::int64_t>(value)); }
  template <FloatArgument T>
  IRJSONValue Put(std::string_view name, T value) { return Put(name, static_cast<double>(value)); }

  // Add does what Put does and returns the object, for chaining.
  template <class T>
  IRJSONObject Add(std::string_view name, T&& value) {
    Put(name, std::forward<T>(value));
    return Self();
  }

  bool Contains(std::string_view name) const;  // exact name
  bool IsExist(std::string_view name) const;   // name matched as GetValues does
  IRJSONPair Insert(std::int32_t index, std::string_view name);
  IRJSONObject Delete(std::string_view name);  // the first match only
  IRJSONObject Delete(std::int32_t index);
  IRJSONObject Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
  IRJSONPair GetItems(std::int32_t index) const;
  // The first pair whose name matches ignoring letter case; a missing name is
  // appended with an empty value (or, with AutoAdd off, fails "<name> not found").
  IRJSONValue GetValues(std::string_view name);
  bool AutoAdd() const { return FAutoAdd; }
  IRJSONObject AutoAdd(bool value);

  void WriteTo(std::string& builder) const override;
  // Writing nested nodes: straight into the writer's buffer.
  void WriteText(internal::TextWriter& writer) const;

  // What Parse would find for one name at the top level of an object text,
  // found in one pass over it without making a node of anything nested: a
  // caller can refuse a large text on a few of its names before paying for
  // its nodes (Parse builds many times the text's bytes).
  struct TopLevelLook {
    std::int32_t Count = 0;      // pairs Parse would make, when it succeeds
    bool Contains = false;       // a pair has exactly the name (Contains)
    // The value GetValues would give for the name, when it is a readable
    // scalar; null when the name is missing or its value is an object, an
    // array or text Parse would fail on.
    IRJSONValue Value;
    bool NestedTooDeep = false;  // Parse fails on the nesting
    // Every piece is a pair Parse makes at this level: a quoted name and one
    // value, a scalar it reads or, by its first and last characters, an
    // object or array (what they hold is not looked at). When false, Parse
    // fails.
    bool Reads = true;
  };
  static TopLevelLook LookAtTopLevel(std::string_view jsonText, std::string_view name,
                                     const TRJSONDialect& dialect = TRJSONDialect::Server());
  // Fails with the error Parse fails with on the text, and returns when
  // Parse reads it; keeps no node beyond one entry per level at a time, so
  // that telling what is wrong with a large text costs about its bytes, not
  // the many times more its nodes would take.
  static void CheckReadable(std::string_view jsonText, const TRJSONDialect& dialect = TRJSONDialect::Server());

 protected:
  std::size_t SizeHint() const override;

 private:
  friend class TRJSONValue;
  friend class internal::TextReader;
  IRJSONObject Self();
  IRJSONValue NewPair(std::string_view name);
  void ParseAt(std::string_view text, int depth);

  std::vector<IRJSONPair> FList;
  bool FAutoAdd = true;
};

class TRJSONArray final : public TRJSONBase {
 public:
  static IRJSONArray New(const TRJSONDialect& dialect = TRJSONDialect::Server());
  TRJSONArray(detail::NewTag, const TRJSONDialect& dialect) : TRJSONBase(Kind::Array, dialect) {}

  std::string_view Version() const { return kVersion; }
  IRJSONArray Parse(std::string_view jsonText);
  IRJSONArray Assign(const IRJSONArray& source);
  IRJSONArray Merge(const IRJSONArray& source);
  // The live list.
  std::vector<IRJSONValue>& Values() { return FList; }
  const std::vector<IRJSONValue>& Values() const { return FList; }

  // Each Put appends a new value and returns it.
  IRJSONValue Put(TRJSONEmpty);
  IRJSONValue Put(TRJSONNull);
  IRJSONValue Put(bool value);
  IRJSONValue Put(std::int64_t value);
  IRJSONValue Put(double value);
  IRJSONValue Put(std::string_view value);
  IRJSONValue Put(const char* value) { return Put(std::string_view(value)); }
  IRJSONValue Put(IRJSONArray value);
  IRJSONValue Put(IRJSONObject value);
  IRJSONValue Put(IRJSONValue value);
  template <IntegerArgument T>
  IRJSONValue Put(T value) { return Put(static_cast<std::int64_t>(value)); }
  template <FloatArgument T>
  IRJSONValue Put(T value) { return Put(static_cast<double>(value)); }

  template <class T>
  IRJSONArray Add(T&& value) {
    Put(std::forward<T>(value));
    return Self();
  }

  IRJSONValue Insert(std::int32_t index);
  IRJSONArray Delete(std::int32_t index);
  IRJSONArray Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
  IRJSONValue GetItems(std::int32_t index) const;

  void WriteTo(std::string& builder) const override;
  // Writing nested nodes: straight into the writer's buffer.
  void WriteText(internal::TextWriter& writer) const;

 protected:
  std::size_t SizeHint() const override;

 private:
  friend class TRJSONValue;
  friend class internal::TextReader;
  IRJSONArray Self();
  IRJSONValue NewValue();
  void ParseAt(std::string_view text, int depth);

  std::vector<IRJSONValue> FList;
};

// Objects and arrays nest at most this deep in parsed text; deeper text fails
// with "<TRJSONUtils->nesting deeper than 512 levels".
inline constexpr int kMaxParseDepth = 512;

}  // namespace jsonlib
