#include "decode.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "commands.h"
#include "decode/filereader.h"
#include "export/rowformat.h"
#include "formats/filelay.h"
#include "localesettings.h"
#include "messages.h"
#include "rules/rules.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

namespace ravelin::cli {

namespace {

// --codes: the rows of another format with, after each field that has
// CODES, a text field NAME_significado holding the value's meaning (empty
// when the table has none for it). It takes rows a line at a time (no
// batches), so the plain run, without it, keeps its fast paths untouched.
class TCodeRows final : public TRowFormat {
 public:
  TCodeRows(std::unique_ptr<TRowFormat> inner, const TLoadedLayout& layout)
      : inner_(std::move(inner)), rules_(TLayoutRules::Compile(layout)) {}

  void Begin(const std::vector<TDetailParams>& records) override {
    wide_.clear();
    codeEntry_.assign(records.size(), {});
    for (std::size_t r = 0; r < records.size(); ++r) {
      TDetailParams wide = records[r];
      wide.Fields.clear();
      for (std::size_t e = 0; e < records[r].Fields.size(); ++e) {
        const TField& f = records[r].Fields[e];
        wide.Fields.push_back(f);
        if (!f.IsField) continue;
        const bool codes = !f.Rules.Codes.empty();
        codeEntry_[r].push_back(codes ? e : kNone);
        if (!codes) continue;
        TField meaning;
        meaning.Name = f.Name + "_significado";
        meaning.Format = TFieldFormat('A');
        meaning.IsField = true;
        meaning.Size = 1;
        wide.Fields.push_back(std::move(meaning));
      }
      wide_.push_back(std::move(wide));
    }
    inner_->Begin(wide_);
  }
  void Row(std::int64_t line, std::size_t record, const TLineValues& v) override {
    inner_->Row(line, record, Widen(record, v));
  }
  void LineFailed(std::int64_t line, std::size_t record, const TDetailParams&,
                  const TLineValues& before) override {
    inner_->LineFailed(line, record, wide_[record], Widen(record, before));
  }
  void Commit() override { inner_->Commit(); }
  void Abort() override { inner_->Abort(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  TLineValues Widen(std::size_t record, const TLineValues& v) {
    row_.bytes.clear();
    row_.ends.clear();
    const std::vector<std::size_t>& entries = codeEntry_[record];
    for (std::size_t i = 0; i < v.Count; ++i) {
      const std::string_view value = v[i];
      row_.bytes.append(value);
      row_.ends.push_back(row_.bytes.size());
      if (i >= entries.size() || entries[i] == kNone) continue;
      if (const std::string* m = rules_.Meaning(record, entries[i], value)) row_.bytes += *m;
      row_.ends.push_back(row_.bytes.size());
    }
    row_.used = row_.bytes.size();
    return row_.Values();
  }

  std::unique_ptr<TRowFormat> inner_;
  TLayoutRules rules_;
  std::vector<TDetailParams> wide_;
  // By record type, per data field: its entry when it has CODES, else kNone.
  std::vector<std::vector<std::size_t>> codeEntry_;
  TLineScratch row_;
};

std::optional<TLoadedLayout> ReaderLayout(std::string_view bytes) {
  try {
    return LoadFileLayout(bytes);
  } catch (const ELineError&) {
    return std::nullopt;
  }
}

}  // namespace

int CmdDecode(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("decode", args, in)) return *done;
  const std::string formatName = in.Value("format", "jsonl");
  const bool iso = in.Has("iso");
  const bool codes = in.Has("codes");
  const TRowFormatInfo* format = FindRowFormat(formatName);
  if (!format) return Usage("decode", "formato desconhecido: " + formatName);
  // --out as every command takes it: "-" is standard output, any other name
  // a file; CSV files need a folder, XLSX and SQLite a file.
  const std::string outArg = in.Value("out", format->ToFolder ? "." : "-");
  const bool toStdout = format->ToStdout && outArg == "-";
  if (format->ToFolder && outArg == "-")
    return Usage("decode", "--format " + formatName +
                               " grava uma pasta de arquivos, não a saída padrão (-)");
  if (!format->ToFolder && !format->ToStdout && outArg == "-")
    return Usage("decode", "--format " + formatName +
                               " grava um arquivo, não a saída padrão: falta --out ARQUIVO");
  const std::string outDir = toStdout ? std::string() : outArg;
  const std::string& layoutPath = in.Files[0];
  // "-" reads standard input, as encode does: a pipe or a redirected file.
  const bool fromStdin = in.Files[1] == "-";
  const std::string dataPath = fromStdin ? std::string("(entrada padrão)") : in.Files[1];
  // No output file may be an input (a CSV file of the folder given as data).
  MarkInput(layoutPath);
  if (fromStdin)
    MarkInputDescriptor(0);
  else
    MarkInput(dataPath);
  if (format->ToFolder) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
      PrintError("Não foi possível criar a pasta " + outDir + ": " +
                 Cp1252ToUtf8(SystemReason(ec.value())));
      return kInvalid;
    }
    // A set of an earlier run cut short is put back before this run looks
    // at the folder, also when this one fails before writing.
    TidyFolder(outDir);
  }

