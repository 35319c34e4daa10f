// A layout file's lines and their groups, parsed once: the editor's model and
// the reader's model are both built from this, so the two can differ only in
// what they make of the same groups, never in how a line was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdparse/cmdlistparser.h"

namespace ravelin {

class LineReader;

struct TLayoutLine {
  int Number = 0;  // from 1, as the line reader counts
  std::size_t Begin = 0;  // where the line's text stands in the file's bytes
  std::size_t Length = 0;
  // The groups and items as parsed, every item kept, known or not: what a
  // model does not read is still here for the editor to write back.
  std::vector<TcmdGroup> Groups;
  // The parse failed: Fault says why, and Groups hold what was read before.
  bool Failed = false;
  std::string Fault;
};

// The same parse a line at a time, for a reader that needs no line once it
// has read it (the held lines of a large file cost more than the parse).
class TLayoutLineReader {
 public:
  explicit TLayoutLineReader(std::string_view bytes);
  ~TLayoutLineReader();
  TLayoutLineReader(const TLayoutLineReader&) = delete;
  TLayoutLineReader& operator=(const TLayoutLineReader&) = delete;
  // Parses the next line; false at the end of the file.
  bool Next();
  const TLayoutLine& Line() const { return line_; }
  std::string_view Text() const { return bytes_.substr(line_.Begin, line_.Length); }

 private:
  std::string_view bytes_;
  std::unique_ptr<LineReader> reader_;
  TcmdListParser parser_;
  TLayoutLine line_;
};

class TLayoutSource {
 public:
  // Splits the file's bytes into lines as both layout readers do and parses
  // each; a line that does not parse is kept with its fault, and the lines
  // after it are parsed too (a reader stops at the first fault it meets).
  static TLayoutSource Parse(std::string bytes);

  std::string_view Bytes() const { return bytes_; }
  std::string_view Text(const TLayoutLine& line) const {
    return std::string_view(bytes_).substr(line.Begin, line.Length);
  }
  const std::vector<TLayoutLine>& Lines() const { return lines_; }

 private:
  std::string bytes_;
  std::vector<TLayoutLine> lines_;
};

// A TEXT group's own items, read the one way both models read them: the
// text, then SIZE when written (its number checked).
struct TTextGroup {
  std::string Text;
  bool HasSize = false;
  std::int32_t Size = 0;
};
TTextGroup ReadTextGroup(const TcmdGroup& grp);  // throws as TcmdGroup::Value and StrToInt

}  // namespace ravelin
