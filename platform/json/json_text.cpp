#include "platform/json/json_text.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/memory_resource.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value_stack.hpp>

#include <bit>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text/json_escape.h"

namespace json {
namespace {

namespace escape = text::json_escape;

// The answers: ASCII only, so that every client reads them alike whatever
// charset it assumes, with '/' escaped and upper-case hex as they have always
// been written. They carry UTF-8 text, where a surrogate's 3-byte form is no
// character; an invalid byte becomes U+FFFD, so a stray Latin-1 byte never
// breaks the answer.
constexpr escape::Escaping kAnswers{};

// What toText hands on: strings as Boost.JSON's serializer writes them (UTF-8
// kept, '/' as it is, lower-case hex), so that the text reads back to the same
// strings and compares equal to Boost's own.
constexpr escape::Escaping kAsBoost{.asciiOnly = false, .slash = false, .upperHex = false};

// A whole text as one of the writers appends it.
std::string written(void (*append)(std::string&, const boost::json::value&), const boost::json::value& v) {
  std::string out;
  out.reserve(256);
  append(out, v);
  return out;
}

}  // namespace

void appendAsciiString(std::string& out, std::string_view s) {
  out.push_back('"');
  escape::appendEscaped<kAnswers>(out, s);
  out.push_back('"');
}

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no spelling for these; null keeps the answer parseable.
    out.append("null");
    return;
  }
  if (d == 0) {
    out.push_back('0');
    return;
  }
  // Shortest round-trip digits, then laid out positionally for the ordinary
  // range (no "1.5E1", no "1e+05" for 100000) and with an exponent only for
  // very large or very small magnitudes.
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string_view t(sci, static_cast<std::size_t>(res.ptr - sci));
  const bool negative = t.front() == '-';
  if (negative) t.remove_prefix(1);
  const auto e = t.find('e');
  char digits[24];
  std::size_t k = 0;
  for (std::size_t j = 0; j < e; ++j)
    if (t[j] != '.') digits[k++] = t[j];
  int exp10 = 0;
  std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exp10);
  const int n = exp10 + 1;  // position of the decimal point after the first digit block
  const int nk = static_cast<int>(k);
  if (negative) out.push_back('-');
  if (nk <= n && n <= 21) {
    out.append(digits, k);
    out.append(static_cast<std::size_t>(n - nk), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits + n, static_cast<std::size_t>(nk - n));
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, k);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    char eb[8];
    auto er = std::to_chars(eb, eb + sizeof eb, std::abs(n - 1));
    out.append(eb, er.ptr);
  }
}

// An array or an object, written the same way by both writers: `string`
// writes a key, `value` an item or a member's value.
void appendContainer(std::string& out, const boost::json::value& v, void (*string)(std::string&, std::string_view),
                     void (*value)(std::string&, const boost::json::value&)) {
  bool first = true;
  if (v.is_array()) {
    out.push_back('[');
    for (const auto& item : v.get_array()) {
      if (!first) out.push_back(',');
      first = false;
      value(out, item);
    }
    out.push_back(']');
    return;
  }
  out.push_back('{');
  for (const auto& member : v.get_object()) {
    if (!first) out.push_back(',');
    first = false;
    string(out, std::string_view(member.key().data(), member.key().size()));
    out.push_back(':');
    value(out, member.value());
  }
  out.push_back('}');
}

void appendAscii(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out.append("null"); break;
    case boost::json::kind::bool_: out.append(v.get_bool() ? "true" : "false"); break;
    case boost::json::kind::int64: {
      char b[24];
      auto r = std::to_chars(b, b + sizeof b, v.get_int64());
      out.append(b, r.ptr);
      break;
    }
    case boost::json::kind::uint64: {
      char b[24];
      auto r = std::to_chars(b, b + sizeof b, v.get_uint64());
      out.append(b, r.ptr);
      break;
    }
    case boost::json::kind::double_: appendDouble(out, v.get_double()); break;
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      appendAsciiString(out, std::string_view(s.data(), s.size()));
      break;
    }
    case boost::json::kind::array:
    case boost::json::kind::object: appendContainer(out, v, appendAsciiString, appendAscii); break;
  }
}

