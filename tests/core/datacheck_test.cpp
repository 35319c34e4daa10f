#include "check/datacheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "decode/datastream.h"
#include "text/cp1252.h"

using namespace ravelin;

namespace {

std::string Write(const std::string& name, const std::string& bytes) {
  // The process id keeps two test runs at the same time (two builds) apart.
  std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// header "0", detail "1" (with a date) and trailer "9", 7 bytes each.
const std::string kLayout =
    "DATEFORMAT=\"ddmmyy\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n"
    "LINEID=\"0\",CLASS=0,LINESIZE=7,TEXT=\"0\";SIZE=1,FIELD=H;SIZE=6;FORMAT=A\r\n"
    "LINEID=\"1\",CLASS=1,LINESIZE=7,TEXT=\"1\";SIZE=1,FIELD=DT;SIZE=6;FORMAT=D\r\n"
    "LINEID=\"9\",CLASS=2,LINESIZE=7,TEXT=\"9\";SIZE=1,FIELD=T;SIZE=6;FORMAT=A\r\n";

TCheckReport Check(const std::string& data, const std::string& layout = kLayout) {
  return CheckDataFile(Write("check.rvl", layout), Write("check.ret", data));
}

const TCheckReport::KindProblems* Find(const TCheckReport& r, CheckKind k) {
  for (const auto& kind : r.Kinds)
    if (kind.Kind == k) return &kind;
  return nullptr;
}

TEST(DataCheck, ValidFileCountsLinesPerRecordType) {
  TCheckReport r = Check("0HEADER\r\n1010120\r\n1020220\r\n9TRAILR\r\n");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Lines, 4);
  EXPECT_EQ(r.LinesPerRecord, (std::vector<std::int64_t>{1, 2, 1}));
}

// Numbers of a layout without a decimal separator padded or split by
// blanks: each told with its line, columns and field, and what it reads as;
// zeros and a field of blanks (no number) are not.
TEST(DataCheck, BlankPaddedNumbers) {
  const std::string layout =
      "LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=V;SIZE=5.2;FORMAT=N,"
      "FIELD=Q;SIZE=3;FORMAT=N\r\n";
  TCheckOptions iso;
  const TCheckReport r = CheckDataFile(Write("n.rvl", layout),
                                       Write("n.ret",
                                             "101234007\r\n"  // zeros
                                             "1 1234007\r\n"  // blank-padded amount
                                             "1     007\r\n"  // no number
                                             "11234  7 \r\n"  // left-aligned, and the count
                                             "112 34007\r\n"),
                                       iso);
  const auto* blank = Find(r, CheckKind::BlankNumber);
  ASSERT_NE(blank, nullptr);
  struct Told {
    std::int64_t line, column, end;
    std::string field, raw, value;
  };
  const Told told[] = {{2, 2, 6, "V", "\" 1234\"", "\"12.34\""},
                       {4, 2, 6, "V", "\"1234 \"", "\"12.34\""},
                       {4, 7, 9, "Q", "\" 7 \"", "\"7\""},
                       {5, 2, 6, "V", "\"12 34\"", "\"12 .34\""}};
  ASSERT_EQ(blank->Total, 4);
  for (std::size_t i = 0; i < std::size(told); ++i) {
    const Problem& p = blank->Listed[i];
    EXPECT_EQ(p.Line, told[i].line) << i;
    EXPECT_EQ(p.Column, told[i].column) << i;
    EXPECT_EQ(p.ColumnEnd, told[i].end) << i;
    EXPECT_EQ(p.Field, told[i].field) << i;
    EXPECT_NE(p.Message.find(told[i].raw), std::string::npos) << p.Message;
    EXPECT_NE(p.Message.find(W1252("é lido como ") + told[i].value), std::string::npos)
        << p.Message;
  }
  // A layout with a separator reads padded numbers as written: nothing told.
  const std::string separated =
      "DECIMALSEPARATOR=\",\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=V;SIZE=8.2;FORMAT=N\r\n";
  EXPECT_TRUE(CheckDataFile(Write("s.rvl", separated), Write("s.ret", "1   12,50\r\n")).Ok());
}

// A number field that holds no number is its own kind, with the line,
// column, field and the decoder's words; the check goes on past it, and a
// blank-padded one that is no number either is told once, as no number.
TEST(DataCheck, NumbersThatAreNoNumbers) {
  const std::string layout =
      "LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=V;SIZE=6.2;FORMAT=N,"
      "FIELD=Q;SIZE=3;FORMAT=N\r\n";
  const TCheckReport r =
      CheckDataFile(Write("bn.rvl", layout), Write("bn.ret",
                                                   "1001234007\r\n"
                                                   "1ABC.DE007\r\n"
                                                   "1-00123+07\r\n"  // signs read
                                                   "112A45 007\r\n"
                                                   "100123400X\r\n"));
  const auto* bad = Find(r, CheckKind::BadNumber);
  ASSERT_NE(bad, nullptr);
  ASSERT_EQ(bad->Total, 3);
  const std::pair<std::int64_t, std::int64_t> at[] = {{2, 2}, {4, 2}, {5, 8}};
  for (std::size_t i = 0; i < std::size(at); ++i) {
    EXPECT_EQ(bad->Listed[i].Line, at[i].first) << i;
    EXPECT_EQ(bad->Listed[i].Column, at[i].second) << i;
    EXPECT_EQ(bad->Listed[i].Message.rfind(W1252("Erro codificando número: \""), 0), 0u)
        << bad->Listed[i].Message;
  }
  EXPECT_EQ(bad->Listed[0].Field, "V");
  EXPECT_EQ(bad->Listed[2].Field, "Q");
  EXPECT_EQ(Find(r, CheckKind::BlankNumber), nullptr);
  EXPECT_EQ(Find(r, CheckKind::Decode), nullptr);
  EXPECT_STREQ(CheckKindName(CheckKind::BadNumber), W1252("Números inválidos").c_str());
}

TEST(DataCheck, LengthUnknownTypeAndTrailerBoundary) {
  TCheckReport r = Check("0HEADER\r\n101012\r\nX123456\r\n9TRAILR\r\n");
  const auto* len = Find(r, CheckKind::Length);
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->Total, 1);
  EXPECT_EQ(len->Listed[0].Line, 2);
  EXPECT_NE(len->Listed[0].Message.find("tem 6 bytes"), std::string::npos);
  const auto* none = Find(r, CheckKind::NoRecordType);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Listed[0].Line, 3);
  EXPECT_EQ(Find(r, CheckKind::Trailer), nullptr);  // the trailer still starts a line
  EXPECT_NE(Find(r, CheckKind::Decode), nullptr);   // the reader loses step after line 2
}

