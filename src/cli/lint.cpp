/*
 * Runs the lint command: reads the whole layout into memory, gets its problems from LintLayout,
 * and prints them in one write, as text lines or as one JSON object per line. A layout that cannot
 * be read ends the command before LintLayout is called.
 */
#include "lint.h"

#include <cstdio>

#include "commands.h"
#include "check/lint.h"
#include "messages.h"
#include "output.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin::cli {
namespace {

// UTF-8 text (a path) as a JSON string body.
void AppendJsonUtf8(std::string& out, const std::string& utf8) {
  for (char ch : utf8) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would compare as negative, fall under 0x20
    // and be escaped; with the cast, bytes from 0x80 up pass through unchanged.
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out.append(buf);
    } else {
      out.push_back(ch);
    }
  }
}

std::string JsonLine(const Problem& p) {
  std::string o = "{\"severity\": \"";
  o += SeverityName(p.Level);
  o += "\", \"file\": \"";
  AppendJsonUtf8(o, p.File);
  o += "\", \"line\": " + std::to_string(p.Line);
  if (p.RecordIndex >= 0) {
    o += ", \"record_index\": " + std::to_string(p.RecordIndex) + ", \"record\": \"";
    AppendJson(o, p.Record);
    o += "\"";
  }
  if (p.FieldIndex >= 0) {
    o += ", \"field_index\": " + std::to_string(p.FieldIndex) + ", \"field\": \"";
    AppendJson(o, p.Field);
    o += "\"";
  }
  // Column 5 with ColumnEnd 9 gives [5, 9]; with ColumnEnd 0 it gives [5, 5]. Column 0 leaves the
  // key out.
  if (p.Column > 0)
    o += ", \"columns\": [" + std::to_string(p.Column) + ", " +
         std::to_string(p.ColumnEnd > p.Column ? p.ColumnEnd : p.Column) + "]";
  o += ", \"message\": \"";
  AppendJson(o, p.Message);
  o += "\"}\n";
  return o;
}

}  // namespace

int CmdLint(const std::vector<std::string>& args) {
  ParsedArgs in;
  if (auto done = ParseArgs("lint", args, in)) return *done;
  const std::string& layout = in.Files[0];
  const std::string format = in.Value("format", "text");
  if (format != "text" && format != "json") return Usage("lint", "formato desconhecido: " + format);
  std::string bytes;
  try {
    bytes = ReadFileBytes(layout);
  } catch (const std::exception& e) {
    PrintError(MessageOf(e));
    return kInvalid;
  }
  const std::vector<Problem> problems = LintLayout(layout, bytes);
  std::string out;
  bool anyError = false;
  for (const Problem& p : problems) {
    // One problem of level Erro is enough for kInvalid; problems of other levels are printed but
    // still return kOk.
    anyError = anyError || p.Level == Severity::Erro;
    if (format == "json") {
      out += JsonLine(p);
    } else {
      // As check words its warnings: "aviso: file, linha N, ...: message".
      out += std::string(SeverityName(p.Level)) + ": " + Printable(FormatProblem(p)) + "\n";
    }
  }
  WriteStdout(out);
  return anyError ? kInvalid : kOk;
}

}  // namespace ravelin::cli
