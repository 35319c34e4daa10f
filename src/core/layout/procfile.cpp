#include "layout/procfile.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "layout/writer.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/intconv.h"
#include "text/problem.h"

namespace ravelin {

namespace {

// The value of an item as it stands in line.
std::string Written(std::string_view line, const TcmdItem& item) {
  return std::string(line.substr(item.WrittenBegin, item.WrittenEnd - item.WrittenBegin));
}

// The items of a field's group that the editor does not read (the first
// item of each of its own keys is read; the rest, repeats included, is kept),
// each placed after the last own item before it.
void KeepUnknownItems(std::string_view line, const TcmdGroup& grp,
                      std::span<const std::string_view> ownKeys, std::vector<TExtraItem>& extra) {
  int place = 0;
  for (std::size_t i = 0; i < grp.Items.size(); ++i) {
    const TcmdItem& item = grp.Items[i];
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
    // A repeat goes after the item read, which the writer may put later than
    // the file had it, so that it stays the one not read.
    TExtraItem kept{item.Keyed ? item.Name : std::string(), Written(line, item),
                    std::max(place, repeats + 1)};
    // What would not read back as itself (a quote left open to the end of
    // the line) is left out, as it was before items were kept.
    if (ReadsBackAsKept(kept, false, ownKeys)) extra.push_back(std::move(kept));
  }
}

// A FIELD or TEXT group as a field. observ is the remark carried from field to
// field; a group with its own OBSERV replaces it.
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
    TTextGroup text = ReadTextGroup(grp);
    // The editor shows a fixed text's size as written; one without is refused.
    if (!text.HasSize) throw ESyntaxError(kParameterNotFound);
    field.Name = std::move(text.Text);
    field.FieldType = TypeFixo();
    field.Size = text.Size;
    if (grp.IndexOf("OBSERV") >= 0) observ = grp.Value("OBSERV");
  }
  field.Observ = observ;
  KeepUnknownItems(line, grp, OwnKeys(field), field.Extra);
  return field;
}

}  // namespace

std::string WithLineEndsCause(std::string_view bytes, std::string_view line,
                              const std::string& message) {
  if (!HasBareLineFeed(line)) return message;
  const bool noCr = bytes.find('\r') == std::string_view::npos;
  return W1252(noCr ? "o arquivo tem as linhas terminadas só em LF, e os leitores de layout só "
                      "terminam uma linha em CR (CR LF): o arquivo inteiro é lido como uma linha. "
                      "Grave-o com as linhas terminadas em CR LF ("
                    : "a linha tem quebras só em LF, e os leitores de layout só terminam uma "
                      "linha em CR (CR LF): as linhas que elas separam são lidas como uma. "
                      "Termine-as em CR LF (") +
         message + ")";
}

TProcFile::TProcFile(const std::string& fileName) : bytes_(ReadFileBytes(fileName)) {}

TProcFile TProcFile::FromBytes(std::string bytes) {
  TProcFile f;
  f.bytes_ = std::move(bytes);
  return f;
}

const TLayoutSource& TProcFile::Source() {
  if (!source_) source_ = TLayoutSource::Parse(std::move(bytes_));
  return *source_;
}

TProcFile TProcFile::FromSource(TLayoutSource source) {
  TProcFile f;
  f.source_ = std::move(source);
  return f;
}

