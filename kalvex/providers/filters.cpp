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

    auto addTo = [](db::Query& q, const Chosen& c, const std::vector<std::string>& names) {
        q.sql().add(c.line->condition);
        if (c.line->value == FilterValue::Flag) return;
        for (const auto& name : names) q.setParam(name, c.value);
    };
    for (const auto& c : chosen) {
        const auto names = db::parseNamedParams(c.line->condition).names;
        addTo(search, c, names);
        for (db::Query* q : others)
            if (q) addTo(*q, c, names);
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