  TRowFormatOptions options;
  options.Out = outDir;
  options.Source.LayoutFile = layoutPath;
  options.Source.DataFile = dataPath;
  const TLocaleSettings userLocale = LocaleSettingsFrom(QLocale::system());
  options.DatePattern = iso ? TLocaleSettings::Iso().ShortDateFormat : userLocale.ShortDateFormat;
  std::unique_ptr<TRowFormat> out;
  TFileReader reader;
  // A file cut inside a field is a failure, not a shorter last value.
  // RAVELIN_WORKERS=n: rows made on n threads besides the reader's (0: all
  // on the reader's, through the same batches), for comparisons; by default
  // one less than the process has cores.
  const char* workers = std::getenv("RAVELIN_WORKERS");
  // Typed formats read numbers and dates back from their ISO forms.
  const bool isoValues = iso || format->Forms == TValueForms::Iso;
  reader.Options = {
      .Locale = isoValues ? TLocaleSettings::Iso() : userLocale,
      .CutFieldFails = true,
      .LeaveOutBlankEnd = true,
      .Workers = workers ? std::atoi(workers) : TDecodeOptions{}.Workers,
      .BatchesWithoutWorkers = true,
  };
  // Lines misread or left unread by the passes end the run, where they would
  // otherwise give rows of the wrong type, or none, with exit 0.
  reader.Sink.OnMisread = [](TMisread, const EDecodeError& e) { throw e; };
  // RAVELIN_FIELD_EVENTS=1 takes every value through its own frField event,
  // the reference that the whole-line path is compared with in the tests:
  // the values of a line are gathered as they come and given whole when it
  // ends.
  const char* events = std::getenv("RAVELIN_FIELD_EVENTS");
  TLineScratch eventRow;
  bool begun = false;
  if (events && std::string_view(events) == "1") {
    reader.Sink.OnValue = [&](TFileReader& sender, TReadEvent ev, std::int32_t, const std::string&,
                              std::string_view, std::string_view value, bool&) {
      if (!begun) out->Begin(sender.Records());
      begun = true;
      if (ev != frField) return;
      eventRow.bytes.append(value);
      eventRow.ends.push_back(eventRow.bytes.size());
    };
    reader.Sink.OnLineRead = [&](std::int64_t line, std::size_t index, const TDetailParams& rec) {
      eventRow.used = eventRow.bytes.size();
      out->Line(line, index, rec, eventRow.Values());
      eventRow.bytes.clear();
      eventRow.ends.clear();
    };
  }
  const bool showProgress = isatty(2);
  reader.Sink.OnProgress = [&](std::uint64_t pos, std::uint64_t size) {
    if (showProgress && size > (64u << 20))
      std::fprintf(stderr, "\rdecodificando: %3d%%", static_cast<int>(pos * 100 / size));
    else if (showProgress && size == 0 && pos > (64u << 20))  // a stream: no total
      std::fprintf(stderr, "\rdecodificando: %llu MB", static_cast<unsigned long long>(pos >> 20));
  };

  std::string failure;
  try {
    std::unique_ptr<TDataStream> data =
        fromStdin ? OpenStandardInput(dataPath) : OpenDataFile(dataPath, true);
    // The format is made before the run and starts its output once the
    // layout is read: a layout that fails leaves every output as it was.
    const std::string layoutBytes = ReadFileBytes(layoutPath);
    options.Source.RecordNames = RecordNamesOf(layoutBytes);
    out = MakeRowFormat(*format, options);
    if (codes) {
      // A layout the reader cannot load is told by the run below, in its
      // usual words; the meanings need it loaded.
      if (const std::optional<TLoadedLayout> layout = ReaderLayout(layoutBytes))
        out = std::make_unique<TCodeRows>(std::move(out), *layout);
    }
    if (!reader.Sink.OnValue) reader.Sink.LineConsumer = out.get();
    try {
      reader.Decode(layoutPath, *data);
    } catch (const ELineError& e) {
      failure = FormatProblem(Problem{layoutPath, e.Line, 0, {}, e.what()});
    } catch (const EDecodeError& e) {
      failure = FormatProblem(ProblemOf(e, dataPath));
    }
    // A data file of no lines (empty, or blank lines only) is no return
    // file (check refuses it): decoding it must not pass for a run that
    // wrote its rows, nor leave an earlier output looking like its own.
    if (failure.empty() && reader.LineNumber() == reader.Options.FirstLine)
      failure = (fromStdin ? std::string("(entrada padrão)") : dataPath) +
                ": o arquivo não tem nenhuma linha de dados; nada foi gravado.";
    // On standard output the rows before a data error stand, as far as they
    // are whole. Files (CSV or --out) replace the old ones only when the
    // whole data file decoded: a failed run leaves them as they were, rather
    // than some files cut short beside others of an earlier run.
    // A workbook is compressed and written whole at the end: said, so a
    // long wait after 100% is not taken for a hang.
    if (failure.empty() && showProgress && format->Forms == TValueForms::Iso &&
        reader.LineNumber() - reader.Options.FirstLine > 100000)
      std::fprintf(stderr, "\rgravando o arquivo...         ");
    if (failure.empty() || toStdout)
      out->Commit();
    else
      out->Abort();
  } catch (const std::exception& e) {
    if (out) out->Abort();
    if (showProgress) std::fprintf(stderr, "\r                              \r");
    PrintError(MessageOf(e));
    return kInvalid;
  }
  if (showProgress) std::fprintf(stderr, "\r                              \r");
  if (!failure.empty()) {
    PrintError(failure);
    return kInvalid;
  }
  return kOk;
}

}  // namespace ravelin::cli
