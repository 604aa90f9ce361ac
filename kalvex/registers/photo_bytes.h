#pragma once
// FOTO_FUNC as the photo routes see it: bytes in, bytes out, never changed
// on the way.
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/value.h"

namespace Photos {

inline db::Value ToValue(std::string_view bytes) {
    return db::Value::bytes(db::Bytes(bytes.begin(), bytes.end()));
}

// Nothing for NULL.
inline std::optional<std::string> FromValue(const db::Value& v) {
    if (v.isNull()) return std::nullopt;
    if (v.type() == db::Value::Type::Bytes) {
        const db::Bytes& b = v.asBytes();
        return std::string(b.begin(), b.end());
    }
    return v.toString();
}

}  // namespace Photos
