#include "decode/filereader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

const std::string kHeader =
    "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"";

// Records every event as a short text: B:id, S:id, E:id, F:id:name=value.
struct Recorder {
  std::vector<std::string> log;
  std::vector<const std::string*> ids;  // the LineId references passed
  std::string abortOn;                  // an entry of the log that answers Abort
  void Attach(TFileReader& r) {
    r.Sink.OnValue = [this](TFileReader&, TReadEvent ev, std::int32_t reserved,
                            const std::string& id, std::string_view name, std::string_view value,
                            bool& abort) {
      EXPECT_EQ(reserved, 0);
      std::string e;
      switch (ev) {
        case frBegin:
          e = "B:" + id;
          break;
        case frSelect:
          e = "S:" + id;
          break;
        case frEndLine:
          e = "E:" + id;
          break;
        case frField:
          e = "F:" + id + ":" + std::string(name) + "=" + std::string(value);
          break;
      }
      if (ev != frField) {
        EXPECT_TRUE(name.empty() && value.empty());
      }
      log.push_back(e);
      ids.push_back(&id);
      if (e == abortOn) abort = true;
    };
  }
};

// The events of one run, how it ended and where the stream was left.
std::string Outcome(const std::string& layout, TDataStream& stream, Recorder& r,
                    std::exception_ptr& failure) {
  TFileReader reader;
  reader.Options.Locale.CurrentYear = 2026;
  r.Attach(reader);
  std::string out;
  try {
    reader.DecodeWithLayout(layout, stream);
  } catch (const EDecodeError& e) {
    failure = std::current_exception();
    out = "EDecodeError " + std::string(e.what()) + " " + std::to_string(e.Line) + ":" +
          std::to_string(e.Column) + ":" + e.Field + ":" + e.Detail;
  } catch (const ELineError& e) {
    failure = std::current_exception();
    out = "ELineError " + std::string(e.what()) + " " + std::to_string(e.Line);
  } catch (const std::exception& e) {
    failure = std::current_exception();
    out = e.what();
  }
  for (const auto& e : r.log) out += "\n" + e;
  return out + "\nat " + std::to_string(stream.Position());
}

// Decodes from memory and also from a file read through buffers of 1, 7 and
// 4096 bytes: how a stream buffers must not change the events, the failure
// or where the stream is left. Returns the events; a failure is rethrown.
std::vector<std::string> Decode(const std::string& layout, const std::string& data,
                                Recorder* rec = nullptr) {
  Recorder local;
  Recorder& r = rec ? *rec : local;
  std::exception_ptr failure;
  TMemoryStream memory(data);
  const std::string fromMemory = Outcome(layout, memory, r, failure);
  // ctest runs each test in its own process, several at once: one file each.
  const std::string path =
      ::testing::TempDir() + "filereader-decode-" + std::to_string(::getpid()) + ".bin";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  for (const std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE("file buffer " + std::to_string(buffer));
    Recorder again;
    again.abortOn = r.abortOn;
    TBufferedFileStream file(path, buffer);
    std::exception_ptr ignored;
    EXPECT_EQ(Outcome(layout, file, again, ignored), fromMemory);
  }
  std::remove(path.c_str());
  if (failure) std::rethrow_exception(failure);
  return r.log;
}

// header "0", detail "1", trailer "9"; identifiers at position 0, no groups.
const std::string kTypical = Lines({
    kHeader,
    "LINEID=\"0\",CLASS=0,GROUP=\"\",LINESIZE=3,TEXT=\"0\";SIZE=1,FIELD=H;SIZE=2;FORMAT=A",
    "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=3,TEXT=\"1\";SIZE=1,FIELD=D;SIZE=2;FORMAT=N",
    "LINEID=\"9\",CLASS=2,GROUP=\"\",LINESIZE=3,TEXT=\"9\";SIZE=1,FIELD=T;SIZE=2;FORMAT=A",
});

// header "0", detail types "P" and "Q" of group 1, trailer "9".
const std::string kGroups = Lines({
    kHeader,
    "LINEID=\"0\",CLASS=0,GROUP=\"\",LINESIZE=2,TEXT=\"0\";SIZE=1,FIELD=H;SIZE=1;FORMAT=A",
    "LINEID=\"P\",CLASS=1,GROUP=\"1\",LINESIZE=2,TEXT=\"P\";SIZE=1,FIELD=P;SIZE=1;FORMAT=A",
    "LINEID=\"Q\",CLASS=1,GROUP=\"1\",LINESIZE=2,TEXT=\"Q\";SIZE=1,FIELD=Q;SIZE=1;FORMAT=A",
    "LINEID=\"9\",CLASS=2,GROUP=\"\",LINESIZE=2,TEXT=\"9\";SIZE=1,FIELD=T;SIZE=1;FORMAT=A",
});

TEST(FileReader, TypicalSequence) {
  EXPECT_EQ(Decode(kTypical, Lines({"0ab", "112", "134", "9zz"})),
            (std::vector<std::string>{"B:0", "F:0:H=ab", "S:1", "F:1:D=12", "E:1", "F:1:D=34",
                                      "E:1", "B:1", "B:9", "F:9:T=zz"}));
}

TEST(FileReader, GroupsShareOnePass) {
  const std::string& layout = kGroups;
  EXPECT_EQ(Decode(layout, Lines({"0h", "Pa", "Qb", "Pc", "Qd", "9t"})),
            (std::vector<std::string>{"B:0", "F:0:H=h", "B:P", "F:P:P=a", "E:P", "S:Q", "F:Q:Q=b",
                                      "E:Q", "S:P", "F:P:P=c", "E:P", "S:Q", "F:Q:Q=d", "E:Q",
                                      "B:9", "F:9:T=t"}));
}

