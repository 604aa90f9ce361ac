/*
 * Builds the SQL and the routes for the parts of an order item, one implementation serving both
 * part tables. A ParteDoItem supplies the table, alias, key and route word, and the constructor
 * composes the list, count and record queries from it. The lookup methods append their conditions
 * to those texts, so each list request works on a new service object. Both listings share one
 * method, in which the order text "0" switches from order to item; reading, updating and deleting
 * a row go through the ItensDoPedido handlers.
 */
#include "kalvex/orders/comanda_mesa_item_detalhe.h"

#include <boost/json/value.hpp>

#include <cstdint>

#include "kalvex/orders/comanda_mesa_comum.h"
#include "kalvex/orders/itens_aninhados.h"
#include "kalvex/registers/register_routes.h"
#include "platform/json/row_json.h"
#include "platform/text/convert.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Services::ComandaMesa {

// Keeps a reference to parte, not a copy, so the descriptor must outlive the service; kAdicional
// and kFracionario are namespace constants and do. All three queries leave here without a
// condition.
TServiceComandaMesaItemDetalhe::TServiceComandaMesaItemDetalhe(const ParteDoItem& parte)
    : parte_(parte) {
    qryPesquisa.sql().setText(Colunas() + "\n" + Juncao());
    // Counts over the same join as the list, so a part whose product is gone is missing from both.
    qryRecordCount.sql().setText("select  COUNT(" + std::string(parte.alias) + "." +
                                 std::string(parte.chave) + ")\n" + Juncao());
    qryCadastro.sql().setText(Colunas() + "\n" + Juncao());
    // The key is the database's; the description is the product's.
    SetFieldFlags(qryCadastro, {{std::string(parte.chave), Providers::ReadOnly},
                                {"DESC_PRODUTO", Providers::ReadOnly},
                                {"ID_ITEM_MESA", Providers::Required},
                                {"NUM_PRODUTO", Providers::Required}});
}

// With kAdicional the text starts "select ia.ID_ITEM_ADIC, ia.ID_ITEM_MESA". The alias must be the
// one Juncao() declares.
std::string TServiceComandaMesaItemDetalhe::Colunas() const {
    const std::string a(parte_.alias);
    return "select " + a + "." + std::string(parte_.chave) + ", " + a + ".ID_ITEM_MESA, " + a +
           ".NUM_PRODUTO, " + a + ".QTDE_PRODUTO, " + a + ".VALOR_PRODUTO, " + a +
           ".NUM_MESA_COMA, p.DESC_PRODUTO";
}

// A part whose product left PRODUTOS is never listed or found.
std::string TServiceComandaMesaItemDetalhe::Juncao() const {
    const std::string a(parte_.alias);
    return "from " + std::string(parte_.tabela) + " " + a + "\ninner join PRODUTOS p\non p.NUM_PRODUTO = " +
           a + ".NUM_PRODUTO";
}

// Call it once per service object: each call appends another Where line to both queries.
db::Query& TServiceComandaMesaItemDetalhe::ListAllByMesaItem(const Providers::QueryParams& AParams,
                                                             const std::string& AIdComandaMesa,
                                                             const std::string& AIdItemComandaMesa) {
    // Exactly "0" means "by item": an order numbered 0 is reached as "00".
    const bool porComanda = AIdComandaMesa != "0";
    const std::int64_t valor = text::toInt64(porComanda ? AIdComandaMesa : AIdItemComandaMesa);
    const std::string a(parte_.alias);
    const std::string condicao = porComanda ? "Where " + a + ".NUM_MESA_COMA = :id_comandamesa"
                                            : "Where " + a + ".ID_ITEM_MESA = :id_itemcomandamesa";
    // Must name the placeholder used in condicao, hence the same porComanda test.
    const char* parametro = porComanda ? "id_comandamesa" : "id_itemcomandamesa";
    // The count gets the same condition and value as the list, so the total describes the same
    // order or item.
    for (db::Query* q : {&qryPesquisa, &qryRecordCount}) {
        q->sql().add(condicao);
        q->setParam(parametro, valor);
    }
    return ListAll(AParams);
}

