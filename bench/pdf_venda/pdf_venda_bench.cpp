// What one sale receipt costs inside kalvex, without HTTP: the module on a
// warm pooled connection reads a sale of 10 items with two payments, draws
// the 80 mm page, writes "PDF/PDFVenda_<n>.pdf" beside this binary and hands
// back the bytes. Run with more threads to see receipts drawn side by side.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "kalvex/orders/pdf_venda.h"
#include "platform/db/connection.h"
#include "platform/pdf/roll.h"

namespace fs = std::filesystem;

namespace {

fs::path benchDir;

void setUpPool() {
    static const bool done = [] {
        char pattern[] = "/tmp/bench-pdf-venda-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        benchDir = pattern;
        const fs::path file = benchDir / "store.fdb";
        const std::string cmd =
            std::string(BENCH_SOURCE_DIR) + "/scripts/make-store-db '" + file.string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-store-db failed");
        db::Pool::configure({file.string(), "SYSDBA", ""});
        auto c = db::Pool::global().acquire();
        c->execute(
            "INSERT INTO VENDAS (NUM_VENDA, NUM_CLIENTE, DATA_VENDA, HORA_VENDA, SUBTOTAL_VENDA,"
            " DESCONTO_VENDA, ACRESC_VENDA, QTDPARC_VENDA, VENDEDOR, OBS_VENDA, FORMAPGTO)"
            " VALUES (900, 1, '2024-03-15', '14:30:05', 93.25, 3.25, 0, 1, 1, 'Mesa 4', 'D')");
        c->execute(
            "execute block as declare i integer = 1; begin while (i <= 10) do begin"
            " insert into ITENS (NUM_VENDA, NUM_PRODUTO, PRECO, QUATIDADE, DESCONTO)"
            " values (900, :i, 1.25 * :i, 1 + mod(:i, 3), 0.30); i = i + 1; end end");
        c->execute(
            "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO)"
            " VALUES (900, 'D', 1, 50.00)");
        c->execute(
            "INSERT INTO VENDA_FORMAPGTO (NUM_VENDA, COD_VENDAFPGTO, PARCELAS, VL_BASE_VENDAFPGTO)"
            " VALUES (900, 'C', 1, 45.00)");
        c->commit();
        return true;
    }();
    (void)done;
}

// The route's whole work for one receipt.
void ReceiptOf10ItemSale(benchmark::State& state) {
    setUpPool();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Services::TServicePDFVenda s;
        auto pdf = s.TrazerPDFVenda("900");
        if (!pdf) {
            state.SkipWithError("no receipt");
            break;
        }
        bytes = pdf->size();
        benchmark::DoNotOptimize(pdf->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ReceiptOf10ItemSale)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// A page of about 50 lines, shaped, wrapped and written.
void DrawPage() {
    pdf::RollDocument doc(pdf::mm(80), {pdf::mm(5), pdf::mm(3), pdf::mm(3), pdf::mm(1)});
    doc.text("Bom Prato", {10, true, false}, pdf::Align::Center);
    for (int i = 0; i < 48; ++i)
        doc.row({{"1,5", 30}, {"Suco de Maçã 300ml nº " + std::to_string(i)}, {"1.234,56", 50, pdf::Align::Right}});
    doc.rule(true);
    const std::string out = doc.render({"Venda Efetuada", "bench"});
    benchmark::DoNotOptimize(out.data());
}

// The drawing alone.
void DrawRollPage(benchmark::State& state) {
    for (auto _ : state) DrawPage();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawRollPage)->Unit(benchmark::kMillisecond);

// Each page on a thread of its own, as on a worker kalvex has just started:
// the fonts are already known to a font map of the pool.
void DrawRollPageOnNewThread(benchmark::State& state) {
    for (auto _ : state) std::thread(DrawPage).join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawRollPageOnNewThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!benchDir.empty()) {
        db::Pool::global().clear();
        fs::remove_all(benchDir);
    }
    return 0;
}
