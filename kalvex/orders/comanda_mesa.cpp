/*
 * Serves table-order headers through the shared register routes, and one whole order through a
 * route of its own. The whole read starts from the header record already found, uses its number to
 * fetch items, additions and fractions with three queries, and nests the parts under their items
 * in memory. The header lookup must therefore come before the nesting.
 */
#include "kalvex/orders/comanda_mesa.h"

#include <boost/json/array.hpp>

#include <cstdint>
#include <map>

#include "platform/json/row_json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/router.h"

namespace Services::ComandaMesa {

namespace {

namespace bj = boost::json;

// Kiosk orders are numbered from 1000 up: the store's own lists never show
// them, though a lookup by number still finds one.
constexpr Registers::RegisterDesign kDesign{
    .search = R"(SELECT C.ID_MESA_COMA, C.NUM_MESA_COMA, C.OBS_MESA_COMA, C.FUNC_ABERTURA,
  C.DATA_ABERT, C.HORA_ABERT, C.SIT_MESA_COMA, C.NOME_CLIENTE, C.FONE_CLIENTE, C.MESA
FROM MESA_COMA C
WHERE C.NUM_MESA_COMA < 1000)",
    .count = R"(SELECT COUNT(C.ID_MESA_COMA)
FROM MESA_COMA C
WHERE C.NUM_MESA_COMA < 1000)",
    .record = R"(SELECT ID_MESA_COMA, NUM_MESA_COMA, OBS_MESA_COMA, FUNC_ABERTURA,
  DATA_ABERT, HORA_ABERT, SIT_MESA_COMA, NOME_CLIENTE, FONE_CLIENTE, MESA
FROM MESA_COMA)",
};

// The parts of an item: the same shape in both tables.
constexpr const char* kParte = R"(SELECT A.{K}, A.ID_ITEM_MESA, A.NUM_PRODUTO, A.QTDE_PRODUTO,
  A.VALOR_PRODUTO, A.NUM_MESA_COMA, P.DESC_PRODUTO
FROM {T} A
INNER JOIN PRODUTOS P ON P.NUM_PRODUTO = A.NUM_PRODUTO
WHERE A.ID_ITEM_MESA IN (SELECT I.ID_ITEM_MESA FROM MESA_COMA_ITENS I
                         WHERE I.NUM_MESA_COMA = :NUM_MESA_COMA)
ORDER BY A.ID_ITEM_MESA, A.{K})";

// Fills the shared statement for one table: with MESA_COMA_ITENS_ADIC and ID_ITEM_ADIC, both {K}
// marks become ID_ITEM_ADIC and {T} becomes the table name. The arguments go into the SQL as plain
// text, so pass only fixed names, never request data.
std::string parteSql(std::string_view tabela, std::string_view chave) {
    std::string sql = kParte;
    for (auto [marca, valor] : {std::pair<std::string_view, std::string_view>{"{K}", chave},
                                {"{T}", tabela}}) {
        // The search resumes where the replacement was put, so a value containing its own mark
        // would loop forever.
        for (auto at = sql.find(marca); at != std::string::npos; at = sql.find(marca, at))
            sql.replace(at, marca.size(), valor);
    }
    return sql;
}

// Rows of a detail query as arrays, by the item they belong to.
std::map<std::int64_t, bj::array> porItem(const db::Query& q) {
    std::map<std::int64_t, bj::array> itens;
    const int coluna = q.fieldIndex("ID_ITEM_MESA");
    // Rows are appended in query order, so each array keeps the ORDER BY of its statement, which
    // sorts by the part's key within an item.
    for (std::size_t r = 0; r < q.recordCount(); ++r)
        itens[q.value(r, static_cast<std::size_t>(coluna)).toInt64()].push_back(rowjson::rowToJson(q, r));
    return itens;
}

}  // namespace

