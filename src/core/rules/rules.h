// A layout's bank rules, compiled once from the texts its fields carry:
// check digits (CHECK), allowed values (VALUES) and their meanings (CODES),
// counts of lines (COUNT), sums of a field (SUM) and sequence numbers (SEQ).
// One compiled set serves check, which tells the lines that break a rule,
// and encode, which writes what the rules compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/filelay.h"
#include "rules/checkdigit.h"

namespace ravelin {

enum class TRuleKind : std::uint8_t { Check, Values, Codes, Count, Sum, Seq };

// The item's key as the layout writes it: "CHECK", "VALUES", ...
const char* RuleKey(TRuleKind kind);

// A rule the layout holds and that is left out: it cannot be read, names a
// field or record type the layout lacks, or does not fit its field.
struct TRuleFault {
  std::size_t Record = 0;  // index in the layout's record types
  std::size_t Entry = 0;   // the field's entry in that record type
  TRuleKind Kind = TRuleKind::Check;
  std::string Message;  // Windows-1252
};

// A line's field that breaks a rule.
struct TRuleViolation {
  std::size_t Entry = 0;
  TRuleKind Kind = TRuleKind::Check;
  std::string Found;     // the field's bytes (only the check digits for a CPF or CNPJ)
  std::string Expected;  // what belongs there, in the same form (empty for VALUES)
  std::string Message;   // "dígito verificador 7, esperado 3 (CNPJ)", Windows-1252
};

class TLayoutRules {
 public:
  // Every field's rules; those that cannot be used go to faults (when
  // given) and are left out of the set.
  static TLayoutRules Compile(const TLoadedLayout& layout, std::vector<TRuleFault>* faults = nullptr);

  bool Empty() const { return running_.empty() && fieldRules_.empty(); }
  // Whether a rule computes the field (a check digit, count, sum or sequence
  // number): encode writes it when a row leaves it out.
  bool Computes(std::size_t record, std::size_t entry) const;
  // The byte ranges of a line of record type `record` that its rules read
  // ([start, end), in order, apart): a line can be handed on as these alone.
  std::vector<std::pair<std::size_t, std::size_t>> Reads(std::size_t record) const;
  // A value's meaning by the field's CODES (blanks around the value
  // trimmed); nullptr when it has none.
  const std::string* Meaning(std::size_t record, std::size_t entry, std::string_view value) const;

 private:
  friend class TRuleRun;
  enum class Algo : std::uint8_t { Mod11, Mod10, Cpf, Cnpj, CpfCnpj };
  struct FieldRule {
    std::size_t Entry = 0;
    TRuleKind Kind = TRuleKind::Check;
    // Check
    Algo Algorithm = Algo::Mod11;
    TWeights Weights;
    char Ten = '0', Eleven = '0';
    std::vector<std::size_t> Of;                     // entries covered; empty: the field itself
    std::size_t KindEntry = static_cast<std::size_t>(-1);  // cpfcnpj
    // Values; those of up to 8 bytes also as a number each, compared at once.
    std::vector<std::string> Allowed;
    std::vector<std::uint64_t> Short;
    bool AllShort = false;
    std::string AllowedText;
    bool Off = false;  // left out: its field's value depends on itself
  };
  struct Running {
    std::size_t Record = 0, Entry = 0;
    TRuleKind Kind = TRuleKind::Count;
    bool Lines = true;          // COUNT/SEQ of lines; else COUNT of CountId's lines
    std::string CountId, SinceId, SumField;
    bool HasSince = false;
    // Per record type of the layout.
    std::vector<char> Resets, Counted;
    std::vector<int> SumEntry;  // -1: the record type does not hold the field
    int Scale = 0;              // the sum's decimals: the most of its fields'
    std::string Describe;       // "linhas desde o registro 1", Windows-1252
    bool Off = false;           // left out: its field's value depends on itself
  };
  struct Record {
    std::vector<std::size_t> Running;  // indices into running_ of this record's fields
    std::vector<std::size_t> Fields;   // indices into fieldRules_
    // Where each entry stands in the line and how wide it is.
    struct Span {
      std::size_t Start, Size;
    };
    std::vector<Span> Spans;
    // What a line of this record type runs, in an order where a field is
    // read only once the rules that compute it have run: a check digit
    // after the fields it covers, a total after the field it adds up.
    struct Step {
      enum : std::uint8_t { Add, Run, Field } Kind;
      std::size_t Index;  // into running_ (Add, Run) or fieldRules_
    };
    std::vector<Step> Steps;
  };

