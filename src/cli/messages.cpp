/*
 * Builds the command line's messages and writes them to standard error. MessageOf and
 * FormatProblem convert only the Windows-1252 wording and join the path's bytes to it untouched,
 * so their results may still hold control bytes. PrintError escapes those through Printable just
 * before it writes.
 */
#include "messages.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin::cli {

std::string MessageOf(const std::exception& e) {
  if (auto* f = dynamic_cast<const EFileError*>(&e))
    return Cp1252ToUtf8(f->Before) + f->Path + Cp1252ToUtf8(f->After);
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return "Memória insuficiente para concluir a operação.";
  return Cp1252ToUtf8(e.what());
}

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [&out](unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", code);
    out += buf;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    // Only a CR right before an LF is dropped; a lone one is shown as \x0D.
    if (b == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
      hex(b);
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // U+0080-U+009F: the C1 controls, which some terminals obey too.
      hex(static_cast<unsigned char>(s[++i]));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string FormatProblem(const Problem& p) {
  // The path is taken out of the copy so that the conversion from Windows-1252 cannot change its
  // bytes.
  Problem rest = p;
  rest.File.clear();
  std::string text = Cp1252ToUtf8(rest.Format());
  if (p.File.empty()) return text;
  const bool placed =
      !(p.InField && p.Line > 0 && p.Column > 0) &&
      (p.Line > 0 || p.Column > 0 || !p.Field.empty() || !p.Record.empty() || p.FieldIndex >= 0);
  return p.File + (placed ? ", " : ": ") + text;
}

void PrintError(std::string_view utf8) {
  std::string line = Printable(utf8);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  // Nowhere is left to tell of a failure to write standard error.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n <= 0) return;
    // A short write goes on where it stopped: 10 of 25 bytes written leave 15.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace ravelin::cli
