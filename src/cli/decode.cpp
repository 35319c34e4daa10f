#include "decode.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "datafile/datacheck.h"
#include "datafile/filereader.h"
#include "localesettings.h"
#include "output.h"
#include "text/problem.h"

namespace ravelin::cli {
namespace {

void Err(const std::string& cp1252) {
  std::string utf8 = Cp1252ToUtf8(cp1252);
  // The decoder's messages end their first line with CR LF.
  for (std::size_t p; (p = utf8.find("\r\n")) != std::string::npos;) utf8.replace(p, 2, "\n");
  std::cerr << utf8 << '\n';
}

// Record ids become file names: only letters, digits, "-" and "_" stand as
// they are, so no id can name a path outside the output folder.
std::string CsvFileName(const std::string& id) {
  if (id.empty()) return "_.csv";
  if (id == "_") return "%5F.csv";
  std::string out;
  for (char ch : id) {
    auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_') {
      out.push_back(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out + ".csv";
}

struct CsvFile {
  std::vector<const std::string*> columns;
  std::unique_ptr<OutFile> out;
  std::string id;
};

// Where each field of a record type goes in the output row.
struct RecordSlots {
  std::vector<int> slotOfField;  // by ordinal among the record's data fields
  std::vector<const std::string*> columns;
  // Fields arrive in column order with no name twice: they are written as
  // they come, with no row kept.
  bool direct = false;
  CsvFile* file = nullptr;  // csv: the file of the record's id
};

class Decoder {
 public:
  Decoder(bool csv, std::string outDir) : csv_(csv), outDir_(std::move(outDir)) {}

  void Prepare(const std::vector<TDetailParams>& records) {
    records_ = records.data();
    slots_.resize(records.size());
    if (!csv_) stdout_ = std::make_unique<OutFile>(stdout, "a saída padrão");
    // csv: one file per record id; its columns are the field names of every
    // record type with that id, in layout order.
    std::map<std::string, CsvFile*> byId;
    for (std::size_t i = 0; i < records.size(); ++i) {
      RecordSlots& s = slots_[i];
      CsvFile* file = nullptr;
      if (csv_) {
        auto& f = byId[records[i].LineId];
        if (!f) {
          files_.push_back(std::make_unique<CsvFile>());
          f = files_.back().get();
          f->id = records[i].LineId;
          for (std::size_t j = i; j < records.size(); ++j)
            if (records[j].LineId == f->id)
              for (const TField& fld : records[j].Fields)
                if (fld.IsField) SlotFor(f->columns, fld.Name);
        }
        file = f;
        s.columns = f->columns;
      }
      s.file = file;
      for (const TField& f : records[i].Fields)
        if (f.IsField) s.slotOfField.push_back(SlotFor(s.columns, f.Name));
      s.direct = true;
      for (std::size_t k = 0; k < s.slotOfField.size(); ++k)
        if (s.slotOfField[k] != static_cast<int>(k)) s.direct = false;
      if (s.slotOfField.size() != s.columns.size()) s.direct = false;
    }
  }

  void Field(const TDetailParams& rec, std::string_view value) {
    RecordSlots& s = slots_[static_cast<std::size_t>(&rec - records_)];
    if (!s.direct) {
      if (ordinal_ >= row_.size()) row_.resize(ordinal_ + 1);
      row_[ordinal_++].assign(value);
      return;
    }
    if (csv_) {
      std::string& b = Out(s).Buffer();
      if (ordinal_) b += ',';
      AppendCsv(b, value);
    } else {
      std::string& b = stdout_->Buffer();
      if (ordinal_ == 0)
        JsonPrefix(b, rec);
      else
        b += ", ";
      b += '"';
      AppendJson(b, *s.columns[ordinal_]);
      b += "\": \"";
      AppendJson(b, value);
      b += '"';
    }
    ++ordinal_;
  }

  void Line(std::int64_t line, const TDetailParams& rec) {
    RecordSlots& s = slots_[static_cast<std::size_t>(&rec - records_)];
    lastLine_ = line;
    if (s.direct) {
      OutFile& out = csv_ ? Out(s) : *stdout_;
      if (csv_) {
        out.Buffer() += "\r\n";
      } else {
        if (ordinal_ == 0) JsonPrefix(out.Buffer(), rec);
        out.Buffer() += "}}\n";
      }
      ordinal_ = 0;
      out.MaybeFlush();
      return;
    }
    // A name used twice keeps one column, in the place it first had, with the
    // later value.
    values_.assign(s.columns.size(), nullptr);
    for (std::size_t k = 0; k < ordinal_ && k < s.slotOfField.size(); ++k)
      values_[static_cast<std::size_t>(s.slotOfField[k])] = &row_[k];
    ordinal_ = 0;
    OutFile& out = csv_ ? Out(s) : *stdout_;
    std::string& b = out.Buffer();
    if (csv_) {
      for (std::size_t c = 0; c < s.columns.size(); ++c) {
        if (c) b += ',';
        if (values_[c]) AppendCsv(b, *values_[c]);
      }
      b += "\r\n";
    } else {
      JsonPrefix(b, rec);
      for (std::size_t c = 0; c < s.columns.size(); ++c) {
        if (c) b += ", ";
        b += '"';
        AppendJson(b, *s.columns[c]);
        b += "\": \"";
        if (values_[c]) AppendJson(b, *values_[c]);
        b += '"';
      }
      b += "}}\n";
    }
    out.MaybeFlush();
  }

  void Close() {
    if (stdout_) stdout_->Close();
    for (auto& f : files_)
      if (f->out) f->out->Close();
  }

 private:
  static int SlotFor(std::vector<const std::string*>& columns, const std::string& name) {
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (*columns[c] == name) return static_cast<int>(c);
    columns.push_back(&name);
    return static_cast<int>(columns.size() - 1);
  }

  void JsonPrefix(std::string& b, const TDetailParams& rec) {
    b += "{\"line\": ";
    b += std::to_string(lastLine_ + 1);  // lines are numbered on across passes
    b += ", \"record\": \"";
    AppendJson(b, rec.LineId);
    b += "\", \"fields\": {";
  }

  OutFile& Out(RecordSlots& s) {
    CsvFile& f = *s.file;
    if (!f.out) {
      std::string path = (std::filesystem::path(outDir_) / CsvFileName(f.id)).string();
      std::FILE* fp = std::fopen(path.c_str(), "wb");
      if (!fp) throw std::runtime_error(W1252("Não foi possível criar ") + W1252(path));
      f.out = std::make_unique<OutFile>(fp, path);
      std::string& b = f.out->Buffer();
      for (std::size_t c = 0; c < f.columns.size(); ++c) {
        if (c) b += ',';
        AppendCsv(b, *f.columns[c]);
      }
      b += "\r\n";
    }
    return *f.out;
  }

  bool csv_;
  std::string outDir_;
  const TDetailParams* records_ = nullptr;
  std::vector<RecordSlots> slots_;
  std::vector<std::unique_ptr<CsvFile>> files_;
  std::unique_ptr<OutFile> stdout_;
  std::vector<std::string> row_;
  std::vector<const std::string*> values_;
  std::size_t ordinal_ = 0;
  std::int64_t lastLine_ = 0;
};

int Usage(const std::string& why) {
  std::cerr
      << "ravelin-cli: " << why
      << "\nUso: ravelin-cli decode LAYOUT.rvl DADOS [--format jsonl|csv] [--out PASTA] [--iso]\n";
  return 2;
}

}  // namespace

int CmdDecode(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string format = "jsonl", outDir = ".";
  bool iso = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size())
      format = args[++i];
    else if (args[i] == "--out" && i + 1 < args.size())
      outDir = args[++i];
    else if (args[i] == "--iso")
      iso = true;
    else if (args[i].rfind("--", 0) == 0)
      return Usage("opção desconhecida: " + args[i]);
    else
      files.push_back(args[i]);
  }
  if (files.size() != 2) return Usage("decode precisa de LAYOUT.rvl e DADOS");
  if (format != "jsonl" && format != "csv") return Usage("formato desconhecido: " + format);
  const std::string& layoutPath = files[0];
  const std::string& dataPath = files[1];
  if (format == "csv") {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
      Err(W1252("Não foi possível criar a pasta ") + W1252(outDir) + ": " + ec.message());
      return 1;
    }
  }

