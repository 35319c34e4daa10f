#include "decode.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "datafile/datacheck.h"
#include "datafile/filereader.h"
#include "localesettings.h"
#include "messages.h"
#include "output.h"
#include "text/fileio.h"
#include "text/problem.h"

namespace ravelin::cli {
namespace {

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

// JSON string escapes, bytes above 0x7F left as they are.
std::string EscapeJson(std::string_view cp1252) {
  std::string out;
  for (char ch : cp1252) {
    auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Output columns by name; a layout may have tens of thousands of fields, so
// names are found by hash, not by walking the list.
struct Columns {
  std::vector<const std::string*> names;
  std::unordered_map<std::string_view, int> index;

  int SlotFor(const std::string& name) {
    auto [it, added] = index.try_emplace(name, static_cast<int>(names.size()));
    if (added) names.push_back(&name);
    return it->second;
  }
};

struct CsvFile {
  Columns columns;
  std::unique_ptr<OutFile> out;
  std::string id;
};

// Where each field of a record type goes in the output row.
struct RecordSlots {
  std::vector<int> slotOfField;  // by ordinal among the record's data fields
  Columns columns;
  // Fields arrive in column order with no name twice: they are written as
  // they come, with no row kept.
  bool direct = false;
  CsvFile* file = nullptr;  // csv: the file of the record's id
  // jsonl: each column's `"name": "`, escaped once, with the ", " before it;
  // still Windows-1252, made UTF-8 with the rest of the row.
  std::vector<std::string> jsonKeys;
};

class Decoder final : public TLineConsumer {
 public:
  Decoder(bool csv, std::string outDir) : csv_(csv), outDir_(std::move(outDir)) {}

  void Prepare(const std::vector<TDetailParams>& records) {
    slots_.resize(records.size());
    if (!csv_) stdout_ = std::make_unique<OutFile>();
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
                if (fld.IsField) f->columns.SlotFor(fld.Name);
        }
        file = f;
        s.columns = f->columns;
      }
      s.file = file;
      for (const TField& f : records[i].Fields)
        if (f.IsField) s.slotOfField.push_back(s.columns.SlotFor(f.Name));
      s.direct = true;
      for (std::size_t k = 0; k < s.slotOfField.size(); ++k)
        if (s.slotOfField[k] != static_cast<int>(k)) s.direct = false;
      if (s.slotOfField.size() != s.columns.names.size()) s.direct = false;
      for (std::size_t c = 0; c < s.columns.names.size(); ++c)
        s.jsonKeys.push_back((c ? ", \"" : "\"") + EscapeJson(*s.columns.names[c]) + "\": \"");
    }
  }

  // A whole line at once: the row is written in one go, with the bytes of
  // all its values looked at once for what needs escaping.
  void Line(std::int64_t line, std::size_t index, const TDetailParams& rec,
            const TLineValues& v) override {
    RecordSlots& s = slots_[index];
    OutFile& out = csv_ ? Out(s) : *stdout_;
    std::string& b = out.Buffer();
    const unsigned cls = detail::ClassesOfLine(v.Bytes);
    const std::string_view* values = nullptr;
    std::size_t count = v.Count;
    if (!s.direct) {
      // A name used twice keeps one column, in the place it first had, with
      // the later value.
      views_.assign(s.columns.names.size(), std::string_view());
      for (std::size_t k = 0; k < v.Count && k < s.slotOfField.size(); ++k)
        views_[static_cast<std::size_t>(s.slotOfField[k])] = v[k];
      values = views_.data();
      count = views_.size();
    }
    auto value = [&](std::size_t c) { return values ? values[c] : v[c]; };
    // Lays out the row's values in place, each after its lead (a comma, or
    // a JSON key) and before its tail; ASCII leads and tails only.
    auto layout = [&](std::string& dst, auto lead, std::string_view tail) {
      std::size_t size = 0;
      for (std::size_t c = 0; c < count; ++c) size += lead(c).size() + value(c).size();
      size += count * tail.size();
      const std::size_t start = dst.size();
      dst.resize(start + size);
      char* p = dst.data() + start;
      auto put = [&p](std::string_view x) {
        if (x.empty()) return;  // an empty view may have no storage at all
        std::memcpy(p, x.data(), x.size());
        p += x.size();
      };
      for (std::size_t c = 0; c < count; ++c) {
        put(lead(c));
        put(value(c));
        put(tail);
      }
    };
    // With bytes above 0x7F the row is laid out aside, then made UTF-8 in
    // one pass.
    std::string& dst = (cls & 2) ? scratch_ : b;
    if (cls & 2) scratch_.clear();
    if (csv_) {
      if ((cls & 1) == 0) {
        layout(dst, [](std::size_t c) { return std::string_view(c ? "," : ""); }, {});
        if (cls & 2) AppendCp1252AsUtf8(b, scratch_);
      } else {
        for (std::size_t c = 0; c < count; ++c) {
          if (c) b += ',';
          AppendCsv(b, value(c));
        }
      }
      b += "\r\n";
    } else {
      JsonPrefix(b, line, rec);
      if ((cls & 4) == 0) {
        layout(
            dst, [&s](std::size_t c) { return std::string_view(s.jsonKeys[c]); }, "\"");
        if (cls & 2) AppendCp1252AsUtf8(b, scratch_);
      } else {
        for (std::size_t c = 0; c < count; ++c) {
          AppendCp1252AsUtf8(b, s.jsonKeys[c]);
          AppendJson(b, value(c));
          b += '"';
        }
      }
      b += "}}\n";
    }
    out.MaybeFlush();
  }

