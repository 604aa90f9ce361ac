/*
 * Works on SQL text by walking the tokens of scanSql: it decides whether a SELECT can be paged
 * with a trailing ROWS, wraps a query so that its rows are counted, and turns named parameters
 * into positional ones. Nothing here parses the grammar; the lambda handed to scanSql keeps a few
 * flags about the words seen so far. Keywords are compared in upper case, and Skipped tokens are
 * passed over, so a comment between two words changes nothing.
 */
#include <algorithm>
#include <array>

#include "platform/db/query.h"
#include "platform/db/sql_lexer.h"

namespace db {

namespace detail {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool selectAllowsRows(std::string_view sql) {
    // Matched at parenthesis depth 0 only, so the FOR in SUBSTRING(A FROM 1 FOR 2) does not block
    // paging.
    static constexpr std::array<std::string_view, 9> kBlocking = {
        "UNION", "FIRST", "SKIP", "ROWS", "FETCH", "OFFSET", "FOR", "LOCK", "WITH"};
    bool first = true, ok = true, trailingSemicolon = false;
    scanSql(sql, [&](const Token& t) {
        if (t.kind == TokenKind::Skipped) return true;
        // Overwritten by each token that is not skipped, so after the scan it describes the last
        // one, even when a comment follows the semicolon.
        trailingSemicolon = t.kind == TokenKind::Semicolon;
        if (t.kind != TokenKind::Word) return true;
        std::string w = upper(sql.substr(t.begin, t.end - t.begin));
        if (first) {
            first = false;
            if (w != "SELECT") ok = false;
            return ok;
        }
        if (t.depth == 0 &&
            std::find(kBlocking.begin(), kBlocking.end(), w) != kBlocking.end())
            ok = false;
        return ok;
    });
    // `first` is still true when the text held no word at all, as with empty text or a lone
    // comment.
    return ok && !first && !trailingSemicolon;
}

}  // namespace detail

std::string countStatement(std::string_view sql) {
    using namespace detail;
    // The last top-level ORDER BY ends where a window, FOR UPDATE, WITH LOCK
    // or a ";" begins, or with the text.
    std::size_t orderAt = std::string_view::npos, orderEnd = sql.size();
    // Start of an ORDER whose BY must be the very next token; anything else but a comment clears
    // it. The ORDER BY of a window function sits inside brackets and is passed over.
    std::size_t pendingOrder = std::string_view::npos;
    scanSql(sql, [&](const Token& t) {
        if (t.kind == TokenKind::Skipped) return true;
        if (t.depth != 0) {
            pendingOrder = std::string_view::npos;
            return true;
        }
        if (t.kind == TokenKind::Semicolon) {
            if (orderAt != std::string_view::npos && orderEnd == sql.size()) orderEnd = t.begin;
            pendingOrder = std::string_view::npos;
            return true;
        }
        if (t.kind != TokenKind::Word) {
            pendingOrder = std::string_view::npos;
            return true;
        }
        const std::string w = upper(sql.substr(t.begin, t.end - t.begin));
        // A later ORDER BY replaces an earlier one, and its end is open again; orderEnd ==
        // sql.size() means that no end was found yet.
        if (w == "BY" && pendingOrder != std::string_view::npos) {
            orderAt = pendingOrder;
            orderEnd = sql.size();
        } else if (orderAt != std::string_view::npos && orderEnd == sql.size() &&
                   (w == "ROWS" || w == "OFFSET" || w == "FETCH" || w == "FOR" || w == "WITH")) {
            // The row window stays because it does change the count: "SELECT A FROM T ORDER BY A
            // ROWS 5" keeps "ROWS 5" and loses only "ORDER BY A".
            orderEnd = t.begin;
        }
        pendingOrder = w == "ORDER" ? t.begin : std::string_view::npos;
        return true;
    });
    std::string inner(sql);
    if (orderAt != std::string_view::npos) inner = std::string(sql.substr(0, orderAt)) + "\n" + std::string(sql.substr(orderEnd));
    return "SELECT COUNT(*) FROM (\n" + inner + "\n)";
}

// "A = :id OR B = :Id" gives the text "A = ? OR B = ?", the occurrences ID, ID and the single name
// id.
ParsedSql parseNamedParams(std::string_view sql) {
    using namespace detail;
    ParsedSql out;
    // PSQL bodies use ":variable" themselves: DDL takes no parameters, and
    // an EXECUTE BLOCK takes them only in its header, before AS.
    enum class Mode { Unknown, All, None, BlockHeader } mode = Mode::Unknown;
    bool sawExecute = false;
    std::size_t copied = 0;
    out.text.reserve(sql.size());
    scanSql(sql, [&](const Token& t) {
        if (t.kind == TokenKind::Skipped) return true;
        if (t.kind == TokenKind::Word) {
            std::string w = upper(sql.substr(t.begin, t.end - t.begin));
            if (mode == Mode::Unknown) {
                if (sawExecute) {
                    // EXECUTE alone decides nothing: BLOCK after it limits parameters to the
                    // header, while another word, such as PROCEDURE, allows them throughout.
                    mode = w == "BLOCK" ? Mode::BlockHeader : Mode::All;
                } else if (w == "EXECUTE") {
                    sawExecute = true;
                } else if (w == "CREATE" || w == "ALTER" || w == "RECREATE" ||
                           w == "DECLARE") {
                    mode = Mode::None;
                } else {
                    mode = Mode::All;
                }
            } else if (mode == Mode::BlockHeader && t.depth == 0 && w == "AS") {
                mode = Mode::None;
            }
            // Stops the scan once no more parameters can come; the rest of the text is copied
            // unchanged after it.
            return mode != Mode::None;
        }
        if (t.kind == TokenKind::Param && mode != Mode::None) {
            std::string_view name = sql.substr(t.begin + 1, t.end - t.begin - 1);
            std::string key = upper(name);
            out.text.append(sql.substr(copied, t.begin - copied));
            out.text.push_back('?');
            copied = t.end;
            // Has to run before the key is added to occurrences, or no name would ever look new.
            if (std::find(out.occurrences.begin(), out.occurrences.end(), key) ==
                out.occurrences.end())
                out.names.emplace_back(name);
            out.occurrences.push_back(std::move(key));
        }
        return true;
    });
    out.text.append(sql.substr(copied));
    return out;
}

}  // namespace db
