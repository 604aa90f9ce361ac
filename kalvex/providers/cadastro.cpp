/*
 * Runs the shared list, count, lookup and write operations of the registers on three queries,
 * which modules adapt through column flags and virtual hooks. Lists and counts read the search and
 * count queries. Writes go through the record query: a JSON body is loaded into its edit buffer,
 * posted, then applied to the database. Update and Delete work on the record that query already
 * stands on, so GetById has to come first, while Append opens the query itself.
 */
#include "kalvex/providers/cadastro.h"

#include <array>
#include <stdexcept>
#include <type_traits>

#include "platform/json/row_json.h"
#include "platform/text/casing.h"
#include "platform/text/convert.h"

#if __has_include("platform/web/request.h")
#include "platform/web/request.h"
// Handlers pass the request's query dictionary straight to ListAll.
static_assert(std::is_same_v<Providers::QueryParams, web::Query>,
              "QueryParams must stay the web layer's query dictionary");
#endif

namespace Providers {

namespace {

// The position is the lookup code: code 1 reads index 0 and code 26 index 25. Inserting or
// removing a line in the middle would shift the codes after it, so even the unused entry keeps its
// place.
constexpr std::array<std::string_view, 26> kLookups = {
    "where NUM_PRODUTO = :id",          // 1 products
    "where NUM_CLIENTE = :id",          // 2 customers
    "where NUM_VENDA = :id",            // 3 pre-sale orders
    "where COD_FUNC = :id",             // 4 users
    "where COD_GRUPOPRODUTO = :id",     // 5 product groups
    "where COD_SUBGRUPROD = :id",       // 6 product subgroups
    "where NUM_PRODUTO = :id",          // 7 product images
    "where NUM_PRODUTO = :id",          // 8 (unused)
    "where NUM_MESA_COMA = :id",        // 9 table orders
    "where ID_CHAMAR = :id",            // 10 waiter calls
    "where ID_MESA_COMA_IMAGEM = :id",  // 11 table-order images
    "where COD_TAMANHO = :id",          // 12 sizes
    "where NOME_FUNC = :id",            // 13 employees by name (text)
    "where COD_FUNC = :id",             // 14 employees
    "where ID_PERGUNTA = :id",          // 15 questions
    "where CODAUTO = :id",              // 16 product-question links
    "where COD_FORMAPGTO = :id",        // 17 payment methods
    "where COD_FORNEC = :id",           // 18 suppliers
    "where COD_DESPESA = :id",          // 19 expense types
    "where CODIGO = :id",               // 20 cost centres
    "where COD_DESP = :id",             // 21 expense entries
    "where COD_MARCAPROD = :id",        // 22 product brands
    "where COD_FUNC = :id",             // 23 employee photos
    "where COD_SUBGRUPROD = :id",       // 24 subgroup images
    "where ID = :id",                   // 25 payment terminals, ratings
    "where COD_TIPOMOVICAIXA = :id",    // 26 cash movement types
};

// Must stay in step with the position of the NOME_FUNC line in the table above.
constexpr int kLookupByName = 13;

// Null, an array and a plain value are all refused alike. The reference points into the caller's
// JSON value, which must outlive its use.
const boost::json::object& bodyObject(const boost::json::value* AJson) {
    if (!AJson || !AJson->is_object()) throw std::runtime_error("JSON not defined");
    return AJson->get_object();
}

}  // namespace

std::string_view LookupCondition(int Tabela) {
    if (Tabela < 1 || Tabela > static_cast<int>(kLookups.size())) return {};
    return kLookups[static_cast<std::size_t>(Tabela - 1)];
}

TProvidersCadastro::TProvidersCadastro()
    : qryPesquisa(FDConnection()), qryRecordCount(FDConnection()), qryCadastro(FDConnection()) {}

TProvidersCadastro::~TProvidersCadastro() = default;

// The query's address is the key, and a second call for the same query replaces its whole list.
void TProvidersCadastro::SetFieldFlags(db::Query& query, std::initializer_list<FieldFlags> flags) {
    flags_[&query] = std::vector<FieldFlags>(flags);
}

void TProvidersCadastro::ConfigureFields(db::Query&) {}

void TProvidersCadastro::OpenQuery(db::Query& query) {
    query.open();
    auto it = flags_.find(&query);
    if (it != flags_.end()) {
        for (const auto& f : it->second) {
            db::Field* field = query.findField(f.name);
            if (!field) continue;  // a column the text no longer carries
            if (f.flags & ReadOnly) {
                field->readOnly = true;
                // The database fills it; the client is never asked for it.
                field->required = false;
            }
            // Tested after ReadOnly, which clears the required mark: flags 5 (ReadOnly and
            // Required) therefore leave the column read-only and required.
            if (f.flags & Hidden) field->hidden = true;
            if (f.flags & Required) field->required = true;
        }
    }
    // Runs last, so a module's override can change what the flags have just set.
    ConfigureFields(query);
}

void TProvidersCadastro::ApplyFilters(const QueryParams& AParams,
                                      std::span<const FilterLine> lines) {
    ApplyFilterLines(AParams, lines, qryPesquisa, {&qryRecordCount});
}

db::Query& TProvidersCadastro::ListAll(const QueryParams& AParams) {
    // The fallbacks 50 and 0 matter only when the parameter is present; without it the query's own
    // paging is left alone.
    if (auto it = AParams.find("limit"); it != AParams.end())
        qryPesquisa.setLimit(text::toInt32Def(it->second, 50));
    if (auto it = AParams.find("offset"); it != AParams.end())
        qryPesquisa.setOffset(text::toInt32Def(it->second, 0));
    OpenQuery(qryPesquisa);
    return qryPesquisa;
}

db::Query& TProvidersCadastro::GetById(const std::string& AId, int Tabela) {
    const std::string_view condition = LookupCondition(Tabela);
    if (condition.empty())
        throw std::invalid_argument("Unknown record lookup code " + std::to_string(Tabela));
    // Converted before anything runs: a bad id reads nothing.
    db::Value id = Tabela == kLookupByName ? db::Value(AId) : db::Value(text::toInt64(AId));
    // The condition is added to the text the module has already set, so that text must not carry a
    // where clause of its own.
    qryCadastro.sql().add(condition);
    qryCadastro.setParam("id", std::move(id));
    OpenQuery(qryCadastro);
    return qryCadastro;
}

void TProvidersCadastro::BeforePost(db::Query&) {}

void TProvidersCadastro::AfterInsert(db::Query&) {}

bool TProvidersCadastro::PostAndApply(db::Query& query) {
    BeforePost(query);
    query.post();
    if (!query.applyUpdates()) {
        // Kept only on a refusal and not cleared by a later success, so LastError is meaningful
        // only right after a false result.
        lastError_ = query.lastError();
        return false;
    }
    return true;
}

void TProvidersCadastro::PostAndApplyOrThrow(db::Query& query) {
    BeforePost(query);
    query.post();
    query.applyUpdatesOrThrow();
}

template <class Store>
bool TProvidersCadastro::AppendWith(const boost::json::value* AJson, Store&& store) {
    const auto& body = bodyObject(AJson);
    // A condition no row meets: the query opens with its columns and flags but no record, ready
    // for the new one.
    qryCadastro.sql().add("where 1 <> 1");
    OpenQuery(qryCadastro);
    if (body.empty()) return true;
    qryCadastro.append();
    // From here a record is in the edit buffer, so a failing hook, body or store must cancel it
    // before the exception goes on.
    try {
        AfterInsert(qryCadastro);
        rowjson::loadRecord(qryCadastro, body);
        return store(qryCadastro);
    } catch (...) {
        qryCadastro.cancel();
        throw;
    }
}

bool TProvidersCadastro::Append(const boost::json::value* AJson) {
    return AppendWith(AJson, [this](db::Query& q) { return PostAndApply(q); });
}

void TProvidersCadastro::AppendOrThrow(const boost::json::value* AJson) {
    AppendWith(AJson, [this](db::Query& q) {
        PostAndApplyOrThrow(q);
        // Only satisfies AppendWith's bool result; a refusal has already left as an exception.
        return true;
    });
}

bool TProvidersCadastro::Update(const boost::json::value* AJson) {
    const auto& body = bodyObject(AJson);
    if (body.empty()) return true;
    qryCadastro.edit();
    try {
        // Zero means the body changed nothing on the record, so the edit is dropped without a post
        // and BeforePost does not run.
        if (rowjson::loadRecord(qryCadastro, body) == 0) {
            qryCadastro.cancel();
            return true;
        }
        return PostAndApply(qryCadastro);
    } catch (...) {
        qryCadastro.cancel();
        throw;
    }
}

bool TProvidersCadastro::Delete() {
    qryCadastro.remove();
    if (!qryCadastro.applyUpdates()) {
        lastError_ = qryCadastro.lastError();
        return false;
    }
    return true;
}

std::int64_t TProvidersCadastro::GetRecordCount() {
    // ApplyFilters puts its lines on this query too, but ListAll pages only the search: with 120
    // matches and a limit of 50, this count is 120 and GetRecordCount2 gives 50.
    OpenQuery(qryRecordCount);
    if (qryRecordCount.isEmpty()) return 0;
    return qryRecordCount.value("COUNT").toInt64();
}

std::int64_t TProvidersCadastro::GetRecordCount2() {
    // Reuses the rows of an earlier ListAll and opens the search only when nothing has yet.
    if (!qryPesquisa.active()) OpenQuery(qryPesquisa);
    return static_cast<std::int64_t>(qryPesquisa.recordCount());
}

}  // namespace Providers