TEST(DataCheck, Utf8ExplainsLongerLines) {
  // "é" written as UTF-8 takes two bytes where one was declared.
  TCheckReport r = Check(
      "0H\xC3\xA9"
      "ADER\r\n1010120\r\n9TRAILR\r\n");
  const auto* bytes = Find(r, CheckKind::Bytes);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->Listed[0].Line, 1);
  EXPECT_EQ(bytes->Listed[0].Column, 3);
  EXPECT_EQ(bytes->Listed[0].Field, "H");
  const auto* len = Find(r, CheckKind::Length);
  ASSERT_NE(len, nullptr);
  EXPECT_NE(len->Listed[0].Message.find("UTF-8"), std::string::npos);
}

TEST(DataCheck, ControlCharactersTerminatorsAndDecodeErrors) {
  TCheckReport r = Check("0HE\tDER\n1320120\r\n9TRAILR\r\n");
  const auto* bytes = Find(r, CheckKind::Bytes);
  ASSERT_NE(bytes, nullptr);
  EXPECT_NE(bytes->Listed[0].Message.find("0x09"), std::string::npos);
  const auto* term = Find(r, CheckKind::Terminator);
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(term->Listed[0].Line, 1);
  const auto* dec = Find(r, CheckKind::Decode);
  ASSERT_NE(dec, nullptr);
}

TEST(DataCheck, FirstConversionErrorWithLineColumnField) {
  TCheckReport r = Check("0HEADER\r\n1010120\r\n1320120\r\n9TRAILR\r\n");
  const auto* dec = Find(r, CheckKind::Decode);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(dec->Listed[0].Line, 3);
  EXPECT_EQ(dec->Listed[0].Column, 2);
  EXPECT_EQ(dec->Listed[0].Field, "DT");
  EXPECT_EQ(dec->Listed[0].Message.rfind("Erro codificando data", 0), 0u);
}

TEST(DataCheck, TrailerNotOnLineBoundary) {
  // A trailer line one byte longer than its LINESIZE moves the region's start.
  TCheckReport r = Check("0HEADER\r\n1010120\r\n9TRAILRS\r\n");
  EXPECT_NE(Find(r, CheckKind::Trailer), nullptr);
  TCheckReport tiny = Check("9\r\n");
  EXPECT_NE(Find(tiny, CheckKind::Trailer), nullptr);
}

TEST(DataCheck, ListsAreBoundedWithTotals) {
  std::string data = "0HEADER\r\n";
  for (int i = 0; i < 50; ++i) data += "101012\r\n";
  TCheckReport r = Check(data + "9TRAILR\r\n");
  const auto* len = Find(r, CheckKind::Length);
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->Total, 50);
  EXPECT_EQ(len->Listed.size(), 20u);
}

TEST(DataCheck, LayoutErrorStopsWithItsLine) {
  TCheckReport r = Check("x", "BOOLFORMAT=\"T|F\"\r\nFIELD=A;SIZE=1;FORMAT=AB\r\n");
  ASSERT_EQ(r.Kinds.size(), 1u);
  EXPECT_EQ(r.Kinds[0].Kind, CheckKind::Layout);
  EXPECT_EQ(r.Kinds[0].Listed[0].Line, 2);
  EXPECT_EQ(r.Kinds[0].Listed[0].Message, "Formato desconhecido");
}

TEST(DataCheck, LinesAcrossChunkBoundaries) {
  // Lines that straddle the reader's 1 MiB chunks are still whole lines.
  std::string data = "0HEADER\r\n";
  while (data.size() < (3u << 20)) data += "1010120\r\n";
  data += "9TRAILR\r\n";
  TCheckReport r = Check(data);
  EXPECT_TRUE(r.Ok()) << (r.Kinds.empty() ? "" : r.Kinds[0].Listed[0].Format());
  EXPECT_EQ(r.Lines, static_cast<std::int64_t>(data.size() / 9));
}

