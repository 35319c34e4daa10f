// Both layout models built from one parse of the file must read every file
// as the two loaders that parsed it each on its own did: the same records,
// values, kept items, lines and messages. The earlier loaders are kept here,
// as they were, to be the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cmdparse/layoutsource.h"
#include "decodecases.h"
#include "formats/filelay.h"
#include "layout/procfile.h"
#include "layout/writer.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/intconv.h"
#include "text/linereader.h"
#include "text/problem.h"

using namespace ravelin;

namespace reference {

// ---- the editor's loader, parsing line by line ----

std::string Written(std::string_view line, const TcmdItem& item) {
  // WrittenBegin and WrittenEnd are offsets into the line that was parsed, end excluded, so line
  // must be the same text the item came from.
  return std::string(line.substr(item.WrittenBegin, item.WrittenEnd - item.WrittenBegin));
}

// Walks the items in written order and keeps those ownKeys does not account for, each with a
// Place: one more than the index of the own key last passed, or 0 before the first. With own keys
// A, B, C, the group A=1;X=2;B=3 keeps X at place 1.
void KeepUnknownItems(std::string_view line, const TcmdGroup& grp,
                      std::span<const std::string_view> ownKeys, std::vector<TExtraItem>& extra) {
  int place = 0;
  for (std::size_t i = 0; i < grp.Items.size(); ++i) {
    const TcmdItem& item = grp.Items[i];
    // own is set when this item is the first one carrying a known key; repeats is set when it
    // carries the same name but comes later. A repeat is not what the field was read from, so it
    // is kept as an extra instead of being lost.
    int own = -1, repeats = -1;
    if (item.Keyed)
      for (std::size_t k = 0; k < ownKeys.size(); ++k) {
        const int first = grp.IndexOf(ownKeys[k]);
        if (first == static_cast<int>(i))
          own = static_cast<int>(k);
        else if (first >= 0 && SameTextCp1252(item.Name, ownKeys[k]))
          repeats = static_cast<int>(k);
      }
    if (own >= 0) {
      place = own + 1;
      continue;
    }
    // The max keeps a repeated key from landing before its own key's slot. With keys A, B, C and
    // items C, A, C, place is 1 after A, but the second C repeats index 2 and so gets place 3.
    TExtraItem kept{item.Keyed ? item.Name : std::string(), Written(line, item),
                    std::max(place, repeats + 1)};
    if (ReadsBackAsKept(kept, false, ownKeys)) extra.push_back(std::move(kept));
  }
}

// observ works both ways: a group with OBSERV replaces it, a group without one takes what an
// earlier field left there. That is why the caller passes the same string for field after field.
TRegFld ReadField(std::string_view line, const TcmdGroup& grp, std::string& observ) {
  TRegFld field;
  if (grp.IsNamed("FIELD")) {
    field.Name = grp.Value("FIELD");
    if (grp.IndexOf("OBSERV") >= 0) observ = grp.Value("OBSERV");
    const std::string& code = grp.Value("FORMAT");
    const std::string& size = grp.Value("SIZE");
    const TSizeValue sized = ReadSizeValue(size);
    field.Size = sized.Size;
    field.Decimals = sized.Decimals;
    field.FieldType = FieldTypeFromCode(code);
  } else {
    field.Name = grp.Value("TEXT");
    field.FieldType = TypeFixo();
    field.Size = StrToInt(grp.Value("SIZE"));
    if (grp.IndexOf("OBSERV") >= 0) observ = grp.Value("OBSERV");
  }
  field.Observ = observ;
  // OwnKeys takes the field itself, so this has to come after the branches above have filled it
  // in.
  KeepUnknownItems(line, grp, OwnKeys(field), field.Extra);
  return field;
}

// The result counts from 1, which leaves 0 free to mean that the group's name is none of the keys.
// Callers subtract 1 before using it as an index.
int PlaceOf(std::span<const std::string_view> keys, const TcmdGroup& grp) {
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (grp.IsNamed(keys[k])) return static_cast<int>(k) + 1;
  return 0;
}

// State that outlives a line. The loader holds one of these for the whole file, so a record
// without GROUP takes the last GROUP seen, and a field without OBSERV takes the last OBSERV, even
// from an earlier line.
struct TCarried {
  std::string Group;
  std::string Observ;
};

// Turns the groups of one parsed line into a record, or null when the line has no field. The
// record is built at the first field after a LINEID, from the header values read so far; LINENAME
// or POSITION written after that field no longer reach it.
std::unique_ptr<TRegs> ReadGroups(std::string_view line, bool firstLine,
                                  const TcmdListParser& parser, TCarried& carried,
                                  std::string* const (&format)[4], std::vector<TExtraItem>& unknown,
                                  bool& hasLineId) {
  std::string lineId;
  std::string lineName;
  std::int32_t position = 0;
  std::int32_t lineSize = 1;
  std::int32_t lineClass = 0;
  bool pendingRecord = false;
  std::unique_ptr<TRegs> record;
  int recordPlace = 0, formatPlace = 0;
  for (int g = 0; g < parser.Count(); ++g) {
    const TcmdGroup& grp = parser.Groups(g);
    // Before the record exists, the place of an unknown group is that of the last header key seen.
    // Once there are fields, the place counts past all the header keys: after the second field it
    // is the size of kRecordKeys plus 2.
    if (int at = PlaceOf(kRecordKeys, grp); at > 0 && !record) recordPlace = at;
    // Not limited to the first line: a format key on a later line overwrites the earlier value.
    // The order of kFormatKeys must match the order of the format array, since the place found is
    // used as its index.
    if (int at = PlaceOf(kFormatKeys, grp); at > 0) {
      formatPlace = at;
      *format[at - 1] = grp.Value("");
    } else if (grp.IsNamed("LINEID")) {
      lineId = grp.Value("");
      // LINEID alone builds nothing. A line with LINEID and no field returns null, yet hasLineId
      // still lets the caller note its number.
      pendingRecord = true;
      hasLineId = true;
    } else if (grp.IsNamed("LINENAME")) {
      lineName = grp.Value("");
    } else if (grp.IsNamed("POSITION")) {
      position = StrToInt(grp.Value(""));
    } else if (grp.IsNamed("CLASS")) {
      lineClass = StrToInt(grp.Value(""));
    } else if (grp.IsNamed("GROUP")) {
      carried.Group = grp.Value("");
    } else if (grp.IsNamed("LINESIZE")) {
      // A LINESIZE that is not a number falls back to 1 here, while the reader's loader below
      // converts it with no default.
      lineSize = StrToIntDef(grp.Value(""), 1);
    } else if (grp.IsNamed("FIELD") || grp.IsNamed("TEXT")) {
      // A second LINEID followed by a field on the same line replaces the record, and the fields
      // gathered before it go with the old one. LINEID="1",FIELD=A,LINEID="2",FIELD=B leaves one
      // record, with id 2 and the field B.
      if (pendingRecord)
        record =
            std::make_unique<TRegs>(lineId, lineName, carried.Group, position, lineSize, lineClass);
      if (!record)
        throw ESyntaxError(
            W1252("Campo sem tipo de registro: falta LINEID antes do campo na linha"));
      record->Fields.push_back(ReadField(line, grp, carried.Observ));
      recordPlace = static_cast<int>(std::size(kRecordKeys) + record->Fields.size());
      pendingRecord = false;
    } else if (!grp.Items.empty() && grp.Items.front().Keyed) {
      TExtraItem kept{grp.Name, std::string(grp.WrittenValues(line)),
                      firstLine ? formatPlace : recordPlace};
      if (ReadsBackAsKept(kept, true, {})) unknown.push_back(std::move(kept));
    }
  }
  return record;
}

// Reports a bad line through ErrorLine and Error instead of throwing, and stops there. Records
// read before that line stay in the result, and both the lines and the message take part in the
// comparison.
TLoadResult LoadLayoutForEditor(std::string_view bytes) {
  TLoadResult result;
  std::string dateFormat, decimalSeparator, boolFormat, lineTerminator;
  std::string* const format[4] = {&dateFormat, &decimalSeparator, &boolFormat, &lineTerminator};
  std::vector<TExtraItem> formatExtra;
  TCarried carried;
  TcmdListParser parser;
  LineReader reader(bytes);
  try {
    while (!reader.Eof()) {
      std::string_view line = reader.ReadLine();
      try {
        parser.Parse(line);
        std::vector<TExtraItem> unknown;
        bool hasLineId = false;
        const bool first = reader.LineNumber() == 1;
        std::unique_ptr<TRegs> record =
            ReadGroups(line, first, parser, carried, format, unknown, hasLineId);
        if (hasLineId) result.LineIdLines.push_back(reader.LineNumber());
        if (record) {
          record->Extra = std::move(unknown);
          record->SourceLine = reader.LineNumber();
          // The display text is taken before the record is moved into the entry, while the pointer
          // still owns it.
          std::string text = record->DisplayText();
          result.Layout.Records.push_back(TRecordEntry{std::move(text), std::move(record)});
          result.RecordLines.push_back(reader.LineNumber());
        } else if (first) {
          formatExtra = std::move(unknown);
        }
      } catch (const std::bad_alloc&) {
        // Running out of memory is not a fault of the line. This handler must stand before the one
        // for std::exception, which would catch it too and turn it into a line error.
        throw;
      } catch (const std::exception& e) {
        throw ELineError(reader.LineNumber(), WithLineEndsCause(bytes, line, e.what()));
      }
    }
  } catch (const ELineError& e) {
    result.ErrorLine = e.Line;
    result.Error = e.what();
  }
  // After a fault the format strings gathered so far are not copied, so Layout.Format keeps its
  // initial state.
  if (!result.Ok()) return result;
  TFormatting& fmt = result.Layout.Format;
  fmt.DateFormat = dateFormat;
  fmt.DecimalSeparator = decimalSeparator;
  // "S|N" gives S for true and N for false. Without a bar the editor falls back to T and F, where
  // ParseParams below refuses the file.
  if (auto bar = boolFormat.find('|'); bar != std::string::npos) {
    fmt.TrueText = boolFormat.substr(0, bar);
    fmt.FalseText = boolFormat.substr(bar + 1);
  } else {
    fmt.TrueText = "T";
    fmt.FalseText = "F";
  }
  fmt.LineTerminator = lineTerminator;
  fmt.Extra = std::move(formatExtra);
  return result;
}

// ---- the reader's loader, parsing line by line ----

TParams ParseParams(TcmdListParser& parser, std::string_view line) {
  // Groups with other names are passed over, and a setting that is absent keeps its TParams
  // default. The terminator name is matched without regard to case, and a LINETERMINATOR outside
  // the four names throws, an empty one included.
  TParams p;
  parser.Parse(line);
  for (int g = 0; g < parser.Count(); ++g) {
    const TcmdGroup& grp = parser.Groups(g);
    if (grp.IsNamed("DATEFORMAT")) {
      p.DateFormat = grp.Value("");
    } else if (grp.IsNamed("DECIMALSEPARATOR")) {
      p.DecimalSeparator = grp.Value("");
    } else if (grp.IsNamed("LINETERMINATOR")) {
      std::string v = UpperCaseCp1252(grp.Value(""));
      if (v == "CR")
        p.LineTerminator = "\r";
      else if (v == "LF")
        p.LineTerminator = "\n";
      else if (v == "CRLF")
        p.LineTerminator = "\r\n";
      else if (v == "LFCR")
        p.LineTerminator = "\n\r";
      else
        throw std::runtime_error(kTerminatorNotSupported);
    } else if (grp.IsNamed("BOOLFORMAT")) {
      const std::string& v = grp.Value("");
      auto bar = v.find('|');
      if (bar == std::string::npos) throw std::runtime_error(kBadBoolFormat);
      // The array is indexed by truth value, so the text before the bar goes to 1 and the text
      // after it to 0.
      p.BoolText[1] = v.substr(0, bar);
      p.BoolText[0] = v.substr(bar + 1);
    }
  }
  return p;
}

// The caller moves def away and passes it in again, so its strings and field list are cleared
// before use. Position, IdSize and LineClass are not reset: a line that leaves them out starts
// from what def already held.
void ParseRecord(TcmdListParser& parser, std::string_view line, TDetailParams& def) {
  def.LineId.clear();
  def.LineSize = 0;
  def.Group = -1;
  def.Fields.clear();
  def.LineName.clear();
  parser.Parse(line);
  for (int g = 0; g < parser.Count(); ++g) {
    const TcmdGroup& grp = parser.Groups(g);
    if (grp.IsNamed("FIELD")) {
      TField f;
      f.IsField = true;
      // SIZE is converted before FORMAT is checked. With several faults in a group, this order
      // decides which message comes out, and messages are compared, so the steps must not be
      // swapped.
      const std::string& size = grp.Value("SIZE");
      const TSizeValue sized = ReadSizeValue(size);
      f.Size = sized.Size;
      f.Decimals = sized.Decimals;
      const std::string& format = grp.Value("FORMAT");
      if (format.size() != 1) throw std::runtime_error(kUnknownFormat);
      f.Format = format[0];
      f.Name = grp.Value("FIELD");
      f.Rules.Check = grp.ValueDef("CHECK", "");
      f.Rules.Values = grp.ValueDef("VALUES", "");
      f.Rules.Codes = grp.ValueDef("CODES", "");
      f.Rules.Count = grp.ValueDef("COUNT", "");
      f.Rules.Sum = grp.ValueDef("SUM", "");
      f.Rules.Seq = grp.ValueDef("SEQ", "");
      def.Fields.push_back(std::move(f));
    } else if (grp.IsNamed("TEXT")) {
      TField f;
      const std::string& text = grp.Value("TEXT");
      // Without SIZE the text's own length in bytes is used: TEXT="abc" gets 3, and
      // TEXT="abc";SIZE=7 gets 7.
      f.Size = grp.IndexOf("SIZE") >= 0 ? StrToInt(grp.Value("SIZE"))
                                        : static_cast<std::int32_t>(text.size());
      // A text starting with # gives a byte code to repeat. "#32" with SIZE=2 sets Fill to byte 32
      // and Size to 2, while Name keeps "#32"; without SIZE the size would be 3, the length of the
      // code as written.
      if (!text.empty() && text[0] == '#') {
        f.Fill = static_cast<char>(StrToInt(std::string_view(text).substr(1)));
        f.Repeated = true;
        f.Name = text;
      } else {
        f.Name = text;
      }
      def.Fields.push_back(std::move(f));
    } else if (grp.IsNamed("LINEID")) {
      def.LineId = grp.Value("LINEID");
      def.IdSize = grp.IndexOf("SIZE") >= 0 ? StrToInt(grp.Value("SIZE"))
                                            : static_cast<std::int32_t>(def.LineId.size());
    } else if (grp.IsNamed("LINENAME")) {
      def.LineName = grp.ValueDef("LINENAME", "");
    } else if (grp.IsNamed("POSITION")) {
      def.Position = StrToInt(grp.Value("POSITION"));
    } else if (grp.IsNamed("CLASS")) {
      // Just the low byte is kept, so CLASS=258 reads as 2.
      def.LineClass = static_cast<std::uint8_t>(StrToInt(grp.Value("")) & 0xFF);
    } else if (grp.IsNamed("GROUP")) {
      // A GROUP that is not a number gives -1, the same as a line with no GROUP.
      def.Group = StrToIntDef(grp.Value(""), -1);
    } else if (grp.IsNamed("LINESIZE")) {
      def.LineSize = StrToInt(grp.Value(""));
    }
  }
}

TLoadedLayout LoadFileLayout(std::string_view bytes) {
  TLoadedLayout out;
  TcmdListParser parser;
  LineReader reader(bytes);
  std::string_view line;
  try {
    // Empty input has no line to read; an empty view is parsed in its place and leaves the default
    // parameters.
    line = reader.Eof() ? std::string_view() : reader.ReadLine();
    out.Params = reference::ParseParams(parser, line);
    TDetailParams working;
    std::int64_t trailerSize = 0;
    while (!reader.Eof()) {
      line = reader.ReadLine();
      // The qualified name keeps argument-dependent lookup from bringing in a function of the same
      // name from the namespace of the parameter types, here and for ParseParams and the loaders.
      reference::ParseRecord(parser, line, working);
      working.SourceLine = reader.LineNumber();
      out.Records.push_back(std::move(working));
      out.RecordLines.push_back(reader.LineNumber());
      const TDetailParams& added = out.Records.back();
      if (added.LineClass == 2) {
        // Summed in 64 bits so that the limit can be tested before narrowing. One trailer with
        // LINESIZE=2147483647 and a CRLF terminator comes to 2147483649, over INT32_MAX, and
        // throws. Testing after each trailer makes the error name the line that crossed the limit.
        trailerSize += static_cast<std::int64_t>(added.LineSize) +
                       static_cast<std::int64_t>(out.Params.LineTerminator.size());
        if (trailerSize > INT32_MAX || trailerSize < INT32_MIN)
          throw std::runtime_error(W1252("A região de trailer (soma dos LINESIZE dos trailers "
                                         "com os terminadores) tem ") +
                                   std::to_string(trailerSize) +
                                   W1252(" bytes, mais que o máximo de ") +
                                   std::to_string(INT32_MAX));
        out.TrailerSize = static_cast<std::int32_t>(trailerSize);
      }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw ELineError(std::max(reader.LineNumber(), 1), WithLineEndsCause(bytes, line, e.what()));
  }
  return out;
}

}  // namespace reference

namespace {

// Everything a model holds, written out, so that two readings compare as text
// and a difference shows where it is.
void PutExtra(std::string& s, const std::vector<TExtraItem>& extra) {
  for (const TExtraItem& x : extra)
    s += " {" + x.Key + "|" + x.Value + "|" + std::to_string(x.Place) + "}";
}

std::string Describe(const TLoadResult& r) {
  std::string s = "error " + std::to_string(r.ErrorLine) + ": " + r.Error + "\nrecord lines";
  for (int l : r.RecordLines) s += " " + std::to_string(l);
  s += "\nlineid lines";
  for (int l : r.LineIdLines) s += " " + std::to_string(l);
  const TFormatting& f = r.Layout.Format;
  s += "\nformat " + f.DateFormat + "|" + f.DecimalSeparator + "|" + f.TrueText + "|" +
       f.FalseText + "|" + f.LineTerminator;
  PutExtra(s, f.Extra);
  for (const TRecordEntry& e : r.Layout.Records) {
    const TRegs& g = *e.Regs;
    s += "\nrecord " + e.Text + "|" + g.LineId + "|" + g.LineName + "|" + g.Group + "|" +
         std::to_string(g.Position) + "|" + std::to_string(g.LineSize) + "|" +
         std::to_string(g.LineClass) + "|line " + std::to_string(g.SourceLine);
    PutExtra(s, g.Extra);
    for (const TRegFld& d : g.Fields) {
      s += "\n  field " + d.Name + "|" + d.FieldType + "|" + d.Observ + "|" +
           std::to_string(d.Size) + "|" + std::to_string(d.Decimals);
      PutExtra(s, d.Extra);
    }
    // The record is also written back as a line, so a difference that would show when the file is
    // saved is caught along with differences in the values.
    s += "\n  written " + RecordLine(g);
  }
  // The header is written out after a clean load alone, since a failed one never filled in the
  // format.
  if (r.Ok()) s += "\nheader " + HeaderLine(f);
  return s;
}

std::string Describe(const TLoadedLayout& l) {
  const TParams& p = l.Params;
  std::string s = "params " + p.DateFormat + "|" + p.DecimalSeparator + "|" + p.BoolText[0] +
                  "|" + p.BoolText[1] + "|" + p.LineTerminator + "\ntrailer " +
                  std::to_string(l.TrailerSize) + "\nrecord lines";
  for (int n : l.RecordLines) s += " " + std::to_string(n);
  for (const TDetailParams& d : l.Records) {
    s += "\nrecord " + d.LineId + "|" + std::to_string(d.Position) + "|" +
         std::to_string(d.IdSize) + "|" + std::to_string(d.LineSize) + "|" +
         std::to_string(d.Group) + "|" + std::to_string(d.LineClass) + "|" + d.LineName +
         "|line " + std::to_string(d.SourceLine);
    for (const TField& f : d.Fields) {
      // Fill is printed as a number, which keeps a space or a control byte visible in a failure
      // message.
      s += "\n  field " + f.Name + "|" + std::to_string(f.Size) + "|" +
           std::to_string(f.Decimals) + "|" + std::string(1, static_cast<char>(f.Format)) + "|" +
           (f.IsField ? "F" : "T") + "|" + std::to_string(static_cast<int>(f.Fill)) + "|" +
           (f.Repeated ? "R" : "-") + "|" + f.Rules.Check + "|" + f.Rules.Values + "|" +
           f.Rules.Codes + "|" + f.Rules.Count + "|" + f.Rules.Sum + "|" + f.Rules.Seq;
    }
  }
  return s;
}

// The reader's loaders throw on a bad line, so the error is turned into text and compared like any
// other outcome. Other exceptions pass through and fail the test.
template <typename Load>
std::string ReaderOutcome(Load load) {
  try {
    return Describe(load());
  } catch (const ELineError& e) {
    return "error " + std::to_string(e.Line) + ": " + e.what();
  }
}

// The editor's and the reader's readings of bytes, by the one parse and by
// the reference loaders, must be the same.
void ExpectSameReadings(const std::string& bytes, const std::string& what) {
  TProcFile file = TProcFile::FromBytes(bytes);
  EXPECT_EQ(Describe(LoadLayoutForEditor(file)), Describe(reference::LoadLayoutForEditor(bytes)))
      << what;
  // The loads are wrapped in lambdas so that they run, and throw, inside the try of ReaderOutcome.
  EXPECT_EQ(ReaderOutcome([&] { return LoadFileLayout(bytes); }),
            ReaderOutcome([&] { return reference::LoadFileLayout(bytes); }))
      << what;
  // Both models from the one parse the editor's file then holds.
  EXPECT_EQ(ReaderOutcome([&] { return LoadFileLayout(file.Source()); }),
            ReaderOutcome([&] { return reference::LoadFileLayout(bytes); }))
      << what;
  // The editor's reading is repeated after the reader has used the shared source, to show that
  // building one model does not disturb the other.
  EXPECT_EQ(Describe(LoadLayoutForEditor(file)), Describe(reference::LoadLayoutForEditor(bytes)))
      << what;
}

std::vector<std::string> SeedLayouts() {
  std::vector<std::string> seeds;
  for (const char* name :
       {"bad-line3.rvl", "cut-row.rvl", "kept-items.rvl", "lint-problems.rvl",
        "refused-boolformat.rvl", "refused-terminator.rvl", "refused-textcode.rvl",
        "report-overflow.rvl", "rules.rvl", "trailer-overflow.rvl", "unsafe-id.rvl", "worked.rvl"})
    seeds.push_back(ReadFileBytes(std::string(RAVELIN_TEST_DATA "/") + name));
  for (const char* name : {"banco-ravelin-regras.rvl", "banco-ravelin-retorno.rvl"})
    seeds.push_back(ReadFileBytes(std::string(RAVELIN_EXAMPLES "/") + name));
  // The generator is seeded anew on each call, so both tests work from the same forty made-up
  // layouts and a failing case comes back on the next run.
  std::mt19937 rng(20270103);
  for (int i = 0; i < 40; ++i) seeds.push_back(cases::MakeDecodeCase(rng).Layout);
  return seeds;
}

// One small change of the kind a hand-edited file holds: a byte of the
// grammar put in, taken out or changed, a line doubled, emptied or cut.
std::string Mutate(std::string s, std::mt19937& rng) {
  // A hex escape takes in every hex digit that follows it, so nothing like a digit or a letter
  // from A to F may be put straight after \x1a or \xE7 in this literal.
  static const std::string kBytes = ";,=?[]\"'{}()\r\n\x1a #.|-09AZaz\xE7";
  static const char* kPieces[] = {"TEXT=\"x\"",  "TEXT=\"#32\";SIZE=2", "FIELD=A;SIZE=3;FORMAT=N",
                                  "SIZE=2.1",    "SIZE=x",             "LINEID=\"9\"",
                                  "CLASS=2",     "LINESIZE=2147483647", "FORMAT=ZZ",
                                  "OBSERV=\"o\"", "X=1",                "[a=b]",
                                  "{c}",         "LINETERMINATOR=\"XX\"", "BOOLFORMAT=\"S\"",
                                  "\r\n",        "\n"};
  // Plain remainders are used because std::mt19937 gives the same numbers on every standard
  // library, which the standard distributions do not promise. The test for 0 avoids a division by
  // zero.
  auto pick = [&rng](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  // at may equal the size, which allows insertion at the very end; the erase and change cases
  // therefore check it first.
  const std::size_t at = pick(s.size() + 1);
  switch (pick(6)) {
    case 0:
      s.insert(at, 1, kBytes[pick(kBytes.size())]);
      break;
    case 1:
      if (at < s.size()) s.erase(at, 1 + pick(4));
      break;
    case 2:
      if (at < s.size()) s[at] = kBytes[pick(kBytes.size())];
      break;
    case 3:
      s.insert(at, std::string(",") + kPieces[pick(std::size(kPieces))]);
      break;
    case 4: {  // a line doubled or emptied
      // Finds the line around at. In "ab\ncd\nef" with at 4, the newline before is at 2, so from
      // is 3; the next one is at 5, and the line is the three bytes "cd\n". A last line without a
      // newline runs to the end of the text.
      const std::size_t begin = s.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
      const std::size_t end = s.find('\n', from);
      const std::string line = s.substr(from, end == std::string::npos ? end : end + 1 - from);
      if (pick(2) == 0)
        s.insert(from, line);
      else
        s.erase(from, line.size()).insert(from, "\r\n");
      break;
    }
    default:
      s.resize(at);
      break;
  }
  return s;
}

TEST(LayoutSource, BothModelsReadTheFilesAsTheirOwnParsesDid) {
  for (const std::string& seed : SeedLayouts()) ExpectSameReadings(seed, seed);
  ExpectSameReadings("", "empty");
  ExpectSameReadings("\x1a", "end of file mark");
  ExpectSameReadings("\r\n\r\n", "blank lines");
}

TEST(LayoutSource, BothModelsReadChangedFilesAsTheirOwnParsesDid) {
  const std::vector<std::string> seeds = SeedLayouts();
  std::mt19937 rng(26);
  for (int i = 0; i < 3000; ++i) {
    std::string s = seeds[static_cast<std::size_t>(rng() % seeds.size())];
    // One to three changes are piled on the same text, so a later one can hit what an earlier one
    // put in.
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < changes; ++c) s = Mutate(std::move(s), rng);
    ExpectSameReadings(s, "case " + std::to_string(i) + ":\n" + s);
    if (HasFailure()) return;  // one case shown is enough
  }
}

TEST(LayoutSource, KeepsEachLineWithItsNumberGroupsAndFault) {
  // Five lines: the blank second one still counts, the fourth has a quote that is never closed,
  // and the fifth ends without a line break.
  const TLayoutSource src =
      TLayoutSource::Parse("DATEFORMAT=\"ddmmyy\"\r\n\r\nLINEID=\"1\",TEXT=\"a\";SIZE=1;X=2\r\n"
                           "FIELD=\"open\r\nTEXT=\"b\"");
  const std::vector<TLayoutLine>& lines = src.Lines();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].Number, i + 1);
  EXPECT_EQ(src.Text(lines[0]), "DATEFORMAT=\"ddmmyy\"");
  EXPECT_TRUE(lines[1].Groups.empty());
  ASSERT_EQ(lines[2].Groups.size(), 2u);
  EXPECT_EQ(lines[2].Groups[1].Name, "TEXT");
  ASSERT_EQ(lines[2].Groups[1].Items.size(), 3u);  // the unknown X kept with the rest
  EXPECT_EQ(lines[2].Groups[1].Items[2].Name, "X");
  EXPECT_TRUE(lines[3].Failed);
  EXPECT_FALSE(lines[3].Fault.empty());
  EXPECT_FALSE(lines[4].Failed);  // a fault does not stop the parse of the lines after it
}

TEST(LayoutSource, TextGroupReadOnceForBothModels) {
  TcmdListParser p;
  p.Parse("TEXT=\"abc\"");
  // The parser is reused, so each group is read right after its own Parse and before the next one.
  TTextGroup t = ReadTextGroup(p.Groups(0));
  EXPECT_EQ(t.Text, "abc");
  EXPECT_FALSE(t.HasSize);
  p.Parse("TEXT=\"abc\";SIZE=7");
  t = ReadTextGroup(p.Groups(0));
  EXPECT_TRUE(t.HasSize);
  EXPECT_EQ(t.Size, 7);
  p.Parse("TEXT=\"abc\";SIZE=x");
  EXPECT_ANY_THROW(ReadTextGroup(p.Groups(0)));
}

}  // namespace
