#include "layout/procfile.h"

#include <memory>
#include <new>

#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/intconv.h"
#include "text/linereader.h"
#include "text/problem.h"

namespace ravelin {

namespace {

// A FIELD or TEXT group as a field. observ is the remark carried from field to
// field; a group with its own OBSERV replaces it.
TRegFld ReadField(const TcmdGroup& grp, std::string& observ) {
  TRegFld field;
  if (grp.IsNamed("FIELD")) {
    field.Name = grp.Value("FIELD");
    if (grp.IndexOf("OBSERV") >= 0) observ = grp.Value("OBSERV");
    const std::string& code = grp.Value("FORMAT");
    const std::string& size = grp.Value("SIZE");
    if (auto dot = size.find('.'); dot != std::string::npos) {
      field.Size = StrToInt(std::string_view(size).substr(0, dot));
      field.Decimals = StrToInt(std::string_view(size).substr(dot + 1));
    } else {
      field.Size = StrToInt(size);
    }
    field.FieldType = FieldTypeFromCode(code);
  } else {
    field.Name = grp.Value("TEXT");
    field.FieldType = TypeFixo();
    field.Size = StrToInt(grp.Value("SIZE"));
    if (grp.IndexOf("OBSERV") >= 0) observ = grp.Value("OBSERV");
  }
  field.Observ = observ;
  return field;
}

}  // namespace

TProcFile::TProcFile(const std::string& fileName) : bytes_(ReadFileBytes(fileName)) {}

TProcFile TProcFile::FromBytes(std::string bytes) {
  TProcFile f;
  f.bytes_ = std::move(bytes);
  return f;
}

void TProcFile::ReadLayout(std::vector<TRecordEntry>& recordList, std::string& dateFormat,
                           std::string& decimalSeparator, std::string& boolFormat,
                           std::string& lineTerminator) {
  // Carried from line to line for the whole file.
  std::string group;
  std::string observ;

  LineReader reader(bytes_);
  while (!reader.Eof()) {
    std::string_view line = reader.ReadLine();
    try {
      parser_.Parse(line);

      std::string lineId;
      std::string lineName;
      std::int32_t position = 0;
      std::int32_t lineSize = 1;
      std::int32_t lineClass = 0;
      bool pendingRecord = false;
      std::unique_ptr<TRegs> record;

      for (int g = 0; g < parser_.Count(); ++g) {
        const TcmdGroup& grp = parser_.Groups(g);
        if (grp.IsNamed("DATEFORMAT")) {
          dateFormat = grp.Value("");
        } else if (grp.IsNamed("DECIMALSEPARATOR")) {
          decimalSeparator = grp.Value("");
        } else if (grp.IsNamed("BOOLFORMAT")) {
          boolFormat = grp.Value("");
        } else if (grp.IsNamed("LINETERMINATOR")) {
          lineTerminator = grp.Value("");
        } else if (grp.IsNamed("LINEID")) {
          lineId = grp.Value("");
          pendingRecord = true;
        } else if (grp.IsNamed("LINENAME")) {
          lineName = grp.Value("");
        } else if (grp.IsNamed("POSITION")) {
          position = StrToInt(grp.Value(""));
        } else if (grp.IsNamed("CLASS")) {
          lineClass = StrToInt(grp.Value(""));
        } else if (grp.IsNamed("GROUP")) {
          group = grp.Value("");
        } else if (grp.IsNamed("LINESIZE")) {
          lineSize = StrToIntDef(grp.Value(""), 1);
        } else if (grp.IsNamed("FIELD") || grp.IsNamed("TEXT")) {
          if (pendingRecord)
            record =
                std::make_unique<TRegs>(lineId, lineName, group, position, lineSize, lineClass);
          if (!record)
            throw ESyntaxError(
                W1252("Campo sem tipo de registro: falta LINEID antes do campo na linha"));
          record->Fields.push_back(ReadField(grp, observ));
          pendingRecord = false;
        }
      }
      if (record) {
        std::string text = record->DisplayText();
        recordList.push_back(TRecordEntry{std::move(text), std::move(record)});
      }
    } catch (const std::bad_alloc&) {
      throw;  // not a fault of the line
    } catch (const std::exception& e) {
      throw ELineError(reader.LineNumber(), e.what());
    }
  }
}

TLoadResult LoadLayoutForEditor(const std::string& fileName) {
  TProcFile file(fileName);
  return LoadLayoutForEditor(file);
}

TLoadResult LoadLayoutForEditor(TProcFile& file) {
  TLoadResult result;
  std::string dateFormat, decimalSeparator, boolFormat, lineTerminator;
  try {
    file.ReadLayout(result.Layout.Records, dateFormat, decimalSeparator, boolFormat,
                    lineTerminator);
  } catch (const ELineError& e) {
    result.ErrorLine = e.Line;
    result.Error = e.what();
    return result;
  }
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
  return result;
}

}  // namespace ravelin
