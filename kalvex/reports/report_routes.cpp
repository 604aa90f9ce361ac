#include "kalvex/reports/report_routes.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/json/row_json.h"
#include "platform/text/casing.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"

namespace Reports {

db::Value NomeMes(const db::Dataset& rows, std::size_t row) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Janeiro", "Fevereiro", "Marco",    "Abril",   "Maio",     "Junho",
        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    const int column = rows.fieldIndex("NUMMES");
    if (column < 0) return {};
    const db::Value& n = rows.value(row, static_cast<std::size_t>(column));
    if (n.isNull()) return {};
    const std::int64_t month = n.toInt64();
    if (month < 1 || month > 12) return {};
    return kMonths[static_cast<std::size_t>(month - 1)];
}

TServiceReport::TServiceReport(const ReportDesign& design) : design_(design) {
    qryPesquisa.setSql(design.search);
    if (!design.count.empty()) qryRecordCount.setSql(design.count);
}

void TServiceReport::FromRequest(const web::Request&) {}

std::string_view ChosenOrdering(const OrderSwitch& sw, const Providers::QueryParams& params) {
    auto it = params.find(sw.key);
    if (it == params.end()) return sw.absent;
    if (sw.cases.empty()) return sw.otherwise;
    const std::string value = text::toLower(it->second);
    for (const auto& c : sw.cases)
        if (value == c.value) return c.line;
    return sw.otherwise;
}

std::string TServiceReport::CutLine(const Providers::QueryParams& AParams) {
    if (!design_.cut || design_.ordem) return {};
    // Read as the base paging reads them.
    auto limitIt = AParams.find("limit");
    if (limitIt == AParams.end()) return {};
    const std::int64_t limit = text::toInt32Def(limitIt->second, 50);
    if (limit <= 0) return {};
    std::int64_t offset = 0;
    if (auto it = AParams.find("offset"); it != AParams.end())
        offset = std::max<std::int64_t>(0, text::toInt32Def(it->second, 0));

    const std::string column(design_.cut->column);
    db::Query last(FDConnection());
    last.setSql(design_.cut->select);
    Providers::ApplyFilterLines(AParams, design_.filters, last);
    last.sql().add("ORDER BY " + column);
    last.setOffset(offset + limit - 1);
    last.setLimit(1);
    last.open();
    // Fewer matches than the page reaches: every row is needed anyway.
    if (last.isEmpty()) return {};
    // A null there means the page holds nulls only, which sort first.
    qryPesquisa.setParam("cortepagina", last.value(std::size_t{0}));
    return "and (" + column + " IS NULL OR " + column + " <= :cortepagina)";
}

db::Query& TServiceReport::ListAll(const Providers::QueryParams& AParams) {
    if (!design_.countAll.empty() &&
        std::none_of(design_.filters.begin(), design_.filters.end(),
                     [&](const Providers::FilterLine& f) { return AParams.count(std::string(f.key)) > 0; }))
        qryRecordCount.setSql(design_.countAll);
    // Report filter lines carry no ordering of their own (the tail and the
    // `ordem` switch do), so the further queries take the same lines alone.
    ApplyFilters(AParams, design_.filters);
    for (db::Query* q : also_) Providers::ApplyFilterLines(AParams, design_.filters, *q);
    const std::vector<std::string> uncut = qryPesquisa.sql().lines();
    const std::string cut = CutLine(AParams);
    if (!cut.empty()) qryPesquisa.sql().add(cut);
    auto addOrdering = [&] {
        if (!design_.tail.empty()) qryPesquisa.sql().add(design_.tail);
        if (design_.ordem) {
            const std::string_view line = ChosenOrdering(*design_.ordem, AParams);
            if (!line.empty()) qryPesquisa.sql().add(line);
        }
    };
    addOrdering();
    db::Query& rows = TProvidersCadastro::ListAll(AParams);
    // The bound holds a prefix of the ordering, so a full page under it is
    // the page; a short one means rows left between the two statements (each
    // runs on its own), and the page is read again without the bound.
    if (!cut.empty() && static_cast<std::int64_t>(rows.recordCount()) < rows.limit()) {
        qryPesquisa.sql().clear();
        for (const auto& line : uncut) qryPesquisa.sql().add(line);
        addOrdering();
        return TProvidersCadastro::ListAll(AParams);
    }
    return rows;
}

boost::json::array TServiceReport::Rows(const db::Dataset& rows) const {
    if (design_.columns.empty()) return rowjson::listToJson(rows);

    // Resolved once per answer: where each declared column sits in the
    // search, its key and, for calculated ones, the field they travel as.
    struct Out {
        std::string key;
        int index = -1;
        CalcFn calc = nullptr;
        db::Field field;
    };
    std::vector<Out> outs;
    outs.reserve(design_.columns.size());
    for (const auto& c : design_.columns) {
        Out o;
        o.key = rowjson::keyOf(c.name);
        if (c.calc) {
            o.calc = c.calc;
            o.field.name = std::string(c.name);
            o.field.kind = c.kind;
            o.field.size = c.size;
        } else {
            o.index = rows.fieldIndex(c.name);
            // A design naming a column its own query lacks is a fault of the
            // build, not of the request; say which.
            if (o.index < 0)
                throw std::logic_error("Report column " + std::string(c.name) +
                                       " is not in its search");
            o.field = rows.fields()[static_cast<std::size_t>(o.index)];
        }
        outs.push_back(std::move(o));
    }

    boost::json::array data;
    data.reserve(rows.recordCount());
    const bool bare = outs.size() == 1;
    for (std::size_t r = 0; r < rows.recordCount(); ++r) {
        auto valueOf = [&](const Out& o) {
            if (o.calc) return rowjson::toJson(o.field, o.calc(rows, r));
            return rowjson::toJson(o.field, rows.value(r, static_cast<std::size_t>(o.index)));
        };
        if (bare) {
            data.push_back(valueOf(outs.front()));
            continue;
        }
        boost::json::object row;
        row.reserve(outs.size());
        for (const auto& o : outs) row.emplace(o.key, valueOf(o));
        data.push_back(std::move(row));
    }
    return data;
}

void TServiceReport::AddBlocks(boost::json::object&) {}

std::int64_t TServiceReport::Records() {
    return design_.records == RecordsFrom::PageRows ? GetRecordCount2() : GetRecordCount();
}

namespace steps {

void List(TServiceReport& s, web::Request& req, web::Response& res) {
    s.FromRequest(req);
    db::Query& rows = s.ListAll(req.query());
    boost::json::object answer;
    answer["data"] = s.Rows(rows);
    s.AddBlocks(answer);
    answer["records"] = s.Records();
    res.json(std::move(answer));
}

}  // namespace steps

}  // namespace Reports
