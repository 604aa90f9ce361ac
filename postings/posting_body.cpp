/*
 * Reads typed values out of a posting's JSON body. Lookups go through member, which makes a key
 * holding null count as missing. The free functions turn scalars into text or numbers and throw
 * ConversionError for what does not convert; the BodyReader methods check shape and refuse with
 * the wording in words_, so each kind of posting answers in its own terms.
 */
#include "postings/posting_body.h"

#include <boost/json.hpp>

#include <cmath>
#include <limits>

#include "platform/json/json_text.h"
#include "platform/text/convert.h"
#include "platform/text/errors.h"

namespace bj = boost::json;

namespace postings {

namespace {

// The refusal in a posting's words, its "%s" standing for `name`.
[[noreturn]] void refuse(const char* words, std::string_view name) {
    // Null words mean this kind of posting has no wording for the case: a mistake in the calling
    // code, hence logic_error and not the BodyError a bad body gets.
    if (!words) throw std::logic_error("These postings' bodies have no such key");
    std::string message = words;
    if (const std::size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, name);
    throw BodyError(message);
}

}  // namespace

const bj::value* member(const bj::object& o, std::string_view key) {
    const bj::value* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

std::string scalarText(const bj::value& v) {
    // Tried before the switch, so a number whose written form is available comes back in that form
    // and is not formatted anew.
    if (const auto written = json::writtenNumber(v)) return std::string(*written);
    switch (v.kind()) {
        case bj::kind::string: return std::string(v.get_string());
        case bj::kind::int64: return std::to_string(v.get_int64());
        case bj::kind::uint64: return std::to_string(v.get_uint64());
        case bj::kind::double_: {
            std::string s;
            json::appendDouble(s, v.get_double());
            return s;
        }
        case bj::kind::bool_: return v.get_bool() ? "true" : "false";
        default: return json::toAscii(v);
    }
}

// Missing or null counts as 0 and a string is converted, but a boolean, list or object throws.
double numberKey(const bj::object& o, std::string_view key) {
    const bj::value* v = member(o, key);
    if (!v) return 0;
    if (v->is_number()) return v->to_number<double>();
    if (v->is_string()) return text::toDouble(v->get_string());
    throw text::ConversionError("'" + scalarText(*v) + "' is not a valid floating point value");
}

// `def` stands in only for a missing or null key; a value that is present but unusable throws
// instead of falling back to it.
std::int32_t integerKey(const bj::object& o, std::string_view key, std::int32_t def) {
    const bj::value* v = member(o, key);
    if (!v) return def;
    if (v->is_string()) return text::toInt32(v->get_string());
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    if (v->is_int64() && v->get_int64() >= lo && v->get_int64() <= hi)
        return static_cast<std::int32_t>(v->get_int64());
    if (v->is_double()) {
        const double d = v->get_double();
        // Whole doubles within range pass: 3.0 gives 3, while 3.5 and 2147483648.0 go on to the
        // throw. The range is tested before the cast, which would be undefined outside it.
        if (std::trunc(d) == d && d >= lo && d <= hi) return static_cast<std::int32_t>(d);
    }
    throw text::ConversionError("'" + scalarText(*v) + "' is not a valid integer value for Integer type");
}

// Numbers and booleans are accepted and given as text; only objects and lists are refused.
std::string BodyReader::text(const bj::object& o, std::string_view key, std::string_view def) const {
    const bj::value* v = member(o, key);
    if (!v) return std::string(def);
    if (v->is_object() || v->is_array()) refuse(words_.notText, key);
    return scalarText(*v);
}

// The reference points into the body itself, so the body must outlive its use. refuse never
// returns, which is why `v` can be used after the first check.
const bj::array& BodyReader::list(const bj::object& o, std::string_view key) const {
    const bj::value* v = member(o, key);
    if (!v) refuse(words_.noList, key);
    if (!v->is_array()) refuse(words_.notList, key);
    return v->get_array();
}

const bj::object& BodyReader::object(const bj::object& o, std::string_view key) const {
    const bj::value* v = member(o, key);
    if (!v) refuse(words_.noObject, key);
    if (!v->is_object()) refuse(words_.notObject, key);
    return v->get_object();
}

// A list's element has no key of its own, so the caller supplies the name the refusal shows.
const bj::object& BodyReader::element(const bj::value& v, std::string_view what) const {
    if (!v.is_object()) refuse(words_.notElement, what);
    return v.get_object();
}

}  // namespace postings
