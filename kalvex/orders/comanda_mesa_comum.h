#pragma once
// Small pieces shared by the table-order registers (orders, items, additions
// and fractions): the body keys that the path decides.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json/row_json.h"

namespace Services::ComandaMesa {

// Drops a column from a body under both of its key forms (the derived key
// and the exact column name), so the body cannot set it.
inline void SemColuna(boost::json::object& body, std::string_view coluna) {
    body.erase(rowjson::keyOf(coluna));
    body.erase(coluna);
}

// The column takes the path's value whatever the body carried.
inline void ForcarColuna(boost::json::object& body, std::string_view coluna, std::int64_t valor) {
    SemColuna(body, coluna);
    body[coluna] = valor;
}
inline void ForcarColuna(boost::json::object& body, std::string_view coluna, const boost::json::value& valor) {
    SemColuna(body, coluna);
    body[coluna] = valor;
}

// A copy of the request's body object for the path to adjust; nothing when
// the request has no JSON object (the register operations then refuse it
// with their own message). The copy shares the body's storage, which keeps
// how its numbers were written.
inline const boost::json::value* CopiaDoCorpo(const boost::json::value* body,
                                              std::optional<boost::json::value>& copia) {
    if (!body || !body->is_object()) return body;
    copia.emplace(*body);
    return &*copia;
}

}  // namespace Services::ComandaMesa