TEST(FileReader, SingleDetailWithoutIdentifierReadsEveryLine) {
  std::string layout = Lines({kHeader, "LINEID=\"\",CLASS=1,FIELD=A;SIZE=2;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"ab", "cd"})),
            (std::vector<std::string>{"B:", "F::A=ab", "E:", "F::A=cd", "E:"}));
}

TEST(FileReader, SingleHeaderWithoutIdentifierReadsFirstLineOnly) {
  std::string layout = Lines({kHeader, "LINEID=\"\",CLASS=0,FIELD=A;SIZE=2;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"ab", "cd"})), (std::vector<std::string>{"B:", "F::A=ab"}));
}

TEST(FileReader, UnknownIdentifierNamesBytesOfLastType) {
  std::string layout =
      Lines({kHeader, "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=A;SIZE=2;FORMAT=A"});
  try {
    Decode(layout, Lines({"1ab", "2cd"}));
    FAIL();
  } catch (const EDecodeError& e) {
    EXPECT_STREQ(e.what(), "Detail 2 not found");
    EXPECT_EQ(e.Line, 2);
  }
  // The text shown is read at the last record type's position and size.
  std::string two =
      Lines({kHeader, "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=A;SIZE=2;FORMAT=A",
             "LINEID=\"XY\",POSITION=1,CLASS=1,FIELD=B;SIZE=3;FORMAT=A"});
  try {
    Decode(two, Lines({"1ab", "2cd"}));
    FAIL();
  } catch (const EDecodeError& e) {
    EXPECT_STREQ(e.what(), "Detail cd not found");
  }
}

TEST(FileReader, EmptyDataSendsOnlyBegins) {
  EXPECT_EQ(Decode(kTypical, ""), (std::vector<std::string>{"B:0", "B:1", "B:9"}));
}

TEST(FileReader, DataShorterThanTrailerRegion) {
  // Trailer region 5 + 2 bytes, data 5 bytes: only the trailer pass reads.
  std::string layout =
      Lines({kHeader, "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,FIELD=H;SIZE=2;FORMAT=A",
             "LINEID=\"9\",CLASS=2,LINESIZE=5,TEXT=\"9\";SIZE=1,FIELD=T;SIZE=2;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"0ab"})), (std::vector<std::string>{"B:0", "B:9", "F:9:T=ab"}));
}

TEST(FileReader, HeaderDetailTrailerWithoutIdentifiers) {
  std::string layout =
      Lines({kHeader, "LINEID=\"\",CLASS=0,LINESIZE=2,FIELD=H;SIZE=2;FORMAT=A",
             "CLASS=1,FIELD=D;SIZE=2;FORMAT=A", "CLASS=2,LINESIZE=2,FIELD=T;SIZE=2;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"hh", "d1", "d2", "tt"})),
            (std::vector<std::string>{"B:", "F::H=hh", "E:", "F::D=d1", "E:", "F::D=d2",
                                      "E:", "B:", "B:", "F::T=tt"}));
}

TEST(FileReader, LastTypeWithoutIdentifierEndsThePass) {
  // Header then a trailer-class type, neither with identifier, and more lines:
  // the pass ends at the last type instead of reading past the list.
  std::string layout =
      Lines({kHeader, "CLASS=0,FIELD=H;SIZE=2;FORMAT=A", "CLASS=0,FIELD=X;SIZE=2;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"aa", "bb", "cc", "dd"})),
            (std::vector<std::string>{"B:", "F::H=aa", "B:", "F::X=bb"}));
}

TEST(FileReader, DetailWithoutIdentifierInGroupHasNoEndLineBetweenLines) {
  std::string layout = Lines({kHeader, "CLASS=1,GROUP=\"3\",FIELD=A;SIZE=1;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"a", "b", "c"})),
            (std::vector<std::string>{"B:", "F::A=a", "F::A=b", "F::A=c", "E:"}));
}

TEST(FileReader, FirstMatchingTypeWinsAndEmptyIdMatchesAll) {
  std::string layout =
      Lines({kHeader, "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=A;SIZE=1;FORMAT=A",
             "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=B;SIZE=1;FORMAT=A",
             "LINEID=\"\",CLASS=1,FIELD=C;SIZE=2;FORMAT=A"});
  EXPECT_EQ(Decode(layout, Lines({"1a", "1b", "xy"})),
            (std::vector<std::string>{"B:1", "F:1:A=a", "E:1", "F:1:A=b", "E:1", "S:", "F::C=xy",
                                      "E:", "B:1", "B:"}));
}

TEST(FileReader, LineIdReferencesAreStablePerRecordType) {
  Recorder r;
  Decode(kTypical, Lines({"0ab", "112", "134", "9zz"}), &r);
  // every event of "1" passes the same reference
  const std::string* one = nullptr;
  for (std::size_t i = 0; i < r.log.size(); ++i) {
    if (r.log[i].rfind("F:1", 0) == 0 || r.log[i] == "E:1" || r.log[i] == "S:1") {
      if (!one) one = r.ids[i];
      EXPECT_EQ(r.ids[i], one) << r.log[i];
    }
  }
  // record types with empty identifiers share one reference
  Recorder e;
  std::string layout = Lines({kHeader, "LINEID=\"\",CLASS=0,LINESIZE=2,FIELD=H;SIZE=2;FORMAT=A",
                              "CLASS=1,FIELD=D;SIZE=2;FORMAT=A"});
  Decode(layout, Lines({"hh", "dd"}), &e);
  for (auto* id : e.ids) EXPECT_EQ(id, e.ids[0]);
}

TEST(FileReader, ConversionErrorHasLineAndColumn) {
  std::string layout =
      Lines({kHeader, "LINEID=\"\",CLASS=1,FIELD=A;SIZE=2;FORMAT=A,FIELD=DT;SIZE=8;FORMAT=D"});
  try {
    Decode(layout, Lines({"ab25122020", "cd25122020", "ef99999999"}));
    FAIL();
  } catch (const EDecodeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Erro na linha 3, coluna 3:\r\nErro codificando data: \"99999999\". " +
                  W1252("Índice do campo=1"));
    EXPECT_EQ(e.Line, 3);
    EXPECT_EQ(e.Column, 3);
    EXPECT_EQ(e.Field, "DT");
  }
}

// With OnConvertError set a failing field is reported there, its value is
// empty and the run goes on; the handler may cancel. Both ways of reading a
// line report the same.
TEST(FileReader, ConvertErrorHandlerTakesFailures) {
  const std::string layout =
      Lines({kHeader, "LINEID=\"\",CLASS=1,FIELD=A;SIZE=2;FORMAT=A,FIELD=DT;SIZE=8;FORMAT=D"});
  const std::string data = Lines({"ab25122020", "cd32122020", "ef99999999", "gh01012020"});
  struct Rows final : TLineConsumer {
    std::vector<std::string>* log;
    void Line(std::int64_t line, std::size_t, const TDetailParams&, const TLineValues& v) override {
      std::string row = "L" + std::to_string(line);
      for (std::size_t i = 0; i < v.Count; ++i) row += "|" + std::string(v[i]);
      log->push_back(row);
    }
  };
  struct Case {
    const char* name;
    bool whole;
    bool cancel;
    std::vector<std::string> log;
  } cases[] = {
      {"events",
       false,
       false,
       {"B:", "F::A=ab", "F::DT=25/12/2020", "E:", "F::A=cd",
        "failed 2:3:DT:Erro codificando data: \"32122020\". " + W1252("Índice do campo=1"),
        "F::DT=", "E:", "F::A=ef",
        "failed 3:3:DT:Erro codificando data: \"99999999\". " + W1252("Índice do campo=1"),
        "F::DT=", "E:", "F::A=gh", "F::DT=01/01/2020", "E:"}},
      {"whole lines",
       true,
       false,
       {"B:", "L1|ab|25/12/2020",
        "E:", "failed 2:3:DT:Erro codificando data: \"32122020\". " + W1252("Índice do campo=1"),
        "L2|cd|",
        "E:", "failed 3:3:DT:Erro codificando data: \"99999999\". " + W1252("Índice do campo=1"),
        "L3|ef|", "E:", "L4|gh|01/01/2020", "E:"}},
      // Cancelled from the handler: the line is finished, no other begins.
      {"events, cancelled",
       false,
       true,
       {"B:", "F::A=ab", "F::DT=25/12/2020", "E:", "F::A=cd",
        "failed 2:3:DT:Erro codificando data: \"32122020\". " + W1252("Índice do campo=1"),
        "F::DT="}},
      {"whole lines, cancelled",
       true,
       true,
       {"B:", "L1|ab|25/12/2020",
        "E:", "failed 2:3:DT:Erro codificando data: \"32122020\". " + W1252("Índice do campo=1"),
        "L2|cd|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    TFileReader reader;
    reader.Options.Locale.CurrentYear = 2026;
    r.Attach(reader);
    Rows rows;
    rows.log = &r.log;
    if (c.whole) reader.Sink.LineConsumer = &rows;
    reader.Sink.OnConvertError = [&](const EDecodeError& e) {
      EXPECT_EQ(std::string(e.what()), "Erro na linha " + std::to_string(e.Line) + ", coluna " +
                                           std::to_string(e.Column) + ":\r\n" + e.Detail);
      r.log.push_back("failed " + std::to_string(e.Line) + ":" + std::to_string(e.Column) + ":" +
                      e.Field + ":" + e.Detail);
      if (c.cancel) reader.Cancel();
    };
    TMemoryStream stream(data);
    reader.DecodeWithLayout(layout, stream);
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(reader.Cancelled(), c.cancel);
    // Where the run stopped: after line 2 when cancelled.
    EXPECT_EQ(stream.Position(), c.cancel ? 24u : data.size());
  }
}

// What is not a conversion still ends the run with a handler set.
TEST(FileReader, ConvertErrorHandlerLeavesOtherFailures) {
  int reported = 0;
  auto run = [&](const std::string& layout, const std::string& data, Recorder& r) {
    TFileReader reader;
    r.Attach(reader);
    reader.Sink.OnConvertError = [&](const EDecodeError&) { ++reported; };
    TMemoryStream stream(data);
    reader.DecodeWithLayout(layout, stream);
  };
  Recorder abort;
  abort.abortOn = "F:1:D=34";
  try {
    run(kTypical, Lines({"0ab", "112", "134", "9zz"}), abort);
    FAIL();
  } catch (const EDecodeError& e) {
    EXPECT_STREQ(e.what(), "Erro na linha 3, coluna 2:\r\nData error");
  }
  const std::string dated =
      Lines({kHeader, "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=DT;SIZE=8;FORMAT=D"});
  Recorder plain;
  try {
    run(dated, Lines({"132122020", "100000000", "2"}), plain);
    FAIL();
  } catch (const EDecodeError& e) {
    EXPECT_STREQ(e.what(), "Detail 2 not found");
    EXPECT_EQ(e.Line, 3);
  }
  EXPECT_EQ(reported, 1);
}

TEST(FileReader, AbortOnFieldIsDataError) {
  Recorder r;
  r.abortOn = "F:1:D=34";
  try {
    Decode(kTypical, Lines({"0ab", "112", "134", "9zz"}), &r);
    FAIL();
  } catch (const EDecodeError& e) {
    EXPECT_STREQ(e.what(), "Erro na linha 3, coluna 2:\r\nData error");
  }
  // what was sent before stands
  EXPECT_EQ(r.log.back(), "F:1:D=34");
}

TEST(FileReader, AbortOnSelectReadsLineAsRefusedTypeWithoutNewSelect) {
  const std::string& layout = kGroups;
  Recorder r;
  r.abortOn = "S:Q";
  // The pass leaves its loop on "Q", ends a line for it, then reads the line
  // as "Q" without a second frSelect.
  EXPECT_EQ(Decode(layout, Lines({"0h", "Pa", "Qb", "9t"}), &r),
            (std::vector<std::string>{"B:0", "F:0:H=h", "B:P", "F:P:P=a", "E:P", "S:Q", "E:Q",
                                      "F:Q:Q=b", "E:Q", "B:9", "F:9:T=t"}));
  // After a header line the pass is already stopped: the refused line is left
  // to the next pass.
  Recorder h;
  h.abortOn = "S:1";
  EXPECT_EQ(Decode(kTypical, Lines({"0ab", "112", "9zz"}), &h),
            (std::vector<std::string>{"B:0", "F:0:H=ab", "S:1", "B:1", "F:1:D=12", "E:1", "B:9",
                                      "F:9:T=zz"}));
}

TEST(FileReader, AbortOnBeginSkipsThePass) {
  Recorder r;
  r.abortOn = "B:0";
  // The next pass starts at the first line and reads it as its own type.
  EXPECT_EQ(Decode(kTypical, Lines({"045", "112", "9zz"}), &r),
            (std::vector<std::string>{"B:0", "B:1", "F:1:D=45", "E:1", "F:1:D=12", "E:1", "B:9",
                                      "F:9:T=zz"}));
}

// A CR or LF among the bytes a line's fields take ends the run at the
// field that holds it, before any of that line is given: read by sizes, the
// value would hold the line end and the lines after it would be shifted.
// Records back to back (no terminator) have no line ends to tell.
TEST(FileReader, LineEndInsideTheFieldsEndsTheRun) {
  const std::string layout =
      Lines({kHeader, "CLASS=1,FIELD=A;SIZE=3;FORMAT=A,FIELD=B;SIZE=2;FORMAT=A"});
  const struct {
    const char* name;
    std::string data;
    std::int64_t column;
    std::string field, detail;
  } cases[] = {
      {"CR in the first field", "abcde\r\na\rcde\r\n", 1, "A",
       "Fim de linha (CR) depois de 1 byte(s)"},
      {"LF in the second field", "abcde\r\nabcd\n\r\n", 4, "B",
       "Fim de linha (LF) depois de 4 byte(s)"},
      {"a short line", "abcde\r\nabc\r\nabcde\r\n", 4, "B",
       "Fim de linha (CR) depois de 3 byte(s)"},
      {"a blank line", "abcde\r\n\r\nabcde\r\n", 1, "A", "Fim de linha (CR) depois de 0 byte(s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    try {
      Decode(layout, c.data, &r);
      ADD_FAILURE() << "no failure";
    } catch (const EDecodeError& e) {
      EXPECT_EQ(e.Line, 2);
      EXPECT_EQ(e.Column, c.column);
      EXPECT_EQ(e.Field, c.field);
      EXPECT_EQ(e.Detail.rfind(c.detail, 0), 0u) << e.Detail;
    }
    // the first line only
    EXPECT_EQ(r.log, (std::vector<std::string>{"B:", "F::A=abc", "F::B=de", "E:"}));
  }
  EXPECT_EQ(Decode("BOOLFORMAT=\"|\"\r\nCLASS=1,FIELD=A;SIZE=2;FORMAT=A\r\n", "a\rb\n"),
            (std::vector<std::string>{"B:", "F::A=a\r", "E:", "F::A=b\n", "E:"}));
}

// A caller that has cut the data into lines itself is asked, for each
// line, whether its entries' bytes hold a line end (at the line's offset,
// for the size of its entries); where it says none, the reader does not
// look again, and where it does not know, the reader looks.
TEST(FileReader, ToldThatNoLineEndIsInsideALine) {
  const std::string layout =
      Lines({kHeader, "CLASS=1,FIELD=A;SIZE=3;FORMAT=A,FIELD=B;SIZE=2;FORMAT=A"});
  const std::string data = "abcde\r\na\rcde\r\nfghij\r\n";
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known);
    TFileReader reader;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    reader.Sink.NoLineEndIn = [&](std::uint64_t at, std::uint64_t size) {
      asked.emplace_back(at, size);
      return known;
    };
    std::vector<std::string> values;
    reader.Sink.OnValue = [&](TFileReader&, TReadEvent ev, std::int32_t, const std::string&,
                              std::string_view, std::string_view value, bool&) {
      if (ev == frField) values.emplace_back(value);
    };
    TMemoryStream memory(data);
    if (known) {
      // Trusted: the CR is read as the field's byte it is.
      reader.DecodeWithLayout(layout, memory);
      EXPECT_EQ(values, (std::vector<std::string>{"abc", "de", "a\rc", "de", "fgh", "ij"}));
      EXPECT_EQ(asked,
                (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 5}, {7, 5}, {14, 5}}));
    } else {
      EXPECT_THROW(reader.DecodeWithLayout(layout, memory), EDecodeError);
      EXPECT_EQ(values, (std::vector<std::string>{"abc", "de"}));
      EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 5}, {7, 5}}));
    }
  }
}

// A caller that reads on past failures (the viewer) is told of the line
// with the line end inside, once, and the lines after it are read where the
// file puts them, not shifted; without the option the run still ends.
TEST(FileReader, ReadOnPastALineEndInsideTheFields) {
  const std::string layout =
      Lines({kHeader, "CLASS=1,FIELD=A;SIZE=3;FORMAT=A,FIELD=B;SIZE=2;FORMAT=A"});
  const struct {
    const char* name;
    std::string data;
    std::vector<std::int64_t> failed;  // the lines told, each once
    std::vector<std::string> rows;     // the lines read whole: their number and A
  } cases[] = {
      // a lone CR ends a line too: "a", then "cde" short as well
      {"CR in the first field", "abcde\r\na\rcde\r\nfghij\r\n", {2, 3}, {"1 abc", "4 fgh"}},
      {"a short line", "abcde\r\nabc\r\nfghij\r\n", {2}, {"1 abc", "3 fgh"}},
      {"a blank line and an LF alone", "abcde\r\n\r\nab\nfghij\r\n", {2, 3}, {"1 abc", "4 fgh"}},
      {"a short line last", "abcde\r\nab\r\n", {2}, {"1 abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool readOn : {true, false}) {
      TFileReader reader;
      reader.Options.ReadOnPastLineEnds = readOn;
      std::vector<std::int64_t> told;
      reader.Sink.OnConvertError = [&](const EDecodeError& e) { told.push_back(e.Line); };
      std::vector<std::string> rows;
      std::string a;
      std::int64_t failedLine = -1;
      reader.Sink.OnValue = [&](TFileReader&, TReadEvent ev, std::int32_t, const std::string&,
                                std::string_view field, std::string_view value, bool&) {
        if (ev == frField && field == "A") a = std::string(value);
      };
      reader.Sink.OnLineRead = [&](std::int64_t line, std::size_t, const TDetailParams&) {
        if (std::find(told.begin(), told.end(), line) == told.end())
          rows.push_back(std::to_string(line) + " " + a);
        else
          failedLine = line;
      };
      TMemoryStream memory(c.data);
      if (!readOn) {
        EXPECT_THROW(reader.DecodeWithLayout(layout, memory), EDecodeError);
        continue;
      }
      reader.DecodeWithLayout(layout, memory);
      EXPECT_EQ(told, c.failed);
      EXPECT_EQ(failedLine, c.failed.back());
      EXPECT_EQ(rows, c.rows);
    }
  }
}

TEST(FileReader, DataEndingInsideAFieldGivesWhatWasRead) {
  std::string layout = Lines({kHeader, "CLASS=1,FIELD=A;SIZE=4;FORMAT=A"});
  EXPECT_EQ(Decode(layout, "abcd\r\nef"),
            (std::vector<std::string>{"B:", "F::A=abcd", "E:", "F::A=ef", "E:"}));
}

TEST(FileReader, ZeroSizeLinesDoNotLoopForever) {
  std::string layout =
      "DATEFORMAT=\"\",LINETERMINATOR=\"CR\",BOOLFORMAT=\"|\"\r\nCLASS=1,FIELD=A;SIZE=0;FORMAT="
      "A\r\n";
  std::string noTerminator = "BOOLFORMAT=\"|\"\r\nCLASS=1,FIELD=A;SIZE=0;FORMAT=A\r\n";
  EXPECT_NO_THROW(Decode(layout, "\r\r"));
  EXPECT_THROW(Decode(noTerminator, "abc"), EDecodeError);
}

struct LoadCase {
  const char* name;
  std::string layout;
  std::string message;
  int line;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}
class LoadErrors : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadErrors, Message) {
  try {
    Decode(GetParam().layout, "");
    FAIL();
  } catch (const ELineError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
    EXPECT_EQ(e.Line, GetParam().line);
  }
}

const LoadCase kLoadErrors[] = {
    {"Terminator", Lines({"LINETERMINATOR=\"CRCR\""}), W1252("Terminador não suportado"), 1},
    {"BoolFormat", Lines({"BOOLFORMAT=\"SN\""}), "Formato de boleano (BOOLFORMAT) incorreto", 1},
    {"FormatTwoLetters", Lines({kHeader, "LINEID=\"1\",FIELD=A;SIZE=1;FORMAT=AB"}),
     "Formato desconhecido", 2},
    {"FormatEmpty", Lines({kHeader, "LINEID=\"1\",FIELD=A;SIZE=1;FORMAT=\"\""}),
     "Formato desconhecido", 2},
    {"NoSize", Lines({kHeader, "LINEID=\"1\",FIELD=A;FORMAT=A"}), "Parameter not found", 2},
    {"ClassTwoItems", Lines({kHeader, "CLASS=1;X=2"}), "Parameter not found", 2},
    {"Syntax", Lines({kHeader, kHeader, "FIELD=A B"}), "Syntax error in command line", 3},
    {"SizeDotOnly", Lines({kHeader, "FIELD=A;SIZE=10.;FORMAT=A"}), "Syntax error in command line",
     2},
    {"BadPosition", Lines({kHeader, "POSITION=x"}), "'x' is not a valid integer value", 2},
    {"BadHashCode", Lines({kHeader, "TEXT=#x;SIZE=2"}), "'x' is not a valid integer value", 2},
    // The trailer region is a 32-bit count of bytes: a sum past it is refused
    // at the trailer that passes it, not wrapped round.
    {"TrailerAtTheLimit", Lines({kHeader, "CLASS=2,LINESIZE=2147483647,FIELD=A;SIZE=1;FORMAT=A"}),
     W1252("A região de trailer (soma dos LINESIZE dos trailers com os terminadores) tem "
           "2147483649 bytes, mais que o máximo de 2147483647"),
     2},
    {"TwoLargeTrailers",
     Lines({kHeader, "CLASS=2,LINESIZE=2000000000,FIELD=A;SIZE=1;FORMAT=A",
            "CLASS=2,LINESIZE=2000000000,FIELD=A;SIZE=1;FORMAT=A"}),
     W1252("A região de trailer (soma dos LINESIZE dos trailers com os terminadores) tem "
           "4000000004 bytes, mais que o máximo de 2147483647"),
     3},
};
INSTANTIATE_TEST_SUITE_P(FileLay, LoadErrors, ::testing::ValuesIn(kLoadErrors),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FileLay, RecordDefinitions) {
  TLoadedLayout l = LoadFileLayout(Lines({
      "BOOLFORMAT=\"a|b|c\",LINETERMINATOR=\"lfcr\"",
      "LINEID=\"01\";SIZE=1,POSITION=3,CLASS=2,GROUP=\"A\",LINESIZE=10,TEXT=#48;SIZE=3,TEXT=#32,"
      "TEXT=\"ABC\",FIELD=V;SIZE=10.2;FORMAT=N",
      "",
      "GROUP=\"2\",CLASS=257",
  }));
  EXPECT_EQ(l.Params.BoolText[1], "a");
  EXPECT_EQ(l.Params.BoolText[0], "b|c");
  EXPECT_EQ(l.Params.LineTerminator, "\n\r");
  ASSERT_EQ(l.Records.size(), 3u);
  const TDetailParams& r = l.Records[0];
  EXPECT_EQ(r.IdSize, 1);
  EXPECT_EQ(r.Position, 3);
  EXPECT_EQ(r.Group, -1);
  ASSERT_EQ(r.Fields.size(), 4u);
  EXPECT_EQ(r.Fields[0].Text(), "000");
  EXPECT_EQ(r.Fields[1].Text(), "   ");  // the size is the length of "#32"
  EXPECT_EQ(r.Fields[2].Size, 3);
  EXPECT_EQ(r.Fields[3].Size, 10);
  EXPECT_EQ(r.Fields[3].Decimals, 2);
  EXPECT_TRUE(r.Fields[3].IsField);
  EXPECT_FALSE(r.Fields[0].IsField);
  // the empty line keeps position, id size and class
  EXPECT_EQ(l.Records[1].LineId, "");
  EXPECT_EQ(l.Records[1].Position, 3);
  EXPECT_EQ(l.Records[1].LineClass, 2);
  EXPECT_EQ(l.Records[2].Group, 2);
  EXPECT_EQ(l.Records[2].LineClass, 1);  // low 8 bits of 257
  EXPECT_EQ(l.TrailerSize, 10 + 2 + 0 + 2);
}

TEST(FileLay, EmptyAndHeaderOnly) {
  TLoadedLayout empty = LoadFileLayout("");
  EXPECT_TRUE(empty.Records.empty());
  EXPECT_EQ(empty.Params.LineTerminator, "");
  EXPECT_EQ(Decode(Lines({kHeader}), "abc"), std::vector<std::string>{});
}

TEST(FileReader, BufferedFileStreamSeeksAndReads) {
  std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-filereader-stream.bin";
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << bytes;
  TBufferedFileStream s(path, 4096);
  EXPECT_EQ(s.Size(), bytes.size());
  EXPECT_EQ(s.Read(3), "abc");
  s.Seek(1);
  EXPECT_EQ(s.Read(2), "bc");
  s.Seek(4090);
  EXPECT_EQ(s.Read(20), bytes.substr(4090, 20));  // across the buffer's end
  s.Seek(10);
  EXPECT_EQ(s.Read(10000), bytes.substr(10, 10000));  // larger than the buffer
  s.Seek(bytes.size() - 2);
  EXPECT_EQ(s.Read(5), bytes.substr(bytes.size() - 2));
  EXPECT_EQ(s.Read(5), "");
  EXPECT_THROW(TBufferedFileStream(::testing::TempDir() + "missing.bin"), std::runtime_error);
}

// What a run as decode sets it up gives: every value, then how it ended.
// fieldEvents: values through frField; otherwise lines whole to a consumer.
std::string DecodeAsTheCommandLine(const std::string& layout, TDataStream& data, bool cutFails,
                                   bool fieldEvents) {
  struct Rows final : TLineConsumer {
    std::string out;
    void Line(std::int64_t line, std::size_t, const TDetailParams&,
              const TLineValues& values) override {
      out += std::to_string(line) + ":";
      for (std::size_t i = 0; i < values.Count; ++i)
        out += "[" + EscapeControlBytes(values[i]) + "]";
      out += "\n";
    }
  } rows;
  TFileReader reader;
  reader.Options.CutFieldFails = cutFails;
  reader.Options.LeaveOutBlankEnd = true;
  reader.Sink.OnMisread = [](TMisread, const EDecodeError& e) { throw e; };
  if (fieldEvents) {
    reader.Sink.OnValue = [&rows](TFileReader&, TReadEvent ev, std::int32_t, const std::string&,
                                  std::string_view, std::string_view value, bool&) {
      if (ev == frField) rows.out += "[" + EscapeControlBytes(value) + "]";
    };
    reader.Sink.OnLineRead = [&rows](std::int64_t line, std::size_t, const TDetailParams&) {
      rows.out += " " + std::to_string(line) + "\n";
    };
  } else {
    reader.Sink.LineConsumer = &rows;
  }
  try {
    reader.DecodeWithLayout(layout, data);
  } catch (const EDecodeError& e) {
    rows.out += "! " + EscapeControlBytes(ProblemOf(e, "d").Format());
  }
  return rows.out;
}

// The last line's terminator ends the data: a field that reaches into it is
// cut, no value holds its bytes, no line starts after it, and bytes where it
// belongs are data no field reads. Blank lines after it and an end-of-file
// mark are no lines; a line of blanks is. The same through memory, files
// read in rooms of 1, 7 and 4096 bytes and a pipe.
TEST(FileReader, TheLastLinesTerminatorEndsTheData) {
  const std::string trailer = Lines({
      kHeader,
      "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,FIELD=A;SIZE=3;FORMAT=A",
      "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=V;SIZE=5.2;FORMAT=N",
      "LINEID=\"9\",CLASS=2,LINESIZE=11,TEXT=\"9\";SIZE=1,FIELD=TOTAL;SIZE=10.2;FORMAT=N",
  });
  const std::string blanks = Lines({
      kHeader,
      "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,FIELD=A;SIZE=3;FORMAT=A",
      "LINEID=\"9\",CLASS=2,LINESIZE=10,TEXT=\"9\";SIZE=1,FIELD=N;SIZE=3;FORMAT=A,"
      "FIELD=BRANCOS;SIZE=6;FORMAT=A",
  });
  const std::string xyz =
      Lines({kHeader,
             "LINEID=\"\",CLASS=1,FIELD=X;SIZE=3;FORMAT=A,FIELD=Y;SIZE=1;FORMAT=A,"
             "FIELD=Z;SIZE=2;FORMAT=A"});
  const std::string x = Lines({kHeader, "LINEID=\"\",CLASS=1,FIELD=X;SIZE=3;FORMAT=A"});
  const std::string header = Lines({kHeader,
                                    "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,"
                                    "FIELD=A;SIZE=3;FORMAT=A"});
  const std::string cutTotal =
      "1:[ABC]\n2:[012,34]\n! d: Erro na linha 3, coluna 2:\\x0D\\x0Acampo TOTAL: O arquivo "
      "termina "
      "no meio do campo TOTAL: 9 de 10 bytes.";
  const struct {
    const char* name;
    const std::string& layout;
    std::string data;
    std::string cutFails;  // as decode and check read it
    std::string cutKept;   // as the viewer reads it (the bytes there are)
  } cases[] = {
      {"a trailer short of a digit", trailer, "0ABC\r\n101234\r\n9000001234\r\n", cutTotal,
       "1:[ABC]\n2:[012,34]\n3:[0000012,34]\n"},
      {"the same without the final CR LF", trailer, "0ABC\r\n101234\r\n9000001234", cutTotal,
       "1:[ABC]\n2:[012,34]\n3:[0000012,34]\n"},
      {"a blank field short of two bytes", blanks, "0ABC\r\n9002    \r\n",
       "1:[ABC]\n! d: Erro na linha 2, coluna 5:\\x0D\\x0Acampo BRANCOS: O arquivo termina no meio "
       "do "
       "campo BRANCOS: 4 de 6 bytes.",
       "1:[ABC]\n2:[002][    ]\n"},
      {"the file ends before Y", xyz, "abc\r\n",
       "! d: Erro na linha 1, coluna 4:\\x0D\\x0Acampo Y: O arquivo termina no meio do campo Y: 0 "
       "de 1 "
       "bytes.",
       "1:[abc][][]\n"},
      {"a byte where the terminator belongs", x, "abcd\r\n",
       "! d: Erro na linha 1, coluna 4:\\x0D\\x0AA linha tem 1 byte(s) al\xE9m dos campos do tipo "
       "de "
       "registro \"\", que nenhum campo l\xEA (\"d\"), onde o arquivo deveria terminar a linha.",
       ""},
      {"blank lines and the end-of-file mark", x, "abc\r\n\r\n\r\n\x1A", "1:[abc]\n", "1:[abc]\n"},
      {"a line of blanks after the last line is a line", x, "abc\r\n   \r\n\r\n",
       "1:[abc]\n2:[   ]\n", "1:[abc]\n2:[   ]\n"},
      {"a line of blanks after a header", header, "0ABC\r\n    \r\n",
       "1:[ABC]\n! d, linha 2: Detail   not found", ""},
  };
  const std::string path =
      ::testing::TempDir() + "filereader-end-" + std::to_string(::getpid()) + ".bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool cutFails : {true, false}) {
      const std::string& want = cutFails ? c.cutFails : c.cutKept;
      if (want.empty()) continue;  // the same failure either way
      TMemoryStream memory(c.data);
      EXPECT_EQ(DecodeAsTheCommandLine(c.layout, memory, cutFails, false), want);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.data;
      for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        TBufferedFileStream file(path, room);
        EXPECT_EQ(DecodeAsTheCommandLine(c.layout, file, cutFails, false), want) << room;
      }
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::thread writer([&] {
        for (std::size_t at = 0; at < c.data.size(); at += 2)
          if (write(fds[1], c.data.data() + at, std::min<std::size_t>(2, c.data.size() - at)) <= 0)
            break;
        close(fds[1]);
      });
      TPipeStream piped(fds[0], "pipe");
      EXPECT_EQ(DecodeAsTheCommandLine(c.layout, piped, cutFails, false), want) << "pipe";
      writer.join();
    }
    // Field by field, the values are the same.
    TMemoryStream memory(c.data);
    const std::string events = DecodeAsTheCommandLine(c.layout, memory, true, true);
    EXPECT_EQ(
        events.substr(events.find('!') == std::string::npos ? events.size() : events.find('!')),
        c.cutFails.substr(c.cutFails.find('!') == std::string::npos ? c.cutFails.size()
                                                                    : c.cutFails.find('!')));
  }
  std::remove(path.c_str());
}

