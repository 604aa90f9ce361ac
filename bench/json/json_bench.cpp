// The lenient parse of request bodies: a complete table-order posting of 40
// items, once with every price in its shortest form and once with prices
// written with two decimals, as the apps send money ("12.50"), whose texts
// the parse keeps. And the two writers: a page of rows as an ASCII answer,
// and the posting handed on as text.
#include <benchmark/benchmark.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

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

// A list answer of 2,000 rows: names with accents, paths with '/', numbers.
boost::json::value page() {
    boost::json::array rows;
    for (int i = 0; i < 2000; ++i) {
        boost::json::object row;
        row["COD_PRODUTO"] = i + 1;
        row["DESCRICAO"] = "P\xC3\x83O DE QUEIJO N\xC2\xBA " + std::to_string(i) + " \"especial\"";
        row["IMAGEM"] = "produtos/" + std::to_string(i) + ".jpg";
        row["VALORUNIT_PRODUTO"] = 12.5 + i * 0.01;
        row["OBS"] = "sem cebola, sem sal";
        rows.push_back(std::move(row));
    }
    return rows;
}

void BM_WriteAscii(benchmark::State& state) {
    const boost::json::value v = page();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::toAscii(v);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_WriteText(benchmark::State& state) {
    const auto v = json::parseLenient(posting(true));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::toText(*v);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_ParseShortestNumbers);
BENCHMARK(BM_ParseWrittenNumbers);
BENCHMARK(BM_WriteAscii)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteText);

}  // namespace

BENCHMARK_MAIN();