namespace {

// Where a group of the writer's own stands among keys, from 1; 0 when it is
// none of them.
int PlaceOf(std::span<const std::string_view> keys, const TcmdGroup& grp) {
  for (std::size_t k = 0; k < keys.size(); ++k)
    if (grp.IsNamed(keys[k])) return static_cast<int>(k) + 1;
  return 0;
}

// One line's groups, already parsed. Returns the record type the line makes
// (none without a field group); sets the formatting texts whose keys occur,
// carries GROUP and OBSERV on in carried, and leaves in unknown the groups of
// names the editor does not know, each after the last group of the line the
// writer writes itself (the formatting's on line 1).
struct TCarried {
  std::string Group;
  std::string Observ;
};
std::unique_ptr<TRegs> ReadGroups(std::string_view line, bool firstLine,
                                  std::span<const TcmdGroup> groups, TCarried& carried,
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
  for (const TcmdGroup& grp : groups) {
    if (int at = PlaceOf(kRecordKeys, grp); at > 0 && !record) recordPlace = at;
    if (int at = PlaceOf(kFormatKeys, grp); at > 0) {
      formatPlace = at;
      *format[at - 1] = grp.Value("");
    } else if (grp.IsNamed("LINEID")) {
      lineId = grp.Value("");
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
      lineSize = StrToIntDef(grp.Value(""), 1);
    } else if (grp.IsNamed("FIELD") || grp.IsNamed("TEXT")) {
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

}  // namespace

void TProcFile::ReadLayout(std::vector<TRecordEntry>& recordList, std::string& dateFormat,
                           std::string& decimalSeparator, std::string& boolFormat,
                           std::string& lineTerminator, TLayoutLines* lines) {
  // In the order of kFormatKeys.
  std::string* const format[4] = {&dateFormat, &decimalSeparator, &boolFormat, &lineTerminator};
  TCarried carried;  // from line to line for the whole file
  const std::string_view bytes = source_ ? source_->Bytes() : std::string_view(bytes_);
  auto readLine = [&](const TLayoutLine& parsed, std::string_view line) {
    const int number = parsed.Number;
    try {
      if (parsed.Failed) throw ESyntaxError(parsed.Fault);
      std::vector<TExtraItem> unknown;
      bool hasLineId = false;
      const bool first = number == 1;
      std::unique_ptr<TRegs> record =
          ReadGroups(line, first, parsed.Groups, carried, format, unknown, hasLineId);
      if (hasLineId && lines) lines->LineIdLines.push_back(number);
      if (record) {
        record->Extra = std::move(unknown);
        record->SourceLine = number;
        std::string text = record->DisplayText();
        recordList.push_back(TRecordEntry{std::move(text), std::move(record)});
        if (lines) lines->RecordLines.push_back(number);
      } else if (first && lines) {
        lines->FormatExtra = std::move(unknown);
      }
    } catch (const std::bad_alloc&) {
      throw;  // not a fault of the line
    } catch (const std::exception& e) {
      throw ELineError(number, WithLineEndsCause(bytes, line, e.what()));
    }
  };
  if (source_) {
    for (const TLayoutLine& parsed : source_->Lines()) readLine(parsed, source_->Text(parsed));
  } else {
    TLayoutLineReader reader(bytes_);
    while (reader.Next()) readLine(reader.Line(), reader.Text());
  }
}

TLoadResult LoadLayoutForEditor(const std::string& fileName) {
  TProcFile file(fileName);
  return LoadLayoutForEditor(file);
}

TLoadResult LoadLayoutForEditor(TProcFile& file) {
  TLoadResult result;
  std::string dateFormat, decimalSeparator, boolFormat, lineTerminator;
  TLayoutLines lines;
  try {
    file.ReadLayout(result.Layout.Records, dateFormat, decimalSeparator, boolFormat, lineTerminator,
                    &lines);
  } catch (const ELineError& e) {
    result.ErrorLine = e.Line;
    result.Error = e.what();
  }
  result.RecordLines = std::move(lines.RecordLines);
  result.LineIdLines = std::move(lines.LineIdLines);
  if (!result.Ok()) return result;
  TFormatting& fmt = result.Layout.Format;
  fmt.DateFormat = dateFormat;
  fmt.DecimalSeparator = decimalSeparator;
  if (auto bar = boolFormat.find('|'); bar != std::string::npos) {
    fmt.TrueText = boolFormat.substr(0, bar);
    fmt.FalseText = boolFormat.substr(bar + 1);
  } else {
    fmt.TrueText = "T";
    fmt.FalseText = "F";
  }
  fmt.LineTerminator = lineTerminator;
  fmt.Extra = std::move(lines.FormatExtra);
  return result;
}

}  // namespace ravelin
