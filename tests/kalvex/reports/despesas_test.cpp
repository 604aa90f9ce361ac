// The expense reports over the sample's entries: 22 of kind D in November
// 2026 (and two of kind C), whose supplier, type and cost centre cycle
// through 1, 2, 3 with the entry number.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/kalvex/reports/finance_store.h"

namespace {

namespace bj = boost::json;
using financetest::ids;
using reportstest::getOk;

// Checks the expense list and its sums by type, supplier and cost centre against figures worked
// out from the entry numbers. The fixture's tests share one store and leave it unchanged; the two
// tests after them insert or update entries and so build their own. entries() gives expected
// numbers for the detailed list, and the summed totals agree with an amount of ten times the entry
// number plus 0.50. Numbers 7 and 13 are of kind C, which the reports leave out.
class Despesas : public ::testing::Test {
protected:
    static void SetUpTestSuite() { store_ = new financetest::FinanceStore("kalvex-despesas"); }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static testsupport::HttpClient& http() { return store_->http(); }
    static financetest::FinanceStore* store_;
};
financetest::FinanceStore* Despesas::store_ = nullptr;

// Kind D entries from `from` to `to`, by number.
std::vector<long> entries(long from, long to) {
    // entries(1, 24) gives 24 - 2 = 22 numbers and entries(8, 24) gives 17 - 1 = 16, the counts
    // expected below. If from is above to, the result is empty.
    std::vector<long> out;
    for (long n = from; n <= to; ++n)
        if (n != 7 && n != 13) out.push_back(n);
    return out;
}

TEST_F(Despesas, DetailedRowsKeysAndOrder) {
    const bj::value one = getOk(http(), "/despesadetalhada?id=5");
    EXPECT_EQ(one.at("data"), bj::parse(R"([{"codDesp":5,"dataDesp":"2026-11-05","histDesp":"Despesa 5",
        "valorDesp":50.5,"codFornec":2,"nomeFornec":"Bebidas Beta Ltda","codTipodesp":2,
        "descDespesa":"Energia elétrica","centrodecusto":2,"descricao":"COZINHA CENTRAL"}])"));

    // Amounts grow with the entry number, so largest amount first is the same as the numbers in
    // descending order.
    std::vector<long> desc = entries(1, 24);
    std::reverse(desc.begin(), desc.end());
    struct Case {
        std::string query;
        std::vector<long> expected;
        long records;
    };
    // In the last case cost centre 1 holds 1, 4, 10, 16, 19 and 22. Largest first, the offset
    // skips 22 and the limit keeps 19 and 16, while records still counts 6.
    const std::vector<Case> cases = {
        // By date; from the 6th on every day has one entry.
        {"?datainicial=06/11/2026", entries(8, 24), 16},
        // ordem by its presence alone: largest amount first.
        {"?ordem=", desc, 22},
        {"?ordem=0", desc, 22},
        {"?datainicial=05/11/2026&datafinal=05/11/2026&ordem", {6, 5}, 2},
        {"?id=7", {}, 0},  // kind C
        {"?nome=DESPESA%202&ordem=1", {24, 23, 22, 21, 20, 2}, 6},
        {"?idfornecedor=1&datafinal=10/11/2026", {1, 4, 10}, 3},
        {"?idtipodespesa=3&centrodecusto=3&datafinal=08/11/2026", {3, 6, 9}, 3},
        {"?centrodecusto=1&limit=2&offset=1&ordem", {19, 16}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const bj::value a = getOk(http(), "/despesadetalhada" + c.query);
        EXPECT_EQ(ids(a, "codDesp"), c.expected);
        EXPECT_EQ(a.at("records"), c.records);
    }
}

TEST_F(Despesas, SummedReports) {
    struct Case {
        const char* target;
        const char* data;
        long records;
    };
    // Group 1 holds entries 1, 4, 10, 16, 19 and 22, whose numbers add up to 72: 720 + 6 x 0.50 =
    // 723. The name filter leaves 21 and 24 in group 3 (451) and 2, 20 and 23 in group 2 (451.5).
    // That half tells the two orders of /despesaporcentro apart: ADMINISTRACAO leads by
    // description, COZINHA CENTRAL by total.
    const Case cases[] = {
        {"/despesaportipo", R"([{"codTipodesp":1,"descDespesa":"ALUGUEL","total":723},
          {"codTipodesp":2,"descDespesa":"Energia elétrica","total":1004},
          {"codTipodesp":3,"descDespesa":"Material de limpeza","total":1084}])", 3},
        {"/despesaportipo?ordem=x", R"([{"codTipodesp":3,"descDespesa":"Material de limpeza","total":1084},
          {"codTipodesp":2,"descDespesa":"Energia elétrica","total":1004},
          {"codTipodesp":1,"descDespesa":"ALUGUEL","total":723}])", 3},
        {"/despesaporfornecedor", R"([{"codFornec":3,"nomeFornec":"Atacadão Gama","total":1084},
          {"codFornec":2,"nomeFornec":"Bebidas Beta Ltda","total":1004},
          {"codFornec":1,"nomeFornec":"DISTRIBUIDORA ALFA","total":723}])", 3},
        // Filters work on the entries before grouping: "Despesa 2" and
        // "Despesa 20" to "Despesa 24".
        {"/despesaporfornecedor?nome=despesa%202", R"([{"codFornec":3,"nomeFornec":"Atacadão Gama","total":451},
          {"codFornec":2,"nomeFornec":"Bebidas Beta Ltda","total":451.5},
          {"codFornec":1,"nomeFornec":"DISTRIBUIDORA ALFA","total":220.5}])", 3},
        {"/despesaporcentro?nome=despesa%202", R"([{"centrodecusto":3,"descricao":"ADMINISTRACAO","total":451},
          {"centrodecusto":2,"descricao":"COZINHA CENTRAL","total":451.5},
          {"centrodecusto":1,"descricao":"SALAO","total":220.5}])", 3},
        {"/despesaporcentro?nome=despesa%202&ordem", R"([{"centrodecusto":2,"descricao":"COZINHA CENTRAL","total":451.5},
          {"centrodecusto":3,"descricao":"ADMINISTRACAO","total":451},
          {"centrodecusto":1,"descricao":"SALAO","total":220.5}])", 3},
        {"/despesaporcentro?idfornecedor=1", R"([{"centrodecusto":1,"descricao":"SALAO","total":723}])", 1},
        {"/despesaporcentro?datainicial=01/12/2026", "[]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const bj::value a = getOk(http(), c.target);
        EXPECT_EQ(a.at("data"), bj::parse(c.data));
        EXPECT_EQ(a.at("records"), c.records);
    }
}

