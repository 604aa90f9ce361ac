// What a request pays for its database work: a fresh attachment against a
// warm one from the pool, fetching a page of products, and a register's
// cached updates.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/db/query.h"

namespace fs = std::filesystem;

namespace {

fs::path benchDir;  // removed when the run ends

// A store database with 50 products, built once for the whole run.
const db::ConnectionParams& params() {
    static db::ConnectionParams p = [] {
        char pattern[] = "/tmp/bench-db-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        benchDir = pattern;
        fs::path file = benchDir / "store.fdb";
        std::string cmd = std::string(BENCH_SOURCE_DIR) + "/scripts/make-store-db '" + file.string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-store-db failed");
        db::ConnectionParams cp{file.string(), "SYSDBA", ""};
        auto c = db::Connection::open(cp);
        c.execute(
            "execute block as declare i integer = 21; begin while (i <= 50) do begin"
            " insert into PRODUTOS (DESC_PRODUTO, VALORUNIT_PRODUTO, QTADE_PRODUTO, MARCA)"
            " values ('Produto ' || :i, :i * 1.25, :i, mod(:i, 4) + 1); i = i + 1; end end");
        return cp;
    }();
    return p;
}

const char* kProductPage =
    "select p.NUM_PRODUTO, p.DESC_PRODUTO, p.VALORUNIT_PRODUTO, p.DESCONTINUADO, p.QTADE_PRODUTO,"
    " P.EST_DIF, P.DADOSADIC, P.COD_GRUPOPRODUTO, P.SUBGRUPO_PRODU, p.COD_TAMANHO, P.MARCA,"
    " M.DESC_MARCAPROD, p.REFE_PRODUTO, p.PROMOCIONAL, p.ID_REGIAOPROD, p.DESTAQUE"
    " from produtos p left join MARCASPROD M on P.MARCA = M.COD_MARCAPROD"
    " where 1 = 1 order by P.NUM_PRODUTO";

void attachAndQuery(benchmark::State& state) {
    const auto& p = params();
    for (auto _ : state) {
        auto c = db::Connection::open(p);
        db::Query q(c);
        q.setSql("select 1 from rdb$database");
        q.open();
        benchmark::DoNotOptimize(q.recordCount());
    }
}

// As in the service: the pool keeps the database open while the remote-data
// route attaches afresh.
void FreshAttachAndQuery(benchmark::State& state) {
    db::Pool pool(params());
    attachAndQuery(state);
}
BENCHMARK(FreshAttachAndQuery)->Unit(benchmark::kMicrosecond);

// Nobody else attached: the engine opens the database file each time.
void FreshAttachColdDatabase(benchmark::State& state) { attachAndQuery(state); }
BENCHMARK(FreshAttachColdDatabase)->Unit(benchmark::kMicrosecond);

void PoolCheckoutAndQuery(benchmark::State& state) {
    db::Pool pool(params());
    for (auto _ : state) {
        db::Query q(pool.acquire());
        q.setSql("select 1 from rdb$database");
        q.open();
        benchmark::DoNotOptimize(q.recordCount());
    }
}
BENCHMARK(PoolCheckoutAndQuery)->Unit(benchmark::kMicrosecond);

void Fetch50Products(benchmark::State& state) {
    db::Pool pool(params());
    for (auto _ : state) {
        db::Query q(pool.acquire());
        q.setSql(kProductPage);
        q.setLimit(50);
        q.open();
        if (q.recordCount() != 50) state.SkipWithError("expected 50 rows");
    }
}
BENCHMARK(Fetch50Products)->Unit(benchmark::kMicrosecond);

// Cached updates as a register's record query sends them: a brand inserted
// (its key and defaults coming back), renamed and deleted, each change
// applied on its own, on a warm pooled connection.
void CachedUpdatesInsertEditDelete(benchmark::State& state) {
    db::Pool pool(params());
    for (auto _ : state) {
        db::Query q(pool.acquire());
        q.setSql("select COD_MARCAPROD, DESC_MARCAPROD from MARCASPROD where 1 <> 1");
        q.markReadOnly("COD_MARCAPROD");
        q.open();
        q.append();
        q.setValue("DESC_MARCAPROD", "Bench");
        q.post();
        bool ok = q.applyUpdates();
        q.edit();
        q.setValue("DESC_MARCAPROD", "Bench renamed");
        q.post();
        ok = ok && q.applyUpdates();
        q.remove();
        ok = ok && q.applyUpdates();
        if (!ok) {
            state.SkipWithError(q.lastError().c_str());
            break;
        }
    }
}
BENCHMARK(CachedUpdatesInsertEditDelete)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!benchDir.empty()) fs::remove_all(benchDir);
    return 0;
}
