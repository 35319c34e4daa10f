// ravelin-cli: the layout and data file tools without a window.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "decode.h"
#include "encode.h"
#include "layout/procfile.h"
#include "layout/writer.h"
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
    "  ravelin-cli encode LAYOUT.rvl LINHAS.jsonl|- --out DADOS [--iso]\n"
    "                                        grava o arquivo de dados a partir de linhas JSON\n"
    "  ravelin-cli resave IN.rvl OUT.rvl     lê um layout e grava de novo\n"
    "  ravelin-cli report LAYOUT.rvl [--out ARQUIVO]\n"
    "                                        o relatório do layout em texto (Windows-1252)\n"
    "  ravelin-cli --help                    mostra esta ajuda\n";

// Core messages are Windows-1252; the terminal speaks UTF-8.
void Err(const std::string& cp1252) {
  std::cerr << Cp1252ToUtf8(cp1252) << '\n';
}

int Usage(const std::string& why = {}) {
  if (!why.empty()) std::cerr << "ravelin-cli: " << why << "\n";
  std::cerr << kUsageText;
  return kUsage;
}

// Reads a layout as the editor opens it; reports the first error with file and line.
bool LoadForEditor(const std::string& path, TLoadResult& out) {
  if (!std::filesystem::exists(path)) {
    Err(Problem{path, 0, 0, "", W1252("Arquivo Inexistente.")}.Format());
    return false;
  }
  try {
    out = LoadLayoutForEditor(path);
  } catch (const std::exception& e) {
    Err(Problem{path, 0, 0, "", e.what()}.Format());
    return false;
  }
  if (!out.Ok()) {
    Err(Problem{path, out.ErrorLine, 0, "", out.Error}.Format());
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
  } catch (const std::exception& e) {
    Err(Problem{args[1], 0, 0, "", e.what()}.Format());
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
    if (out.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      if (std::fflush(stdout) != 0) throw std::runtime_error("Erro ao gravar a saída padrão");
    } else {
      WriteFileReplacing(out, text);
    }
  } catch (const std::exception& e) {
    Err(e.what());
    return kInvalid;
  }
  return kOk;
}

int CmdCheckLayout(const std::string& path) {
  TLoadResult loaded;
  if (!LoadForEditor(path, loaded)) return kInvalid;
  std::size_t fields = 0;
  for (const auto& r : loaded.Layout.Records) fields += r.Regs->Fields.size();
  std::cout << "ok: " << loaded.Layout.Records.size() << " tipos de registro, " << fields
            << " campos\n";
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
      std::cout << kUsageText;
      return kOk;
    }
    if (cmd == "resave") return CmdResave(args);
    if (cmd == "report") return CmdReport(args);
    if (cmd == "check") {
      if (args.size() == 1) return CmdCheckLayout(args[0]);
      if (args.size() == 2) return cli::CmdCheckData(args[0], args[1]);
      return Usage("check precisa de LAYOUT.rvl [DADOS]");
    }
    if (cmd == "decode") {
      return cli::CmdDecode(args);
    }
    if (cmd == "encode") return cli::CmdEncode(args);
  } catch (const std::exception& e) {
    Err(e.what());
    return kInvalid;
  }
  return Usage("comando desconhecido: " + cmd);
}