std::string toAscii(const boost::json::value& v) { return written(appendAscii, v); }

namespace {

// The raw control characters (below 0x20) inside the string literals of a
// text, in order: f(i) for each, which returns false to stop. Returns false
// when f stopped it. Strings are found as the parser finds them: a '"'
// outside one opens it, a backslash takes the character after it.
template <class F>
bool forEachRawControl(std::string_view text, F&& f) {
  // Bytes the scan must look at; the others are skipped in a tight loop.
  static constexpr auto kMarks = [] {
    std::array<bool, 256> marks{};
    for (int c = 0; c < 0x20; ++c) marks[static_cast<std::size_t>(c)] = true;
    marks['"'] = marks['\\'] = true;
    return marks;
  }();
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!escaped)
      while (i < text.size() && !kMarks[static_cast<unsigned char>(text[i])]) ++i;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (inString && !escaped && c < 0x20) {
      if (!f(i)) return false;
      continue;
    }
    if (!inString) {
      if (c == '"') inString = true;
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inString = false;
    }
  }
  return true;
}

bool hasRawControlInString(std::string_view s) {
  return !forEachRawControl(s, [](std::size_t) { return false; });
}

std::string escapeRawControls(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t run = 0;
  forEachRawControl(s, [&](std::size_t i) {
    out.append(s.data() + run, i - run);
    escape::appendControl(out, static_cast<unsigned char>(s[i]));
    run = i + 1;
    return true;
  });
  out.append(s.data() + run, s.size() - run);
  return out;
}

// A number by its kind and value: what the parsed tree still knows of it.
struct NumberKey {
  boost::json::kind kind;
  std::uint64_t bits;
  bool operator==(const NumberKey&) const = default;
};

struct NumberKeyHash {
  std::size_t operator()(const NumberKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.bits) ^ static_cast<std::size_t>(k.kind);
  }
};

std::optional<NumberKey> numberKey(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64: return NumberKey{v.kind(), static_cast<std::uint64_t>(v.get_int64())};
    case boost::json::kind::uint64: return NumberKey{v.kind(), v.get_uint64()};
    case boost::json::kind::double_: return NumberKey{v.kind(), std::bit_cast<std::uint64_t>(v.get_double())};
    default: return std::nullopt;
  }
}

// The storage of a document whose numbers keep their written texts. A value
// cannot carry anything beside its number, but every value of a tree shares
// its tree's storage, so the texts ride there, looked up by the number.
// Boost.JSON hands out a shared storage as a wrapper of its own around this
// resource, so each one is found through the wrapper's address, which it
// registers once its texts are final and withdraws when the last value of
// its tree is gone.
class WrittenNumbers final : public boost::json::memory_resource {
 public:
  struct Entry {
    std::string text;
    std::size_t written = 0;  // occurrences parsed with this text
    std::size_t found = 0;    // values of the tree with this number
    bool doubtful = false;    // written with another text as well
    bool byPlace = false;     // the text depends on where the value stands
  };
  std::unordered_map<NumberKey, Entry, NumberKeyHash> numbers;
  // For a number written several ways: the text of each place that kept one.
  std::unordered_map<const boost::json::value*, std::string> places;

  explicit WrittenNumbers(WrittenNumbers*& self) { self = this; }
  ~WrittenNumbers() override {
    if (!storage_) return;
    std::unique_lock lock(mutex());
    registry().erase(storage_);
  }
  WrittenNumbers(const WrittenNumbers&) = delete;
  WrittenNumbers& operator=(const WrittenNumbers&) = delete;

  void publish(const boost::json::storage_ptr& sp) {
    storage_ = sp.get();
    std::unique_lock lock(mutex());
    registry()[storage_] = this;
  }
  static const WrittenNumbers* of(const boost::json::storage_ptr& sp) {
    if (!sp.is_shared()) return nullptr;
    std::shared_lock lock(mutex());
    const auto it = registry().find(sp.get());
    return it == registry().end() ? nullptr : it->second;
  }

