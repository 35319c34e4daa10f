// Splits layout files into lines the way both layout readers see them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

// A line ends at CR; an LF right after that CR belongs to the line end. A lone
// LF stays inside the line. Byte 26 ends the file. A file that ends with a line
// terminator has no empty last line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Eof() const { return pos_ >= text_.size() || text_[pos_] == '\x1a'; }
  // Returns the next line without its terminator; call only when !Eof().
  std::string_view ReadLine();
  int LineNumber() const { return line_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
};

std::vector<std::string> SplitLayoutLines(std::string_view text);

}  // namespace ravelin
