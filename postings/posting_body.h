#pragma once
// Reading the JSON bodies of the postings: kalvex's sale, pre-sale and
// complete table-order postings, and dorvan's two order webhooks (the
// digital menu and the delivery platform). An absent key or a null takes the
// key's default; another JSON type is converted where that makes sense and
// fails the posting otherwise, in the words the posting's app already shows
// (BodyWords).
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace postings {

// The value under `key`, or nullptr when the key is absent or holds null.
const boost::json::value* member(const boost::json::object& o, std::string_view key);

// A scalar as text: a string as it is, a number as the request wrote it
// (json::writtenNumber) or else as the answers write it, true/false;
// anything else as its JSON text.
std::string scalarText(const boost::json::value& v);

// The key as a number (a string in the machine's format converts), or 0.
double numberKey(const boost::json::object& o, std::string_view key);
// The key as a 32-bit integer (a whole double or a string converts), or
// `def`.
std::int32_t integerKey(const boost::json::object& o, std::string_view key, std::int32_t def = 0);

// A body that is not as the posting needs it, in the posting's words.
class BodyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words of a posting's refusals; "%s" stands for the key, or for what
// the list holds. The apps show them and the log keeps them, so each posting
// keeps the words it always had. A posting whose bodies have no object keys
// has no words for them (nullptr).
struct BodyWords {
    const char* notText;    // an object or array where a text belongs
    const char* noList;     // a list that is absent or null
    const char* notList;    // a list key of another type
    const char* noObject;   // an object that is absent or null
    const char* notObject;  // an object key of another type
    const char* notElement; // an element of a list that is no object
};

// The complete table-order posting and the order webhooks: the words of the
// JSON library their apps were first written against.
inline constexpr BodyWords kValueWords{
    "Value '%s' is not a text", "Value '%s' not found",        "Value '%s' is not an array",
    "Value '%s' not found",     "Value '%s' is not an object", "%s não é um objeto JSON",
};
// The sale: a list that is missing and one of another type are one refusal.
inline constexpr BodyWords kSaleWords{
    "Valor de \"%s\" não é um texto", "Lista \"%s\" não informada", "Lista \"%s\" não informada", nullptr, nullptr,
    "Elemento de \"%s\" não é um objeto",
};
// The pre-sale: the sale's words, but an element is refused without naming
// its list.
inline constexpr BodyWords kPreSaleWords{
    kSaleWords.notText, kSaleWords.noList, kSaleWords.notList, nullptr, nullptr, "Elemento da lista não é um objeto",
};

// A posting's reading of the keys whose refusal it words; each throws
// BodyError with its words.
class BodyReader {
public:
    constexpr explicit BodyReader(const BodyWords& words) : words_(words) {}

    // The key as text, or `def` when absent.
    std::string text(const boost::json::object& o, std::string_view key, std::string_view def = {}) const;
    // A required list or object.
    const boost::json::array& list(const boost::json::object& o, std::string_view key) const;
    const boost::json::object& object(const boost::json::object& o, std::string_view key) const;
    // An element of a list, as an object; `what` names it in the refusal.
    const boost::json::object& element(const boost::json::value& v, std::string_view what) const;

private:
    const BodyWords& words_;
};

}  // namespace postings