 private:
  static std::shared_mutex& mutex() {
    static std::shared_mutex m;
    return m;
  }
  static std::unordered_map<const void*, const WrittenNumbers*>& registry() {
    static std::unordered_map<const void*, const WrittenNumbers*> r;
    return r;
  }

  // As the default storage does: the plain heap, aligned only when asked.
  void* do_allocate(std::size_t n, std::size_t align) override {
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(n);
    return ::operator new(n, std::align_val_t{align});
  }
  void do_deallocate(void* p, std::size_t, std::size_t align) override {
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) ::operator delete(p);
    else ::operator delete(p, std::align_val_t{align});
  }
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  const void* storage_ = nullptr;
};

void countNumbers(const boost::json::value& v, WrittenNumbers& w) {
  switch (v.kind()) {
    case boost::json::kind::array:
      for (const auto& item : v.get_array()) countNumbers(item, w);
      break;
    case boost::json::kind::object:
      for (const auto& member : v.get_object()) countNumbers(member.value(), w);
      break;
    default:
      if (const auto key = numberKey(v)) {
        const auto it = w.numbers.find(*key);
        if (it != w.numbers.end()) ++it->second.found;
      }
      break;
  }
}

bool hasExponent(std::string_view s) { return s.find_first_of("eE") != std::string_view::npos; }

// One step from a document's root towards a value: a member's key or an
// element's index.
struct Step {
  bool array = false;
  std::size_t index = 0;
  std::string key;
};

// A number whose text its value would not give back, and where it stands.
struct Written {
  NumberKey key;
  std::string text;
  std::vector<Step> place;
};

// The value at a place of the tree; null when the tree has none there (a
// later duplicate key can have replaced a whole container).
const boost::json::value* valueAt(const boost::json::value& root, const std::vector<Step>& place) {
  const boost::json::value* v = &root;
  for (const Step& step : place) {
    if (step.array) {
      if (!v->is_array() || step.index >= v->get_array().size()) return nullptr;
      v = &v->get_array()[step.index];
    } else {
      if (!v->is_object()) return nullptr;
      v = v->get_object().if_contains(step.key);
      if (!v) return nullptr;
    }
  }
  return v;
}