  void Field(std::int64_t line, std::size_t index, const TDetailParams& rec,
             std::string_view value) {
    RecordSlots& s = slots_[index];
    if (!s.direct) {
      if (ordinal_ >= row_.size()) row_.resize(ordinal_ + 1);
      row_[ordinal_++].assign(value);
      return;
    }
    OutFile& out = csv_ ? Out(s) : *stdout_;
    std::string& b = out.Buffer();
    if (ordinal_ == 0) {
      // Until the line ends, what follows the mark is an unfinished row.
      partial_ = &out;
      mark_ = b.size();
    }
    if (csv_) {
      if (ordinal_) b += ',';
      AppendCsv(b, value);
    } else {
      if (ordinal_ == 0)
        JsonPrefix(b, line, rec);
      else
        b += ", ";
      b += '"';
      AppendJson(b, *s.columns.names[ordinal_]);
      b += "\": \"";
      AppendJson(b, value);
      b += '"';
    }
    ++ordinal_;
  }

  // As on the event path: a row written as its fields come has its file
  // (and the file's header) from its first field on, even if the row is
  // then dropped.
  void LineFailed(std::int64_t, std::size_t index, const TDetailParams&,
                  const TLineValues& before) override {
    RecordSlots& s = slots_[index];
    if (csv_ && s.direct && before.Count > 0) Out(s);
  }

  void LineEnd(std::int64_t line, std::size_t index, const TDetailParams& rec) {
    RecordSlots& s = slots_[index];
    partial_ = nullptr;
    if (s.direct) {
      OutFile& out = csv_ ? Out(s) : *stdout_;
      if (csv_) {
        out.Buffer() += "\r\n";
      } else {
        if (ordinal_ == 0) JsonPrefix(out.Buffer(), line, rec);
        out.Buffer() += "}}\n";
      }
      ordinal_ = 0;
      out.MaybeFlush();
      return;
    }
    // A name used twice keeps one column, in the place it first had, with the
    // later value.
    values_.assign(s.columns.names.size(), nullptr);
    for (std::size_t k = 0; k < ordinal_ && k < s.slotOfField.size(); ++k)
      values_[static_cast<std::size_t>(s.slotOfField[k])] = &row_[k];
    ordinal_ = 0;
    OutFile& out = csv_ ? Out(s) : *stdout_;
    std::string& b = out.Buffer();
    if (csv_) {
      for (std::size_t c = 0; c < s.columns.names.size(); ++c) {
        if (c) b += ',';
        if (values_[c]) AppendCsv(b, *values_[c]);
      }
      b += "\r\n";
    } else {
      JsonPrefix(b, line, rec);
      for (std::size_t c = 0; c < s.columns.names.size(); ++c) {
        if (c) b += ", ";
        b += '"';
        AppendJson(b, *s.columns.names[c]);
        b += "\": \"";
        if (values_[c]) AppendJson(b, *values_[c]);
        b += '"';
      }
      b += "}}\n";
    }
    out.MaybeFlush();
  }

  // The row of a line that failed is not written: outputs hold whole rows.
  void DropPartialRow() {
    if (partial_) partial_->Buffer().resize(mark_);
    partial_ = nullptr;
    ordinal_ = 0;
  }

  void Commit() {
    DropPartialRow();
    if (stdout_) stdout_->Commit();
    // No file replaces its old version unless all of them could be written.
    for (auto& f : files_)
      if (f->out) f->out->Sync();
    for (auto& f : files_)
      if (f->out) f->out->Commit();
  }

 private:
  void JsonPrefix(std::string& b, std::int64_t line, const TDetailParams& rec) {
    char digits[24];
    b += "{\"line\": ";
    b.append(digits, static_cast<std::size_t>(
                         std::to_chars(digits, digits + sizeof digits, line).ptr - digits));
    b += ", \"record\": \"";
    AppendJson(b, rec.LineId);
    b += "\", \"fields\": {";
  }

  OutFile& Out(RecordSlots& s) {
    CsvFile& f = *s.file;
    if (!f.out) {
      std::string path = (std::filesystem::path(outDir_) / CsvFileName(f.id)).string();
      f.out = std::make_unique<OutFile>(path);
      std::string& b = f.out->Buffer();
      for (std::size_t c = 0; c < f.columns.names.size(); ++c) {
        if (c) b += ',';
        AppendCsv(b, *f.columns.names[c]);
      }
      b += "\r\n";
    }
    return *f.out;
  }

