/*
 * Turns a field's kept rule items into one editable text, reads such a text back into items and
 * merges them into the field's kept items. ReadRulesText splits the text at its keys and tests
 * each piece with the writer's ReadsBackAsKept; WithRules then takes the result and leaves the
 * items that are not rules in their order. Both need the same ownKeys, because the place of a new
 * rule is counted along them.
 */
#include "layout/ruleitems.h"

#include <algorithm>

#include "cmdparse/cmdlistparser.h"
#include "cmdparse/scanner.h"
#include "layout/writer.h"
#include "text/cp1252.h"

namespace ravelin {

namespace {

bool IsBlankChar(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string RuleKeyList() {
  std::string out;
  for (std::string_view k : kRuleKeys) out += (out.empty() ? "" : ", ") + std::string(k);
  return out;
}

}  // namespace

bool IsRuleKey(std::string_view key) {
  return std::any_of(std::begin(kRuleKeys), std::end(kRuleKeys),
                     [&](std::string_view k) { return SameTextCp1252(key, k); });
}

std::string RulesText(const std::vector<TExtraItem>& extra) {
  // Pointers are sorted, so the caller's items keep their order. CHECK at place 3 and SUM at place
  // 2 come out as SUM, then CHECK.
  std::vector<const TExtraItem*> rules;
  for (const TExtraItem& e : extra)
    if (IsRuleKey(e.Key)) rules.push_back(&e);
  // The writer puts the kept items in order of their places, the file's
  // order among those of one place.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const TExtraItem* a, const TExtraItem* b) { return a->Place < b->Place; });
  std::string out;
  for (const TExtraItem* e : rules) out += (out.empty() ? "" : "  ") + e->Key + "=" + e->Value;
  return out;
}

std::vector<TExtraItem> ReadRulesText(std::string_view text,
                                      std::span<const std::string_view> ownKeys) {
  std::vector<TExtraItem> items;
  if (Trimmed(text).empty()) return items;
  TScanner scanner;
  ConfigureLayoutScanner(scanner);
  try {
    scanner.Scan(text);
  } catch (const std::exception&) {
    throw ERulesText(W1252("o texto das regras não pode ser lido (aspas sem fechar?)."));
  }
  // An item starts at a word followed by "=" that stands after a blank (or
  // at the start): "w=2-7" inside a quoted value is one token of its string.
  struct Start {
    // Offsets into the text: the key's first character, the one just past the key and the one just
    // past the "=".
    std::size_t Key, KeyEnd, Value;
  };
  std::vector<Start> starts;
  for (int i = 0; i + 1 < scanner.TokenCount(); ++i) {
    const TToken& t = *scanner.Token(i);
    if (t.Kind != tkIdentifier || scanner.TokenText(i + 1) != "=") continue;
    // In CHECK=a=b the "a" follows "=" and not a blank, so it stays part of CHECK's value.
    if (t.Start > 0 && !IsBlankChar(text[t.Start - 1])) continue;
    const TToken& eq = *scanner.Token(i + 1);
    starts.push_back({t.Start, t.Start + t.Len, eq.Start + eq.Len});
  }
  // Without any start the whole text counts as stray, so a lone word is refused here instead of
  // quietly giving no rules.
  const std::string_view before =
      Trimmed(text.substr(0, starts.empty() ? text.size() : starts.front().Key));
  if (!before.empty())
    throw ERulesText(W1252("\"") + std::string(before) +
                     W1252("\" não é uma regra: cada regra é CHAVE=\"valor\" (") + RuleKeyList() +
                     ").");
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // A value runs up to the next key, and trimming then takes off the two blanks that RulesText
    // puts between rules.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1].Key : text.size();
    TExtraItem item;
    // Where the file's own rules stand: after FORMAT, before OBSERV.
    item.Place = static_cast<int>(ownKeys.size()) - 1;
    // Put in capitals before the search for repeats below, which compares exactly: "check" and
    // "CHECK" count as the same key.
    item.Key = Upper(text.substr(starts[k].Key, starts[k].KeyEnd - starts[k].Key));
    item.Value = std::string(Trimmed(text.substr(starts[k].Value, end - starts[k].Value)));
    const std::string shown = item.Key + "=" + item.Value;
    if (!IsRuleKey(item.Key))
      throw ERulesText(item.Key + W1252(" não é uma regra (") + RuleKeyList() +
                       W1252("); um valor com espaços vai entre aspas: CHECK=\"mod11 of=CAMPO\"."));
    if (item.Value.empty()) throw ERulesText(item.Key + W1252("= está sem valor."));
    for (const TExtraItem& seen : items)
      if (seen.Key == item.Key) throw ERulesText(item.Key + W1252(" aparece duas vezes."));
    if (!ReadsBackAsKept(item, false, ownKeys))
      throw ERulesText(
          W1252("\"") + shown +
          W1252("\" não seria lido de volta como está: escreva o valor entre aspas, ") + item.Key +
          "=\"...\".");
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<TExtraItem> WithRules(const std::vector<TExtraItem>& extra,
                                  const std::vector<TExtraItem>& rules,
                                  std::span<const std::string_view> ownKeys) {
  std::vector<TExtraItem> out;
  // Marks the rules already placed. When rules has a key once, a second kept item with that key
  // finds it used and is dropped.
  std::vector<bool> used(rules.size(), false);
  // The index in out just past the last rule that stayed; the value -1 means that none did.
  std::size_t afterLastRule = static_cast<std::size_t>(-1);
  for (const TExtraItem& e : extra) {
    if (!IsRuleKey(e.Key)) {
      out.push_back(e);
      continue;
    }
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (used[r] || !SameTextCp1252(rules[r].Key, e.Key)) continue;
      used[r] = true;
      // The key keeps the file's spelling and the item its place; only the value comes from the
      // new rules.
      out.push_back({e.Key, rules[r].Value, e.Place});
      afterLastRule = out.size();
      break;
    }
  }
  // The rules the field did not have: after its last one, else where the
  // file's own rules stand, just before OBSERV.
  const int place = afterLastRule != static_cast<std::size_t>(-1)
                        ? out[afterLastRule - 1].Place
                        : static_cast<int>(ownKeys.size()) - 1;
  std::vector<TExtraItem> added;
  for (std::size_t r = 0; r < rules.size(); ++r)
    if (!used[r]) added.push_back({rules[r].Key, rules[r].Value, place});
  // The writer keeps the vector's order among items of one place, so the position counts as well
  // as Place. With CHECK and another item both at place 3, a new SUM goes in at index 1, between
  // them, also with place 3.
  const auto at = afterLastRule != static_cast<std::size_t>(-1)
                      ? out.begin() + static_cast<std::ptrdiff_t>(afterLastRule)
                      : out.end();
  out.insert(at, added.begin(), added.end());
  return out;
}

}  // namespace ravelin
