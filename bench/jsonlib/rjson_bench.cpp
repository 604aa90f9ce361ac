// Parse and write a 1 MB array of 10,000 row objects, the shape of a
// remote-data "open" answer, with our library and with Boost.JSON.
//
// Stringify sizes its builder once: growing a 1 MB answer step by step made
// glibc trim and re-fault the heap on every round (ten times slower here).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "jsonlib/internal.h"
#include "jsonlib/rjson.h"
#include "platform/json/json_text.h"

namespace {

const std::string& Document() {
  static const std::string text = [] {
    auto rows = jsonlib::TRJSONArray::New();
    for (int i = 0; i < 10000; ++i) {
      auto row = jsonlib::TRJSONObject::New();
      row->Put("id", i + 1);
      row->Put("codigo", "P" + std::to_string(100000 + i));
      row->Put("descricao", jsonlib::TRJSONUtils::Encode("CAFÉ Nº " + std::to_string(i)));
      row->Put("preco", 12.5 + i * 0.01);
      row->Put("ativo", i % 3 != 0);
      row->Put("obs", jsonlib::TRJSONNull::null);
      rows->Put(row);
    }
    return rows->Stringify();
  }();
  return text;
}

void BM_RJSON_Parse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    auto rows = jsonlib::TRJSONArray::New()->Parse(text);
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
  auto rows = jsonlib::TRJSONArray::New()->Parse(text);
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

// Reading by cutting: how the texts the one-pass reader gives up on are read.
void BM_RJSON_ParseCutting(benchmark::State& state) {
  const std::string& text = Document();
  const jsonlib::internal::ReaderMode mode({.onePass = false});
  for (auto _ : state) {
    auto rows = jsonlib::TRJSONArray::New()->Parse(text);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Escaping the texts of an answer's strings: 10,000 short ones, mostly ASCII
// with a few accents and a slash.
void BM_RJSON_Encode(benchmark::State& state) {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (int i = 0; i < 10000; ++i) {
    texts.push_back("CAF\xC3\x89 N\xC2\xBA " + std::to_string(i) + " / p\xC3\xA3o de queijo \"especial\"");
    bytes += texts.back().size();
  }
  for (auto _ : state) {
    std::size_t n = 0;
    for (const std::string& t : texts) n += jsonlib::TRJSONUtils::Encode(t).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A hostile body: objects nested far deeper than the reader allows, as large
// as a request may be. Reading must stop at the nesting limit in time linear
// in the size; range(1) = 1 reads it the old way, every level scanning its
// nested text again (the reference for the gain).
void BM_RJSON_ParseNested(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  const std::size_t levels = size / 6;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text.append(levels, '}');
  const jsonlib::internal::ReaderMode mode(
      {.unitEndsFrom = state.range(1) ? SIZE_MAX : jsonlib::internal::kUnitEndsFrom});
  for (auto _ : state) {
    try {
      jsonlib::TRJSONObject::New()->Parse(text);
      state.SkipWithError("nesting was not refused");
    } catch (const jsonlib::Error&) {
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The same rows as a remote-data envelope: looking for the key on its top
// level (what a request without the key costs) against reading it whole.
const std::string& Envelope() {
  static const std::string text = "{\"securitykey\":\"x\",\"rows\":" + Document() + "}";
  return text;
}

void BM_RJSON_EnvelopeTopLevel(benchmark::State& state) {
  const std::string& text = Envelope();
  for (auto _ : state) {
    auto look = jsonlib::TRJSONObject::LookAtTopLevel(text, "securitykey");
    benchmark::DoNotOptimize(look);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RJSON_EnvelopeWhole(benchmark::State& state) {
  const std::string& text = Envelope();
  for (auto _ : state) {
    auto envelope = jsonlib::TRJSONObject::New()->Parse(text);
    benchmark::DoNotOptimize(envelope);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A JSON request body checked before the token (nothing built) against read
// into a document (after it).
void BM_Body_Check(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) benchmark::DoNotOptimize(json::isLenientJson(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Body_Read(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    auto value = json::parseLenient(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_RJSON_EnvelopeTopLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_EnvelopeWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body_Check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_ParseNested)->Args({1, 0})->Args({6, 0})->Args({12, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_ParseCutting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boost_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RJSON_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Boost_Write)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
