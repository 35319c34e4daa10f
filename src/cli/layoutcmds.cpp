/*
 * Carries out the resave and report commands: both parse their arguments, load one layout through
 * the same loader, and turn it into bytes for a file or, for the report, into text for a file or
 * standard output. The loader prints its own error, so its callers just return kInvalid on false;
 * a failed write is printed by the command itself.
 */
#include "layoutcmds.h"

#include <exception>
#include <filesystem>

#include "commands.h"
#include "layout/writer.h"
#include "messages.h"
#include "output.h"
#include "report/report.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/problem.h"

namespace ravelin::cli {

bool LoadForEditor(const std::string& path, TLoadResult& out) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    PrintError(FormatProblem(Problem{path, 0, 0, "", W1252("Arquivo Inexistente.")}));
    return false;
  }
  try {
    out = LoadLayoutForEditor(path);
  } catch (const std::exception& e) {
    // The reader's own message already names the file.
    PrintError(MessageOf(e));
    return false;
  }
  // A load can fail without throwing: the result then carries the error text and its line, and the
  // path is added here.
  if (!out.Ok()) {
    PrintError(FormatProblem(Problem{path, out.ErrorLine, 0, "", out.Error}));
    return false;
  }
  return true;
}

int CmdResave(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("resave", args, in)) return *done;
  const std::string& target = in.Files[1];
  MarkInput(in.Files[0]);
  TLoadResult loaded;
  if (!LoadForEditor(in.Files[0], loaded)) return kInvalid;
  try {
    // LayoutToBytes finishes before the write is entered, so a layout that cannot be turned into
    // bytes does not reach the target.
    WriteFileReplacing(target, LayoutToBytes(loaded.Layout));
  } catch (const EFileError& e) {
    PrintError(MessageOf(e));
    return kInvalid;
  } catch (const std::exception& e) {
    PrintError(FormatProblem(Problem{target, 0, 0, "", e.what()}));
    return kInvalid;
  }
  return kOk;
}

int CmdReport(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("report", args, in)) return *done;
  const std::string out = in.Value("out");
  MarkInput(in.Files[0]);
  TLoadResult loaded;
  if (!LoadForEditor(in.Files[0], loaded)) return kInvalid;
  const std::string text = ReportExportText(loaded.Layout.Records);
  try {
    if (out.empty() || out == "-")
      WriteStdout(text);
    else
      WriteFileReplacing(out, text);
  } catch (const std::exception& e) {
    PrintError(MessageOf(e));
    return kInvalid;
  }
  return kOk;
}

}  // namespace ravelin::cli
