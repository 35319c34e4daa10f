#include "cmdparse/cmdlistparser.h"

#include <algorithm>

#include "cmdparse/scanner.h"
#include "text/cp1252.h"

namespace ravelin {

bool TcmdGroup::IsNamed(std::string_view name) const {
  return SameTextCp1252(Name, name);
}

int TcmdGroup::IndexOf(std::string_view key) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (SameTextCp1252(Items[i].Name, key)) return static_cast<int>(i);
  return -1;
}

const std::string& TcmdGroup::Value(std::string_view key) const {
  if (key.empty() && Items.size() == 1) return Items[0].Value;
  int i = IndexOf(key);
  if (i < 0) throw ESyntaxError(kParameterNotFound);
  return Items[static_cast<std::size_t>(i)].Value;
}

std::string TcmdGroup::ValueDef(std::string_view key, std::string_view def) const {
  if (key.empty() && Items.size() == 1) return Items[0].Value;
  int i = IndexOf(key);
  return i < 0 ? std::string(def) : Items[static_cast<std::size_t>(i)].Value;
}

std::string_view TcmdGroup::WrittenValues(std::string_view line) const {
  if (Items.empty()) return {};
  const std::size_t begin = Items.front().WrittenBegin;
  return line.substr(begin, Items.back().WrittenEnd - begin);
}

void ConfigureLayoutScanner(TScanner& scanner) {
  scanner.SetSeparators(";,=?[]");
  scanner.SetIdentChars("._#");
}

bool HasBareLineFeed(std::string_view line) {
  if (line.find('\n') == std::string_view::npos) return false;
  TScanner scanner;
  ConfigureLayoutScanner(scanner);
  try {
    scanner.Scan(line);
  } catch (const std::exception&) {
    // The tokens before the fault are in the list.
  }
  std::size_t from = 0;  // the text from here on is not inside a token looked at yet
  for (int i = 0; i < scanner.TokenCount(); ++i) {
    const TToken& t = *scanner.Token(i);
    if (t.Kind != tkString && t.Kind != tkBlockComment) continue;
    if (line.substr(from, t.Start - from).find('\n') != std::string_view::npos) return true;
    from = std::size_t{t.Start} + t.Len;
  }
  return line.substr(std::min(from, line.size())).find('\n') != std::string_view::npos;
}

namespace {

[[noreturn]] void Fail() {
  throw ESyntaxError(kSyntaxError);
}

// One item of a group, from token i on, leaving i on the item's last token.
// Items are filled in place so that a failure leaves the partial item.
void ParseItem(const TScanner& scanner, int& i, TcmdGroup& group) {
  const int n = scanner.TokenCount();
  auto kind = [&](int k) { return scanner.Token(k)->Kind; };
  auto text = [&](int k) { return scanner.TokenText(k); };
  // A token's extent with the delimiters of a string or a comment.
  auto begin = [&](int k) -> std::size_t {
    const TToken& t = *scanner.Token(k);
    return t.Start - (t.Kind == tkString || t.Kind == tkBlockComment ? 1 : 0);
  };
  auto end = [&](int k) -> std::size_t {
    const TToken& t = *scanner.Token(k);
    return std::size_t{t.Start} + t.Len + (t.Kind == tkString || t.Kind == tkBlockComment ? 1 : 0);
  };
  TcmdItem& item = group.Items.emplace_back();
  if (i >= n) Fail();
  if (kind(i) == tkIdentifier) {
    item.Keyed = true;
    item.Name = text(i);
    ++i;
    if (i >= n || text(i) != "=") Fail();
    ++i;
    if (i >= n) Fail();
  } else {
    item.Name = "link";
  }
  item.WrittenBegin = begin(i);
  if (kind(i) != tkSeparator) {
    item.Value = text(i);
    item.WrittenEnd = end(i);
    return;
  }
  // [name] or [name=value]; the inner value is not kept
  ++i;
  if (i >= n || kind(i) != tkIdentifier) Fail();
  item.Value = text(i);
  ++i;
  if (i >= n) Fail();
  if (text(i) == "=") {
    ++i;
    if (i >= n) Fail();
    ++i;
  }
  if (i >= n || kind(i) != tkSeparator || text(i) != "]") Fail();
  item.WrittenEnd = end(i);
}

}  // namespace

std::vector<TcmdGroup> TcmdListParser::TakeGroups() {
  std::vector<TcmdGroup> out;
  out.reserve(groups_.size());
  for (auto& g : groups_) out.push_back(std::move(*g));
  groups_.clear();
  return out;
}

void TcmdListParser::Parse(std::string_view line) {
  groups_.clear();
  TScanner scanner;
  ConfigureLayoutScanner(scanner);
  scanner.Scan(line);
  const int n = scanner.TokenCount();
  auto kind = [&](int i) { return scanner.Token(i)->Kind; };
  auto text = [&](int i) { return scanner.TokenText(i); };

  int i = 0;
  while (i < n) {
    if (kind(i) == tkIdentifier || (i == 0 && kind(i) == tkBlockComment)) {
      groups_.push_back(std::make_unique<TcmdGroup>());
      TcmdGroup& group = *groups_.back();
      group.Name = text(i);
      // The group's name is also its first item's.
      for (;;) {
        ParseItem(scanner, i, group);
        ++i;
        if (i >= n) break;
        if (kind(i) == tkSeparator && text(i) == ",") break;
        ++i;  // whatever token stands here separates the items
      }
    }
    ++i;
  }
}

}  // namespace ravelin
