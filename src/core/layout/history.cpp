/*
 * Converts the recent-files list between file bytes, lines and numbered menu captions. It keeps no
 * state: the caller owns the vector of lines and supplies the test for whether a file exists.
 */
#include "layout/history.h"

#include <algorithm>

#include "text/blanks.h"

namespace ravelin {

namespace {
std::string Trim(const std::string& s) {
  return std::string(TrimBlanks(s));
}
}  // namespace

std::vector<std::string> ParseHistory(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      lines.push_back(bytes.substr(start, i - start));
      // Steps over the LF of a CR LF pair, so "a\r\nb" gives two lines with no empty one between.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string FormatHistory(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

void AddToHistoryLines(std::vector<std::string>& lines, const std::string& fileName) {
  if (std::find(lines.begin(), lines.end(), fileName) != lines.end()) return;
  if (lines.size() < kHistoryMax) {
    lines.push_back(fileName);
    return;
  }
  // The list is briefly one over the limit; the loop also cuts a longer list read from a file.
  lines.insert(lines.begin(), fileName);
  while (lines.size() > kHistoryMax) lines.erase(lines.begin() + kHistoryMax);
}

std::vector<std::string> KeptHistoryLines(const std::vector<std::string>& lines,
                                          const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    const std::string path = Trim(line);
    if (path.empty() || !exists(path)) continue;
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    kept.push_back(path);
  }
  return kept;
}

std::string HistoryCaption(std::size_t index, const std::string& line) {
  return "&" + std::to_string(index + 1) + " - " + line;
}

std::string PathFromHistoryCaption(const std::string& caption) {
  // "&1 - " is five characters but "&10 - " is six: there substr(5) leaves a leading blank, which
  // Trim removes.
  return Trim(caption.size() > 5 ? caption.substr(5) : std::string());
}

}  // namespace ravelin
