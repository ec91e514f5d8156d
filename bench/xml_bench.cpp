// Parsing hostile answers against a typical one: a refusal must cost about as little as the
// bytes take to read.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/XmlParser.h"

namespace {

using VLR::tools::XmlParser;

std::string manyAttributes(int count) {
  std::string text = "<R";
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  return text + "/>";
}

std::string entityDoctype(std::size_t bytes) {
  return "<!DOCTYPE R [<!ENTITY a \"" + std::string(bytes, 'x') +
         "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><R>&b;</R>";
}

// About 64 KiB of records, as the basket frame carries.
std::string basketLikeFrame() {
  std::string text = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><VELORA><BASKET>";
  while (text.size() < 64 * 1024) {
    text +=
        "<FILE name=\"Reparation.log\" size=\"512\"><LINE>W123456|TSTAB000000000001|2027-01-01 "
        "09:00:00|OK</LINE></FILE>";
  }
  return text + "</BASKET></VELORA>";
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    XmlParser parser;
    benchmark::DoNotOptimize(parser.parse(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ManyAttributesRefused(benchmark::State& state) {
  parse(state, manyAttributes(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ManyAttributesRefused)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_DoctypeRefused(benchmark::State& state) {
  parse(state, entityDoctype(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_DoctypeRefused)->Arg(1000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_BasketLikeFrame(benchmark::State& state) { parse(state, basketLikeFrame()); }
BENCHMARK(BM_BasketLikeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