// The file is read in pieces of 1 MiB; what a piece cuts (a CR LF pair, a
// UTF-8 sequence, a line longer than several pieces) is judged as a whole.
TEST(DataCheck, WhatTheReadingPiecesCutIsJudgedWhole) {
  constexpr std::size_t kPiece = 1 << 20;
  auto layoutOf = [](std::size_t size) {
    return "LINETERMINATOR=\"CRLF\"\r\nLINEID=\"\",CLASS=1,FIELD=A;SIZE=" + std::to_string(size) +
           ";FORMAT=A\r\n";
  };
  {
    SCOPED_TRACE("CR LF cut");
    const std::string line(kPiece - 1, 'a');
    TCheckReport r = Check(line + "\r\n" + line + "\r\n", layoutOf(kPiece - 1));
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Lines, 2);
  }
  {
    SCOPED_TRACE("UTF-8 sequence cut");
    const std::string line = std::string(kPiece - 1, 'a') + "\xC3\xA9";
    TCheckReport r = Check(line + "\r\n", layoutOf(kPiece));
    const auto* bytes = Find(r, CheckKind::Bytes);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->Listed[0].Column, static_cast<int>(kPiece));
    const auto* len = Find(r, CheckKind::Length);
    ASSERT_NE(len, nullptr);
    EXPECT_NE(len->Listed[0].Message.find("UTF-8"), std::string::npos);
  }
  {
    SCOPED_TRACE("a line of three pieces without a terminator");
    std::string line(3 * kPiece, 'a');
    line[5 * kPiece / 2] = '\x1B';
    TCheckReport r = Check(line, layoutOf(3 * kPiece));
    EXPECT_EQ(r.Lines, 1);
    const auto* bytes = Find(r, CheckKind::Bytes);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->Listed[0].Column, static_cast<int>(5 * kPiece / 2 + 1));
    EXPECT_EQ(Find(r, CheckKind::Length), nullptr);
  }
}

// Everything a report says, as text, for comparing two of them.
std::string Dump(const TCheckReport& r) {
  std::string out = "lines " + std::to_string(r.Lines) + (r.Stopped ? " stopped" : "") + "\n";
  for (std::size_t i = 0; i < r.LinesPerRecord.size(); ++i)
    out += r.RecordIds[i] + ": " + std::to_string(r.LinesPerRecord[i]) + "\n";
  for (const auto& kind : r.Kinds) {
    out += std::string(CheckKindName(kind.Kind)) + " " + std::to_string(kind.Total) + "\n";
    for (const Problem& p : kind.Listed) out += "  " + p.Format() + " [" + p.Field + "]\n";
  }
  return out;
}

std::int64_t TotalProblems(const TCheckReport& r) {
  std::int64_t n = 0;
  for (const auto& kind : r.Kinds) n += kind.Total;
  return n;
}