TEST_F(Despesas, ValuesThatDoNotConvert) {
    // 1.5 is refused, not cut to 1. An empty datafinal fails where an empty ordem passes, since
    // the text of ordem is not converted.
    financetest::expectFailures(http(), {
        {"/despesadetalhada?id=abc", "'abc' is not a valid integer value for Int64 type"},
        {"/despesaporcentro?centrodecusto=1.5", "'1.5' is not a valid integer value for Int64 type"},
        {"/despesaporfornecedor?datainicial=2026-11-01", "'2026-11-01' is not a valid date"},
        {"/despesaportipo?datafinal=", "'' is not a valid date"},
    });
}

// An entry without supplier, type or centre forms a group of nulls in each
// summed report, listed but not counted (the counts read DESPESAS alone).
TEST(DespesasSemCadastro, FormAGroupOfNullsThatIsNotCounted) {
    financetest::FinanceStore store("kalvex-despesas-nulas");
    store.db().execute("INSERT INTO DESPESAS (DATA_DESP, HIST_DESP, VALOR_DESP, TIPO_DESP) "
                       "VALUES ('2030-01-10', 'Avulsa', 9.90, 'D')");
    for (const char* target : {"/despesaporcentro", "/despesaporfornecedor", "/despesaportipo"}) {
        SCOPED_TRACE(target);
        const bj::value all = getOk(store.http(), target);
        // Three registered groups and the group of nulls, against a count of 3.
        EXPECT_EQ(all.at("data").as_array().size(), 4u);
        EXPECT_EQ(all.at("records"), 3);
        // The sample's kind D entries are of November 2026, so this date leaves the group of nulls
        // alone.
        const bj::value only = getOk(store.http(), std::string(target) + "?datainicial=01/01/2030");
        ASSERT_EQ(only.at("data").as_array().size(), 1u);
        for (const auto& m : only.at("data").at(0).as_object()) {
            // The total is 9.90 and so not null. Walking the members lets one check serve the
            // three reports, whose key names differ.
            if (m.key() != "total") {
                EXPECT_TRUE(m.value().is_null()) << m.key();
            }
        }
        EXPECT_EQ(only.at("records"), 0);
    }
    // The detailed list counts entries, not groups, so the nulls do not keep this one out.
    EXPECT_EQ(getOk(store.http(), "/despesadetalhada?datainicial=01/01/2030").at("records"), 1);
}

// The expense register's status key reads DESPESAS.DESCONTINUADO.
TEST(DespesaStatus, SelectsTheEntriesByTheirFlag) {
    financetest::FinanceStore store("kalvex-despesas-status");
    // Entry 7 is of kind C and is flagged to show that the register leaves it out too: status=1
    // finds 1 entry and status=0 finds 22 - 1 = 21.
    store.db().execute("UPDATE DESPESAS SET DESCONTINUADO = 1 WHERE COD_DESP IN (5, 7)");
    struct Case {
        const char* query;
        long records;
    };
    // Case is named in each element so that the loop can deduce the type of the list. The third
    // query shows that filters combine: entry 5 exists, but its flag is 1.
    for (const Case& c : {Case{"?status=1", 1}, Case{"?status=0", 21}, Case{"?status=0&id=5", 0}}) {
        SCOPED_TRACE(c.query);
        const bj::value a = getOk(store.http(), std::string("/despesas") + c.query);
        EXPECT_EQ(a.at("records"), c.records);
    }
    // A count of 1 would also fit entry 7, so the number itself is checked.
    EXPECT_EQ(ids(getOk(store.http(), "/despesas?status=1"), "codDesp"), (std::vector<long>{5}));
}

}  // namespace
