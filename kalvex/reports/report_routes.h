#pragma once
// The report pattern, written once for every report of the store: a
// read-only GET list behind the token check that answers
// {"data": [rows], "records": n} (plus any block of the report's own between
// the two), always 200, never 404. A report is its design (SQL texts, filter
// table, grouping/ordering tail, the `ordem` switch, the columns that travel)
// and one registration call; the module, the handler and the answer are
// here. It is the read-only sibling of kalvex/registers/register_routes and
// uses the same filter lines (kalvex/providers/filters).
//
// A report file, in full:
//
//   namespace {
//   using Providers::FilterValue;
//   constexpr Providers::FilterLine kFilters[] = {
//       {"idvendedor", "and V.vendedor = :idvendedor", FilterValue::Int64},
//       {"datainicial", "and V.DATA_VENDA >= :datainicial", FilterValue::Date},
//   };
//   constexpr Reports::ReportColumn kColumns[] = {{"COD_FUNC"}, {"NOME_FUNC"}, {"TOTGERAL"}};
//   constexpr Reports::ReportDesign kDesign{
//       .search = "SELECT F.COD_FUNC, F.NOME_FUNC, SUM(...) AS TOTGERAL FROM ... Where ...",
//       .count = "SELECT COUNT(DISTINCT F.COD_FUNC) FROM ... Where ...",
//       .filters = kFilters,
//       .tail = "Group By F.COD_FUNC, F.NOME_FUNC Order By 3 DESC",
//       .columns = kColumns,
//   };
//   }  // namespace
//   namespace Services {
//   TServiceVendasporVendedor::TServiceVendasporVendedor() : TServiceReport(kDesign) {}
//   }
//   namespace Controllers::VendasporVendedor {
//   void Registry(web::Router& router) {
//       Reports::RegisterReport<Services::TServiceVendasporVendedor>(router, "/vendasporvendedor");
//   }
//   }
//
// and its header declares `class TServiceVendasporVendedor : public
// Reports::TServiceReport { public: TServiceVendasporVendedor(); };` and
// the Registry function.
//
// What a design can say:
//   - .records = RecordsFrom::PageRows: "records" is the number of rows on the
//     page instead of the count query's COUNT (the count text is then unused).
//   - .ordem: the ordering line chosen by the `ordem` key, after the tail;
//     by lower-cased value (cases / otherwise / absent), or by mere presence
//     (no cases: otherwise is the line when present, absent when not).
//   - .columns: the columns that travel, in that order, by name or alias; a
//     column of the query that is not listed does not travel. A column with
//     `calc` is computed for each fetched row (kNomeMes below). Empty: every
//     column of the search, as the database gives them.
//   - .cut: for a page (`limit` above 0) of a list whose ordering begins
//     with an indexed column, the search first finds that column's value on
//     the page's last row and reads only the rows up to it (PageCut below).
// A report that needs more derives from TServiceReport and overrides
// FromRequest (path parameters), ListAll (bind more parameters, then call
// TServiceReport::ListAll) or AddBlocks (answer members between "data" and
// "records"); its constructor calls AlsoFilter for further queries of its
// own that take the same filter lines (totals).
//
// Database columns travel with the kind the database gives them, never
// narrowed to a declared single-precision float: that would turn sale
// 16,777,217 into 16,777,216.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvex/providers/cadastro.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/value.h"
#include "platform/web/middleware.h"
#include "platform/web/router.h"

namespace Reports {

// Where "records" comes from.
enum class RecordsFrom {
    CountQuery,  // the COUNT of the count text, with the same filter lines
    PageRows,    // the rows on the page just sent
};

struct OrderCase {
    std::string_view value;  // compared with the lower-cased `ordem`
    std::string_view line;
};

// The ordering line chosen by a key (`ordem`), appended after the tail.
// An empty line appends nothing.
struct OrderSwitch {
    std::string_view key = "ordem";
    std::span<const OrderCase> cases = {};
    std::string_view otherwise = {};  // present, matching no case (or any value when no cases)
    std::string_view absent = {};     // not sent at all
};

// The line an `ordem` switch chooses for these query keys ("" for none).
std::string_view ChosenOrdering(const OrderSwitch& sw, const Providers::QueryParams& params);

// A column computed for each fetched row from that row's values.
using CalcFn = db::Value (*)(const db::Dataset& rows, std::size_t row);

struct ReportColumn {
    std::string_view name;  // column or alias of the search; the key follows row JSON
    CalcFn calc = nullptr;  // set for a calculated column
    db::FieldKind kind = db::FieldKind::ftUnknown;  // kind and size of a calculated column
    int size = 0;
};

// The Portuguese month name of the row's NUMMES ("Marco" without cedilla);
// null outside 1..12 or when NUMMES is null.
db::Value NomeMes(const db::Dataset& rows, std::size_t row);
inline constexpr ReportColumn kNomeMes{"NomeMes", &NomeMes, db::FieldKind::ftString, 10};

// A paged list whose ordering begins with a column an index keeps in order
// (ascending, nulls first as Firebird sorts them). `select` is the search's
// own tables and base condition selecting that column alone; walking the
// index it finds the column's value on the page's last row, and the search
// then takes only the rows up to that value (ties and nulls included),
// which always hold the page, instead of sorting every match.
struct PageCut {
    std::string_view select;
    std::string_view column;
};

struct ReportDesign {
    std::string_view search;      // ends with its base condition ("where ...")
    std::string_view count = {};  // one column COUNT, same tables and base condition
    // The count when the request carries none of the filter keys, where
    // another join order reads the whole store faster: the same number.
    std::string_view countAll = {};
    std::span<const Providers::FilterLine> filters = {};
    std::string_view tail = {};   // grouping and ordering, search only
    const OrderSwitch* ordem = nullptr;
    std::span<const ReportColumn> columns = {};
    RecordsFrom records = RecordsFrom::CountQuery;
    const PageCut* cut = nullptr;  // only with the tail's ordering (no `ordem`)
};

class TServiceReport : public Providers::TProvidersCadastro {
public:
    explicit TServiceReport(const ReportDesign& design);

    // Anything the report takes from the request besides its query keys.
    virtual void FromRequest(const web::Request& req);
    // Filter lines (to the search, the count and every AlsoFilter query),
    // then the tail and the `ordem` line to the search; then paging and open.
    db::Query& ListAll(const Providers::QueryParams& AParams) override;
    // The opened search as "data": the design's columns, in its order.
    boost::json::array Rows(const db::Dataset& rows) const;
    // Members of the report's own, after "data" and before "records".
    virtual void AddBlocks(boost::json::object& answer);
    // "records", by the design's rule.
    std::int64_t Records();

    const ReportDesign& Design() const { return design_; }

protected:
    // Another query of the module that takes the same filter lines.
    void AlsoFilter(db::Query& query) { also_.push_back(&query); }

private:
    // The bound on the search's first ordering column for this page, if
    // the design has one and the request asks for a page; the search line
    // it added, to be taken back when the page came out short.
    std::string CutLine(const Providers::QueryParams& AParams);

    const ReportDesign& design_;
    std::vector<db::Query*> also_;
};

namespace steps {
// The whole answer of a report on a module the route created.
void List(TServiceReport& s, web::Request& req, web::Response& res);
}  // namespace steps

// The GET route of a report; each request creates its own module and frees
// it on every path.
template <class Service>
void RegisterReport(web::Router& router, std::string_view route) {
    router.get(route, [](web::Request& req, web::Response& res) {
        Service s;
        steps::List(s, req, res);
    });
}

}  // namespace Reports