// Bytes in memory, with a count of how they are read: bytes handed out for
// the first time, and bytes handed out again from farther back than a
// stretch of the file (a second reading of the data rather than a look
// back within a line).
class CountingStream final : public TDataStream {
 public:
  static constexpr std::uint64_t kLookBack = 1 << 20;
  explicit CountingStream(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::uint64_t Fresh = 0, ReadAgain = 0;

 protected:
  // No window: every read is counted here.
  std::string_view ReadMore(std::size_t n) override {
    const std::uint64_t at = std::min<std::uint64_t>(pos_, bytes_.size());
    const std::string_view out = bytes_.substr(static_cast<std::size_t>(at), n);
    const std::uint64_t end = at + out.size();
    if (end > furthest_) Fresh += end - std::max(at, furthest_);
    if (at + kLookBack < furthest_) ReadAgain += std::min(end, furthest_) - at;
    furthest_ = std::max(furthest_, end);
    pos_ = end;
    return out;
  }

 private:
  std::string_view bytes_;
  std::uint64_t furthest_ = 0;
};

std::string Repeat(const std::string& line, std::size_t times) {
  std::string out;
  out.reserve(line.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += line;
  return out;
}

// A check reads the data once, whatever the decoder makes of it, and says
// what the same check of the file says.
TEST(DataCheck, ReadsTheDataOnce) {
  // Lines of 70000 bytes with the identifier at their end: the decoder
  // seeks to it past bytes not yet read.
  const std::string farIdLayout =
      "LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",POSITION=70000,CLASS=1,LINESIZE=70001,FIELD=A;SIZE=70000;FORMAT=A,"
      "TEXT=\"1\";SIZE=1\r\n"
      "LINEID=\"2\",POSITION=70000,CLASS=1,LINESIZE=70001,FIELD=B;SIZE=70000;FORMAT=N,"
      "TEXT=\"2\";SIZE=1\r\n";
  const std::string farLine = std::string(70000, 'a') + "1\r\n";
  const std::string farOther = std::string(70000, '7') + "2\r\n";
  // Lines and problems as the check gave them when it read the data twice
  // (the decoder's run counted with every conversion error, not its first).
  const struct {
    const char* name;
    std::string data;
    std::string layout;
    std::int64_t lines, problems;
  } cases[] = {
      {"clean", "0HEADER\r\n" + Repeat("1010120\r\n", 400000) + "9TRAILR\r\n", kLayout, 400002, 0},
      {"short lines throughout",
       "0HEADER\r\n" + Repeat("1010120\r\n1010120\r\n101012\r\n", 150000) + "9TRAILR\r\n", kLayout,
       450002, 150001},
      {"a bad date, then clean",
       "0HEADER\r\n1320120\r\n" + Repeat("1010120\r\n", 400000) + "9TRAILR\r\n", kLayout, 400003,
       1},
      // (and the first line, read as the header without a test, is told)
      {"no line of the layout", Repeat("XYZ\r\n", 800000), kLayout, 800000, 800003},
      {"bare LF and CR", "0HEADER\n" + Repeat("1010120\r", 400000) + "9TRAILR\n", kLayout, 400002,
       400004},
      {"far identifiers", Repeat(farLine, 40) + farOther + Repeat(farLine, 10), farIdLayout, 51, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string layoutPath = Write("once.rvl", c.layout);
    const std::string dataPath = Write("once.ret", c.data);
    CountingStream counted(c.data);
    const TCheckReport fromStream = CheckDataStream(layoutPath, counted, dataPath);
    EXPECT_EQ(counted.Fresh, c.data.size());
    EXPECT_EQ(counted.ReadAgain, 0u);
    EXPECT_EQ(fromStream.BytesRead, c.data.size());
    EXPECT_FALSE(fromStream.Stopped);
    EXPECT_EQ(fromStream.Lines, c.lines);
    EXPECT_EQ(TotalProblems(fromStream), c.problems);
    EXPECT_EQ(Dump(fromStream), Dump(CheckDataFile(layoutPath, dataPath)));
  }
}

// A pipe is read as it comes, once; its size, and with it the start of the
// trailer region, is known only at its end.
TEST(DataCheck, PipeSaysWhatTheFileSays) {
  const std::string cases[] = {
      "0HEADER\r\n1010120\r\n9TRAILR\r\n",
      "0HEADER\r\n1010120\r\n9TRAILRS\r\n",  // trailer region off the line boundary
      "9\r\n",                               // smaller than the trailer region
      "0HEADER\r\n101012\r\nX123456\r\n9TRAILR",
      "0HEADER\r\n" + Repeat("1010120\r\n", 300000) + "9TRAILR\r\n",
  };
  const std::string layoutPath = Write("pipe.rvl", kLayout);
  for (const std::string& data : cases) {
    SCOPED_TRACE(data.substr(0, 30));
    const std::string dataPath = Write("pipe.ret", data);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      std::string_view rest = data;
      while (!rest.empty()) {
        const ssize_t n = ::write(fds[1], rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fds[1]);
    });
    TPipeStream pipe(fds[0], dataPath);
    const TCheckReport fromPipe = CheckDataStream(layoutPath, pipe, dataPath);
    writer.join();
    EXPECT_EQ(Dump(fromPipe), Dump(CheckDataFile(layoutPath, dataPath)));
  }
}

// A file whose last line lacks only its terminator reads as the whole file
// (the decoder starts no body line in the earlier region): nothing to say.
// Cut any shorter, the region is off the boundary again.
TEST(DataCheck, LastLineWithoutItsTerminator) {
  struct Case {
    const char* data;
    int problems;
  } cases[] = {
      {"0HEADER\r\n1010120\r\n9TRAILR", 0},
      {"0HEADER\r\n1010120\r\n9TRAILR\r", 2},  // half a terminator is another one
      {"9TRAILR", 0},
      {"0HEADER\r\n1010120\r\n9TRAIL", 2},  // short, and off the boundary
      {"9TRAI", 2},                         // short, and smaller than the region
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const TCheckReport r = Check(c.data);
    EXPECT_EQ(TotalProblems(r), c.problems) << Dump(r);
    EXPECT_EQ(Find(r, CheckKind::Trailer) != nullptr, c.problems > 0);
  }
}

// What the decoder's passes read without a word: the first line of a pass
// taken as its type whatever its identifier, and lines no pass reaches.
TEST(DataCheck, LinesThePassesMisreadOrLeave) {
  const std::string grouped =
      "LINETERMINATOR=\"LF\"\r\n"
      "LINEID=\"0\",CLASS=0,LINESIZE=4,TEXT=\"0\";SIZE=1,FIELD=H;SIZE=3;FORMAT=A\r\n"
      "LINEID=\"P\",GROUP=\"1\",CLASS=1,LINESIZE=4,TEXT=\"P\";SIZE=1,FIELD=P;SIZE=3;FORMAT=A\r\n"
      "LINEID=\"9\",CLASS=2,LINESIZE=4,TEXT=\"9\";SIZE=1,FIELD=T;SIZE=3;FORMAT=A\r\n";
  const struct {
    const char* name;
    std::string layout, data;
    std::vector<std::pair<CheckKind, std::int64_t>> told;  // kind and line
  } cases[] = {
      {"whole", kLayout, "0HEADER\r\n1010120\r\n9TRAILR\r\n", {}},
      {"no trailer: the last detail is read as one",
       kLayout,
       "0HEADER\r\n1010120\r\n1020120\r\n",
       {{CheckKind::WrongId, 3}}},
      {"no header", kLayout, "1010120\r\n1020120\r\n9TRAILR\r\n", {{CheckKind::WrongId, 1}}},
      {"a header again after its group: the rest is never read",
       grouped,
       "0aaa\nPbbb\n0ccc\nPddd\nPeee\n9fff\n",
       {{CheckKind::WrongId, 3}, {CheckKind::Unread, 4}}},
      {"the same in order", grouped, "0aaa\nPbbb\nPddd\n9fff\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCheckReport r = Check(c.data, c.layout);
    std::vector<std::pair<CheckKind, std::int64_t>> told;
    for (const auto& kind : r.Kinds)
      if (kind.Kind == CheckKind::WrongId || kind.Kind == CheckKind::Unread)
        for (const Problem& p : kind.Listed) told.emplace_back(kind.Kind, p.Line);
    EXPECT_EQ(told, c.told) << Dump(r);
    EXPECT_EQ(r.Ok(), c.told.empty()) << Dump(r);
  }
}

// Without a line terminator the records stand back to back: the decoder's
// records are the lines, and only what it finds is told.
TEST(DataCheck, RecordsBackToBack) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyy\"\r\nLINEID=\"\",CLASS=1,LINESIZE=4,FIELD=C;SIZE=4;FORMAT=A\r\n";
  const TCheckReport whole = Check("abcdefghijkl", layout);
  EXPECT_TRUE(whole.Ok()) << Dump(whole);
  EXPECT_EQ(whole.Lines, 3);
  const TCheckReport cut = Check("abcdefghij", layout);
  EXPECT_EQ(TotalProblems(cut), 1) << Dump(cut);
  ASSERT_NE(Find(cut, CheckKind::Decode), nullptr);
  EXPECT_NE(Find(cut, CheckKind::Decode)->Listed[0].Message.find("termina no meio do campo C"),
            std::string::npos);
}

// With a limit of problems the reading ends at the line that reaches it;
// below the limit the report is the whole one.
TEST(DataCheck, StopsAtTheLimitOfProblems) {
  const std::string data = "0HEADER\r\n" + Repeat("1010120\r\n101012\r\n", 200000) + "9TRAILR\r\n";
  const std::string layoutPath = Write("stop.rvl", kLayout);
  const std::string dataPath = Write("stop.ret", data);
  TCheckOptions options;
  options.StopAfterProblems = 10;
  CountingStream counted(data);
  const TCheckReport stopped = CheckDataStream(layoutPath, counted, dataPath, options);
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(TotalProblems(stopped), 10);
  EXPECT_GT(stopped.Lines, 10);
  EXPECT_LT(counted.Fresh, data.size() / 4);
  EXPECT_EQ(stopped.BytesRead, counted.Fresh);
  EXPECT_EQ(Find(stopped, CheckKind::Trailer), nullptr);  // the end was not seen

  const TCheckReport whole = CheckDataFile(layoutPath, dataPath);
  EXPECT_FALSE(whole.Stopped);
  // The short lines, and the decoder's run ended at the first of them (the
  // line end inside its fields), not read on shifted.
  EXPECT_EQ(TotalProblems(whole), 200001);
  options.StopAfterProblems = 200007;
  EXPECT_EQ(Dump(CheckDataFile(layoutPath, dataPath, options)), Dump(whole));

  // The decoder's failure counts as well.
  options.StopAfterProblems = 1;
  const TCheckReport first = Check("0HEADER\r\n1010120\r\n1320120\r\n9TRAILR\r\n");
  ASSERT_EQ(TotalProblems(first), 1);
  const TCheckReport limited =
      CheckDataFile(Write("one.rvl", kLayout),
                    Write("one.ret", "0HEADER\r\n1010120\r\n1320120\r\n9TRAILR\r\n"), options);
  EXPECT_TRUE(limited.Stopped);
  EXPECT_EQ(TotalProblems(limited), 1);
  ASSERT_NE(Find(limited, CheckKind::Decode), nullptr);
}

// The decoder goes on past a conversion error: every one is listed, bounded
// like the other kinds, until something that is not a conversion ends it.
TEST(DataCheck, EveryConversionErrorIsListed) {
  const std::string twoDates =
      "DATEFORMAT=\"ddmmyy\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=A;SIZE=6;FORMAT=D,FIELD=B;SIZE=6;FORMAT=D\r\n";
  std::string manyBad = "0HEADER\r\n";
  for (int i = 0; i < 25; ++i) manyBad += "1320120\r\n";
  manyBad += "9TRAILR\r\n";
  struct Listed {
    int line, column;
    std::string field, message;  // the message's start
  };
  struct Case {
    const char* name;
    std::string layout, data;
    std::int64_t total;
    std::vector<Listed> first;  // the first ones listed
    std::size_t listed;
    std::vector<std::int64_t> linesPerRecord;
  } cases[] = {
      {"three lines, the run reads to the end",
       kLayout,
       "0HEADER\r\n1320120\r\n1010120\r\n1991399\r\n1310220\r\n9TRAILR\r\n",
       3,
       {{2, 2, "DT", "Erro codificando data: \"320120\". " + W1252("Índice do campo=1")},
        {4, 2, "DT", "Erro codificando data: \"991399\""},
        {5, 2, "DT", "Erro codificando data: \"310220\""}},
       3,
       {1, 4, 1}},
      {"two fields of one line",
       twoDates,
       "1320120010120\r\n1010120000000\r\n1000000310220\r\n",
       2,
       {{1, 2, "A", "Erro codificando data: \"320120\". " + W1252("Índice do campo=1")},
        {3, 8, "B", "Erro codificando data: \"310220\". " + W1252("Índice do campo=2")}},
       2,
       {3}},
      {"bounded, with the total", kLayout, manyBad, 25, {{2, 2, "DT", ""}}, 20, {1, 25, 1}},
      {"a missing record type still ends the run",
       kLayout,
       "0HEADER\r\n1320120\r\n1000000\r\n1310220\r\nX000000\r\n1320120\r\n9TRAILR\r\n",
       3,
       {{2, 2, "DT", "Erro codificando data"},
        {4, 2, "DT", "Erro codificando data"},
        {5, 0, "", "Detail X not found"}},
       3,
       {1, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCheckReport r = Check(c.data, c.layout);
    const auto* dec = Find(r, CheckKind::Decode);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->Total, c.total);
    ASSERT_EQ(dec->Listed.size(), c.listed);
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      SCOPED_TRACE(i);
      const Problem& p = dec->Listed[i];
      EXPECT_EQ(p.Line, c.first[i].line);
      EXPECT_EQ(p.Column, c.first[i].column);
      EXPECT_EQ(p.Field, c.first[i].field);
      EXPECT_EQ(p.Message.rfind(c.first[i].message, 0), 0u) << p.Message;
    }
    EXPECT_EQ(dec->Listed.back().Line,
              static_cast<int>(c.first.size() == c.listed ? c.first.back().line
                                                          : 1 + static_cast<int>(c.listed)));
    EXPECT_EQ(r.LinesPerRecord, c.linesPerRecord);
  }
}

}  // namespace

namespace {

// What the check says of each line's bytes, worked out the plain way: the
// whole data in memory, one line after another, one byte after another.
struct RefRecord {
  std::string id;
  std::size_t position;
  std::vector<std::pair<std::string, int>> fields;  // name ("" for a text), size
};

struct RefProblem {
  CheckKind kind;
  int line, column;
  std::string field, fragment;  // the message holds the fragment
  bool utf8Hint = false;
};

std::vector<RefProblem> ReferenceCheck(std::string_view data, const std::vector<RefRecord>& records,
                                       std::string_view layoutTerminator, std::int64_t& lines) {
  std::vector<RefProblem> out;
  const bool lfcr = layoutTerminator == "\n\r";
  std::size_t p = 0;
  lines = 0;
  while (p < data.size()) {
    std::size_t e = p;
    while (e < data.size() && data[e] != '\r' && data[e] != '\n') ++e;
    const std::string_view line = data.substr(p, e - p);
    std::string term;
    if (e < data.size()) {
      term = data[e];
      if (e + 1 < data.size() && ((data[e] == '\r' && data[e + 1] == '\n') ||
                                  (data[e] == '\n' && lfcr && data[e + 1] == '\r')))
        term += data[e + 1];
    }
    p = e + term.size();
    const int number = static_cast<int>(++lines);
    const RefRecord* rec = nullptr;
    for (const RefRecord& r : records) {
      const std::string_view got =
          r.position < line.size() ? line.substr(r.position, r.id.size()) : std::string_view();
      if (got == r.id) {
        rec = &r;
        break;
      }
    }
    auto fieldAt = [&](int column) {
      int start = 1;
      if (rec)
        for (const auto& [name, size] : rec->fields) {
          if (column >= start && column < start + size) return name;
          start += size;
        }
      return std::string();
    };
    if (!rec) out.push_back({CheckKind::NoRecordType, number, 0, "", "linha (in"});
    int control = 0, firstUtf8 = 0, sequences = 0, extra = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto b = static_cast<unsigned char>(line[i]);
      if ((b < 0x20 || b == 0x7F) && !control) {
        control = static_cast<int>(i) + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", b);
        out.push_back({CheckKind::Bytes, number, control, fieldAt(control), hex});
      }
      const std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                              : b >= 0xE0 && b <= 0xEF ? 3
                              : b >= 0xF0 && b <= 0xF4 ? 4
                                                       : 0;
      if (!len || i + len > line.size()) continue;
      bool whole = true;
      for (std::size_t k = 1; k < len; ++k)
        whole = whole && (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80;
      if (!whole) continue;
      if (!firstUtf8) firstUtf8 = static_cast<int>(i) + 1;
      ++sequences;
      extra += static_cast<int>(len) - 1;
      i += len - 1;
    }
    if (sequences)
      out.push_back({CheckKind::Bytes, number, firstUtf8, fieldAt(firstUtf8),
                     std::to_string(sequences) + " sequ"});
    if (rec) {
      int declared = 0;
      for (const auto& f : rec->fields) declared += f.second;
      const int actual = static_cast<int>(line.size());
      if (actual != declared)
        out.push_back({CheckKind::Length, number, 0, "", "tem " + std::to_string(actual) + " bytes",
                       // The UTF-8 hint only where the sequences make up the difference.
                       extra > 0 && actual - extra == declared});
    }
    if (!term.empty() && term != layoutTerminator) {
      const char* name = term == "\r\n"   ? "CRLF"
                         : term == "\n\r" ? "LFCR"
                         : term == "\r"   ? "CR"
                                          : "LF";
      out.push_back(
          {CheckKind::Terminator, number, 0, "", std::string("termina em ") + name + ";"});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RefProblem& a, const RefProblem& b) { return a.kind < b.kind; });
  return out;
}

// Bytes that make the check look twice: letters, Windows-1252 and UTF-8
// characters, a lead byte without its continuation, control bytes.
std::string Cut(std::uint32_t r) {
  static const char* const kPieces[] = {"\xE9", "\xC3\xA9",    "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                        "\xC3", "\xE2\x82",    "\x1B",         "\x7F",
                                        "\t",   "\xE0\x80\x80"};
  if (r % 4 != 0) return std::string(1, static_cast<char>('a' + r / 4 % 3));
  return kPieces[r / 4 % std::size(kPieces)];
}

// Clean lines and, one in four, random lines of every ending; a long line
// now and then; and at each
// multiple of 64 KiB (where the check's reading cuts the data) a terminator,
// a UTF-8 sequence or a control byte starting up to four bytes before it.
std::string TrickyData(std::uint32_t seed, std::size_t size, const std::string& clean) {
  std::mt19937 rng(seed);
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "\n\r"};
  static const char* const kAtCut[] = {
      "\r\n", "\n\r",     "\r",    "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\x1B", "\xC3\r\n", "\r\r\n"};
  std::string out;
  std::size_t k = 1;
  while (out.size() < size) {
    const std::size_t at = k * 65536 - (k + seed) % 5;
    if (out.size() > at) {
      ++k;
      continue;
    }
    if (out.size() + 100 >= at) {
      out.append(at - out.size(), 'a');
      out += kAtCut[(k + 3 * seed) % std::size(kAtCut)];
      ++k;
      continue;
    }
    const auto r = static_cast<std::uint32_t>(rng());
    if (r % 4 != 0) {
      out += clean;
      continue;
    }
    std::size_t length = r / 4 % 40;
    // Now and then a line longer than a block of the reading, once one
    // longer than the 1 MiB blocks.
    if (k % 8 == 3 && out.size() + 1000 >= at) length = k == 19 ? 1100000 : 70000;
    for (std::size_t i = 0; i < length; ++i) out += Cut(static_cast<std::uint32_t>(rng()));
    out += kEnds[rng() % 4];
  }
  if (seed % 2) out += "abc";  // no terminator after the last line
  return out;
}

// Lines cut where the check reads the data in blocks (64 KiB while the
// decoder reads the file, 1 MiB after it stopped) are judged as the same
// lines read whole: every problem of the lines' bytes, in order.
TEST(DataCheck, LinesCutByTheReadingAreJudgedAsWhole) {
  const struct {
    const char* name;
    std::string layout;
    std::vector<RefRecord> records;
    std::string terminator;
    std::string clean;  // a line as the layout has it
  } layouts[] = {
      // No identifier: the decoder reads to the end, in steps of 32 bytes.
      {"CRLF, the decoder reads it all",
       "LINETERMINATOR=\"CRLF\"\r\nLINEID=\"\",CLASS=1,FIELD=A;SIZE=30;FORMAT=A\r\n",
       {{"", 0, {{"A", 30}}}},
       "\r\n",
       std::string(30, 'a') + "\r\n"},
      {"LF CR, the decoder stops at once",
       "LINETERMINATOR=\"LFCR\"\r\n"
       "LINEID=\"a\",CLASS=1,TEXT=\"a\";SIZE=1,FIELD=A;SIZE=20;FORMAT=A\r\n"
       "LINEID=\"bc\",POSITION=3,CLASS=1,FIELD=B;SIZE=3;FORMAT=A,TEXT=\"bc\";SIZE=2,"
       "FIELD=C;SIZE=10;FORMAT=A\r\n",
       {{"a", 0, {{"", 1}, {"A", 20}}}, {"bc", 3, {{"B", 3}, {"", 2}, {"C", 10}}}},
       "\n\r",
       "xyzbc0123456789\n\r"},
      {"LF",
       "LINETERMINATOR=\"LF\"\r\nLINEID=\"\",CLASS=1,FIELD=A;SIZE=7;FORMAT=A\r\n",
       {{"", 0, {{"A", 7}}}},
       "\n",
       "1234567\n"},
  };
  TCheckOptions options;
  options.MaxListedPerKind = std::size_t{1} << 30;
  for (const auto& l : layouts) {
    const std::string layoutPath = Write("cut.rvl", l.layout);
    for (std::uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(l.name) + ", seed " + std::to_string(seed));
      const std::string data = TrickyData(seed, 3u << 20, l.clean);
      const std::string dataPath = Write("cut.ret", data);
      const TCheckReport r = CheckDataFile(layoutPath, dataPath, options);
      std::int64_t lines = 0;
      const std::vector<RefProblem> want = ReferenceCheck(data, l.records, l.terminator, lines);
      EXPECT_EQ(r.Lines, lines);
      EXPECT_EQ(r.BytesRead, data.size());
      std::vector<const Problem*> got;
      std::vector<CheckKind> kinds;
      for (const auto& kind : r.Kinds) {
        // What the decoder tells is not the lines' bytes.
        if (kind.Kind == CheckKind::Decode || kind.Kind == CheckKind::WrongId ||
            kind.Kind == CheckKind::Unread)
          continue;
        EXPECT_EQ(kind.Total, static_cast<std::int64_t>(kind.Listed.size()));
        for (const Problem& p : kind.Listed) {
          got.push_back(&p);
          kinds.push_back(kind.Kind);
        }
      }
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kinds[i], want[i].kind);
        EXPECT_EQ(got[i]->Line, want[i].line);
        EXPECT_EQ(got[i]->Column, want[i].column);
        EXPECT_EQ(got[i]->Field, want[i].field);
        EXPECT_NE(got[i]->Message.find(want[i].fragment), std::string::npos)
            << got[i]->Message << " / " << want[i].fragment;
        EXPECT_EQ(got[i]->Message.find("(a diferen") != std::string::npos, want[i].utf8Hint);
        if (HasFailure()) return;  // one difference is enough to read
      }
      CountingStream counted(data);
      EXPECT_EQ(Dump(CheckDataStream(layoutPath, counted, dataPath, options)), Dump(r));
    }
  }
}

