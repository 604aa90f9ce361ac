#pragma once
// The ancestor of every register and report module: the search, count and
// record queries and the operations the route handlers call on them.
#include <boost/json/value.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalvex/providers/filters.h"
#include "platform/db/providers_connection.h"
#include "platform/db/query.h"

namespace Providers {

// Flags a module puts on the columns of its queries; they are applied each
// time one of its queries opens.
enum FieldFlag : unsigned {
    ReadOnly = 1,  // filled by the database (keys) or joined; never written from a body
    Hidden = 2,    // left out of answers and never written
    Required = 4,  // must have a value when the record is posted
};

struct FieldFlags {
    std::string name;  // column name or alias, letter case ignored
    unsigned flags = 0;
};

// Condition line of a record lookup code, 1..26; "" for any other code.
std::string_view LookupCondition(int Tabela);

class TProvidersCadastro : public TProvidersConnection {
public:
    // Connects at once: a database that cannot be opened fails the creation.
    TProvidersCadastro();
    ~TProvidersCadastro() override;

    db::Query qryPesquisa;     // search (lists)
    db::Query qryRecordCount;  // count, one column "COUNT"
    db::Query qryCadastro;     // one record: read, create, update, delete

    // Stores the body as a new record. false when the database refused it
    // (LastError() holds its message). Throws "JSON not defined" without a
    // JSON object. {} stores nothing and answers true.
    virtual bool Append(const boost::json::value* AJson);
    // Append for a posting: the same steps, but a record the database
    // refuses throws the db::Error it was refused with, the engine's codes
    // with it, so that the posting's retry rule sees a conflict and its
    // refusal line carries the database's words. Nothing is stored then.
    void AppendOrThrow(const boost::json::value* AJson);
    // Changes the record found by GetById with the members of the body.
    virtual bool Update(const boost::json::value* AJson);
    // Deletes the record found by GetById.
    virtual bool Delete();
    // Applies "limit" and "offset" and opens the search. Overrides add their
    // filter lines first, then call this.
    virtual db::Query& ListAll(const QueryParams& AParams);
    // Opens the record query on the record with this key. The id is bound as
    // a 64-bit integer (text for code 13); a code outside 1..26 throws
    // std::invalid_argument.
    virtual db::Query& GetById(const std::string& AId, int Tabela);
    // Rows matching the search's conditions, without paging.
    virtual std::int64_t GetRecordCount();
    // Rows the search fetched (at most one page).
    virtual std::int64_t GetRecordCount2();

    // The database's message of the last refused Append, Update or Delete.
    const std::string& LastError() const { return lastError_; }

    // Opens a query and applies the module's column flags and
    // ConfigureFields. Modules that open qryCadastro themselves use this.
    void OpenQuery(db::Query& query);

protected:
    // The module's column flags for one of its queries (its design).
    void SetFieldFlags(db::Query& query, std::initializer_list<FieldFlags> flags);
    // Anything a module sets on a query's columns beyond the flags.
    virtual void ConfigureFields(db::Query& query);
    // Filter lines on the search and the count.
    void ApplyFilters(const QueryParams& AParams, std::span<const FilterLine> lines);
    // Posts the record in the edit buffer and applies the change log.
    bool PostAndApply(db::Query& query);
    // The same for a posting: a refusal throws the apply's db::Error.
    void PostAndApplyOrThrow(db::Query& query);
    // Runs just before every post of PostAndApply, on the record still in
    // the edit buffer (the user register hashes its password here).
    virtual void BeforePost(db::Query& query);
    // Runs on a new record of Append as soon as it is started, before the
    // body is loaded: presets that the body may still override.
    virtual void AfterInsert(db::Query& query);

private:
    // Append's steps, the apply left to `store`.
    template <class Store>
    bool AppendWith(const boost::json::value* AJson, Store&& store);

    std::map<const db::Query*, std::vector<FieldFlags>> flags_;
    std::string lastError_;
};

}  // namespace Providers
