#pragma once
// Remote-data protocol, shared by both ends (kalvex's server, nemtor's client); no Firebird, no HTTP.
// Names that travel in the remote-data JSON: record operations, parameter
// kinds and field attributes. Both ends read them back ignoring letter case.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/field.h"
#include "platform/text/errors.h"

namespace Vq {

// A failure of the conversions or of the server; the message is what the
// client is shown after "VqServer Error -> ". It may quote request text, so
// it keeps every byte (text::messageOf), a NUL included.
class EVqError : public text::Failure {
public:
    using text::Failure::Failure;
};

enum class TVqOperation { vqInsert, vqUpdate, vqDelete };
std::string_view OperationName(TVqOperation operation);
std::optional<TVqOperation> OperationFromName(std::string_view name);

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
std::string_view ParamTypeName(TParamType type);

// Field attributes, one bit per member in the order they are written.
enum TFieldAttribute : unsigned {
    faHiddenCol = 1u << 0,
    faReadonly = 1u << 1,
    faRequired = 1u << 2,
    faLink = 1u << 3,
    faUnNamed = 1u << 4,
    faFixed = 1u << 5,
};
using TFieldAttributes = unsigned;

// "[faReadonly,faRequired]", "[]" when empty; members in enumeration order.
std::string SetToText(TFieldAttributes attributes);
// Reads that text back (brackets optional, names ignoring case); an unknown
// name throws EVqError "Invalid property element: <name>".
TFieldAttributes TextToSet(std::string_view text);
// The attributes a data-layer field carries: hidden, read-only (never
// written through its query), required (NOT NULL without a default), fixed
// (CHAR columns).
TFieldAttributes AttributesOf(const db::Field& field);

// ASCII-only case-insensitive equality, as names and keywords are compared.
bool SameText(std::string_view a, std::string_view b);

}  // namespace Vq
