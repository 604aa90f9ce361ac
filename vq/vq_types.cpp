/*
 * Translates the protocol's enumerations and attribute sets to text and back. Each table is
 * indexed by the enumeration's own value, so writing is a lookup and reading is a search with
 * SameText. Reading an unknown operation gives nullopt, whereas an unknown attribute throws.
 */
#include "vq/vq_types.h"

#include <array>

namespace Vq {

namespace {

// Order must follow TVqOperation and TParamType: the position is the value.
constexpr std::array<std::string_view, 3> kOperations = {"vqInsert", "vqUpdate", "vqDelete"};
constexpr std::array<std::string_view, 5> kParamTypes = {"ptUnknown", "ptInput", "ptOutput",
                                                         "ptInputOutput", "ptResult"};
// Entry i belongs to bit 1 << i of TFieldAttribute.
constexpr std::array<std::string_view, 6> kAttributes = {"faHiddenCol", "faReadonly", "faRequired",
                                                         "faLink",      "faUnNamed",  "faFixed"};

// Independent of the locale; bytes outside A-Z, accented letters included, stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view OperationName(TVqOperation operation) {
    // at() throws std::out_of_range for a value outside the enumeration.
    return kOperations.at(static_cast<std::size_t>(operation));
}

std::optional<TVqOperation> OperationFromName(std::string_view name) {
    for (std::size_t i = 0; i < kOperations.size(); ++i)
        if (SameText(kOperations[i], name)) return static_cast<TVqOperation>(i);
    return std::nullopt;
}

std::string_view ParamTypeName(TParamType type) { return kParamTypes.at(static_cast<std::size_t>(type)); }

// 34 is bits 1 and 5 and gives "[faReadonly,faFixed]"; bits without a name are left out.
std::string SetToText(TFieldAttributes attributes) {
    std::string out = "[";
    bool first = true;
    for (std::size_t i = 0; i < kAttributes.size(); ++i) {
        if (!(attributes & (1u << i))) continue;
        if (!first) out += ',';
        out += kAttributes[i];
        first = false;
    }
    return out + "]";
}

// " [faReadonly, FAFIXED] " loses its blanks and brackets, then yields 2 | 32 = 34. Empty pieces
// are skipped, so "[]" gives 0, and a repeated name changes nothing.
TFieldAttributes TextToSet(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '[') text.remove_prefix(1);
    if (!text.empty() && text.back() == ']') text.remove_suffix(1);
    TFieldAttributes out = 0;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view name = TrimBlanks(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (name.empty()) continue;
        bool found = false;
        for (std::size_t i = 0; i < kAttributes.size() && !found; ++i)
            if (SameText(kAttributes[i], name)) {
                out |= 1u << i;
                found = true;
            }
        if (!found) throw EVqError("Invalid property element: " + std::string(name));
    }
    return out;
}

TFieldAttributes AttributesOf(const db::Field& field) {
    TFieldAttributes out = 0;
    if (field.hidden) out |= faHiddenCol;
    if (field.readOnly) out |= faReadonly;
    if (field.required) out |= faRequired;
    using K = db::FieldKind;
    // Fixed width follows from the kind; the field has no flag of its own for it here.
    if (field.kind == K::ftFixedChar || field.kind == K::ftFixedWideChar || field.kind == K::ftBytes)
        out |= faFixed;
    return out;
}

}  // namespace Vq
