/*
 * Builds the decoder's layout model from parsed lines of named groups. The first line gives the
 * file-wide parameters and each later line one record definition, in file order. Both
 * LoadFileLayout overloads share one loop and differ only in where the parsed lines come from: a
 * reader going through the bytes, or a source already parsed. One working definition passes from
 * line to line, because some of its values are inherited when a line leaves them out. Failures on
 * a line are rethrown with that line's number.
 */
#include "formats/filelay.h"

#include <climits>
#include <new>

#include "layout/procfile.h"
#include "text/cp1252.h"
#include "text/intconv.h"
#include "text/problem.h"

namespace ravelin {

// Decoding state points here until a record is chosen, so Current() has an object to return from
// the start.
const TDetailParams TFileLay::kNoRecord{};

std::int64_t TDetailParams::EntriesSize() const {
  // Sizes are 32-bit each, so the sum is kept in 64 bits to avoid overflow with many or large
  // fields.
  std::int64_t total = 0;
  for (const TField& f : Fields) total += f.Size;
  return total;
}

TParams ParseParams(TcmdListParser& parser, std::string_view line) {
  parser.Parse(line);
  return ReadParams(parser.TakeGroups());
}

void ParseRecord(TcmdListParser& parser, std::string_view line, TDetailParams& def) {
  parser.Parse(line);
  ReadRecord(parser.TakeGroups(), def);
}

TParams ReadParams(std::span<const TcmdGroup> groups) {
  TParams p;
  // Groups with other names are skipped, parameters with no group stay empty, and a repeated group
  // overrides the earlier one.
  for (const TcmdGroup& grp : groups) {
    if (grp.IsNamed("DATEFORMAT")) {
      p.DateFormat = grp.Value("");
    } else if (grp.IsNamed("DECIMALSEPARATOR")) {
      p.DecimalSeparator = grp.Value("");
    } else if (grp.IsNamed("LINETERMINATOR")) {
      // Upper-cased first, so "crlf" is accepted too. Any other value, the empty one included, is
      // an error.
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
      // The true text comes first in the layout but is stored at index 1: "S|N" gives BoolText[1]
      // "S" and BoolText[0] "N". Only the first bar splits, so later ones belong to the false
      // text.
      p.BoolText[1] = v.substr(0, bar);
      p.BoolText[0] = v.substr(bar + 1);
    }
  }
  return p;
}

void ReadRecord(std::span<const TcmdGroup> groups, TDetailParams& def) {
  // Position, IdSize and LineClass are deliberately absent from this reset: they keep the previous
  // line's values unless this line has their group. A new member of TDetailParams must be cleared
  // here unless it should be inherited too.
  def.LineId.clear();
  def.LineSize = 0;
  def.Group = -1;
  def.Fields.clear();
  def.LineName.clear();
  for (const TcmdGroup& grp : groups) {
    if (grp.IsNamed("FIELD")) {
      TField f;
      f.IsField = true;
      const std::string& size = grp.Value("SIZE");
      const TSizeValue sized = ReadSizeValue(size);
      f.Size = sized.Size;
      f.Decimals = sized.Decimals;
      const std::string& format = grp.Value("FORMAT");
      // The format must be exactly one byte, so an empty value fails here as well, before
      // format[0] is read.
      if (format.size() != 1) throw std::runtime_error(kUnknownFormat);
      f.Format = format[0];
      f.Name = grp.Value("FIELD");
      // Rules the layout leaves out become empty texts, which is what Any() tests for.
      f.Rules.Check = grp.ValueDef("CHECK", "");
      f.Rules.Values = grp.ValueDef("VALUES", "");
      f.Rules.Codes = grp.ValueDef("CODES", "");
      f.Rules.Count = grp.ValueDef("COUNT", "");
      f.Rules.Sum = grp.ValueDef("SUM", "");
      f.Rules.Seq = grp.ValueDef("SEQ", "");
      def.Fields.push_back(std::move(f));
    } else if (grp.IsNamed("TEXT")) {
      TField f;
      TTextGroup read = ReadTextGroup(grp);
      const std::string& text = read.Text;
      f.Size = read.HasSize ? read.Size : static_cast<std::int32_t>(text.size());
      // The number after "#" is a character code: "#48" with a SIZE of 5 stands for "00000". Name
      // keeps the code as written.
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
      // Without a SIZE the identifier is as wide as its own text. A line with no LINEID group gets
      // an empty LineId but keeps the inherited IdSize.
      def.IdSize = grp.IndexOf("SIZE") >= 0 ? StrToInt(grp.Value("SIZE"))
                                            : static_cast<std::int32_t>(def.LineId.size());
    } else if (grp.IsNamed("LINENAME")) {
      def.LineName = grp.ValueDef("LINENAME", "");
    } else if (grp.IsNamed("POSITION")) {
      def.Position = StrToInt(grp.Value("POSITION"));
    } else if (grp.IsNamed("CLASS")) {
      // Only the low byte is kept, so 258 reads as 2, a trailer.
      def.LineClass = static_cast<std::uint8_t>(StrToInt(grp.Value("")) & 0xFF);
    } else if (grp.IsNamed("GROUP")) {
      // A group that is not a number means no group, where the other numeric values here go
      // through StrToInt with no fallback.
      def.Group = StrToIntDef(grp.Value(""), -1);
    } else if (grp.IsNamed("LINESIZE")) {
      def.LineSize = StrToInt(grp.Value(""));
    }
  }
}

namespace {

// The reading of parsed lines, handed one at a time by next(line, text),
// which returns false at the end.
template <typename NextLine>
TLoadedLayout LoadParsedLines(std::string_view bytes, NextLine next) {
  TLoadedLayout out;
  const TLayoutLine* parsed = nullptr;
  std::string_view line;
  int number = 0;
  try {
    // An empty file is no error: it gives default parameters and no records. The loop below then
    // calls next once more, so next must keep returning false at the end.
    if (!next(parsed, line)) {
      out.Params = ReadParams({});
    } else {
      number = parsed->Number;
      // A parse fault is stored with its line and raised only when that line's turn comes, so the
      // error reported is the first one in file order.
      if (parsed->Failed) throw ESyntaxError(parsed->Fault);
      out.Params = ReadParams(parsed->Groups);
    }
    TDetailParams working;
    std::int64_t trailerSize = 0;
    while (next(parsed, line)) {
      number = parsed->Number;
      if (parsed->Failed) throw ESyntaxError(parsed->Fault);
      ReadRecord(parsed->Groups, working);
      working.SourceLine = number;
      // Moved, not copied: the next line's reading starts by clearing what it
      // takes over (position, id size and class carry on).
      out.Records.push_back(std::move(working));
      out.RecordLines.push_back(number);
      // Read from the stored record, since working has just been moved from.
      const TDetailParams& added = out.Records.back();
      if (added.LineClass == 2) {
        // A trailer takes its LINESIZE plus the terminator: 240 with CRLF adds 242, and two such
        // trailers make 484. The sum is 64-bit so that the limit can be tested before narrowing.
        trailerSize += static_cast<std::int64_t>(added.LineSize) +
                       static_cast<std::int64_t>(out.Params.LineTerminator.size());
        // Positions in a data file are counted in 32 bits.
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
    throw;  // not a fault of the line: said as such by whoever shows it
  } catch (const std::exception& e) {
    throw ELineError(std::max(number, 1), WithLineEndsCause(bytes, line, e.what()));
  }
  return out;
}

}  // namespace

TLoadedLayout LoadFileLayout(std::string_view bytes) {
  // Line by line: the reader keeps nothing of a line once read.
  TLayoutLineReader reader(bytes);
  return LoadParsedLines(bytes, [&](const TLayoutLine*& parsed, std::string_view& text) {
    if (!reader.Next()) return false;
    // This points at the reader's own line, so the loop has to be done with it before calling next
    // again.
    parsed = &reader.Line();
    text = reader.Text();
    return true;
  });
}

TLoadedLayout LoadFileLayout(const TLayoutSource& source) {
  std::size_t k = 0;
  return LoadParsedLines(source.Bytes(), [&](const TLayoutLine*& parsed, std::string_view& text) {
    if (k >= source.Lines().size()) return false;
    // parsed is set before text, which is looked up from it.
    parsed = &source.Lines()[k++];
    text = source.Text(*parsed);
    return true;
  });
}

}  // namespace ravelin