// A file cut while it is read is a file that changed, not a fault of its
// content: no line that does not exist is blamed, whatever room the stream
// reads in, on the event path and with lines read whole.
// A file cut below what its stream had already read: the message says
// where the file ends now, not where the reading had got to.
TEST(FileReader, AFileCutBelowWhatWasReadSaysWhereItEndsNow) {
  const std::string path =
      ::testing::TempDir() + "filereader-cutbelow-" + std::to_string(::getpid()) + ".bin";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(10000, 'x');
  TBufferedFileStream file(path, 4096);
  ASSERT_EQ(file.Read(100).size(), 100u);  // its first 4096 bytes are read
  ASSERT_EQ(::truncate(path.c_str(), 301), 0);
  try {
    for (int i = 0; i < 200; ++i) (void)file.Read(100);
    ADD_FAILURE() << "no failure";
  } catch (const EFileError& e) {
    EXPECT_NE(e.After.find("agora termina no byte 301."), std::string::npos) << e.After;
  }
  std::remove(path.c_str());
}

TEST(FileReader, AFileCutWhileReadIsToldAsChanged) {
  std::string bytes = Lines({"0ab"});
  for (int i = 0; i < 200; ++i) bytes += Lines({"112"});
  bytes += Lines({"9zz"});
  const std::string path =
      ::testing::TempDir() + "filereader-cut-" + std::to_string(::getpid()) + ".bin";
  struct NoRows final : TLineConsumer {
    void Line(std::int64_t, std::size_t, const TDetailParams&, const TLineValues&) override {}
  } noRows;
  for (const bool whole : {false, true}) {
    for (const std::size_t room : {std::size_t{7}, std::size_t{64}}) {
      SCOPED_TRACE(std::to_string(room) + (whole ? " whole" : " events"));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      TBufferedFileStream file(path, room);
      TFileReader reader;
      if (whole) {
        reader.Sink.LineConsumer = &noRows;
        reader.Options.Workers = 0;
      }
      // The seam: the reader's first event, once the stream is open, cuts
      // the file in the middle of a line.
      bool cut = false;
      reader.Sink.OnValue = [&](TFileReader&, TReadEvent, std::int32_t, const std::string&,
                                std::string_view, std::string_view, bool&) {
        if (!cut) {
          EXPECT_EQ(::truncate(path.c_str(), 301), 0);
        }
        cut = true;
      };
      try {
        reader.DecodeWithLayout(kTypical, file);
        ADD_FAILURE() << "no failure";
      } catch (const EFileError& e) {
        EXPECT_EQ(e.Path, path);
        EXPECT_EQ(e.After, W1252(" mudou durante a leitura: tinha ") +
                               std::to_string(bytes.size()) +
                               W1252(" bytes ao ser aberto e agora termina no byte 301. Leia-o de "
                                     "novo quando estiver completo."));
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
  std::remove(path.c_str());
}

// The same where the lines go to batches that read their own bytes (every
// record type of one length): the batch that finds the file shorter ends
// the run with that failure, after the rows of the lines before it, and
// none of its own lines nor after it is written.
TEST(FileReader, AFileCutWhileBatchesReadItIsToldAsChanged) {
  std::string bytes = Lines({"0ab"});
  for (int i = 0; i < 2000; ++i) bytes += Lines({"1" + std::to_string(10 + i % 90)});
  bytes += Lines({"9zz"});
  const std::string path =
      ::testing::TempDir() + "filereader-cutbatch-" + std::to_string(::getpid()) + ".bin";
  struct Rows final : TLineConsumer {
    std::string path;
    std::vector<std::int64_t> lines;
    struct Batch final : TLineBatch {
      std::vector<std::int64_t> lines;
      void Line(std::int64_t line, std::size_t, const TLineValues&) override {
        lines.push_back(line);
      }
      void Clear() override { lines.clear(); }
    };
    // The seam: once the layout is read, before any line, the file is cut
    // in the middle of line 1001.
    void Start(const std::vector<TDetailParams>&) override {
      EXPECT_EQ(::truncate(path.c_str(), 5 * 1000 + 2), 0);
    }
    std::unique_ptr<TLineBatch> NewBatch() override { return std::make_unique<Batch>(); }
    void Write(TLineBatch& b) override {
      for (std::int64_t l : static_cast<Batch&>(b).lines) lines.push_back(l);
    }
    void Line(std::int64_t line, std::size_t, const TDetailParams&, const TLineValues&) override {
      lines.push_back(line);
    }
  };
  for (const int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    TBufferedFileStream file(path, 64);
    TFileReader reader;
    Rows rows;
    rows.path = path;
    reader.Sink.LineConsumer = &rows;
    reader.Options.Workers = workers;
    reader.Options.BatchesWithoutWorkers = true;
    reader.Options.BatchBytes = 500;  // 100 lines a batch
    try {
      reader.DecodeWithLayout(kTypical, file);
      ADD_FAILURE() << "no failure";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Path, path);
      EXPECT_NE(e.After.find(W1252(" mudou durante a leitura: tinha ") +
                             std::to_string(bytes.size()) + " bytes"),
                std::string::npos)
          << e.After;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // Whole batches before the one cut, in order, and nothing of the rest.
    ASSERT_FALSE(rows.lines.empty());
    EXPECT_LE(rows.lines.back(), 1000);
    for (std::size_t i = 0; i < rows.lines.size(); ++i)
      ASSERT_EQ(rows.lines[i], static_cast<std::int64_t>(i) + 1);
  }
  std::remove(path.c_str());
}

// Line numbers past 2^31 reach the failure, its message and the rows whole.
TEST(FileReader, LineNumbersPastTwoToThe31) {
  struct Rows final : TLineConsumer {
    std::vector<std::int64_t> lines;
    void Line(std::int64_t line, std::size_t, const TDetailParams&, const TLineValues&) override {
      lines.push_back(line);
    }
  } rows;
  TFileReader reader;
  reader.Sink.LineConsumer = &rows;
  reader.Options.FirstLine = 2147483700;
  const std::string bytes = Lines({"0ab", "112", "X34", "9zz"});
  TMemoryStream data(bytes);
  try {
    reader.DecodeWithLayout(kTypical, data);
    FAIL() << "no failure";
  } catch (const EDecodeError& e) {
    EXPECT_EQ(e.Line, 2147483702);
    EXPECT_EQ(ProblemOf(e, "d.ret").Format(), "d.ret, linha 2147483702: Detail X not found");
  }
  EXPECT_EQ(rows.lines, (std::vector<std::int64_t>{2147483700, 2147483701}));
  // and inside a field
  const std::string badBytes = Lines({"0ab", "1xy"});
  TMemoryStream bad(badBytes);
  const std::string dated = Lines({
      kHeader,
      "LINEID=\"0\",CLASS=0,TEXT=\"0\";SIZE=1,FIELD=H;SIZE=2;FORMAT=A",
      "LINEID=\"1\",CLASS=1,TEXT=\"1\";SIZE=1,FIELD=D;SIZE=2;FORMAT=D",
  });
  reader.Options.FirstLine = std::int64_t{1} << 40;
  try {
    reader.DecodeWithLayout(dated, bad);
    FAIL() << "no failure";
  } catch (const EDecodeError& e) {
    EXPECT_EQ(ProblemOf(e, "d.ret").Format(),
              "d.ret: Erro na linha 1099511627777, coluna 2:\r\ncampo D: Valor do tipo data "
              "inconsistente");
  }
}

// The data ends at its last line: that line's own terminator, the blank
// lines after it and an end-of-file mark are left out; blanks are data.
TEST(FileReader, TheDataEndsBeforeItsBlankLines) {
  const struct {
    std::string bytes;
    std::size_t end;
  } cases[] = {
      {"A\r\nB\r\n", 4},
      {"A\r\nB\r\n\r\n\r\n", 4},
      {"A\r\nB\r\n\x1A", 4},
      {"A\r\nB", 4},
      {"A\r\nB\n\n", 4},
      {"A\nB  \n\n", 5},  // a line's blanks are its own
      {"A\n\rB\n\r\n\r", 4},
      {"A\r\n    \r\n", 7},  // a line of blanks is a line
      {"ABCD\x1A", 4},
      {"\r\n\r\n", 0},
      {"", 0},
      {std::string(70000, 'x') + std::string(70000, '\n'), 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EscapeControlBytes(c.bytes.substr(0, 20)));
    TMemoryStream memory(c.bytes);
    EXPECT_EQ(EndWithoutBlankLines(memory), c.end);
    // A pipe, its bytes coming a few at a time, gives the same bytes and
    // knows no more of them than that.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < c.bytes.size(); at += 3)
        if (write(fds[1], c.bytes.data() + at, std::min<std::size_t>(3, c.bytes.size() - at)) <= 0)
          break;
      close(fds[1]);
    });
    TPipeStream piped(fds[0], "pipe");
    ASSERT_TRUE(piped.LeaveOutBlankEnd());
    std::string got;
    for (std::size_t step = 1; piped.MoreThan(0); step = step % 7 + 1) {
      const auto left = static_cast<std::int64_t>(c.end - got.size());
      EXPECT_TRUE(piped.MoreThan(left - 1));
      EXPECT_FALSE(piped.MoreThan(left));
      got += piped.Read(step);
      piped.Release(piped.Position());  // as the reader lets lines go
    }
    EXPECT_EQ(EscapeControlBytes(got), EscapeControlBytes(c.bytes.substr(0, c.end)));
    EXPECT_EQ(piped.Read(10), "");
    EXPECT_FALSE(piped.MoreThan(0));
    writer.join();
  }
  // The blank run coming only after the data was read and let go.
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TPipeStream piped(fds[0], "pipe");
    ASSERT_TRUE(piped.LeaveOutBlankEnd());
    ASSERT_EQ(write(fds[1], "AB\r\n", 4), 4);
    EXPECT_EQ(piped.Read(2), "AB");
    piped.Release(2);
    ASSERT_EQ(write(fds[1], "\r\n\r\n", 4), 4);
    close(fds[1]);
    EXPECT_FALSE(piped.MoreThan(0));
    EXPECT_EQ(piped.Read(10), "");
    EXPECT_EQ(piped.Peek(10), "");
  }
  // A file stream ends there whatever room it reads into.
  const std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-filereader-end.bin";
  std::ofstream(path, std::ios::binary) << "abcdef\r\n\r\n\x1A";
  for (std::size_t room : {1u, 3u, 4096u}) {
    SCOPED_TRACE(room);
    TBufferedFileStream file(path, room);
    ASSERT_TRUE(file.EndAt(EndWithoutBlankLines(file)));
    EXPECT_EQ(file.Size(), 6u);
    EXPECT_EQ(file.Read(100), "abcdef");
    EXPECT_FALSE(file.MoreThan(0));
    file.Seek(4);
    EXPECT_EQ(file.Peek(10), "ef");
  }
}

