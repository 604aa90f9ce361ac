// The cost of a remote-data "open" inside kalvex, without HTTP: a request's
// module attaches, runs the client's SQL (when paged: a count of its rows,
// then the window) and writes field definitions and rows into the answer
// text. Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and compare medians: the
// machine's load then falls on every case alike.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kalvex/remotedata/quelo.h"
#include "kalvex/remotedata/vq_engine.h"
#include "platform/db/connection.h"
#include "vq/vq_utils.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;

// The benchmark's database folder, removed when the program ends.
struct Folder {
    fs::path path;
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

const service::ApiSettings& Settings() {
    static Folder folder;
    static const service::ApiSettings settings = [] {
        char pattern[] = "/tmp/bench-quelo-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        folder.path = pattern;
        const fs::path file = fs::path(pattern) / "store.fdb";
        const std::string cmd = std::string(BENCH_SOURCE_DIR) + "/scripts/make-store-db '" + file.string() +
                                "' --no-sample >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-store-db failed");
        auto c = db::Connection::open({file.string(), "SYSDBA", ""});
        c.execute(
            "CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL PRIMARY KEY, CODE BIGINT, NAME VARCHAR(60), "
            "SHORT_NAME CHAR(10), PRICE NUMERIC(15,2), WEIGHT DOUBLE PRECISION, CREATED DATE, "
            "CHANGED TIMESTAMP, ACTIVE BOOLEAN, NOTE VARCHAR(200))");
        c.execute(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(kRows) +
            ") DO BEGIN INSERT INTO BENCH_ROWS VALUES (:I, :I * 1000003, 'Produto n\xC2\xBA ' || :I, "
            "'P' || :I, :I * 1.25, :I / 7.0, DATEADD(:I DAY TO DATE '2020-01-01'), "
            "DATEADD(:I MINUTE TO TIMESTAMP '2024-01-01 08:00:00'), MOD(:I, 2) = 0, "
            "'Observa\xC3\xA7\xC3\xA3o \"' || :I || '\" com barra / e acento'); I = I + 1; END END");
        // As in the service, whose pool keeps the database open while the
        // remote-data route attaches afresh: without it every request would
        // pay for opening the file cold.
        static db::Pool keepOpen({file.string(), "SYSDBA", ""}, 1);
        service::ApiSettings s;
        s.segredo = "bench";
        s.banco = file.string();
        return s;
    }();
    return settings;
}

void Run(benchmark::State& state, const std::string& envelope, std::int64_t rowsPerRequest) {
    const auto& settings = Settings();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Services::TServicequelo module(settings);
        std::string answer = module.VqServer.Resource(envelope);
        if (answer.rfind("{\"success\":true", 0) != 0) {
            state.SkipWithError(answer.substr(0, 200).c_str());
            break;
        }
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations() * rowsPerRequest);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_OpenUnpaged(benchmark::State& state) {
    Run(state, R"({"securitykey":"bench","service":"open","sql":"select * from BENCH_ROWS order by ID"})", kRows);
}
BENCHMARK(BM_OpenUnpaged)->Unit(benchmark::kMillisecond);

void BM_OpenPagedBy100(benchmark::State& state) {
    Run(state,
        R"({"securitykey":"bench","service":"open","sql":"select * from BENCH_ROWS order by ID",)"
        R"("paginated":true,"currentpage":50,"limit":100})",
        100);
}
BENCHMARK(BM_OpenPagedBy100)->Unit(benchmark::kMillisecond);

// The database's part alone: the same statement fetched on a warm
// attachment, nothing converted. The whole open cannot go faster than this.
void BM_FetchRows(benchmark::State& state) {
    Vq::TVqDBConnection conn({Settings().banco, "SYSDBA", ""});
    Vq::TVqEngineFireDAC engine(conn, false);
    for (auto _ : state) {
        engine.Open("select * from BENCH_ROWS order by ID");
        benchmark::DoNotOptimize(engine.DataSet().recordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond);

// The conversions alone, on rows already fetched.
void BM_RowsToAnswerText(benchmark::State& state) {
    Vq::TVqDBConnection conn({Settings().banco, "SYSDBA", ""});
    Vq::TVqEngineFireDAC engine(conn, false);
    engine.Open("select * from BENCH_ROWS order by ID");
    for (auto _ : state) {
        std::string text;
        Vq::TVqUtils::DataSetToJSONText(&engine.DataSet(), text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowsToAnswerText)->Unit(benchmark::kMillisecond);

// The same rows through a tree of nodes, as every other answer is built.
void BM_RowsToAnswerTree(benchmark::State& state) {
    Vq::TVqDBConnection conn({Settings().banco, "SYSDBA", ""});
    Vq::TVqEngineFireDAC engine(conn, false);
    engine.Open("select * from BENCH_ROWS order by ID");
    for (auto _ : state) {
        std::string text = Vq::TVqUtils::DataSetToJSONArray(&engine.DataSet())->Stringify();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RowsToAnswerTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