// Matches the key and the item together, so a part requested under another item finds no row. Like
// the listing, it appends to the query text and is meant for one call per text.
db::Query& TServiceComandaMesaItemDetalhe::GetByComandaMesaItem(const std::string& AIdItem,
                                                                const std::string& AId) {
    const std::int64_t id = text::toInt64(AId);
    const std::int64_t item = text::toInt64(AIdItem);
    const std::string a(parte_.alias);
    qryCadastro.sql().add("where " + a + "." + std::string(parte_.chave) + " = :id");
    qryCadastro.sql().add("  and " + a + ".ID_ITEM_MESA = :" + std::string(parte_.parametroItem));
    qryCadastro.setParam("id", id);
    qryCadastro.setParam(parte_.parametroItem, item);
    OpenQuery(qryCadastro);
    return qryCadastro;
}

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Item {

namespace {

namespace bj = boost::json;
using Services::ComandaMesa::TServiceComandaMesaItemDetalhe;

std::string ItemDoCaminho(const web::Request& req) {
    return std::string(req.param("id_itemcomandamesa"));
}

template <class Service>
void ListarDaComanda(web::Request& req, web::Response& res) {
    Service s;
    // The last argument is read only when the order text is exactly "0".
    db::Query& rows = s.ListAllByMesaItem(req.query(), std::string(req.param("id_comandamesa")), "0");
    Registers::steps::ListAnswer(res, s, rows);
}

template <class Service>
void ListarDoItem(web::Request& req, web::Response& res) {
    Service s;
    // The fixed "0" selects the branch that filters by item.
    db::Query& rows = s.ListAllByMesaItem(req.query(), "0", ItemDoCaminho(req));
    Registers::steps::ListAnswer(res, s, rows);
}

// The part belongs to the item of the path whatever the body says; the
// order number goes as the body sends it.
template <class Service>
void Criar(web::Request& req, web::Response& res) {
    const std::int64_t item = text::toInt64(ItemDoCaminho(req));
    Service s;
    std::optional<bj::value> copia;
    // For an object body corpo points into copia, so the column forced below reaches Append: with
    // item 7 in the path, a body saying 9 is stored under 7. For other bodies copia stays empty
    // and Append gets the request's own pointer.
    const bj::value* corpo = Services::ComandaMesa::CopiaDoCorpo(req.bodyJson(), copia);
    if (copia) Services::ComandaMesa::ForcarColuna(copia->as_object(), "ID_ITEM_MESA", item);
    if (!s.Append(corpo)) Registers::steps::Refused(s);
    res.status(201).json(rowjson::recordToJson(s.qryCadastro));
}

// A row of a part is read, updated and deleted as an order's item is, the
// item of the path standing for the order: a missing row answers the items'
// own text, and an update never moves a part to another item.
template <class Service>
void RegistrarParte(web::Router& router) {
    const std::string palavra(Service::kParte.palavra);
    const std::string doItem = "/itemcomandamesa/:id_itemcomandamesa/" + palavra;
    const std::string linha = doItem + "/:id_item";
    ItensDoPedido::Rotas<Service> rotas{};  // no list of its own: those above
    rotas.pedido = "id_itemcomandamesa";
    rotas.coluna = "ID_ITEM_MESA";
    rotas.ler = &Service::GetByComandaMesaItem;
    namespace item = ItensDoPedido::detail;
    router.get("/comandamesa/:id_comandamesa/" + palavra, ListarDaComanda<Service>);
    router.get(doItem, ListarDoItem<Service>);
    // The row handlers capture rotas by value because they run after this function has returned.
    router.get(linha, [rotas](web::Request& req, web::Response& res) { item::Ler(rotas, req, res); });
    router.post(doItem, Criar<Service>);
    router.put(linha, [rotas](web::Request& req, web::Response& res) { item::Alterar(rotas, req, res); });
    router.del(linha, [rotas](web::Request& req, web::Response& res) { item::Excluir(rotas, req, res); });
}

}  // namespace

namespace Adicional {
void Registry(web::Router& router) {
    RegistrarParte<Services::ComandaMesa::TServiceComandaMesaItemAdicional>(router);
}
}  // namespace Adicional

namespace Fracionado {
// The route word differs from that of the additions, so the two registrations do not collide.
void Registry(web::Router& router) {
    RegistrarParte<Services::ComandaMesa::TServiceComandaMesaItemFracionario>(router);
}
}  // namespace Fracionado

}  // namespace Controllers::ComandaMesa::Item