TServiceComandaMesa::TServiceComandaMesa()
    : TServiceRegister(kDesign),
      Itens(FDConnection()),
      ItensAdcionais(FDConnection()),
      ItensFracionado(FDConnection()) {
    SetFieldFlags(qryCadastro, {{"ID_MESA_COMA", Providers::ReadOnly},
                                {"DATA_ABERT", Providers::ReadOnly},
                                {"HORA_ABERT", Providers::ReadOnly}});
    // The inner join drops items whose product row is gone, while the left join keeps items
    // without a matching employee, with NOME_FUNC null. MINUTOSPASSADOS is worked out by the
    // database at the moment of the read.
    Itens.setSql(R"(SELECT I.ID_ITEM_MESA, I.NUM_MESA_COMA, I.NUM_PRODUTO, I.VALOR_PRODUTO,
  I.QTDE_PRODUTO, P.DESC_PRODUTO, I.OBS_ITEM_MESA, I.DTH_LANCAMENTO, I.FUNC_LANCAMENTO,
  F.NOME_FUNC, DATEDIFF(MINUTE,I.DTH_LANCAMENTO, current_timestamp) AS MINUTOSPASSADOS
FROM MESA_COMA_ITENS I
INNER JOIN PRODUTOS P ON P.NUM_PRODUTO = I.NUM_PRODUTO
LEFT JOIN FUNCIONARIOS F ON F.COD_FUNC = I.FUNC_LANCAMENTO
WHERE I.NUM_MESA_COMA = :NUM_MESA_COMA
ORDER BY I.ID_ITEM_MESA)");
    ItensAdcionais.setSql(parteSql("MESA_COMA_ITENS_ADIC", "ID_ITEM_ADIC"));
    ItensFracionado.setSql(parteSql("MESA_COMA_ITENS_FRAC", "ID_ITEM_FRAC"));
}

bj::object TServiceComandaMesa::ComandaCompleta() {
    bj::object comanda = rowjson::recordToJson(qryCadastro);
    // Without a header there is no order number to bind, so the detail queries are not run.
    if (qryCadastro.isEmpty()) return comanda;

    const db::Value numero = qryCadastro.value("NUM_MESA_COMA");
    Itens.setParam("NUM_MESA_COMA", numero);
    Itens.open();
    if (Itens.isEmpty()) return comanda;

    // Two reads for the parts of every item at once, instead of two per item.
    ItensAdcionais.setParam("NUM_MESA_COMA", numero);
    ItensAdcionais.open();
    ItensFracionado.setParam("NUM_MESA_COMA", numero);
    ItensFracionado.open();
    // Part rows for items 7, 7 and 9 give two entries under 7 and one under 9. An item 8 gets no
    // entry in the map, and so no key in the answer.
    auto adicionais = porItem(ItensAdcionais);
    auto fracionados = porItem(ItensFracionado);

    bj::array itens;
    const auto idItem = static_cast<std::size_t>(Itens.fieldIndex("ID_ITEM_MESA"));
    for (std::size_t r = 0; r < Itens.recordCount(); ++r) {
        bj::object item = rowjson::rowToJson(Itens, r);
        const std::int64_t id = Itens.value(r, idItem).toInt64();
        // Looked up with find, since operator[] would create an empty array for items without
        // parts. The array is moved out, which relies on each item id appearing in only one row of
        // Itens.
        if (auto a = adicionais.find(id); a != adicionais.end())
            item["itensadcionais"] = std::move(a->second);
        if (auto f = fracionados.find(id); f != fracionados.end())
            item["itensfracionado"] = std::move(f->second);
        itens.push_back(std::move(item));
    }
    comanda["itens"] = std::move(itens);
    return comanda;
}

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa {

namespace {

using Services::ComandaMesa::TServiceComandaMesa;

// Every lookup of these routes is by order number, not by the header's key.
constexpr Registers::RouteSpec kSpec{"/comandamesa", 9, "Mesa nao cadastrado"};

void Completa(web::Request& req, web::Response& res) {
    TServiceComandaMesa s;
    // This fills the record that ComandaCompleta reads. The service is local to the request, so
    // its queries and their rows are not shared between calls.
    Registers::steps::Find(s, req.param("id"), kSpec.lookup, kSpec.notFound);
    res.json(s.ComandaCompleta());
}

}  // namespace

// The whole-order route is added by hand because the register routes answer with the header alone.
void Registry(web::Router& router) {
    Registers::RegisterRoutes<TServiceComandaMesa>(router, kSpec);
    router.get("/comandamesa/completa/:id", Completa);
}

}  // namespace Controllers::ComandaMesa
