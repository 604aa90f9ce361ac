// The one writer of the table orders: a header created and altered with the
// columns each writer gives, items with a key of the database's or one drawn
// beforehand, and their additions and fractions, each value as its column
// keeps it.
#include <gtest/gtest.h>

#include <string>

#include "postings/comanda_gravador.h"
#include "tests/postings/posting_fixture.h"

namespace {

using testsupport::Rows;

class GravadorComanda : public PostingDb {};

// Creates two headers with the same columns and alters only the first, so the second shows that
// the values are taken afresh on each call and that an alteration stays within its own row.
TEST_F(GravadorComanda, AHeaderTakesTheColumnsGivenAndKeepsTheRest) {
    postings::GravadorComanda gravador(conn());
    const std::int64_t id = gravador.CriarCabecalho({
        {"NUM_MESA_COMA", 7},
        {"SIT_MESA_COMA", 1},
        {"NOME_CLIENTE", "ANA"},
        {"TOTAL", db::Decimal::fromDouble(12.5, 2)},
    });
    // The same statement again, other values.
    const std::int64_t outro = gravador.CriarCabecalho({
        {"NUM_MESA_COMA", 8},
        {"SIT_MESA_COMA", 2},
        {"NOME_CLIENTE", "BIA"},
        {"TOTAL", db::Decimal::fromDouble(1, 2)},
    });
    EXPECT_NE(id, outro);
    // Only the two columns named here change: the table number 7 and the total 12.50 must survive.
    // The call returns the key of the header altered.
    EXPECT_EQ(gravador.AlterarCabecalho(id, {{"SIT_MESA_COMA", 0}, {"NOME_CLIENTE", "CAIO"}}), id);

    const std::string cabecalhos =
        "select NUM_MESA_COMA, SIT_MESA_COMA, NOME_CLIENTE, TOTAL, TAXAENTREGA, MESA from MESA_COMA where "
        "ID_MESA_COMA in (" + std::to_string(id) + ", " + std::to_string(outro) + ") order by NUM_MESA_COMA";
    // Ordered by table number, 7 before 8. Columns that no call gave show what the database holds
    // by itself: 0.00 for TAXAENTREGA, null for MESA.
    EXPECT_EQ(rows(cabecalhos), (Rows{{"7", "0", "CAIO", "12.50", "0.00", "<null>"},
                                      {"8", "2", "BIA", "1.00", "0.00", "<null>"}}));
}

TEST_F(GravadorComanda, ItemsWithTheirAdditionsAndFractions) {
    postings::GravadorComanda gravador(conn());
    postings::ItemMesa item;
    item.numMesa = 77;
    item.seq = 1;
    item.produto = 1;
    // More decimals than the columns keep: 10.126 is read back as 10.13, and the quantity 1.0006
    // as 1.001.
    item.valor = 10.126;
    item.quantidade = 1.0006;
    item.lancamento = {{2024, 3, 15}, {12, 30, 0, 0}};
    item.funcionario = 9999;
    // No key is set in the item, so the database gives one, and the call returns it for the
    // addition below.
    const std::int64_t daBase = gravador.InserirItem(item);

    // The same struct is used again: price, quantity, time and employee carry over to the second
    // row, and only what is set here differs.
    item.seq = 2;
    item.descricao = "PIZZA";
    item.obs = "sem cebola";
    // A key drawn beforehand is used as it is, and the insert returns that same key.
    item.id = gravador.NovoIdItem();
    EXPECT_EQ(gravador.InserirItem(item), *item.id);

    gravador.InserirAdicional({77, daBase, 5, 2, 1.5, 1});
    // The empty last value leaves the sequence unset, so it is stored as null, whereas the
    // addition above gives 1.
    gravador.InserirFracionado({77, *item.id, 13, 0.5, 30, {}});

    EXPECT_EQ(rows("select ID_ITEM_MESA_SEQ, cast(NUM_PRODUTO as integer), DESC_PRODUTO, VALOR_PRODUTO, QTDE_PRODUTO, "
                   "OBS_ITEM_MESA, FUNC_LANCAMENTO, cast(DTH_LANCAMENTO as varchar(24)) from MESA_COMA_ITENS "
                   "where NUM_MESA_COMA = 77 order by 1"),
              (Rows{{"1", "1", "<null>", "10.13", "1.001", "<null>", "9999", "2024-03-15 12:30:00.0000"},
                    {"2", "1", "PIZZA", "10.13", "1.001", "sem cebola", "9999", "2024-03-15 12:30:00.0000"}}));
    EXPECT_EQ(rows("select ID_ITEM_MESA, cast(NUM_PRODUTO as integer), QTDE_PRODUTO, VALOR_PRODUTO, ID_ITEM_MESA_ADIC_SEQ "
                   "from MESA_COMA_ITENS_ADIC where NUM_MESA_COMA = 77"),
              (Rows{{std::to_string(daBase), "5", "2.000", "1.50", "1"}}));
    EXPECT_EQ(rows("select ID_ITEM_MESA, cast(NUM_PRODUTO as integer), QTDE_PRODUTO, VALOR_PRODUTO, ID_ITEM_MESA_FRAC_SEQ "
                   "from MESA_COMA_ITENS_FRAC where NUM_MESA_COMA = 77"),
              (Rows{{std::to_string(*item.id), "13", "0.500", "30.00", "<null>"}}));
}

}  // namespace
