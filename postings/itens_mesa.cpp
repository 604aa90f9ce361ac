/*
 * Holds the inserts for items, additions and fractions as free functions over queries the caller
 * owns. A query first gets its text from the matching Preparar function, then serves any number of
 * inserts, each binding every parameter anew. The key InserirItem returns is what the caller puts
 * in ParteItem::idItem for the parts of that item.
 */
#include "postings/itens_mesa.h"

#include "platform/db/connection.h"
#include "platform/db/value.h"

namespace postings {

namespace {

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }
db::Decimal quantidade3(double v) { return db::Decimal::fromDouble(v, 3); }

void prepararParte(db::Query& q, const char* tabela, const char* seq) {
    // sql().add appends, so text left from an earlier use must be cleared first or the two
    // statements would run together.
    q.close();
    q.sql().clear();
    q.sql().add(std::string("INSERT INTO ") + tabela + " (NUM_MESA_COMA, ID_ITEM_MESA, NUM_PRODUTO, QTDE_PRODUTO,");
    q.sql().add(std::string("  VALOR_PRODUTO, ") + seq + ")");
    q.sql().add("VALUES (:NUM_MESA_COMA, :ID_ITEM_MESA, :NUM_PRODUTO, :QTDE_PRODUTO, :VALOR_PRODUTO, :SEQ)");
}

}  // namespace

void PrepararItens(db::Query& q) {
    q.close();
    q.sql().clear();
    // A NULL key leaves it to the table's trigger, as a column left out would.
    q.sql().add(
        "INSERT INTO MESA_COMA_ITENS (ID_ITEM_MESA, NUM_MESA_COMA, ID_ITEM_MESA_SEQ, NUM_PRODUTO, DESC_PRODUTO,");
    q.sql().add("  VALOR_PRODUTO, QTDE_PRODUTO, DTH_LANCAMENTO, OBS_ITEM_MESA, FUNC_LANCAMENTO)");
    q.sql().add(
        "VALUES (:ID_ITEM_MESA, :NUM_MESA_COMA, :ID_ITEM_MESA_SEQ, :NUM_PRODUTO, :DESC_PRODUTO,");
    q.sql().add("  :VALOR_PRODUTO, :QTDE_PRODUTO, :DTH_LANCAMENTO, :OBS_ITEM_MESA, :FUNC_LANCAMENTO)");
    q.sql().add("RETURNING ID_ITEM_MESA");
}

// Additions and fractions share one statement shape and differ only in table and sequence column,
// so InserirParte serves both; the query passed to it decides which table gets the row.
void PrepararAdicionais(db::Query& q) { prepararParte(q, "MESA_COMA_ITENS_ADIC", "ID_ITEM_MESA_ADIC_SEQ"); }
void PrepararFracionados(db::Query& q) { prepararParte(q, "MESA_COMA_ITENS_FRAC", "ID_ITEM_MESA_FRAC_SEQ"); }

std::int64_t InserirItem(db::Query& q, const ItemMesa& item) {
    // The key column is always in the statement: a drawn key is bound as it is, and an absent one
    // as NULL.
    q.setParam("ID_ITEM_MESA", item.id ? db::Value(static_cast<long long>(*item.id)) : db::Value());
    q.setParam("NUM_MESA_COMA", item.numMesa);
    q.setParam("ID_ITEM_MESA_SEQ", item.seq);
    q.setParam("NUM_PRODUTO", item.produto);
    q.setParam("DESC_PRODUTO", item.descricao ? db::Value(*item.descricao) : db::Value());
    q.setParam("VALOR_PRODUTO", valor2(item.valor));
    q.setParam("QTDE_PRODUTO", quantidade3(item.quantidade));
    q.setParam("DTH_LANCAMENTO", item.lancamento);
    q.setParam("OBS_ITEM_MESA", item.obs ? db::Value(*item.obs) : db::Value());
    q.setParam("FUNC_LANCAMENTO", item.funcionario);
    q.execute();
    // A missing row and a NULL key are both failures, since the item's parts could not refer to
    // it.
    if (q.isEmpty() || q.value("ID_ITEM_MESA").isNull())
        throw db::Error("MESA_COMA_ITENS não devolveu o ID_ITEM_MESA");
    const std::int64_t id = q.value("ID_ITEM_MESA").toInt64();
    q.close();
    return id;
}

void InserirParte(db::Query& q, const ParteItem& parte) {
    q.setParam("NUM_MESA_COMA", parte.numMesa);
    q.setParam("ID_ITEM_MESA", static_cast<long long>(parte.idItem));
    q.setParam("NUM_PRODUTO", parte.produto);
    q.setParam("QTDE_PRODUTO", quantidade3(parte.quantidade));
    q.setParam("VALOR_PRODUTO", valor2(parte.valor));
    // Bound even when absent, as NULL, so the number of the row before is not repeated.
    q.setParam("SEQ", parte.seq ? db::Value(*parte.seq) : db::Value());
    q.execute();
}

}  // namespace postings
