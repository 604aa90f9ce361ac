#include "kalvex/orders/comanda_mesa_item.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <exception>
#include <limits>
#include <set>
#include <string>

#include "kalvex/orders/itens_aninhados.h"
#include "platform/text/calendar.h"
#include "platform/text/convert.h"
#include "postings/comanda_postagem.h"

namespace Services::ComandaMesa {

namespace {

// Items whose product left PRODUTOS are never listed or found.
constexpr const char* kColunas =
    R"(select i.ID_ITEM_MESA, i.NUM_MESA_COMA, i.NUM_PRODUTO, i.VALOR_PRODUTO, i.QTDE_PRODUTO,
  p.DESC_PRODUTO, i.OBS_ITEM_MESA, i.DTH_LANCAMENTO, i.FUNC_LANCAMENTO)";
constexpr const char* kJuncao = R"(from MESA_COMA_ITENS i
inner join PRODUTOS p
on p.NUM_PRODUTO = i.NUM_PRODUTO)";
constexpr const char* kDaComanda = "where i.NUM_MESA_COMA = :id_comandamesa";

}  // namespace

TServicesComandaMesaItem::TServicesComandaMesaItem() : qryPesquisa2(FDConnection()) {
    qryPesquisa.sql().setText(std::string(kColunas) + "\n" + kJuncao + "\n" + kDaComanda);
    qryRecordCount.sql().setText(std::string("select count(i.ID_ITEM_MESA)\n") + kJuncao + "\n" +
                                 kDaComanda);
    qryCadastro.sql().setText(std::string(kColunas) + "\n" + kJuncao);
    // The description is the product's; the posting time is the database's.
    SetFieldFlags(qryCadastro, {{"ID_ITEM_MESA", Providers::ReadOnly},
                                {"DESC_PRODUTO", Providers::ReadOnly},
                                {"DTH_LANCAMENTO", Providers::ReadOnly}});

    qryPesquisa2.sql().add("SELECT FIRST 1 C.ID_MESA_COMA, C.NUM_MESA_COMA, C.OBS_MESA_COMA, C.SIT_MESA_COMA,");
    qryPesquisa2.sql().add("  C.DATA_ABERT, C.HORA_ABERT, C.FUNC_ABERTURA");
    qryPesquisa2.sql().add("FROM MESA_COMA C");
    // A number beyond the column names no header: compared whole, it finds
    // none, and the header it would open cannot be stored.
    qryPesquisa2.sql().add("WHERE C.NUM_MESA_COMA = CAST(:comanda_mesa AS BIGINT)");
    // The same header the complete posting takes when a number has several.
    // It is locked as it is read: a header another writer added after the
    // posting held the number (the store's programs and POST "/comandamesa"
    // take no number) and still holds is waited for and read as that writer
    // committed it, never edited from a stale look.
    qryPesquisa2.sql().add("ORDER BY C.ID_MESA_COMA");
    qryPesquisa2.sql().add("WITH LOCK");
    qryPesquisa2.markReadOnly("ID_MESA_COMA");
}

db::Query& TServicesComandaMesaItem::ListAllByComandaMesa(const Providers::QueryParams& AParams,
                                                          const std::string& AIdComandaMesa) {
    const std::int64_t numero = text::toInt64(AIdComandaMesa);
    qryPesquisa.setParam("id_comandamesa", numero);
    qryRecordCount.setParam("id_comandamesa", numero);
    return ListAll(AParams);
}

db::Query& TServicesComandaMesaItem::GetByComandaMesa(const std::string& AIdComandaMesa,
                                                      const std::string& AIdItem) {
    const std::int64_t numero = text::toInt64(AIdComandaMesa);
    const std::int64_t item = text::toInt64(AIdItem);
    qryCadastro.sql().add("where i.ID_ITEM_MESA = :id_item");
    qryCadastro.sql().add("  and i.NUM_MESA_COMA = :id_comandamesa");
    qryCadastro.setParam("id_item", item);
    qryCadastro.setParam("id_comandamesa", numero);
    OpenQuery(qryCadastro);
    return qryCadastro;
}

