// The cost of a product list page inside kalvex, without HTTP: a module on a
// warm pooled connection runs the search (limit 50) and the count, and the
// rows become the {"data", "records"} answer text.
#include <benchmark/benchmark.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kalvex/providers/cadastro.h"
#include "platform/db/query.h"
#include "platform/json/json_text.h"
#include "platform/json/row_json.h"

namespace fs = std::filesystem;

namespace {

fs::path benchDir;

// A store database with 80 products, configured as the process pool once.
// BENCH_SQL names a script run on it first, as bench/wrk/run-kalvex.sh
// does: with bench/registers/produtos_5000.sql this is the store of the
// list's wrk run, and ListPageAnswer its raw loop.
void setUpPool() {
    static const bool done = [] {
        char pattern[] = "/tmp/bench-rows-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        benchDir = pattern;
        const fs::path file = benchDir / "store.fdb";
        const std::string cmd =
            std::string(BENCH_SOURCE_DIR) + "/scripts/make-store-db '" + file.string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-store-db failed");
        if (const char* script = std::getenv("BENCH_SQL")) {
            const std::string run = "isql-fb -q -user SYSDBA '" + file.string() + "' -i '" + script + "' >/dev/null";
            if (std::system(run.c_str()) != 0) throw std::runtime_error("BENCH_SQL failed");
        }
        db::Pool::configure({file.string(), "SYSDBA", ""});
        auto c = db::Pool::global().acquire();
        c->execute(
            "execute block as declare i integer = 21; begin while (i <= 80) do begin"
            " insert into PRODUTOS (DESC_PRODUTO, VALORUNIT_PRODUTO, QTADE_PRODUTO, MARCA,"
            " DADOSADIC, REFE_PRODUTO) values ('Produto nº ' || :i, :i * 1.25, :i,"
            " mod(:i, 4) + 1, 'Observação ' || :i, 'REF' || :i); i = i + 1; end end");
        return true;
    }();
    (void)done;
}

class Produtos : public Providers::TProvidersCadastro {
public:
    Produtos() {
        qryPesquisa.setSql(
            "select p.NUM_PRODUTO, p.DESC_PRODUTO, p.VALORUNIT_PRODUTO, p.DESCONTINUADO,"
            " p.QTADE_PRODUTO, P.EST_DIF, P.DADOSADIC, P.COD_GRUPOPRODUTO, P.SUBGRUPO_PRODU,"
            " p.COD_TAMANHO, P.MARCA, M.DESC_MARCAPROD, p.REFE_PRODUTO, p.PROMOCIONAL,"
            " p.ID_REGIAOPROD, p.DESTAQUE from produtos p"
            " left join MARCASPROD M on P.MARCA = M.COD_MARCAPROD where 1 = 1");
        qryRecordCount.setSql("select count(p.NUM_PRODUTO) from produtos p where 1 = 1");
    }
    db::Query& ListAll(const Providers::QueryParams& AParams) override {
        qryPesquisa.sql().add("order by P.DESC_PRODUTO");
        return TProvidersCadastro::ListAll(AParams);
    }
};

const Providers::QueryParams kPage{{"limit", "50"}};

// Module created on a warm connection, search, count, answer text.
void ListPageAnswer(benchmark::State& state) {
    setUpPool();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Produtos m;
        boost::json::object answer;
        answer["data"] = rowjson::listToJson(m.ListAll(kPage));
        answer["records"] = m.GetRecordCount();
        const std::string text = json::toAscii(answer);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(ListPageAnswer)->Unit(benchmark::kMicrosecond);

// The fetch alone: module, search of 50 rows, no JSON.
void ListPageFetch(benchmark::State& state) {
    setUpPool();
    for (auto _ : state) {
        Produtos m;
        benchmark::DoNotOptimize(m.ListAll(kPage).recordCount());
    }
}
BENCHMARK(ListPageFetch)->Unit(benchmark::kMicrosecond);

// The row JSON alone: 50 fetched rows to values and to answer text.
void RowJsonText(benchmark::State& state) {
    setUpPool();
    Produtos m;
    const db::Query& q = m.ListAll(kPage);
    for (auto _ : state) {
        const std::string text = json::toAscii(rowjson::listToJson(q));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(q.recordCount()));
}
BENCHMARK(RowJsonText)->Unit(benchmark::kMicrosecond);

// The row JSON values alone, without the answer text.
void RowJsonValues(benchmark::State& state) {
    setUpPool();
    Produtos m;
    const db::Query& q = m.ListAll(kPage);
    for (auto _ : state) {
        auto list = rowjson::listToJson(q);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(q.recordCount()));
}
BENCHMARK(RowJsonValues)->Unit(benchmark::kMicrosecond);

// The same answer text with the values built in one monotonic buffer.
void RowJsonTextMonotonic(benchmark::State& state) {
    setUpPool();
    Produtos m;
    const db::Query& q = m.ListAll(kPage);
    for (auto _ : state) {
        boost::json::monotonic_resource mr;
        const std::string text = json::toAscii(rowjson::listToJson(q, &mr));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(q.recordCount()));
}
BENCHMARK(RowJsonTextMonotonic)->Unit(benchmark::kMicrosecond);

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
