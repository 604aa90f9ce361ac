#pragma once
// The register pattern, written once for every register of the store:
// a module driven by its design (SQL texts, filter table, ordering) and the
// five standard routes (list, read, create, update, delete) driven by the
// member's paths, lookup code and not-found text. A register file holds only
// what is its own and calls RegisterRoutes<its module>.
#include <boost/json/value.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kalvex/providers/cadastro.h"
#include "platform/web/middleware.h"
#include "platform/web/router.h"

namespace Registers {

// A register module's design: the texts of its three queries and the query
// keys of its list.
struct RegisterDesign {
    std::string_view search;  // ends with its base condition ("where ...")
    std::string_view count;   // one column COUNT, same base condition
    std::string_view record;  // no condition: lookups and Append add theirs
    std::span<const Providers::FilterLine> filters = {};
    // Appended to the search after the filter lines; members that order
    // per key leave it empty.
    std::string_view ordering = {};
};

// A module that takes its texts from a design and whose ListAll applies the
// design's filter lines and ordering before the paging.
class TServiceRegister : public Providers::TProvidersCadastro {
public:
    explicit TServiceRegister(const RegisterDesign& design);
    db::Query& ListAll(const Providers::QueryParams& AParams) override;

protected:
    const RegisterDesign& Design() const { return design_; }

private:
    const RegisterDesign& design_;
};

// What the routes of a member need besides its module.
struct RouteSpec {
    std::string_view collection;  // "/produtos"; the item path adds "/:id"
    int lookup = 0;               // record lookup code
    std::string_view notFound;    // 404 text of the item routes
};

// The handler steps, on a module the route created. Each one answers or
// throws; the pipeline turns what it throws into the error object.
namespace steps {
// The list answer of every register: {"data": rows, "records": count}.
void ListAnswer(web::Response& res, boost::json::value data, std::int64_t records);
// The rows the module opened, counted by its count query.
void ListAnswer(web::Response& res, Providers::TProvidersCadastro& s, db::Query& rows);
void List(Providers::TProvidersCadastro& s, web::Request& req, web::Response& res);
// GetById with the path's "id"; no row raises notFound with 404.
db::Query& Find(Providers::TProvidersCadastro& s, std::string_view id, int lookup,
                std::string_view notFound);
void Read(Providers::TProvidersCadastro& s, const RouteSpec& spec, web::Request& req,
          web::Response& res);
// A refused write answers 500 with the database's message: reporting it as
// a success would let the apps believe something was stored.
void Create(Providers::TProvidersCadastro& s, web::Request& req, web::Response& res);
void Change(Providers::TProvidersCadastro& s, const RouteSpec& spec, web::Request& req,
            web::Response& res);
void Remove(Providers::TProvidersCadastro& s, const RouteSpec& spec, web::Request& req,
            web::Response& res);
// Throws the database's message of the module's last refused write.
[[noreturn]] void Refused(const Providers::TProvidersCadastro& s);
}  // namespace steps

// Each handler creates its own module and frees it on every path.
template <class Service>
web::Handler ListRoute() {
    return [](web::Request& req, web::Response& res) {
        Service s;
        steps::List(s, req, res);
    };
}
template <class Service>
web::Handler ReadRoute(RouteSpec spec) {
    return [spec](web::Request& req, web::Response& res) {
        Service s;
        steps::Read(s, spec, req, res);
    };
}
template <class Service>
web::Handler CreateRoute() {
    return [](web::Request& req, web::Response& res) {
        Service s;
        steps::Create(s, req, res);
    };
}
template <class Service>
web::Handler UpdateRoute(RouteSpec spec) {
    return [spec](web::Request& req, web::Response& res) {
        Service s;
        steps::Change(s, spec, req, res);
    };
}
template <class Service>
web::Handler DeleteRoute(RouteSpec spec) {
    return [spec](web::Request& req, web::Response& res) {
        Service s;
        steps::Remove(s, spec, req, res);
    };
}

inline std::string ItemPath(const RouteSpec& spec) {
    return std::string(spec.collection) + "/:id";
}

// The five routes in their fixed order: GET collection, GET item, POST
// collection, PUT item, DELETE item.
template <class Service>
void RegisterRoutes(web::Router& router, const RouteSpec& spec) {
    const std::string item = ItemPath(spec);
    router.get(spec.collection, ListRoute<Service>());
    router.get(item, ReadRoute<Service>(spec));
    router.post(spec.collection, CreateRoute<Service>());
    router.put(item, UpdateRoute<Service>(spec));
    router.del(item, DeleteRoute<Service>(spec));
}

}  // namespace Registers
