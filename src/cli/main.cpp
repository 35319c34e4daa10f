// ravelin-cli: the layout and data file tools without a window.
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "datafile/filelay.h"
#include "decode.h"
#include "identify.h"
#include "encode.h"
#include "layout/procfile.h"
#include "layout/writer.h"
#include "lint.h"
#include "messages.h"
#include "output.h"
#include "report/report.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

constexpr int kOk = 0;
constexpr int kInvalid = 1;
constexpr int kUsage = 2;

const char* const kUsageText =
    "Uso:\n"
    "  ravelin-cli check LAYOUT.rvl          valida um layout\n"
    "  ravelin-cli check LAYOUT.rvl DADOS    confere um arquivo de dados: linhas, colunas, bytes\n"
    "  ravelin-cli decode LAYOUT.rvl DADOS [--format jsonl|csv] [--out PASTA] [--iso]\n"
    "                                        decodifica o arquivo de dados pelo layout\n"
    "  ravelin-cli lint LAYOUT.rvl [--format text|json]\n"
    "                                        problemas do layout (erro, aviso, info)\n"
    "  ravelin-cli identify DADOS LAYOUT.rvl|PASTA...\n"
    "                                        qual layout lê o arquivo de dados\n"
    "  ravelin-cli encode LAYOUT.rvl LINHAS.jsonl|- --out DADOS [--iso]\n"
    "                                        grava o arquivo de dados a partir de linhas JSON\n"
    "  ravelin-cli resave IN.rvl OUT.rvl     lê um layout e grava de novo\n"
    "  ravelin-cli report LAYOUT.rvl [--out ARQUIVO]\n"
    "                                        o relatório do layout em texto (Windows-1252)\n"
    "  ravelin-cli --help                    mostra esta ajuda\n";

int Usage(const std::string& why = {}) {
  if (!why.empty()) cli::PrintError("ravelin-cli: " + why);
  cli::PrintError(kUsageText);
  return kUsage;
}

// Reads a layout as the editor opens it; reports the first error with file and line.
bool LoadForEditor(const std::string& path, TLoadResult& out) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    cli::PrintError(cli::FormatProblem(Problem{path, 0, 0, "", W1252("Arquivo Inexistente.")}));
    return false;
  }
  try {
    out = LoadLayoutForEditor(path);
  } catch (const std::exception& e) {
    // The reader's own message already names the file.
    cli::PrintError(cli::MessageOf(e));
    return false;
  }
  if (!out.Ok()) {
    cli::PrintError(cli::FormatProblem(Problem{path, out.ErrorLine, 0, "", out.Error}));
    return false;
  }
  return true;
}

int CmdResave(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("resave precisa de IN.rvl e OUT.rvl");
  TLoadResult loaded;
  if (!LoadForEditor(args[0], loaded)) return kInvalid;
  try {
    WriteFileReplacing(args[1], LayoutToBytes(loaded.Layout));
  } catch (const EFileError& e) {
    cli::PrintError(cli::MessageOf(e));
    return kInvalid;
  } catch (const std::exception& e) {
    cli::PrintError(cli::FormatProblem(Problem{args[1], 0, 0, "", e.what()}));
    return kInvalid;
  }
  return kOk;
}

int CmdReport(const std::vector<std::string>& args) {
  std::string layout, out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size())
      out = args[++i];
    else if (args[i].rfind("--", 0) == 0 || !layout.empty())
      return Usage("argumento inesperado: " + args[i]);
    else
      layout = args[i];
  }
  if (layout.empty()) return Usage("report precisa de LAYOUT.rvl");
  TLoadResult loaded;
  if (!LoadForEditor(layout, loaded)) return kInvalid;
  const std::string text = ReportExportText(loaded.Layout.Records);
  try {
    if (out.empty())
      cli::WriteStdout(text);
    else
      WriteFileReplacing(out, text);
  } catch (const std::exception& e) {
    cli::PrintError(cli::MessageOf(e));
    return kInvalid;
  }
  return kOk;
}

int CmdCheckLayout(const std::string& path) {
  TLoadResult loaded;
  if (!LoadForEditor(path, loaded)) return kInvalid;
  std::size_t fields = 0;
  for (const auto& r : loaded.Layout.Records) fields += r.Regs->Fields.size();
  std::string text = "ok: " + std::to_string(loaded.Layout.Records.size()) +
                     " tipos de registro, " + std::to_string(fields) + " campos\n";
  // The editor's loader is lenient where the data reader is not: what the
  // reader will refuse is said now, with its line, not at the first decode.
  try {
    LoadFileLayout(ReadFileBytes(path));
  } catch (const ELineError& e) {
    text += "aviso: " +
            cli::FormatProblem(Problem{path, e.Line, 0, "",
                                       e.what() + W1252(" (a leitura de dados recusará este "
                                                        "layout: decode e Visualizar)")}) +
            "\n";
  }
  cli::WriteStdout(cli::Printable(text));
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string cmd = args[0];
  args.erase(args.begin());
  try {
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
      cli::WriteStdout(kUsageText);
      return kOk;
    }
    if (cmd == "resave") return CmdResave(args);
    if (cmd == "report") return CmdReport(args);
    if (cmd == "check") {
      if (args.size() == 1) return CmdCheckLayout(args[0]);
      if (args.size() == 2) return cli::CmdCheckData(args[0], args[1]);
      return Usage("check precisa de LAYOUT.rvl [DADOS]");
    }
    if (cmd == "lint") return cli::CmdLint(args);
    if (cmd == "identify") return cli::CmdIdentify(args);
    if (cmd == "decode") {
      return cli::CmdDecode(args);
    }
    if (cmd == "encode") return cli::CmdEncode(args);
  } catch (const std::exception& e) {
    cli::PrintError(cli::MessageOf(e));
    return kInvalid;
  }
  return Usage("comando desconhecido: " + cmd);
}