// The decoder's walk over a stream: looks back within a line, peeks ahead,
// asks what follows, reads across the room a stream reads into and past the
// end. Each stream answers as the bytes themselves do, whether the read falls
// in the bytes it has at hand or makes it read on.
TEST(FileReader, StreamsReadAsTheBytesDo) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>('!' + (i * 7 + i / 26) % 90);
  const std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-filereader-walk.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  auto walk = [&](TDataStream& s, bool sized) {
    std::string log;
    std::uint64_t line = 0;
    for (std::uint64_t step = 1; line < bytes.size() + 40; step = step * 5 % 97 + 1) {
      s.Release(line);
      s.Seek(line + step % 13);
      log += std::string(s.Peek(step % 5 + 1)) + "|";
      log +=
          std::to_string(s.Position()) + (s.MoreThan(static_cast<std::int64_t>(step)) ? "+" : "-");
      s.Seek(line);
      log += std::string(s.Read(step)) + "|" + std::string(s.Read(3)) + "|";
      log += std::to_string(s.Position()) + "\n";
      line = s.Position() == line ? line + step : s.Position();
      if (sized) {
        EXPECT_EQ(s.Size(), bytes.size());
      }
    }
    return log;
  };
  TMemoryStream reference(bytes);
  const std::string expected = walk(reference, true);
  for (std::size_t room : {1u, 7u, 64u, 4096u, 100000u}) {
    SCOPED_TRACE(room);
    TBufferedFileStream file(path, room);
    EXPECT_EQ(walk(file, true), expected);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
      EXPECT_GT(write(fds[1], bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at)), 0);
    }
    close(fds[1]);
  });
  TPipeStream pipeStream(fds[0], "pipe");
  EXPECT_EQ(walk(pipeStream, false), expected);
  writer.join();
}