// Builds values like Boost.JSON's own parser, except that decimals are
// converted with std::from_chars: Boost 1.81 can be one unit in the last place
// off for 16- and 17-digit numbers, and a value must survive a round trip.
// Numbers whose text the value would not give back are noted with their text.
struct ExactHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  std::string number;
  std::vector<Written> written;

  // Where the parse stands: each open container and its current member, so
  // a number that keeps its text also keeps its place. Frames are reused,
  // keys keep their capacity.
  std::vector<Step> path;
  std::size_t depth = 0;
  std::string keyPart;

  void beginValue() {
    if (depth != 0 && path[depth - 1].array) ++path[depth - 1].index;
  }
  void open(bool array) {
    beginValue();
    if (depth == path.size()) path.emplace_back();
    Step& step = path[depth++];
    step.array = array;
    step.index = static_cast<std::size_t>(-1);  // the first member makes it 0
  }
  void keep(NumberKey key, std::string_view text) {
    const auto end = path.begin() + static_cast<std::ptrdiff_t>(depth);
    written.push_back({key, std::string(text), std::vector<Step>(path.begin(), end)});
  }

  using sv = boost::json::string_view;
  using ec_t = boost::system::error_code;

  // The whole text of the number just read: its earlier pieces and the last.
  std::string_view numberText(sv last) {
    if (number.empty()) return std::string_view(last.data(), last.size());
    number.append(last.data(), last.size());
    return number;
  }
  // JSON spells an integer one way only, but for "-0".
  void noteInteger(boost::json::kind kind, std::uint64_t bits, sv last) {
    if (bits == 0) {
      const std::string_view text = numberText(last);
      if (!text.empty() && text.front() == '-') keep(NumberKey{kind, 0}, text);
    }
    number.clear();
  }

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { open(true); return true; }
  bool on_array_end(std::size_t n, ec_t&) { --depth; st.push_array(n); return true; }
  bool on_object_begin(ec_t&) { open(false); return true; }
  bool on_object_end(std::size_t n, ec_t&) { --depth; st.push_object(n); return true; }
  bool on_string_part(sv s, std::size_t, ec_t&) { st.push_chars(s); return true; }
  bool on_string(sv s, std::size_t, ec_t&) { beginValue(); st.push_string(s); return true; }
  bool on_key_part(sv s, std::size_t, ec_t&) {
    keyPart.append(s.data(), s.size());
    st.push_chars(s);
    return true;
  }
  bool on_key(sv s, std::size_t, ec_t&) {
    std::string& key = path[depth - 1].key;
    key.assign(keyPart);
    key.append(s.data(), s.size());
    keyPart.clear();
    st.push_key(s);
    return true;
  }
  bool on_number_part(sv s, ec_t&) { number.append(s.data(), s.size()); return true; }
  bool on_int64(std::int64_t i, sv s, ec_t&) {
    beginValue();
    noteInteger(boost::json::kind::int64, static_cast<std::uint64_t>(i), s);
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, sv s, ec_t&) {
    beginValue();
    noteInteger(boost::json::kind::uint64, u, s);
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, sv s, ec_t&) {
    beginValue();
    const std::string_view text = numberText(s);
    double exact = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), exact);
    if (r.ec == std::errc()) d = exact;
    // The shortest text is what the value gives back; an exponent may be
    // laid out positionally, so a text with one is always kept.
    char buf[40];
    const auto w = std::to_chars(buf, buf + sizeof buf, d);
    if (hasExponent(text) || text != std::string_view(buf, static_cast<std::size_t>(w.ptr - buf)))
      keep(NumberKey{boost::json::kind::double_, std::bit_cast<std::uint64_t>(d)}, text);
    number.clear();
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, ec_t&) { beginValue(); st.push_bool(b); return true; }
  bool on_null(ec_t&) { beginValue(); st.push_null(); return true; }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }
};

// The tree again in a storage that keeps the written texts. Only documents
// with such numbers pay for it (a copy of the tree); the others stay in the
// default storage.
boost::json::value keepWrittenNumbers(boost::json::value tree, std::vector<Written>& written) {
  WrittenNumbers* self = nullptr;
  boost::json::storage_ptr sp = boost::json::make_shared_resource<WrittenNumbers>(self);
  WrittenNumbers& w = *self;
  for (Written& number : written) {
    WrittenNumbers::Entry& e = w.numbers[number.key];
    if (e.written++ == 0) e.text = number.text;
    else if (e.text != number.text) e.doubtful = true;
  }
  boost::json::value kept(tree, sp);
  // A value found more often than it was written with a kept text was also
  // written in its own form somewhere: which text it has depends on where it
  // stands. Duplicate keys keep the last value, and so do the places.
  countNumbers(kept, w);
  bool byPlace = false;
  for (auto& [key, e] : w.numbers) {
    e.byPlace = e.doubtful || e.found > e.written;
    byPlace = byPlace || e.byPlace;
  }
  if (byPlace) {
    for (Written& number : written) {
      if (!w.numbers.at(number.key).byPlace) continue;
      const boost::json::value* at = valueAt(kept, number.place);
      if (at && numberKey(*at) == number.key) w.places[at] = std::move(number.text);
    }
    std::erase_if(w.numbers, [&](const auto& kv) { return kv.second.byPlace && w.places.empty(); });
  }
  if (w.numbers.empty()) return tree;
  w.publish(sp);
  return kept;
}

// What a request body may be: plain JSON nested at most this deep. Checking
// a body and reading it must agree, so both take their options from here.
boost::json::parse_options bodyOptions() {
  boost::json::parse_options opts;
  opts.max_depth = 256;
  return opts;
}

