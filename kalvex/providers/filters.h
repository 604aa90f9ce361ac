#pragma once
// Filter lines: the query keys of a list or report turned into condition
// lines on its search and count queries. Each feature gives a table of
// {key, condition line, conversion, optional ordering line}; the table is
// walked in its order and a line is added only when the request carries the
// key (exact, case-sensitive). Values are always bound to the line's named
// parameters, never written into the SQL text.
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/db/query.h"
#include "platform/db/value.h"

namespace Providers {

// The request's query keys and values. Same type as web::Query.
using QueryParams = std::map<std::string, std::string, std::less<>>;

enum class FilterValue {
    Int64,    // 64-bit integer; "'x' is not a valid integer value for Int64 type"
    Integer,  // bound as a 16-bit integer; the message says "Integer"
    Like,     // lower-cased and wrapped in "%": substring match on lower(column)
    Lower,    // lower-cased, compared as it stands (code keys)
    Text,     // as sent
    Date,     // lower-cased, then read as the machine's short date
    Flag,     // the key's presence adds the line; nothing is bound
};

struct FilterLine {
    std::string_view key;
    std::string_view condition;  // begins with "and"
    FilterValue value = FilterValue::Int64;
    std::string_view order = {};  // ordering line of this key, search only
};

// The value bound for one key; throws text::ConversionError for a value
// that does not convert. Flag gives null.
db::Value ConvertFilterValue(FilterValue kind, std::string_view value);

// Appends the line of every key present in `params` to `search` and to each
// of `others` (count and total queries) and binds the converted value to
// every named parameter of the line in all of them. The ordering line of
// the first present key that has one goes to `search` only, after all
// condition lines; the others are dropped.
// Every conversion is checked before any line is added.
void ApplyFilterLines(const QueryParams& params, std::span<const FilterLine> lines,
                      db::Query& search, std::initializer_list<db::Query*> others = {});

}  // namespace Providers
