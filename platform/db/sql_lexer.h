#pragma once
// Private to platform/db: a small scanner over SQL text that steps over
// string literals, quoted identifiers and comments, so that parameter
// markers and keywords are only seen where they mean something.
#include <cstddef>
#include <string>
#include <string_view>

namespace db::detail {

enum class TokenKind { Word, Param, Open, Close, Semicolon, Other, Skipped };

struct Token {
    TokenKind kind;
    std::size_t begin;  // span in the text
    std::size_t end;
    int depth;          // parenthesis depth where the token starts
};

// Calls `f(token)` for each token in order; returning false stops the scan.
template <typename F>
void scanSql(std::string_view s, F&& f);

std::string upper(std::string_view s);

// True when the text is a plain SELECT that a trailing "ROWS m TO n" can
// page: no top-level UNION, FIRST/SKIP, ROWS, FETCH/OFFSET, FOR UPDATE,
// WITH LOCK, and no trailing semicolon.
bool selectAllowsRows(std::string_view sql);

// ---------------------------------------------------------------------------

inline bool isIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool isIdentChar(char c) {
    return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}

template <typename F>
void scanSql(std::string_view s, F&& f) {
    std::size_t i = 0, n = s.size();
    int depth = 0;
    auto emit = [&](TokenKind k, std::size_t b, std::size_t e) {
        return f(Token{k, b, e, depth});
    };
    while (i < n) {
        char c = s[i];
        std::size_t b = i;
        if (c == '\'') {  // 'it''s'
            ++i;
            while (i < n) {
                if (s[i] == '\'') {
                    if (i + 1 < n && s[i + 1] == '\'') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            if (!emit(TokenKind::Skipped, b, i)) return;
        } else if (c == '"') {  // "Quoted ""name"""
            ++i;
            while (i < n) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            if (!emit(TokenKind::Skipped, b, i)) return;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            if (!emit(TokenKind::Skipped, b, i)) return;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            auto close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            if (!emit(TokenKind::Skipped, b, i)) return;
        } else if ((c == 'q' || c == 'Q') && i + 2 < n && s[i + 1] == '\'') {
            // q'{...}' literal: ends at the closing delimiter followed by a quote.
            char open = s[i + 2];
            char closing = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}'
                         : open == '<' ? '>' : open;
            i += 3;
            while (i < n && !(s[i] == closing && i + 1 < n && s[i + 1] == '\'')) ++i;
            i = i < n ? i + 2 : n;
            if (!emit(TokenKind::Skipped, b, i)) return;
        } else if (isIdentStart(c)) {
            while (i < n && isIdentChar(s[i])) ++i;
            if (!emit(TokenKind::Word, b, i)) return;
        } else if (c == ':' && i + 1 < n && isIdentStart(s[i + 1])) {
            ++i;
            while (i < n && isIdentChar(s[i])) ++i;
            if (!emit(TokenKind::Param, b, i)) return;
        } else if (c == '(') {
            ++i;
            if (!emit(TokenKind::Open, b, i)) return;
            ++depth;
        } else if (c == ')') {
            ++i;
            if (depth > 0) --depth;
            if (!emit(TokenKind::Close, b, i)) return;
        } else if (c == ';') {
            ++i;
            if (!emit(TokenKind::Semicolon, b, i)) return;
        } else if (c >= '0' && c <= '9') {
            // Numbers (1e10, 0x1F) must not be read as words.
            while (i < n && isIdentChar(s[i])) ++i;
            if (!emit(TokenKind::Other, b, i)) return;
        } else {
            ++i;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            if (!emit(TokenKind::Other, b, i)) return;
        }
    }
}

}  // namespace db::detail
