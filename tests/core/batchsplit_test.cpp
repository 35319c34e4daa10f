// Where the reader cuts its batches changes nothing: rows made a batch at a
// time, with the batch ending after every possible line, on the reader's
// thread alone or on workers, from memory read again or copied, numbered
// from any first line, are the rows of the line-by-line run, ended by the
// same failure at the same line and column with nothing written after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "decode/filereader.h"
#include "decodecases.h"
#include "oncestream.h"
#include "text/fileio.h"

using namespace ravelin;
using ravelin::test::OnceStream;

namespace {

std::string RowText(std::int64_t line, const TDetailParams& rec, const TLineValues& v, char kind) {
  std::string r = kind + std::to_string(line) + ":" + rec.LineId;
  for (std::size_t i = 0; i < v.Count; ++i) r += "|" + std::string(v[i]);
  return r + "\n";
}

struct Rows : TLineConsumer {
  const TFileReader* reader = nullptr;
  std::string text;
  struct Batch : TLineBatch {
    const TFileReader* reader;
    std::string text;
    explicit Batch(const TFileReader* r) : reader(r) {}
    void Line(std::int64_t line, std::size_t record, const TLineValues& v) override {
      text += RowText(line, reader->Records()[record], v, 'L');
    }
    void Clear() override { text.clear(); }
  };
  std::unique_ptr<TLineBatch> NewBatch() override { return std::make_unique<Batch>(reader); }
  void Write(TLineBatch& batch) override { text += static_cast<Batch&>(batch).text; }
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    text += RowText(line, rec, v, 'L');
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    text += RowText(line, rec, v, 'X');
  }
};

struct Run {
  int workers = 0;  // 0: batches on the reader's thread alone; -1: no batches
  std::size_t batchBytes = 1;
  std::int64_t firstLine = 1;
};

enum class Source { Memory, Once, File };

std::string Decoded(const std::string& layout, const std::string& data, const Run& run,
                    Source source, const std::string& path = {}) {
  TFileReader reader;
  reader.Options.Workers = run.workers < 0 ? 0 : run.workers;
  reader.Options.BatchesWithoutWorkers = run.workers == 0;
  reader.Options.BatchBytes = run.batchBytes;
  reader.Options.FirstLine = run.firstLine;
  Rows rows;
  rows.reader = &reader;
  reader.Sink.LineConsumer = &rows;
  TMemoryStream memory(data);
  OnceStream once(data);
  std::unique_ptr<TBufferedFileStream> file;
  if (source == Source::File) file = std::make_unique<TBufferedFileStream>(path, 700);
  TDataStream& stream = source == Source::Memory ? static_cast<TDataStream&>(memory)
                        : source == Source::Once ? static_cast<TDataStream&>(once)
                                                 : *file;
  try {
    reader.DecodeWithLayout(layout, stream);
    rows.text += "ok";
  } catch (const EDecodeError& e) {
    rows.text += "EDecodeError " + std::string(e.what()) + " line " + std::to_string(e.Line) +
                 " column " + std::to_string(e.Column) + " field " + e.Field;
  } catch (const std::exception& e) {
    rows.text += std::string("error ") + e.what();
  }
  return rows.text;
}

TEST(BatchSplit, EveryBatchEndGivesTheLineByLineRows) {
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::vector<std::string> variants = {data, data.substr(0, data.size() - 100)};
  // A date that does not exist in line 3, and a line of no known type at 7:
  // line 3 ends the run, with lines 1-2 written and nothing after.
  std::string twoFaults = data;
  twoFaults.replace(2 * 242 + 73, 8, "32132026");
  twoFaults[6 * 242 + 13] = 'Z';
  variants.push_back(twoFaults);
  std::string lastLineFails = data;
  lastLineFails.replace(9 * 242 - 100, 3, "ABC");
  variants.push_back(lastLineFails);
  const std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-batchsplit-every.bin";
  int failing = 0;
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const std::string& d = variants[v];
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
    for (const std::int64_t firstLine : {std::int64_t{1}, std::int64_t{1} << 40}) {
      const std::string expected = Decoded(layout, d, {-1, 1, firstLine}, Source::Memory);
      ASSERT_NE(expected.find(std::to_string(firstLine) + ":"), std::string::npos) << expected;
      if (expected.find("EDecodeError Erro na linha") != std::string::npos) ++failing;
      // A batch ends at the first line end at or past batchBytes (the
      // bytes of its lines, 240 a line here, and the 2 of each terminator
      // between): the counts about each line end end the batches after
      // every line in turn, those of a line and less after each line.
      for (std::size_t bytes = 1; bytes <= d.size() + 1; ++bytes) {
        if (bytes > 250 && bytes % 242 > 1 && bytes % 242 < 238) continue;
        for (const int workers : {0, 1, 3})
          for (const Source source : {Source::Memory, Source::Once, Source::File})
            ASSERT_EQ(Decoded(layout, d, {workers, bytes, firstLine}, source, path), expected)
                << "variant " << v << " batch bytes " << bytes << " workers " << workers
                << " source " << static_cast<int>(source) << " first line " << firstLine;
      }
    }
  }
  EXPECT_GE(failing, 2);
  std::remove(path.c_str());
}

