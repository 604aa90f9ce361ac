/*
 * Supplies the common behaviour of the registers: loading a design into the three queries, listing
 * with filters and ordering, and the steps behind the standard routes. A step works on the module
 * its route created and leaves the record in qryCadastro for the next action. Failures leave as
 * HttpException, 404 for a missing record and 500 for a refused write.
 */
#include "kalvex/registers/register_routes.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

#include "platform/json/row_json.h"
#include "platform/web/errors.h"

namespace Registers {

// The design is kept by reference and read again in ListAll, so it must outlive the module; the
// registers pass a constexpr object at namespace scope.
TServiceRegister::TServiceRegister(const RegisterDesign& design) : design_(design) {
    qryPesquisa.setSql(design.search);
    qryRecordCount.setSql(design.count);
    qryCadastro.setSql(design.record);
}

db::Query& TServiceRegister::ListAll(const Providers::QueryParams& AParams) {
    ApplyFilters(AParams, design_.filters);
    // Ordering comes after the filters because SQL allows no further "and" condition behind "order
    // by". The count does not need it.
    if (!design_.ordering.empty()) qryPesquisa.sql().add(design_.ordering);
    return TProvidersCadastro::ListAll(AParams);
}

namespace steps {

void ListAnswer(web::Response& res, boost::json::value data, std::int64_t records) {
    boost::json::object envelope;
    envelope["data"] = std::move(data);
    envelope["records"] = records;
    res.json(std::move(envelope));
}

void ListAnswer(web::Response& res, Providers::TProvidersCadastro& s, db::Query& rows) {
    boost::json::value data = rowjson::listToJson(rows);
    ListAnswer(res, std::move(data), static_cast<std::int64_t>(s.GetRecordCount()));
}

void List(Providers::TProvidersCadastro& s, web::Request& req, web::Response& res) {
    ListAnswer(res, s, s.ListAll(req.query()));
}

db::Query& Find(Providers::TProvidersCadastro& s, std::string_view id, int lookup,
                std::string_view notFound) {
    db::Query& record = s.GetById(std::string(id), lookup);
    if (record.isEmpty()) throw web::HttpException(std::string(notFound), 404);
    return record;
}

void Read(Providers::TProvidersCadastro& s, const RouteSpec& spec, web::Request& req,
          web::Response& res) {
    db::Query& record = Find(s, req.param("id"), spec.lookup, spec.notFound);
    res.json(rowjson::recordToJson(record));
}

void Refused(const Providers::TProvidersCadastro& s) {
    // Reads the module's last error, so call it directly after the write that failed.
    throw web::HttpException(s.LastError(), 500);
}

void Create(Providers::TProvidersCadastro& s, web::Request& req, web::Response& res) {
    if (!s.Append(req.bodyJson())) Refused(s);
    // The answer is built from the record Append left in qryCadastro, so a column the module has
    // hidden by then can stay out of it.
    res.status(201).json(rowjson::recordToJson(s.qryCadastro));
}

void Change(Providers::TProvidersCadastro& s, const RouteSpec& spec, web::Request& req,
            web::Response& res) {
    // The result is dropped on purpose: Find loads the record that Update then changes, and stops
    // with 404 before any write if there is none.
    Find(s, req.param("id"), spec.lookup, spec.notFound);
    if (!s.Update(req.bodyJson())) Refused(s);
    res.status(204);
}

void Remove(Providers::TProvidersCadastro& s, const RouteSpec& spec, web::Request& req,
            web::Response& res) {
    // As in Change, this loads the record that Delete acts on.
    Find(s, req.param("id"), spec.lookup, spec.notFound);
    if (!s.Delete()) Refused(s);
    res.status(204);
}

}  // namespace steps

}  // namespace Registers