  Decoder out(format == "csv", outDir);
  TFileReader reader;
  reader.Locale = iso ? TLocaleSettings::Iso() : LocaleSettingsFrom(QLocale::system());
  bool prepared = false;
  reader.OnValue = [&](TFileReader& sender, TReadEvent ev, std::int32_t, const std::string&,
                       std::string_view, std::string_view value, bool&) {
    if (!prepared) {
      out.Prepare(sender.Records());
      prepared = true;
    }
    if (ev == frField) out.Field(sender.Current(), value);
  };
  reader.OnLineRead = [&](std::int64_t line, const TDetailParams& rec) { out.Line(line, rec); };
  const bool showProgress = isatty(2);
  reader.OnProgress = [&](std::uint64_t pos, std::uint64_t size) {
    if (showProgress && size > (64u << 20))
      std::fprintf(stderr, "\rdecodificando: %3d%%", static_cast<int>(pos * 100 / size));
  };

  int rc = 0;
  try {
    TBufferedFileStream data(dataPath);
    try {
      reader.Decode(layoutPath, data);
    } catch (const ELineError& e) {
      Err(Problem{layoutPath, e.Line, 0, {}, e.what()}.Format());
      rc = 1;
    } catch (const EDecodeError& e) {
      Err(W1252(dataPath) + ": " + e.what());
      rc = 1;
    }
    out.Close();
  } catch (const std::exception& e) {
    Err(e.what());
    rc = 1;
  }
  if (showProgress) std::fprintf(stderr, "\r              \r");
  return rc;
}

int CmdCheckData(const std::string& layout, const std::string& data) {
  TCheckOptions options;
  options.Locale = LocaleSettingsFrom(QLocale::system());
  TCheckReport report;
  try {
    report = CheckDataFile(layout, data, options);
  } catch (const std::exception& e) {
    Err(e.what());
    return 1;
  }
  if (report.Ok()) {
    std::cout << "ok: " << report.Lines << " linhas\n";
    for (std::size_t i = 0; i < report.RecordIds.size(); ++i)
      std::cout << "  registro " << i + 1 << " (LINEID \"" << Cp1252ToUtf8(report.RecordIds[i])
                << "\"): " << report.LinesPerRecord[i] << " linhas\n";
    return 0;
  }
  for (const auto& kind : report.Kinds) {
    std::cout << Cp1252ToUtf8(CheckKindName(kind.Kind)) << ": " << kind.Total
              << (kind.Total == 1 ? " ocorrência\n" : " ocorrências\n");
    for (const Problem& p : kind.Listed) {
      std::string text = Cp1252ToUtf8(p.Format());
      for (std::size_t q; (q = text.find("\r\n")) != std::string::npos;) text.replace(q, 2, " ");
      std::cout << "  " << text << '\n';
    }
    if (kind.Total > static_cast<std::int64_t>(kind.Listed.size()))
      std::cout << "  ... e mais " << kind.Total - static_cast<std::int64_t>(kind.Listed.size())
                << '\n';
  }
  return 1;
}

}  // namespace ravelin::cli
