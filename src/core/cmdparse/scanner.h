// Table-driven lexical scanner over 8-bit text, as the command list parser
// uses it to split layout file lines.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

inline constexpr const char* kScannerVersion = "1.04";

enum TTokenKind : std::uint8_t {
  tkBlockComment = 1,
  tkEnd = 2,
  tkSymbol = 3,
  tkHexNumber = 4,
  tkIdentifier = 5,
  tkInteger = 6,
  tkFloat = 8,
  tkSeparator = 9,
  tkString = 10,
  tkOperator = 11,
  tkLineComment = 12,
};

// Offsets are 32 bits wide so that lines of any length scan correctly; a
// 16-bit record would wrap silently past 65,535 characters.
struct TToken {
  TTokenKind Kind;
  std::uint32_t Start;
  std::uint32_t Len;
};

using TCharSet = std::bitset<256>;

enum class TScanState : std::uint8_t;  // defined beside the steps that use it

class TTokenList {
 public:
  void Clear() {
    tokens_.clear();
    text_.clear();
  }
  std::size_t Count() const { return tokens_.size(); }
  const TToken& operator[](std::size_t i) const { return tokens_[i]; }
  void Add(const TToken& t) { tokens_.push_back(t); }
  const std::string& Text() const { return text_; }
  void SetText(std::string_view text) { text_.assign(text); }

 private:
  std::vector<TToken> tokens_;
  std::string text_;
};

class TScanner {
 public:
  TScanner();

  void SetIdentChars(std::string_view chars);
  void SetSeparators(std::string_view chars);
  void Scan(std::string_view text);  // throws std::runtime_error "Inconsistent Parse"
  void Clear() { list_.Clear(); }

  int TokenCount() const { return static_cast<int>(list_.Count()); }
  const TToken* Token(int index) const;
  std::string_view TokenText(int index) const;
  bool IsEnd(int index) const { return index >= TokenCount(); }
  bool TokenIs(const TToken& token, std::string_view text) const;
  const std::string& Text() const { return list_.Text(); }

 private:
  TTokenKind NextToken();
  // One step of the state machine per character, a function per kind of
  // token, each short enough to read against the token it scans.
  void StepStart(unsigned char c);
  void StepIdent(unsigned char c);
  void StepNumber(unsigned char c);
  void StepHex(unsigned char c);
  void StepQuoted(unsigned char c);
  void StepComment(unsigned char c);
  void StepOperator(unsigned char c);
  void Begin(TScanState state);
  void Emit(TTokenKind kind);
  void Skip(std::size_t n) {
    pos_ += n;
    if (pos_ >= list_.Text().size()) end_ = true;
  }
  unsigned char Peek(std::size_t at) const {
    return at < list_.Text().size() ? static_cast<unsigned char>(list_.Text()[at]) : 0;
  }
  bool At(std::string_view s) const { return list_.Text().compare(pos_, s.size(), s) == 0; }

  TCharSet identChars_;
  TCharSet separators_;
  TCharSet whitespace_;
  std::string lineComment_ = "//";
  std::string blockStart_ = "{";
  std::string blockEnd_ = "}";
  std::string hexPrefix_ = "$";
  unsigned char hexChar_ = '$';

  TTokenList list_;
  std::size_t pos_ = 0;
  std::size_t mark_ = 0;
  bool end_ = false;
  bool signAllowed_ = true;
  int depth_ = 0;
  TScanState state_{};
  TTokenKind kind_ = tkEnd;
};

}  // namespace ravelin
