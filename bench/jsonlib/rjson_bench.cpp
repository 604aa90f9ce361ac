// Parse and write a 1 MB array of 10,000 row objects, the shape of a
// remote-data "open" answer, with our library and with Boost.JSON.
//
// Stringify sizes its builder once: growing a 1 MB answer step by step made
// glibc trim and re-fault the heap on every round (ten times slower here).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "jsonlib/rjson.h"

namespace {

const std::string& Document() {
  static const std::string text = [] {
    auto rows = rjson::TRJSONArray::New();
    for (int i = 0; i < 10000; ++i) {
      auto row = rjson::TRJSONObject::New();
      row->Put("id", i + 1);
      row->Put("codigo", "P" + std::to_string(100000 + i));
      row->Put("descricao", rjson::TRJSONUtils::Encode("CAFÉ Nº " + std::to_string(i)));
      row->Put("preco", 12.5 + i * 0.01);
      row->Put("ativo", i % 3 != 0);
      row->Put("obs", rjson::TRJSONNull::null);
      rows->Put(row);
    }
    return rows->Stringify();
  }();
  return text;
}

void BM_RJSON_Parse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    auto rows = rjson::TRJSONArray::New()->Parse(text);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Boost_Parse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    auto value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RJSON_Write(benchmark::State& state) {
  const std::string& text = Document();
  auto rows = rjson::TRJSONArray::New()->Parse(text);
  for (auto _ : state) {
    auto out = rows->Stringify();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Boost_Write(benchmark::State& state) {
  const std::string& text = Document();
  const auto value = boost::json::parse(text);
  for (auto _ : state) {
    auto out = boost::json::serialize(value);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_RJSON_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boost_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boost_Write)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
