// Micro-benchmarks of the core's hot paths: parsing layout lines, converting
// values, decoding an in-memory return file.
#include <benchmark/benchmark.h>

#include <string>

#include "cmdparse/cmdlistparser.h"
#include "decode/filereader.h"
#include "formats/filelay.h"
#include "layout/procfile.h"
#include "text/fileio.h"

using namespace ravelin;

namespace {

// One LINEID record in layout syntax, a fixed text and two fields, joined into a single string, so
// each parse sees the same small, representative line.
const std::string kLine =
    "LINEID=\"1\",LINENAME=\"DETALHE\",POSITION=0,CLASS=1,GROUP=\"1\",LINESIZE=30,TEXT=\"1\";SIZE="
    "1;"
    "OBSERV=\"Tipo do registro\",FIELD=NOME;SIZE=20;FORMAT=A;OBSERV=\"\",FIELD=VALOR;SIZE=9.2;"
    "FORMAT=N;OBSERV=\"Valor com centavos\"";

// The parser is built outside the loop and reused, so only Parse and Count are timed.
// DoNotOptimize keeps the compiler from dropping a parse whose result nobody reads.
void BM_ParseLayoutLine(benchmark::State& state) {
  TcmdListParser p;
  for (auto _ : state) {
    p.Parse(kLine);
    benchmark::DoNotOptimize(p.Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLine.size()));
}
BENCHMARK(BM_ParseLayoutLine);

void BM_ConvertValue(benchmark::State& state) {
  TParams params;
  params.DateFormat = "ddmmyyyy";
  TDetailParams rec;
  // The sizes match the raw values passed below: 15 digits for the number, 8 for a ddmmyyyy date.
  // The third argument of ConvertValue picks the entry by its index here, so the order of the two
  // matters.
  rec.Fields.push_back({"V", 15, 2, 'N', true});
  rec.Fields.push_back({"D", 8, 0, 'D', true});
  TLocaleSettings loc;
  loc.CurrentYear = 2026;
  std::string out;
  for (auto _ : state) {
    // Both calls write to the same string, declared outside the loop so that it is not built anew
    // in every iteration.
    benchmark::DoNotOptimize(ConvertValue(params, rec, 0, "000000001234567", loc, out).Ok());
    benchmark::DoNotOptimize(ConvertValue(params, rec, 1, "25122020", loc, out).Ok());
    benchmark::DoNotOptimize(out.data());
  }
  // Two items per iteration, one for each conversion above; change the factor if a conversion is
  // added or removed.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_ConvertValue);

void BM_DecodeSample(benchmark::State& state) {
  const std::string layout = ReadFileBytes(RAVELIN_SAMPLE_LAYOUT);
  const std::string sample = ReadFileBytes(RAVELIN_SAMPLE_DATA);
  // The sample's body repeated, between its header lines and its trailers.
  const std::size_t lineLen = 242;
  std::string data = sample.substr(0, 2 * lineLen);
  for (int i = 0; i < 2000; ++i) data += sample.substr(2 * lineLen, 6 * lineLen);
  data += sample.substr(8 * lineLen);
  std::int64_t fields = 0;
  for (auto _ : state) {
    // Reader and stream are made anew in each iteration, so the time includes setting them up and
    // loading the layout as well as decoding.
    TFileReader r;
    r.Options.Locale.CurrentYear = 2026;
    // The event kind is ignored, so the counter goes up for each OnValue call, whatever it
    // reports.
    r.Sink.OnValue = [&](TFileReader&, TReadEvent, std::int32_t, const std::string&,
                         std::string_view, std::string_view, bool&) { ++fields; };
    TMemoryStream s(data);
    r.DecodeWithLayout(layout, s);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
  // The count runs over all iterations, and kIsRate divides it by the elapsed time to give events
  // per second.
  state.counters["fields"] =
      benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSample);

}  // namespace

// A large layout: 2000 record types of 25 items each, fields and fixed texts,
// with remarks and items the editor does not know.
std::string LargeLayout() {
  std::string s = "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\",\",BOOLFORMAT=\"S|N\","
                  "LINETERMINATOR=\"CRLF\"\r\n";
  for (int r = 0; r < 2000; ++r) {
    s += "LINEID=\"" + std::to_string(r) + "\",LINENAME=\"TIPO " + std::to_string(r) +
         "\",POSITION=0,CLASS=1,GROUP=\"1\",LINESIZE=240";
    // Items 0, 5, 10, 15 and 20 are fixed texts and the other 20 are fields, each field carrying
    // the unknown item X=1.
    for (int f = 0; f < 25; ++f)
      s += f % 5 == 0 ? ",TEXT=\"#32\";SIZE=2;OBSERV=\"brancos\""
                      : ",FIELD=C" + std::to_string(f) + ";SIZE=9.2;FORMAT=N;OBSERV=\"valor\";X=1";
    s += "\r\n";
  }
  return s;
}

void BM_LoadLargeLayoutEditor(benchmark::State& state) {
  // Built before the loop so that generating the layout is not timed.
  const std::string bytes = LargeLayout();
  for (auto _ : state) {
    TProcFile file = TProcFile::FromBytes(bytes);
    benchmark::DoNotOptimize(LoadLayoutForEditor(file).Layout.Records.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadLargeLayoutEditor)->Unit(benchmark::kMillisecond);

void BM_LoadLargeLayoutReader(benchmark::State& state) {
  const std::string bytes = LargeLayout();
  for (auto _ : state) benchmark::DoNotOptimize(LoadFileLayout(bytes).Records.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadLargeLayoutReader)->Unit(benchmark::kMillisecond);

// Both models of one file, each loader on its own bytes (what lint does today).
void BM_LoadLargeLayoutBoth(benchmark::State& state) {
  const std::string bytes = LargeLayout();
  for (auto _ : state) {
    TProcFile file = TProcFile::FromBytes(bytes);
    benchmark::DoNotOptimize(LoadLayoutForEditor(file).Layout.Records.size());
    benchmark::DoNotOptimize(LoadFileLayout(bytes).Records.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadLargeLayoutBoth)->Unit(benchmark::kMillisecond);

#ifndef RAVELIN_BENCH_BEFORE_ONE_PARSE
// Both models from the one parse the editor's file holds.
void BM_LoadLargeLayoutBothOneParse(benchmark::State& state) {
  const std::string bytes = LargeLayout();
  for (auto _ : state) {
    // FromBytes stays inside the loop so the single parse is paid for in each iteration, which
    // keeps the figure comparable with the benchmark that loads from bytes twice.
    TProcFile file = TProcFile::FromBytes(bytes);
    benchmark::DoNotOptimize(LoadLayoutForEditor(file).Layout.Records.size());
    benchmark::DoNotOptimize(LoadFileLayout(file.Source()).Records.size());
  }
  // The bytes are counted once although two models are built from them, as in the benchmark above.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadLargeLayoutBothOneParse)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