  // Compiling, one rule at a time; each throws its fault's reason.
  FieldRule CompileCheck(const TDetailParams& rec, std::size_t entry, const std::string& text) const;
  static FieldRule CompileValues(std::size_t entry, const std::string& text);
  static std::unordered_map<std::string, std::string> CompileCodes(const std::string& text);
  Running CompileRunning(const TLoadedLayout& layout, std::size_t record, std::size_t entry,
                         TRuleKind kind, const std::string& text) const;
  void CompileField(const TLoadedLayout& layout, std::size_t record, std::size_t entry,
                    std::vector<TRuleFault>* faults);
  // Orders record type `record`'s steps; a rule whose value depends on
  // itself is told and left out.
  void Order(std::size_t record, std::vector<TRuleFault>* faults);
  struct OrderNode {  // a rule that computes a field of the record type
    bool IsRunning;
    std::size_t Index, Entry;  // into running_ or fieldRules_; the field
  };
  struct OrderWalk {
    std::vector<int> State;         // per node: 0 not yet, 1 under way, 2 ordered
    std::vector<std::size_t> Path;  // the nodes under way
    std::vector<char> Added;        // per running rule: its sum's step is taken
    std::size_t CycleAt = static_cast<std::size_t>(-1);
  };
  std::vector<OrderNode> ComputingNodes(std::size_t record) const;
  std::vector<std::size_t> NodeReads(std::size_t record, const OrderNode& n) const;
  // Orders node k after the nodes it reads; false on a cycle (walk.CycleAt).
  bool Visit(std::size_t record, const std::vector<OrderNode>& nodes, std::size_t k,
             OrderWalk& walk);
  void LeaveOutCycle(std::size_t record, const std::vector<OrderNode>& nodes,
                     const OrderWalk& walk, std::vector<TRuleFault>* faults);

  std::vector<TDetailParams> records_;
  std::string separator_;  // the layout's decimal separator
  std::vector<Running> running_;
  std::vector<FieldRule> fieldRules_;
  std::vector<Record> perRecord_;
  // CODES by record type and entry.
  std::vector<std::unordered_map<std::size_t, std::unordered_map<std::string, std::string>>> codes_;
};

// The rules applied to a file's lines in file order: counts, sums and
// sequence numbers run from line to line.
class TRuleRun {
 public:
  explicit TRuleRun(const TLayoutRules& rules);

  using Sink = std::function<void(const TRuleViolation&)>;
  // A line of record type `record`: its bytes without the terminator (a
  // field past their end is not looked at). Each broken rule goes to sink.
  void Check(std::size_t record, std::string_view line, const Sink& sink);
  // The same for a line being written (line: its entries, whole): the
  // computed fields that leftOut marks (by entry) are written with what
  // their rule computes; any other is compared as Check compares it.
  void Fill(std::size_t record, char* line, std::size_t size, const std::vector<char>& leftOut,
            const Sink& sink);

 private:
  // What Check and Fill share: writable is the line's bytes when filling.
  struct Line {
    std::size_t Record;
    char* Writable;
    std::string_view Bytes;
    const std::vector<char>* LeftOut;
    // The field's bytes, false when the line ends before it.
    bool Field(const TLayoutRules& rules, std::size_t entry, std::string_view& out) const {
      const TLayoutRules::Record::Span span = rules.perRecord_[Record].Spans[entry];
      if (span.Start + span.Size > Bytes.size()) return false;
      out = std::string_view(Bytes.data() + span.Start, span.Size);
      return true;
    }
    bool IsLeftOut(std::size_t entry) const {
      return Writable && LeftOut && entry < LeftOut->size() && (*LeftOut)[entry];
    }
    void Write(const TLayoutRules& rules, std::size_t entry, std::size_t offset,
               std::string_view bytes) const;
  };
  void Apply(const Line& line, const Sink& sink);
  void Advance(const Line& line);  // every line moves the counts and sequences
  void Add(const Line& line, std::size_t rule);  // a sum takes the line's value
  void CheckRunning(const Line& line, std::size_t rule, const Sink& sink) const;
  void CheckValues(const Line& line, const TLayoutRules::FieldRule& rule, const Sink& sink) const;
  void CheckDigit(const Line& line, const TLayoutRules::FieldRule& rule, const Sink& sink);
  const TLayoutRules& rules_;
  struct State {
    // A count of one record type's lines, or a sum; for counts and
    // sequences of lines, the line they start at (the value is the lines
    // from Start to the current one).
    std::int64_t Value = 0;
    std::int64_t Start = 1;
    bool Unknown = false;  // a number it takes could not be read or the sum overflowed
    std::int64_t UnknownLine = 0;  // the first line whose number could not be added
  };
  std::vector<State> state_;
  std::int64_t line_ = 0;  // the lines taken, this one included
  // Per record type: the running rules a line of it resets, counts or adds to.
  std::vector<std::vector<std::size_t>> touches_;
  std::string digits_, expected_;  // a check digit's, kept from line to line
};

// The faults of `rules` as data field `entry` of record type `record` of
// the layout would hold them (in place of what it holds; the other fields'
// rules left aside): the editor asks this before it takes a field's rules.
std::vector<TRuleFault> FieldRuleFaults(const TLoadedLayout& layout, std::size_t record,
                                        std::size_t entry, const TFieldRuleTexts& rules);

// The value of a number field's raw text in units of 10^-decimals (blanks
// around it trimmed, a sign in front, the layout's separator when it has
// one); false when it is not one.
bool ReadScaledNumber(std::string_view raw, int decimals, std::string_view separator,
                      std::int64_t& value);
// The raw text of a number: zeros in front up to width (a longer text when it
// does not fit), the separator before the decimals when the layout has one.
std::string WriteScaledNumber(std::int64_t value, int decimals, std::string_view separator,
                              std::size_t width);

}  // namespace ravelin