// Generated layouts (groups, types without identifier, trailers, failures
// mid-file) through batches of every few bytes.
TEST(BatchSplit, GeneratedCasesAtManyBatchEnds) {
  std::mt19937 rng(3141);
  for (int i = 0; i < 150; ++i) {
    const auto c = cases::MakeDecodeCase(rng);
    const std::string expected = Decoded(c.Layout, c.Data, {-1, 1, 1}, Source::Memory);
    for (std::size_t bytes = 1; bytes <= c.Data.size() + 1; bytes += 1 + bytes / 4)
      for (const int workers : {0, 2})
        for (const Source source : {Source::Memory, Source::Once})
          ASSERT_EQ(Decoded(c.Layout, c.Data, {workers, bytes, 1}, source), expected)
              << "case " << i << " batch bytes " << bytes << " workers " << workers << "\n"
              << c.Layout << "---\n"
              << c.Data;
  }
}

// Lines of one length are cut into batches by their length alone, and each
// batch finds its lines' record types itself. A line whose identifier two
// types hold is the type of the line before it if that is one of them, so
// a batch's first line depends on the batch before: lines only such a type
// holds, long runs of lines two types claim, a line no type claims, a line
// end inside a line and a date that does not exist, at every batch end.
TEST(BatchSplit, LinesTwoTypesClaimAtEveryBatchEnd) {
  // "A" in column 1 and "B" in column 2: "AB" is both.
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"H\",CLASS=0,LINESIZE=12,TEXT=\"H\";SIZE=1,FIELD=X;SIZE=11;FORMAT=A\r\n"
      "LINEID=\"A\",CLASS=1,LINESIZE=12,TEXT=\"A\";SIZE=1,FIELD=P;SIZE=3;FORMAT=A,"
      "FIELD=D;SIZE=8;FORMAT=D\r\n"
      "LINEID=\"B\",POSITION=1,CLASS=1,LINESIZE=12,FIELD=Q;SIZE=1;FORMAT=A,TEXT=\"B\";SIZE=1,"
      "FIELD=R;SIZE=10;FORMAT=A\r\n"
      "LINEID=\"T\",CLASS=2,LINESIZE=12,TEXT=\"T\";SIZE=1,FIELD=Y;SIZE=11;FORMAT=A\r\n";
  const std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-batchsplit-claimed.bin";
  std::mt19937 rng(2718);
  const char* const kLines[] = {"AB1001022020\r\n",  // both: the type before it, if either
                                "Ax-001022020\r\n",  // A only
                                "xB0123456789\r\n",  // B only
                                "AB1001022020\r\n"};
  for (int v = 0; v < 8; ++v) {
    std::string d = "Hheader.....\r\n";
    const int lines = 60 + static_cast<int>(rng() % 60);
    for (int i = 0; i < lines; ++i) {
      // Long runs of lines both claim, now and then.
      const int run = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 12) : 1;
      const std::string line = kLines[rng() % 4];
      for (int k = 0; k < run; ++k) d += line;
    }
    d += "Ttrailer....\r\n";
    // One fault in most files, in the second half of the body.
    const std::size_t body = d.size() / 14 - 2;
    const std::size_t at = 14 * (1 + body / 2 + rng() % (body / 2));
    switch (v % 4) {
      case 1:
        d.replace(at, 2, "ZZ");  // no type claims it
        break;
      case 2:
        d[at + 5] = '\r';  // a line end inside
        break;
      case 3:
        if (d[at] == 'A' && d[at + 1] != 'B')
          d.replace(at + 4, 8, "32132020");
        else
          d.insert(at + 3, "x");  // a line longer: those after it shifted
        break;
      default:
        break;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
    const std::string expected = Decoded(layout, d, {-1, 1, 1}, Source::Memory);
    // Both types' rows, and the fault told where it is.
    ASSERT_NE(expected.find(":A|"), std::string::npos) << expected;
    ASSERT_NE(expected.find(":B|"), std::string::npos) << expected;
    if (v % 4 == 0) {
      ASSERT_EQ(expected.substr(expected.size() - 2), "ok") << expected;
    } else {
      ASSERT_EQ(expected.find("ok"), std::string::npos) << expected;
    }
    for (std::size_t bytes = 1; bytes <= 14 * 20; ++bytes)
      for (const int workers : {0, 1, 3})
        for (const Source source : {Source::Memory, Source::File})
          ASSERT_EQ(Decoded(layout, d, {workers, bytes, 1}, source, path), expected)
              << "file " << v << " batch bytes " << bytes << " workers " << workers << " source "
              << static_cast<int>(source) << "\n"
              << d;
  }
  std::remove(path.c_str());
}

}  // namespace
