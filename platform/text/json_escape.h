#pragma once
// The escaping of JSON strings, written once for both JSON libraries:
// platform/json (the services' answers, and request bodies handed on as text)
// and jsonlib (the remote-data protocol). What differs between their writers
// is an Escaping each one names beside its use, with why.
//
// Inline and header-only, as utf8.h is: jsonlib links nothing of platform/.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace text::json_escape {

struct Escaping {
    // Everything from 0x80 on as \uXXXX over UTF-16 code units (a byte that
    // starts no character as U+FFFD); otherwise those bytes stand as they are.
    bool asciiOnly = true;
    // With asciiOnly: whether a surrogate's 3-byte form is a code unit of its
    // own or invalid bytes.
    utf8::Surrogates surrogates = utf8::Surrogates::invalid;
    bool slash = true;     // '/' as "\/"
    bool upperHex = true;  // the hex digits of \uXXXX
};

// "\uXXXX" for one UTF-16 code unit.
inline void appendUnit(std::string& out, unsigned unit, bool upperHex = true) {
    const char* hex = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
    const char esc[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                         hex[unit & 0xF]};
    out.append(esc, 6);
}

// A control character (below 0x20): the short escape JSON has for it, else
// \u00XX.
inline void appendControl(std::string& out, unsigned char c, bool upperHex = true) {
    switch (c) {
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default: appendUnit(out, c, upperHex); break;
    }
}

// Appends `s` escaped as the inside of a JSON string (without the quotes):
// '"' and '\\' with a backslash, control characters as appendControl writes
// them, DEL as it is, and the rest as the Escaping says.
template <Escaping E>
inline void appendEscaped(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy the longest run that needs no escaping in one go.
        std::size_t run = i;
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 32 || (E.asciiOnly && c >= 128) || c == '"' || c == '\\' || (E.slash && c == '/')) break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 128) {
            ++i;
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '/': out.append("\\/"); break;
                default: appendControl(out, c, E.upperHex); break;
            }
            continue;
        }
        const char32_t cp = utf8::next(s, i, E.surrogates);
        if (cp < 0x10000) {
            appendUnit(out, static_cast<unsigned>(cp), E.upperHex);
        } else {
            const char32_t v = cp - 0x10000;
            appendUnit(out, static_cast<unsigned>(0xD800 + (v >> 10)), E.upperHex);
            appendUnit(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)), E.upperHex);
        }
    }
}

}  // namespace text::json_escape
