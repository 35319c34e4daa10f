/*
 * Cuts the text into views of the caller's buffer, which must outlive the reader and its lines;
 * SplitLayoutLines copies them into strings. Byte 26 is not stepped over, so Eof stays true there.
 */
#include "text/linereader.h"

namespace ravelin {

std::string_view LineReader::ReadLine() {
  std::size_t start = pos_;
  std::size_t end = start;
  while (end < text_.size() && text_[end] != '\r' && text_[end] != '\x1a') ++end;
  std::string_view line = text_.substr(start, end - start);
  pos_ = end;
  if (pos_ < text_.size() && text_[pos_] == '\r') {
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }
  ++line_;
  return line;
}

std::vector<std::string> SplitLayoutLines(std::string_view text) {
  std::vector<std::string> lines;
  LineReader reader(text);
  while (!reader.Eof()) lines.emplace_back(reader.ReadLine());
  return lines;
}

}  // namespace ravelin
