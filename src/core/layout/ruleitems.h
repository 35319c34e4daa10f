// A field's bank rules as the editor shows them: the items CHECK, VALUES,
// CODES, COUNT, SUM and SEQ of its group, written as the file writes them
// ("CHECK=\"mod11 of=AGENCIA\"  VALUES=\"01|02\""), and read back from that
// text into the field's items without moving the others.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "layout/regs.h"

namespace ravelin {

// The rule keys, as the file writes them.
inline constexpr std::string_view kRuleKeys[] = {"CHECK", "VALUES", "CODES", "COUNT", "SUM", "SEQ"};

// Whether a kept item's key is one of the rule keys (in any case).
bool IsRuleKey(std::string_view key);

// The rule items of a field's kept items, in the order the file has them,
// each as KEY=value, two blanks between.
std::string RulesText(const std::vector<TExtraItem>& extra);

// Raised by ReadRulesText: what in the text cannot be stored (Windows-1252).
class ERulesText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The items a rules text holds, in its order (keys in capitals, values as
// written, each placed before OBSERV); every one must read back as itself
// from the file. An empty text
// holds none. Throws ERulesText.
std::vector<TExtraItem> ReadRulesText(std::string_view text,
                                      std::span<const std::string_view> ownKeys);

// The kept items with their rule items replaced by rules: a rule whose key
// stays keeps its place and takes the new value; one not given goes; a new
// one goes after the field's last rule (before OBSERV when it had none).
std::vector<TExtraItem> WithRules(const std::vector<TExtraItem>& extra,
                                  const std::vector<TExtraItem>& rules,
                                  std::span<const std::string_view> ownKeys);

}  // namespace ravelin
