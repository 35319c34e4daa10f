/*
 * Keeps one table of row formats and answers from it: lookup by name, the joined names, and the
 * writer for an entry. The factory chooses the class by the entry's name again, so a new entry
 * that is not a text format needs its own branch there. Separately, it gets record names by
 * loading a layout for its record line numbers and parsing those lines again.
 */
#include "export/rowformat.h"

#include "cmdparse/cmdlistparser.h"
#include "export/sqliterows.h"
#include "export/textrows.h"
#include "export/xlsxrows.h"
#include "formats/filelay.h"
#include "text/linereader.h"

namespace ravelin {

const std::vector<TRowFormatInfo>& RowFormats() {
  // Built once, at the first call; the pointers FindRowFormat gives out point into it and stay
  // valid afterwards.
  static const std::vector<TRowFormatInfo> formats{
      {"jsonl", "um objeto JSON por linha de dados, no ARQUIVO de --out (padrão: a saída padrão)",
       false, true, TValueForms::Locale},
      {"csv", "um arquivo <LINEID>.csv por tipo de registro, na PASTA de --out (padrão: a atual)",
       true, false, TValueForms::Locale},
      {"xlsx",
       "uma planilha Excel no ARQUIVO de --out: uma aba por tipo de registro, números e datas "
       "como tais",
       false, false, TValueForms::Iso},
      {"sqlite",
       "um banco SQLite no ARQUIVO de --out: uma tabela por tipo de registro e a tabela layout",
       false, false, TValueForms::Iso},
  };
  return formats;
}

const TRowFormatInfo* FindRowFormat(std::string_view name) {
  for (const TRowFormatInfo& f : RowFormats())
    if (name == f.Name) return &f;
  return nullptr;
}

std::string RowFormatNames() {
  std::string names;
  for (const TRowFormatInfo& f : RowFormats()) {
    if (!names.empty()) names += '|';
    names += f.Name;
  }
  return names;
}

std::unique_ptr<TRowFormat> MakeRowFormat(const TRowFormatInfo& format,
                                          const TRowFormatOptions& options) {
  const std::string_view name = format.Name;
  if (name == "xlsx") return std::make_unique<TXlsxRows>(options);
  if (name == "sqlite") return std::make_unique<TSqliteRows>(options);
  // Every other name lands here: "csv" passes true, "jsonl" false.
  return std::make_unique<TTextRows>(name == "csv", options.Out);
}

std::vector<std::string> RecordNamesOf(std::string_view layoutBytes) {
  std::vector<std::string> names;
  try {
    const TLoadedLayout layout = LoadFileLayout(layoutBytes);
    const std::vector<std::string> lines = SplitLayoutLines(layoutBytes);
    TcmdListParser parser;
    for (const int at : layout.RecordLines) {
      std::string name;
      // Line numbers count from 1: with 3 lines, 3 reads lines[2], while 0 or 4 leaves the name
      // empty.
      if (at >= 1 && static_cast<std::size_t>(at) <= lines.size()) {
        try {
          parser.Parse(lines[static_cast<std::size_t>(at) - 1]);
          for (int g = 0; g < parser.Count(); ++g)
            if (parser.Groups(g).IsNamed("LINENAME")) name = parser.Groups(g).Value("LINENAME");
        } catch (const std::exception&) {
          name.clear();
        }
      }
      // Pushed even when empty, since TSqliteRows matches names to record types by index.
      names.push_back(name);
    }
  } catch (const std::exception&) {
    names.clear();  // the reader tells what is wrong with the layout
  }
  return names;
}

}  // namespace ravelin