// A pipe has no size to compute the trailer region from: the reader asks the
// stream whether more than the region follows, and gets the same events as
// from a file. The writer sends small pieces so reads meet partial lines.
std::vector<std::string> DecodeThroughPipe(const std::string& layout, const std::string& data) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < data.size(); at += 7) {
      const std::size_t n = std::min<std::size_t>(7, data.size() - at);
      EXPECT_EQ(write(fds[1], data.data() + at, n), static_cast<ssize_t>(n));
    }
    close(fds[1]);
  });
  Recorder r;
  TFileReader reader;
  reader.Options.Locale.CurrentYear = 2026;
  r.Attach(reader);
  TPipeStream stream(fds[0], "pipe");
  reader.DecodeWithLayout(layout, stream);
  writer.join();
  return r.log;
}

TEST(FileReader, PipeGivesTheSameEventsAsAFile) {
  struct Case {
    const char* name;
    const std::string& layout;
    std::string data;
  } cases[] = {
      {"typical", kTypical, Lines({"0ab", "112", "134", "9zz"})},
      {"groups", kGroups, Lines({"0h", "Pa", "Qb", "Pc", "Qd", "9t"})},
      {"shorter than the trailer region", kTypical, "9zz"},
      {"empty", kTypical, ""},
      {"many lines", kTypical,
       [] {
         std::string d = Lines({"0ab"});
         for (int i = 0; i < 5000; ++i) d += Lines({"1" + std::to_string(10 + i % 90)});
         return d + Lines({"9zz"});
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeThroughPipe(c.layout, c.data), Decode(c.layout, c.data));
  }
}

}  // namespace