// The decoder takes the line ends the check's own split found instead of
// searching each line's bytes again: the report is the one it gives when
// it searches, whatever the lines hold where the reading's pieces (64 KiB
// while the decoder reads) cut them, however the data is given to it.
TEST(DataCheck, KnownLineEndsGiveTheSameReport) {
  struct Defect {
    const char* name;
    // The file with the defect at byte offset at (at a line start for a
    // blank line).
    std::string (*apply)(std::string data, std::size_t at);
    // What the decoder then says: nothing, that it stops there, or that it
    // meets a CR or LF inside the line.
    enum { Nothing, Stops, LineEndInside } told;
  };
  const Defect defects[] = {
      {"none", [](std::string d, std::size_t) { return d; }, Defect::Nothing},
      {"CR in a field",
       [](std::string d, std::size_t at) {
         d[at] = '\r';
         return d;
       },
       Defect::LineEndInside},
      {"LF in a field",
       [](std::string d, std::size_t at) {
         d[at] = '\n';
         return d;
       },
       Defect::LineEndInside},
      {"CR LF in a field", [](std::string d, std::size_t at) { return d.replace(at, 2, "\r\n"); },
       Defect::LineEndInside},
      {"a byte short", [](std::string d, std::size_t at) { return d.erase(at, 1); },
       Defect::LineEndInside},
      {"a byte long", [](std::string d, std::size_t at) { return d.insert(at, "x"); },
       Defect::Stops},
      {"a blank line", [](std::string d, std::size_t at) { return d.insert(at, "\r\n"); },
       Defect::Stops},
  };
  // Header, details and trailer of 30 bytes and their terminator; the
  // identifier in column 2, a date and an amount that decode converts.
  const struct {
    const char *name, *code, *bytes;
  } terminators[] = {{"CRLF", "CRLF", "\r\n"}, {"LF", "LF", "\n"}, {"LFCR", "LFCR", "\n\r"}};
  for (const auto& t : terminators) {
    const std::string term = t.bytes;
    const std::string layoutPath = Write(
        std::string(t.name) + ".rvl",
        std::string("DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",LINETERMINATOR=\"") + t.code +
            "\"\r\n"
            "LINEID=\"0\",POSITION=1,CLASS=0,LINESIZE=30,FIELD=A;SIZE=1;FORMAT=A,TEXT=\"0\";SIZE=1,"
            "FIELD=H;SIZE=28;FORMAT=A\r\n"
            "LINEID=\"1\",POSITION=1,CLASS=1,LINESIZE=30,FIELD=A;SIZE=1;FORMAT=A,TEXT=\"1\";SIZE=1,"
            "FIELD=D;SIZE=8;FORMAT=D,FIELD=V;SIZE=10.2;FORMAT=N,FIELD=T;SIZE=10;FORMAT=A\r\n"
            "LINEID=\"9\",POSITION=1,CLASS=2,LINESIZE=30,FIELD=A;SIZE=1;FORMAT=A,TEXT=\"9\";SIZE=1,"
            "FIELD=T;SIZE=28;FORMAT=A\r\n");
    const std::size_t lineSize = 30 + term.size();
    std::string clean = "a0" + std::string(28, 'H') + term;
    const std::string detail = std::string("b1") + "01022021" + "0000012345" + "0123456789";
    while (clean.size() < (3u << 16) + 5000) clean += detail + term;
    clean += "c9" + std::string(28, 'T') + term;
    ASSERT_EQ(clean.size() % lineSize, 0u);
    // Offsets on both sides of the cuts, and the first line, the last
    // detail and the trailer.
    std::vector<std::size_t> offsets = {3, 2 * lineSize + 5, clean.size() - lineSize - 4,
                                        clean.size() - 3 - term.size()};
    for (std::size_t cut = 1; cut <= 3; ++cut)
      for (int d = -3; d <= 3; ++d) offsets.push_back((cut << 16) + static_cast<std::size_t>(d));
    TCheckOptions known, searched;
    known.MaxListedPerKind = searched.MaxListedPerKind = 1000;
    searched.KnownLineEnds = false;
    for (const Defect& defect : defects) {
      for (std::size_t at : offsets) {
        SCOPED_TRACE(std::string(t.name) + ", " + defect.name + " at " + std::to_string(at));
        // The defects in a line after its identifier, two bytes before its
        // end at the latest; a blank line at the start of the line that
        // holds at.
        std::size_t where = at - at % lineSize;
        if (std::string_view(defect.name) != "a blank line")
          where += std::clamp<std::size_t>(at % lineSize, 2, 28);
        const std::string data = defect.apply(clean, where);
        const std::string dataPath = Write(std::string(t.name) + ".ret", data);
        const TCheckReport want = CheckDataFile(layoutPath, dataPath, searched);
        EXPECT_EQ(Dump(CheckDataFile(layoutPath, dataPath, known)), Dump(want));
        // Not vacuous: the decoder stops at the line that holds the defect
        // (or, for a line made longer, at the next one), before the trailer.
        const auto* decode = Find(want, CheckKind::Decode);
        if (defect.told == Defect::Nothing) {
          EXPECT_TRUE(want.Ok()) << Dump(want);
        } else if (where + lineSize < clean.size()) {
          ASSERT_NE(decode, nullptr) << Dump(want);
          EXPECT_LE(decode->Listed[0].Line, static_cast<std::int64_t>(where / lineSize) + 2);
          if (defect.told == Defect::LineEndInside) {
            EXPECT_NE(decode->Listed[0].Message.find("Fim de linha"), std::string::npos)
                << Dump(want);
          }
        }
        // In memory; from the second line on (as standard input read on
        // after its first line); and stopping at the first problem.
        TMemoryStream memory(data);
        EXPECT_EQ(Dump(CheckDataStream(layoutPath, memory, dataPath, known)), Dump(want));
        TMemoryStream restKnown(data), restSearched(data);
        restKnown.Seek(lineSize);
        restSearched.Seek(lineSize);
        EXPECT_EQ(Dump(CheckDataStream(layoutPath, restKnown, dataPath, known)),
                  Dump(CheckDataStream(layoutPath, restSearched, dataPath, searched)));
        TCheckOptions firstOnly = known;
        firstOnly.StopAfterProblems = 1;
        TCheckOptions firstOnlySearched = searched;
        firstOnlySearched.StopAfterProblems = 1;
        EXPECT_EQ(Dump(CheckDataFile(layoutPath, dataPath, firstOnly)),
                  Dump(CheckDataFile(layoutPath, dataPath, firstOnlySearched)));
        if (HasFailure()) return;  // one difference is enough to read
      }
    }
  }
  // The files of every ending and piece cut, with problems on many lines.
  const std::string layoutPath = Write(
      "tricky.rvl", "LINETERMINATOR=\"CRLF\"\r\nLINEID=\"\",CLASS=1,FIELD=A;SIZE=30;FORMAT=A\r\n");
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string dataPath =
        Write("tricky.ret", TrickyData(seed, 1u << 20, std::string(30, 'a') + "\r\n"));
    TCheckOptions known, searched;
    searched.KnownLineEnds = false;
    EXPECT_EQ(Dump(CheckDataFile(layoutPath, dataPath, known)),
              Dump(CheckDataFile(layoutPath, dataPath, searched)));
  }
}

}  // namespace
