// Parser of KEY=value;KEY=value,KEY=value command lines: the grammar of
// layout files.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

// "Syntax error in command line" or "Parameter not found".
class ESyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kSyntaxError = "Syntax error in command line";
inline constexpr const char* kParameterNotFound = "Parameter not found";

struct TcmdItem {
  std::string Name;  // the item's key, or "link" for an item without a key
  std::string Value;
  bool Keyed = false;  // written as KEY=value (a "link" item is not)
  // Where the value stands in the parsed line as written, quotes and
  // brackets included: what a writer copies to keep an item it does not know.
  std::size_t WrittenBegin = 0;
  std::size_t WrittenEnd = 0;
};

class TcmdGroup {
 public:
  std::string Name;
  std::vector<TcmdItem> Items;

  bool IsNamed(std::string_view name) const;
  int IndexOf(std::string_view key) const;
  int ItemCount() const { return static_cast<int>(Items.size()); }
  const std::string& Value(std::string_view key) const;  // throws ESyntaxError
  std::string ValueDef(std::string_view key, std::string_view def) const;
  // The text of the group as written from its first value to its last, in
  // line, the text that was parsed.
  std::string_view WrittenValues(std::string_view line) const;
};

class TScanner;

// The scanner's separators and identifier characters of the layout grammar.
// The parser reads with them and the layout writer checks its bare values
// with them, so what is written reads back.
void ConfigureLayoutScanner(TScanner& scanner);

// Whether the line holds an LF between its tokens (not inside a quoted value
// or a comment): a line break the line reader did not take as one, since a
// line ends only at CR.
bool HasBareLineFeed(std::string_view line);

class TcmdListParser {
 public:
  // Replaces the groups with those of Line. After a failure the groups hold
  // what was completed before it, and the group in progress.
  void Parse(std::string_view line);
  int Count() const { return static_cast<int>(groups_.size()); }
  const TcmdGroup& Groups(int index) const { return *groups_[static_cast<std::size_t>(index)]; }
  void Clear() { groups_.clear(); }
  // Moves the groups out, leaving none: what a caller keeps of a line.
  std::vector<TcmdGroup> TakeGroups();

 private:
  std::vector<std::unique_ptr<TcmdGroup>> groups_;
};

}  // namespace ravelin