std::optional<boost::json::value> parseExact(std::string_view text) {
  const boost::json::parse_options opts = bodyOptions();
  boost::json::basic_parser<ExactHandler> p(opts);
  p.handler().st.reset();
  boost::system::error_code ec;
  const std::size_t used = p.write_some(false, text.data(), text.size(), ec);
  if (ec || used != text.size()) return std::nullopt;
  boost::json::value tree = p.handler().st.release();
  if (p.handler().written.empty()) return tree;
  return keepWrittenNumbers(std::move(tree), p.handler().written);
}

void appendText(std::string& out, const boost::json::value& v);

void appendTextString(std::string& out, std::string_view s) {
  out.push_back('"');
  escape::appendEscaped<kAsBoost>(out, s);
  out.push_back('"');
}

void appendText(std::string& out, const boost::json::value& v) {
  if (const auto w = writtenNumber(v)) {
    out.append(*w);
    return;
  }
  switch (v.kind()) {
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      appendTextString(out, std::string_view(s.data(), s.size()));
      break;
    }
    case boost::json::kind::array:
    case boost::json::kind::object: appendContainer(out, v, appendTextString, appendText); break;
    default: appendAscii(out, v); break;  // scalars are ASCII already
  }
}

}  // namespace

std::optional<boost::json::value> parseLenient(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  if (hasRawControlInString(text)) return parseExact(escapeRawControls(text));
  return parseExact(text);
}

std::optional<std::string_view> writtenNumber(const boost::json::value& v) {
  const auto key = numberKey(v);
  if (!key) return std::nullopt;
  const WrittenNumbers* w = WrittenNumbers::of(v.storage());
  if (!w) return std::nullopt;
  const auto it = w->numbers.find(*key);
  if (it == w->numbers.end()) return std::nullopt;
  if (!it->second.byPlace) return std::string_view(it->second.text);
  // Only where it stood when parsed: a copy of the tree has other places.
  const auto at = w->places.find(&v);
  if (at == w->places.end()) return std::nullopt;
  return std::string_view(at->second);
}

std::string toText(const boost::json::value& v) { return written(appendText, v); }

namespace {

// Takes every event and keeps nothing, with the limits ExactHandler has, so
// that it accepts exactly the texts ExactHandler does.
struct NullHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  using sv = boost::json::string_view;
  using ec_t = boost::system::error_code;
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_array_begin(ec_t&) { return true; }
  bool on_array_end(std::size_t, ec_t&) { return true; }
  bool on_object_begin(ec_t&) { return true; }
  bool on_object_end(std::size_t, ec_t&) { return true; }
  bool on_string_part(sv, std::size_t, ec_t&) { return true; }
  bool on_string(sv, std::size_t, ec_t&) { return true; }
  bool on_key_part(sv, std::size_t, ec_t&) { return true; }
  bool on_key(sv, std::size_t, ec_t&) { return true; }
  bool on_number_part(sv, ec_t&) { return true; }
  bool on_int64(std::int64_t, sv, ec_t&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec_t&) { return true; }
  bool on_double(double, sv, ec_t&) { return true; }
  bool on_bool(bool, ec_t&) { return true; }
  bool on_null(ec_t&) { return true; }
  bool on_comment_part(sv, ec_t&) { return true; }
  bool on_comment(sv, ec_t&) { return true; }
};

}  // namespace

bool isLenientJson(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return false;
  boost::json::basic_parser<NullHandler> p(bodyOptions());
  boost::system::error_code ec;
  // The parser is fed the text that parseLenient reads (raw control
  // characters in strings escaped), piece by piece: runs of the text as it
  // stands and, between them, each escape.
  auto feed = [&](const char* data, std::size_t size) {
    return size == 0 || (p.write_some(true, data, size, ec) == size && !ec);
  };
  std::size_t run = 0;
  const bool fed = forEachRawControl(text, [&](std::size_t i) {
    if (!feed(text.data() + run, i - run)) return false;
    std::string esc;
    escape::appendControl(esc, static_cast<unsigned char>(text[i]));
    if (!feed(esc.data(), esc.size())) return false;
    run = i + 1;
    return true;
  });
  if (!fed || !feed(text.data() + run, text.size() - run)) return false;
  p.write_some(false, text.data() + text.size(), 0, ec);
  return !ec && p.done();
}

}  // namespace json
