/*
 * Builds and runs the statements that write a table order's header, items, additions and
 * fractions. The item, part and key-drawing statements have fixed texts set once in the
 * constructor, while the header's text is put together on each call from the columns the caller
 * passes. Each write binds its values by name and executes; those that return a key read it from
 * the RETURNING row and then close the query. No transaction is begun or committed here, so the
 * caller's decides whether the rows stay.
 */
#include "postings/comanda_gravador.h"

#include "platform/db/connection.h"
#include "platform/db/value.h"

namespace postings {

namespace {

db::Decimal valor2(double v) { return db::Decimal::fromDouble(v, 2); }
db::Decimal quantidade3(double v) { return db::Decimal::fromDouble(v, 3); }

// The sequence column's name differs between the two tables, but its placeholder is :SEQ in both,
// which lets inserirParte fill either statement without knowing the table.
void prepararParte(db::Query& q, const char* tabela, const char* seq) {
    q.sql().add(std::string("INSERT INTO ") + tabela + " (NUM_MESA_COMA, ID_ITEM_MESA, NUM_PRODUTO, QTDE_PRODUTO,");
    q.sql().add(std::string("  VALOR_PRODUTO, ") + seq + ")");
    q.sql().add("VALUES (:NUM_MESA_COMA, :ID_ITEM_MESA, :NUM_PRODUTO, :QTDE_PRODUTO, :VALOR_PRODUTO, :SEQ)");
}

void inserirParte(db::Query& q, const ParteItem& parte) {
    q.setParam("NUM_MESA_COMA", parte.numMesa);
    q.setParam("ID_ITEM_MESA", static_cast<long long>(parte.idItem));
    q.setParam("NUM_PRODUTO", parte.produto);
    q.setParam("QTDE_PRODUTO", quantidade3(parte.quantidade));
    q.setParam("VALOR_PRODUTO", valor2(parte.valor));
    // An absent seq is bound as NULL explicitly: the query is reused from row to row, and this way
    // no earlier row's number can stand in for it.
    q.setParam("SEQ", parte.seq ? db::Value(*parte.seq) : db::Value());
    q.execute();
}

// "A, B" of the columns, or "A = :A, B = :B" (com = " = :"), or ":A, :B"
// (antes = ":").
std::string lista(const ColunasCabecalho& colunas, const char* antes, const char* com) {
    // CriarCabecalho calls this twice, for the column names and for their placeholders, and the
    // shared order keeps each name lined up with its value. Names become part of the SQL text, so
    // they must be plain column names; values travel only as parameters. An empty list gives an
    // empty string, which leaves neither INSERT nor UPDATE valid, so callers pass at least one
    // column.
    std::string s;
    for (const auto& [coluna, valor] : colunas) {
        if (!s.empty()) s += ", ";
        s += antes;
        s += coluna;
        if (*com) s += com + std::string(coluna);
    }
    return s;
}

// Each column's name doubles as its parameter's name, matching the placeholders lista wrote. The
// key is read before close, while the returned row is still at hand.
std::int64_t gravarCabecalho(db::Query& q, const ColunasCabecalho& colunas) {
    for (const auto& [coluna, valor] : colunas) q.setParam(coluna, valor);
    q.execute();
    const std::int64_t id = q.value("ID_MESA_COMA").toInt64();
    q.close();
    return id;
}

}  // namespace

GravadorComanda::GravadorComanda(db::Connection& connection)
    : cabecalho_(connection),
      itens_(connection),
      adicionais_(connection),
      fracionados_(connection),
      novoIdItem_(connection) {
    // A NULL key leaves it to the table's trigger, as a column left out would.
    itens_.sql().add(
        "INSERT INTO MESA_COMA_ITENS (ID_ITEM_MESA, NUM_MESA_COMA, ID_ITEM_MESA_SEQ, NUM_PRODUTO, DESC_PRODUTO,");
    itens_.sql().add("  VALOR_PRODUTO, QTDE_PRODUTO, DTH_LANCAMENTO, OBS_ITEM_MESA, FUNC_LANCAMENTO)");
    itens_.sql().add("VALUES (:ID_ITEM_MESA, :NUM_MESA_COMA, :ID_ITEM_MESA_SEQ, :NUM_PRODUTO, :DESC_PRODUTO,");
    itens_.sql().add("  :VALOR_PRODUTO, :QTDE_PRODUTO, :DTH_LANCAMENTO, :OBS_ITEM_MESA, :FUNC_LANCAMENTO)");
    itens_.sql().add("RETURNING ID_ITEM_MESA");
    prepararParte(adicionais_, "MESA_COMA_ITENS_ADIC", "ID_ITEM_MESA_ADIC_SEQ");
    prepararParte(fracionados_, "MESA_COMA_ITENS_FRAC", "ID_ITEM_MESA_FRAC_SEQ");
    novoIdItem_.sql().add("SELECT NOVOIDITEM FROM SP_NOVOITEMMESA(1)");
}

// The connection keeps each statement text it prepared: a header of the same
// columns is not prepared again.
db::Query& GravadorComanda::Cabecalho(const std::string& sql) {
    // Both header writes share this one query, so the reference returned is good for one
    // statement: the next call replaces its text.
    cabecalho_.setSql(sql);
    return cabecalho_;
}

std::int64_t GravadorComanda::CriarCabecalho(const ColunasCabecalho& colunas) {
    db::Query& q = Cabecalho("INSERT INTO MESA_COMA (" + lista(colunas, "", "") + ")\nVALUES (" +
                             lista(colunas, ":", "") + ")\nRETURNING ID_MESA_COMA");
    return gravarCabecalho(q, colunas);
}

std::int64_t GravadorComanda::AlterarCabecalho(std::int64_t id, const ColunasCabecalho& colunas) {
    db::Query& q = Cabecalho("UPDATE MESA_COMA SET " + lista(colunas, "", " = :") +
                             "\nWHERE ID_MESA_COMA = :ID_MESA_COMA\nRETURNING ID_MESA_COMA");
    // Bound before the columns, under the name the WHERE uses. A column also called ID_MESA_COMA
    // in the list would be bound afterwards under that same name and change which header is
    // updated, so the key stays out of `colunas`.
    q.setParam("ID_MESA_COMA", static_cast<long long>(id));
    return gravarCabecalho(q, colunas);
}

std::int64_t GravadorComanda::InserirItem(const ItemMesa& item) {
    db::Query& q = itens_;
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
    // Checked before the key is read, because additions and fractions are tied to their item by
    // it; throwing here stops the posting before it writes parts under no item.
    if (q.isEmpty() || q.value("ID_ITEM_MESA").isNull())
        throw db::Error("MESA_COMA_ITENS não devolveu o ID_ITEM_MESA");
    const std::int64_t id = q.value("ID_ITEM_MESA").toInt64();
    q.close();
    return id;
}

std::int64_t GravadorComanda::NovoIdItem() {
    // If an earlier call threw between open and close, the query may still be open; closing first
    // makes each call run the procedure again for a new key.
    novoIdItem_.close();
    novoIdItem_.open();
    const std::int64_t id = novoIdItem_.value("NOVOIDITEM").toInt64();
    novoIdItem_.close();
    return id;
}

void GravadorComanda::InserirAdicional(const ParteItem& parte) { inserirParte(adicionais_, parte); }
void GravadorComanda::InserirFracionado(const ParteItem& parte) { inserirParte(fracionados_, parte); }

}  // namespace postings
