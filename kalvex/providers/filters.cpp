#include "kalvex/providers/filters.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/text/casing.h"
#include "platform/text/convert.h"
#include "platform/text/formats.h"

namespace Providers {

db::Value ConvertFilterValue(FilterValue kind, std::string_view value) {
    switch (kind) {
        case FilterValue::Int64:
            return text::toInt64(value);
        case FilterValue::Integer: {
            const std::int32_t n = text::toInt32(value);
            // A status beyond SMALLINT is bound whole so that it matches
            // nothing, rather than wrapping round to a status that exists.
            if (n < std::numeric_limits<std::int16_t>::min() ||
                n > std::numeric_limits<std::int16_t>::max())
                return n;
            return static_cast<std::int16_t>(n);
        }
        case FilterValue::Like:
            return "%" + text::toLower(value) + "%";
        case FilterValue::Lower:
            return text::toLower(value);
        case FilterValue::Text:
            return std::string(value);
        case FilterValue::Date:
            return text::parseDate(text::toLower(value));
        case FilterValue::Flag:
            break;
    }
    return {};
}

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Firebird sizes a parameter after the column it is compared with, so a
// pattern with its two "%" can be longer than the column: a search for a
// name of 59 characters in a 60-character column would fail with "string
// right truncation" instead of finding it. A text compared by equality has
// the same trouble: an operator name longer than its column, or a payment
// code of two letters, matches nothing and must answer no rows, not a
// database error. Text parameters get room of their own. An id is sized
// the same way: a sale number beyond the 32-bit column is a valid id that
// names no sale, so it is compared as the 64-bit integer it was read as.
std::string widenParams(std::string_view condition, const std::vector<std::string>& names,
                        std::string_view type) {
    std::string out;
    out.reserve(condition.size() + 32);
    for (std::size_t i = 0; i < condition.size();) {
        if (condition[i] == ':') {
            std::size_t end = i + 1;
            while (end < condition.size() && isNameChar(condition[end])) ++end;
            const std::string_view name = condition.substr(i + 1, end - i - 1);
            for (const auto& n : names)
                if (!name.empty() && text::equalsIgnoreAsciiCase(name, n)) {
                    out += "cast(:";
                    out += name;
                    out += " as ";
                    out += type;
                    out += ')';
                    i = end;
                    break;
                }
            if (i == end) continue;
        }
        out.push_back(condition[i++]);
    }
    return out;
}

}  // namespace

void ApplyFilterLines(const QueryParams& params, std::span<const FilterLine> lines,
                      db::Query& search, std::initializer_list<db::Query*> others) {
    struct Chosen {
        const FilterLine* line;
        db::Value value;
    };
    std::vector<Chosen> chosen;
    for (const auto& line : lines) {
        auto it = params.find(line.key);
        if (it == params.end()) continue;
        chosen.push_back({&line, ConvertFilterValue(line.value, it->second)});
    }

    auto addTo = [](db::Query& q, const Chosen& c, const std::string& condition,
                    const std::vector<std::string>& names) {
        q.sql().add(condition);
        if (c.line->value == FilterValue::Flag) return;
        for (const auto& name : names) q.setParam(name, c.value);
    };
    for (const auto& c : chosen) {
        const auto names = db::parseNamedParams(c.line->condition).names;
        const FilterValue kind = c.line->value;
        const std::string condition =
            kind == FilterValue::Like || kind == FilterValue::Text || kind == FilterValue::Lower
                ? widenParams(c.line->condition, names, "varchar(8191)")
            : kind == FilterValue::Int64 ? widenParams(c.line->condition, names, "bigint")
                                         : std::string(c.line->condition);
        addTo(search, c, condition, names);
        for (db::Query* q : others)
            if (q) addTo(*q, c, condition, names);
    }
    // One ordering only, that of the first key present that has one: the
    // search must stay valid SQL whatever keys come together.
    for (const auto& c : chosen)
        if (!c.line->order.empty()) {
            search.sql().add(c.line->order);
            break;
        }
}

}  // namespace Providers
