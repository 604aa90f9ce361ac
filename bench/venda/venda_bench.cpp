// The sale posting at one connection against the database work it does.
// RawSaleLoop runs the statements a posting of the body below runs (stock
// locks, number, header, items with cost, stock and its movements, payment
// with its cash entry, print request) in one transaction, on the data layer
// with its queries kept between sales; PostedSale reads the same body text
// as the pipeline does and hands it to TServiceVenda::LancaVenda through a
// pooled module connection, as the route does. The ratio of the two is the
// posting's own overhead; forced writes are off, as the wrk runs of
// bench/venda do with FORCED_WRITES=off.
#include <benchmark/benchmark.h>

#include <boost/json/value.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "kalvex/orders/venda.h"
#include "platform/db/query.h"
#include "platform/json/json_text.h"
#include "platform/text/calendar.h"

namespace fs = std::filesystem;

namespace {

// Deletes the benchmark's temporary directory with everything in it. Params() keeps one as a
// static, so this happens at normal program exit. The path stays empty until mkdtemp has
// succeeded, and then there is nothing to remove.
struct Folder {
    fs::path path;
    ~Folder() {
        // With an error_code, remove_all reports a failed deletion there and does not throw; an
        // exception leaving a destructor would terminate the program.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The first call builds the store and configures the pool; later calls, from either loop, return
// the same parameters. Both benchmarks therefore work on one database file, and the sales of one
// stay there for the other.
const db::ConnectionParams& Params() {
    static Folder folder;
    static const db::ConnectionParams params = [] {
        char pattern[] = "/tmp/bench-venda-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        folder.path = pattern;
        const fs::path file = folder.path / "store.fdb";
        // The && runs gfix only if the store was made, and the one exit status tested below covers
        // both commands. "-write async" turns forced writes off, so a commit does not wait for the
        // disk.
        const std::string make = std::string(BENCH_SOURCE_DIR) + "/scripts/make-store-db '" + file.string() +
                                 "' >/dev/null && gfix -write async '" + file.string() + "' -user SYSDBA";
        if (std::system(make.c_str()) != 0) throw std::runtime_error("make-store-db failed");
        db::ConnectionParams p{file.string(), "SYSDBA", ""};
        db::Pool::configure(p);
        return p;
    }();
    return params;
}

// Products 1..20 of the sample store, three per sale, drawn in a fixed
// round so both loops lower the same rows.
int Product(std::int64_t sale, int item) { return static_cast<int>((sale * 7 + item * 5) % 20) + 1; }

// The amounts agree with each other: three items at 10 make the subtotal 30, and less the discount
// of 1 the payment is 29. RawSaleLoop writes the same figures by hand, so a change here has to be
// made there too. Body(0) sells products 1, 6 and 11, Body(1) products 8, 13 and 18.
std::string Body(std::int64_t sale) {
    std::string items;
    for (int i = 0; i < 3; ++i) {
        if (i) items += ',';
        items += R"({"NUMPRODUTO":")" + std::to_string(Product(sale, i)) + R"(","PRECO":10,"QUATIDADE":1})";
    }
    return R"([{"CLIENTE":1,"SUBTOTAL":30,"DESCONTO":1,"DATA":"2024-03-15","USUARIO":"BENCH","itens":[)" + items +
           R"(],"pagamentos":[{"FORMA_PGTO":"D","VALOR":29}],"parcelasaprazo":[],"supertef":[]}])";
}

void PostedSale(benchmark::State& state) {
    // Called for its effect, not its result: the pool must be configured before the first service
    // is created.
    Params();
    // Only picks the products and is not the sale's key, so starting again at 0 each time the
    // library calls this function does no harm.
    std::int64_t n = 0;
    for (auto _ : state) {
        // Building the text and parsing it are inside the timed loop and count as part of the
        // posting. The parsed value lives until the end of the iteration, as LancaVenda gets a
        // pointer to it.
        const std::optional<boost::json::value> body = json::parseLenient(Body(n++));
        Services::Venda::TServiceVenda service;
        try {
            service.LancaVenda(&*body);
        } catch (const Services::Venda::VendaRecusada& e) {
            // SkipWithError does not leave the loop by itself, so the break is needed. Any other
            // exception is not caught here.
            state.SkipWithError(e.what());
            break;
        }
    }
}

// The statements of one posting of Body(), their texts as the posting has them.
struct RawStatements {
    // Ties every query to the one connection and sets its text once, so the loop only has to bind
    // parameters and run. The connection must outlive this object; RawSaleLoop declares it first
    // for that reason.
    explicit RawStatements(db::Connection& c)
        : componentes(c), trava(c), numero(c), cabecalho(c), custo(c), item(c), produto(c), baixa(c),
          movimento(c), forma(c), formaVenda(c), metodo(c), caixa(c), impressao(c) {
        componentes.setSql("SELECT ITEM_COMPO FROM COMPONENTES WHERE COD_PRODUTO = :PRODUTO");
        // WITH LOCK makes Firebird lock the row until the transaction ends, so no other
        // transaction can change that stock in between.
        trava.setSql("SELECT NUM_PRODUTO FROM PRODUTOS WHERE NUM_PRODUTO = :PRODUTO WITH LOCK");
        numero.setSql("SELECT * FROM SP_NEWCOD(1)");
        cabecalho.setSql(
            "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA, "
            "DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, OBS_VENDA, NOME_SEMCAD, USUARIO)\n"
            "VALUES (:NUM_VENDA, :NUM_CLIENTE, :DATA_VENDA, :HORA_VENDA, :SUBTOTAL_VENDA, "
            ":DESCONTO_VENDA, :ACRESC_VENDA, :QTDPARC_VENDA, :VENDEDOR, :OBS_VENDA, :NOME_SEMCAD, :USUARIO)");
        custo.setSql("SELECT CUSTO FROM PRODUTOS WHERE NUM_PRODUTO = :NUMEROPROD");
        item.setSql(
            "INSERT INTO ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO, CUSTO)\n"
            "VALUES (:NUM_VENDA, :NUM_PRODUTO, :PRECO, :QUATIDADE, :DESCONTO, :CUSTO)");
        produto.setSql("SELECT EST_DIF, COMPONENTES\nFROM PRODUTOS\nWHERE NUM_PRODUTO = :ProdutoLocalizar");
        // Subtracts inside the statement, from the row's current quantity, so no stock figure has
        // to be read beforehand.
        baixa.setSql("UPDATE PRODUTOS\nSET QTADE_PRODUTO = QTADE_PRODUTO -(:SAIDA)\nWHERE Num_Produto = :NUMEROPROD");
        movimento.setSql(
            "INSERT INTO PRODUTOS_MOV_ESTOQUE (NUM_PRODUTO, DATA, HORA, HISTORICO, ENTRADA, SAIDA, USUARIO)\n"
            "VALUES (:NUM_PRODUTO, :DATA, :HORA, :HISTORICO, :ENTRADA, :SAIDA, :USUARIO)");
        forma.setSql(
            "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO, OBS)\n"
            "VALUES (:NUM_VENDA, :COD_VENDAFPGTO, :PARCELAS, :VL_BASE_VENDAFPGTO, :OBS)");
        formaVenda.setSql("Update Vendas SET FORMAPGTO = :COD_VENDAFPGTO WHERE NUM_VENDA = :NUM_VENDA ");
        metodo.setSql("select *\nfrom FORMAPGTO\nwhere CONDICAO_FORMAPGTO = :formapgto");
        caixa.setSql(
            "INSERT INTO CAIXA (DATAMOVI_CAIXA, HORAMOVI_CAIXA, HISTMOV_CAIXA, ENTRADA_CAIXA, "
            "TIPO_MOVCAIXA, NUM_CONTROLE, CAIU, USUARIOCX)\n"
            "VALUES (:DATAMOVI_CAIXA, :HORAMOVI_CAIXA, :HISTMOV_CAIXA, :ENTRADA_CAIXA, "
            ":TIPO_MOVCAIXA, :NUM_CONTROLE, :CAIU, :USUARIOCX)");
        impressao.setSql(
            "INSERT INTO MESA_COMA_VENDA_IMP (VENDA_PV_COND, TIPO, IMPRESSO) VALUES (:VENDA_PV_COND, :TIPO, :IMPRESSO)");
    }
    db::Query componentes, trava, numero, cabecalho, custo, item, produto, baixa, movimento, forma, formaVenda,
        metodo, caixa, impressao;
};

void RawSaleLoop(benchmark::State& state) {
    // Opened once, outside the timed loop and not taken from the pool, so attaching is no part of
    // the raw figure.
    db::Connection c = db::Connection::open(Params());
    RawStatements q(c);
    std::int64_t n = 0;
    for (auto _ : state) {
        const std::int64_t sale = n++;
        // One transaction spans all statements of a sale, up to the commit at the end of the
        // iteration.
        db::Transaction tx(c);
        // Read once per sale, so the header, the stock movements and the cash entry all carry the
        // same moment.
        const text::DateTime agora = text::now();
        int products[3];
        for (int i = 0; i < 3; ++i) products[i] = Product(sale, i);
        // The rows are not used: the query runs because the posting runs it, and its cost belongs
        // in the comparison.
        for (int p : products) {
            q.componentes.setParam("PRODUTO", static_cast<double>(p));
            q.componentes.open();
            q.componentes.close();
        }
        // All three products are locked before the sale number is drawn. Closing the query does
        // not release the locks; they last until the commit.
        for (int p : products) {
            q.trava.setParam("PRODUTO", static_cast<double>(p));
            q.trava.open();
            q.trava.close();
        }
        q.numero.open();
        const int num = static_cast<int>(q.numero.value("CODIGO").toInt64());
        q.numero.close();
        db::Query& cab = q.cabecalho;
        cab.setParam("NUM_VENDA", num);
        cab.setParam("NUM_CLIENTE", 1);
        cab.setParam("DATA_VENDA", "2024-03-15");
        cab.setParam("HORA_VENDA", agora.time);
        // Decimal takes the digits and the number of decimals: {3000, 2} is 30.00, and {1000, 3}
        // further down is a quantity of 1.000.
        cab.setParam("SUBTOTAL_VENDA", db::Decimal{3000, 2});
        cab.setParam("DESCONTO_VENDA", db::Decimal{100, 2});
        cab.setParam("ACRESC_VENDA", db::Decimal{0, 2});
        cab.setParam("QTDPARC_VENDA", 1);
        cab.setParam("VENDEDOR", 0);
        cab.setParam("OBS_VENDA", "");
        cab.setParam("NOME_SEMCAD", "");
        cab.setParam("USUARIO", "BENCH");
        cab.execute();
        for (int p : products) {
            q.custo.setParam("NUMEROPROD", std::to_string(p));
            q.custo.open();
            // Kept in a local value, because the query is closed before the item insert uses the
            // cost.
            db::Value custo = q.custo.value("CUSTO");
            q.custo.close();
            q.item.setParam("NUM_VENDA", num);
            q.item.setParam("NUM_PRODUTO", std::to_string(p));
            q.item.setParam("PRECO", db::Decimal{1000, 2});
            q.item.setParam("QUATIDADE", db::Decimal{1000, 3});
            // A third of the sale's 1.00 discount cut to cents, 0.33; the three items together
            // carry 0.99.
            q.item.setParam("DESCONTO", db::Decimal{33, 2});
            q.item.setParam("CUSTO", custo);
            q.item.execute();
        }
        // \xC2\xBA is the UTF-8 form of "º". Sale 42 gives "VENDA VIA CELULAR Nº 42 PARA CLIENTE
        // 1".
        const std::string historico = "VENDA VIA CELULAR N\xC2\xBA " + std::to_string(num) + " PARA CLIENTE 1";
        for (int p : products) {
            q.produto.setParam("ProdutoLocalizar", std::to_string(p));
            q.produto.open();
            q.produto.close();
            q.baixa.setParam("SAIDA", db::Decimal{1000, 3});
            q.baixa.setParam("NUMEROPROD", std::to_string(p));
            q.baixa.execute();
            db::Query& mov = q.movimento;
            mov.setParam("NUM_PRODUTO", std::to_string(p));
            mov.setParam("DATA", agora.date);
            mov.setParam("HORA", agora);
            mov.setParam("HISTORICO", historico);
            mov.setParam("ENTRADA", 0);
            mov.setParam("SAIDA", db::Decimal{1000, 3});
            mov.setParam("USUARIO", "BENCH");
            mov.execute();
        }
        q.forma.setParam("NUM_VENDA", num);
        q.forma.setParam("COD_VENDAFPGTO", "D");
        q.forma.setParam("PARCELAS", 0);
        q.forma.setParam("VL_BASE_VENDAFPGTO", db::Decimal{2900, 2});
        q.forma.setParam("OBS", "");
        q.forma.execute();
        // The header insert leaves FORMAPGTO out, so the payment code reaches the sale only
        // through this update.
        q.formaVenda.setParam("COD_VENDAFPGTO", "D");
        q.formaVenda.setParam("NUM_VENDA", num);
        q.formaVenda.execute();
        q.metodo.setParam("formapgto", "D");
        q.metodo.open();
        // Without a matching payment method the description is empty and the cash entry's text
        // just ends after "EM ". It is copied out before the query closes.
        const std::string desc = q.metodo.isEmpty() ? std::string() : q.metodo.value("DESC_FORMAPGTO").toString();
        q.metodo.close();
        db::Query& cx = q.caixa;
        cx.setParam("DATAMOVI_CAIXA", agora.date);
        cx.setParam("HORAMOVI_CAIXA", agora.time);
        cx.setParam("HISTMOV_CAIXA", "VENDA N\xC2\xBA " + std::to_string(num) + " PARCIAL EM " + desc);
        cx.setParam("ENTRADA_CAIXA", db::Decimal{2900, 2});
        cx.setParam("TIPO_MOVCAIXA", 1LL);
        cx.setParam("NUM_CONTROLE", 0);
        cx.setParam("CAIU", 1);
        cx.setParam("USUARIOCX", "BENCH");
        cx.execute();
        q.impressao.setParam("VENDA_PV_COND", num);
        q.impressao.setParam("TIPO", 1);
        q.impressao.setParam("IMPRESSO", 0);
        q.impressao.execute();
        // The commit is inside the timed loop, and it ends the row locks taken above.
        tx.commit();
    }
}

// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so the machine's load falls on both alike; compare the medians.
BENCHMARK(RawSaleLoop)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(PostedSale)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

// No clean-up is needed after the run, because the static Folder removes the database when the
// program exits.
BENCHMARK_MAIN();
