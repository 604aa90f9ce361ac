// The lenient parse of request bodies: a complete table-order posting of 40
// items, once with every price in its shortest form and once with prices
// written with two decimals, as the apps send money ("12.50"), whose texts
// the parse keeps.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json/json_text.h"

namespace {

std::string posting(bool twoDecimals) {
    std::string s = "[{\"NUM_MESA_COMA\":12,\"MESA\":12,\"LANCADO_POR\":3,\"NOME_CLIENTE\":\"Ana Souza\","
                    "\"FONE_CLIENTE\":\"+55 (11) 98765-4321\",\"itens\":[";
    for (int i = 0; i < 40; ++i) {
        if (i) s += ',';
        const std::string preco = std::to_string(10 + i) + (twoDecimals ? ".50" : ".5");
        s += "{\"NUM_PRODUTO\":" + std::to_string(100 + i) + ",\"VALOR_PRODUTO\":" + preco +
             ",\"QTDE_PRODUTO\":1,\"OBS_ITEM_MESA\":\"sem cebola\",\"itensadicionais\":[{\"NUM_PRODUTO\":5,"
             "\"QTDE_PRODUTO\":1,\"VALOR_PRODUTO\":" + (twoDecimals ? "1.00" : "1") + "}],\"itensfracionados\":[]}";
    }
    return s + "]}]";
}

void parse(benchmark::State& state, bool twoDecimals) {
    const std::string body = posting(twoDecimals);
    for (auto _ : state) {
        auto v = json::parseLenient(body);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

void BM_ParseShortestNumbers(benchmark::State& state) { parse(state, false); }
void BM_ParseWrittenNumbers(benchmark::State& state) { parse(state, true); }

BENCHMARK(BM_ParseShortestNumbers);
BENCHMARK(BM_ParseWrittenNumbers);

}  // namespace

BENCHMARK_MAIN();
