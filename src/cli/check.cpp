/*
 * Carries out the check command on a layout alone or on a data file against its layout. The
 * argument count picks the path, and each path gathers its report in one string that is written to
 * standard output at the end. What comes back is the exit code: kOk, or kInvalid when loading
 * fails or the data breaks something.
 */
#include "check.h"

#include <exception>
#include <memory>

#include "commands.h"
#include "check/datacheck.h"
#include "decode/datastream.h"
#include "formats/filelay.h"
#include "layoutcmds.h"
#include "localesettings.h"
#include "messages.h"
#include "output.h"
#include "rules/rules.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

namespace ravelin::cli {
namespace {

// Warnings don't change the result: once the lenient loader accepts the layout, the answer is kOk
// even if the stricter reader then refuses it.
int CheckLayout(const std::string& path) {
  TLoadResult loaded;
  if (!LoadForEditor(path, loaded)) return kInvalid;
  std::size_t fields = 0;
  for (const auto& r : loaded.Layout.Records) fields += r.Regs->Fields.size();
  std::string text = "ok: " + std::to_string(loaded.Layout.Records.size()) +
                     " tipos de registro, " + std::to_string(fields) + " campos\n";
  // The editor's loader is lenient where the data reader is not: what the
  // reader will refuse is said now, with its line, not at the first decode.
  try {
    const TLoadedLayout reader = LoadFileLayout(ReadFileBytes(path));
    // A bank rule check and encode cannot use is said now, at its field.
    std::vector<TRuleFault> faults;
    // The compiled rules are dropped here, as only the faults matter. Their Record and Entry are
    // indexes into this same reader, so it has to outlive the loop below.
    TLayoutRules::Compile(reader, &faults);
    for (const TRuleFault& f : faults) {
      const TDetailParams& rec = reader.Records[f.Record];
      text += "aviso: " +
              FormatProblem(Problem{path, reader.RecordLines[f.Record], 0,
                                    rec.Fields[f.Entry].Name,
                                    f.Message + W1252(" (check não aplica esta regra; encode recusa o layout)")}) +
              "\n";
    }
  } catch (const ELineError& e) {
    text += "aviso: " +
            FormatProblem(Problem{path, e.Line, 0, "",
                                  e.what() + W1252(" (a leitura de dados recusará este "
                                                   "layout: decode e Visualizar)")}) +
            "\n";
  }
  WriteStdout(Printable(text));
  return kOk;
}

int CheckData(const std::string& layout, const std::string& data) {
  TCheckOptions options;
  options.Locale = LocaleSettingsFrom(QLocale::system());
  options.LeaveOutBlankEnd = true;  // as decode does
  TCheckReport report;
  // A throw leaves the report unfinished, so the error is printed and nothing of the report
  // reaches standard output.
  try {
    // "-" reads standard input, as encode does.
    if (data == "-") {
      const std::unique_ptr<TDataStream> in = OpenStandardInput("(entrada padrão)");
      report = CheckDataStream(layout, *in, "(entrada padrão)", options);
    } else {
      report = CheckDataFile(layout, data, options);
    }
  } catch (const std::exception& e) {
    PrintError(MessageOf(e));
    return kInvalid;
  }
  std::string text;
  if (report.Ok()) {
    text += "ok: " + std::to_string(report.Lines) + " linhas\n";
    // RecordIds and LinesPerRecord run in parallel by index; the number shown counts from 1.
    for (std::size_t i = 0; i < report.RecordIds.size(); ++i)
      text += "  registro " + std::to_string(i + 1) + " (LINEID \"" +
              Cp1252ToUtf8(report.RecordIds[i]) +
              "\"): " + std::to_string(report.LinesPerRecord[i]) + " linhas\n";
    WriteStdout(Printable(text));
    return kOk;
  }
  for (const auto& kind : report.Kinds) {
    text += Cp1252ToUtf8(CheckKindName(kind.Kind)) + ": " + std::to_string(kind.Total) +
            (kind.Total == 1 ? " ocorrência\n" : " ocorrências\n");
    for (const Problem& p : kind.Listed) {
      // A broken rule is told in the banks' validators' order.
      std::string line = (kind.Kind == CheckKind::Rule || kind.Kind == CheckKind::RuleLayout) ? Printable(Cp1252ToUtf8(FormatRuleProblem(p)))
                                                      : FormatProblem(p);
      // Keeps each problem on one output line: "a\r\nb" becomes "a b". The search ends because the
      // space put in can't form another line break.
      for (std::size_t q; (q = line.find("\r\n")) != std::string::npos;) line.replace(q, 2, " ");
      text += "  " + line + '\n';
    }
    // Total counts every occurrence while Listed may hold fewer: 620 found with 500 listed prints
    // "... e mais 120".
    if (kind.Total > static_cast<std::int64_t>(kind.Listed.size()))
      text += "  ... e mais " +
              std::to_string(kind.Total - static_cast<std::int64_t>(kind.Listed.size())) + '\n';
  }
  WriteStdout(Printable(text));
  return kInvalid;
}

}  // namespace

// Any count but one reads Files[0] and Files[1], so this relies on ParseArgs returning a code for
// an empty list.
int CmdCheck(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("check", args, in)) return *done;
  return in.Files.size() == 1 ? CheckLayout(in.Files[0]) : CheckData(in.Files[0], in.Files[1]);
}

}  // namespace ravelin::cli