  bool csv_;
  std::string outDir_;
  std::vector<RecordSlots> slots_;
  std::vector<std::unique_ptr<CsvFile>> files_;
  std::unique_ptr<OutFile> stdout_;
  std::vector<std::string> row_;
  std::vector<const std::string*> values_;
  std::vector<std::string_view> views_;
  std::string scratch_;
  std::size_t ordinal_ = 0;
  OutFile* partial_ = nullptr;
  std::size_t mark_ = 0;
};

int Usage(const std::string& why) {
  PrintError("ravelin-cli: " + why +
             "\nUso: ravelin-cli decode LAYOUT.rvl DADOS [--format jsonl|csv] [--out PASTA] "
             "[--iso]");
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
      PrintError("Não foi possível criar a pasta " + outDir + ": " + ec.message());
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
    if (ev == frField) out.Field(sender.LineNumber(), sender.CurrentIndex(), sender.Current(), value);
  };
  // RAVELIN_FIELD_EVENTS=1 takes every value through its own frField event,
  // the reference that the whole-line path is compared with in the tests.
  const char* events = std::getenv("RAVELIN_FIELD_EVENTS");
  if (events && std::string_view(events) == "1")
    reader.OnLineRead = [&](std::int64_t line, std::size_t index, const TDetailParams& rec) {
      out.LineEnd(line, index, rec);
    };
  else
    reader.LineConsumer = &out;
  const bool showProgress = isatty(2);
  reader.OnProgress = [&](std::uint64_t pos, std::uint64_t size) {
    if (showProgress && size > (64u << 20))
      std::fprintf(stderr, "\rdecodificando: %3d%%", static_cast<int>(pos * 100 / size));
    else if (showProgress && size == 0 && pos > (64u << 20))  // a stream: no total
      std::fprintf(stderr, "\rdecodificando: %llu MB", static_cast<unsigned long long>(pos >> 20));
  };

  int rc = 0;
  std::string failure;
  try {
    std::unique_ptr<TDataStream> data = OpenDataFile(dataPath, true);
    try {
      reader.Decode(layoutPath, *data);
    } catch (const ELineError& e) {
      failure = FormatProblem(Problem{layoutPath, e.Line, 0, {}, e.what()});
    } catch (const EDecodeError& e) {
      // A failure inside a field carries its own "Erro na linha" prefix.
      failure = e.Column > 0
                    ? dataPath + ": " + Cp1252ToUtf8(e.what())
                    : FormatProblem(Problem{dataPath, static_cast<int>(e.Line), 0, {}, e.what()});
    }
    // The rows before a data error stand, as far as they are whole.
    out.Commit();
  } catch (const std::exception& e) {
    if (showProgress) std::fprintf(stderr, "\r                              \r");
    PrintError(MessageOf(e));
    return 1;
  }
  if (showProgress) std::fprintf(stderr, "\r                              \r");
  if (!failure.empty()) {
    PrintError(failure);
    rc = 1;
  }
  return rc;
}

int CmdCheckData(const std::string& layout, const std::string& data) {
  TCheckOptions options;
  options.Locale = LocaleSettingsFrom(QLocale::system());
  TCheckReport report;
  try {
    report = CheckDataFile(layout, data, options);
  } catch (const std::exception& e) {
    PrintError(MessageOf(e));
    return 1;
  }
  std::string text;
  if (report.Ok()) {
    text += "ok: " + std::to_string(report.Lines) + " linhas\n";
    for (std::size_t i = 0; i < report.RecordIds.size(); ++i)
      text += "  registro " + std::to_string(i + 1) + " (LINEID \"" +
              Cp1252ToUtf8(report.RecordIds[i]) +
              "\"): " + std::to_string(report.LinesPerRecord[i]) + " linhas\n";
    WriteStdout(Printable(text));
    return 0;
  }
  for (const auto& kind : report.Kinds) {
    text += Cp1252ToUtf8(CheckKindName(kind.Kind)) + ": " + std::to_string(kind.Total) +
            (kind.Total == 1 ? " ocorrência\n" : " ocorrências\n");
    for (const Problem& p : kind.Listed) {
      std::string line = FormatProblem(p);
      for (std::size_t q; (q = line.find("\r\n")) != std::string::npos;) line.replace(q, 2, " ");
      text += "  " + line + '\n';
    }
    if (kind.Total > static_cast<std::int64_t>(kind.Listed.size()))
      text += "  ... e mais " +
              std::to_string(kind.Total - static_cast<std::int64_t>(kind.Listed.size())) + '\n';
  }
  WriteStdout(Printable(text));
  return 1;
}

}  // namespace ravelin::cli