void TServicesComandaMesaItem::AppendIfNotExist(const std::string& AIdComandaMesa,
                                                std::int64_t AFuncionario) {
    const std::int64_t numero = text::toInt64(AIdComandaMesa);
    qryPesquisa2.close();
    qryPesquisa2.setParam("comanda_mesa", numero);
    qryPesquisa2.open();
    if (!qryPesquisa2.isEmpty()) {
        // A null status counts as open, like any status but 0.
        if (qryPesquisa2.value("SIT_MESA_COMA").toString() != "0") return;
        qryPesquisa2.edit();
        qryPesquisa2.setValue("OBS_MESA_COMA", kObsReaberta);
    } else {
        qryPesquisa2.append();
        qryPesquisa2.setValue("NUM_MESA_COMA", numero);
        qryPesquisa2.setValue("OBS_MESA_COMA", kObsCriada);
    }
    const text::DateTime agora = text::now();
    qryPesquisa2.setValue("DATA_ABERT", agora.date);
    qryPesquisa2.setValue("HORA_ABERT", agora.time);
    qryPesquisa2.setValue("FUNC_ABERTURA", AFuncionario);
    qryPesquisa2.setValue("SIT_MESA_COMA", 1);
    try {
        PostAndApplyOrThrow(qryPesquisa2);
    } catch (...) {
        qryPesquisa2.cancel();
        throw;
    }
}

}  // namespace Services::ComandaMesa

namespace Controllers::ComandaMesa::Item {

namespace {

namespace bj = boost::json;
using Services::ComandaMesa::TServicesComandaMesaItem;

constexpr const char* kComandaNaoCadastrada = "Comanda Mesa não cadastrada";

// The opener of the order: "FUNC_ABERTURA" of the body as an integer, 0 when
// it is absent or not an integer. A number beyond the column stays whole, so
// that the header refuses it rather than store another opener.
std::int64_t FuncionarioDoCorpo(const bj::object& body) {
    const bj::value* v = body.if_contains("FUNC_ABERTURA");
    return v ? text::toInt64Def(rowjson::valueText(*v), 0) : 0;
}

void Gravar(TServicesComandaMesaItem& s, const web::Request& req, bj::value& item) {
    LancarItem(s, std::string(req.param("id_comandamesa")), FuncionarioDoCorpo(req.bodyJson()->get_object()),
               item);
}

}  // namespace

// The order is opened and the item stored in one transaction: an item the
// database refuses leaves no order opened for it.
void LancarItem(TServicesComandaMesaItem& s, const std::string& comanda, std::int64_t funcionario,
                const bj::value& item) {
    const std::int64_t numero = text::toInt64(comanda);
    // Another posting of this process opening the same number waits until
    // this one has committed; one of another process is held off by the
    // database, and this posting runs again once that one has committed.
    const bool cabe = numero >= std::numeric_limits<int>::min() && numero <= std::numeric_limits<int>::max();
    const std::set<int> numeros = cabe ? std::set<int>{static_cast<int>(numero)} : std::set<int>{};
    // A posting run again reuses the module: each attempt starts from the
    // record query's own text, without the lines an earlier one added.
    const std::string registro = s.qryCadastro.sql().text();
    postings::PostarComandas(s.FDConnection(), numeros, [&](postings::TravaComandas&) {
        s.qryCadastro.sql().setText(registro);
        try {
            s.AppendIfNotExist(comanda, funcionario);
        } catch (const db::Error&) {
            // The answer names the order; the database's failure travels
            // inside it, for the retry rule and the refusal's log line.
            std::throw_with_nested(web::HttpException(kComandaNaoCadastrada, 404));
        }
        s.AppendOrThrow(&item);
    });
}

void Registry(web::Router& router) {
    ItensDoPedido::Registrar<TServicesComandaMesaItem>(
        router, {"/comandamesa/:id_comandamesa/itens", "id_comandamesa", "NUM_MESA_COMA",
                 &TServicesComandaMesaItem::ListAllByComandaMesa, &TServicesComandaMesaItem::GetByComandaMesa, Gravar});
}

}  // namespace Controllers::ComandaMesa::Item
