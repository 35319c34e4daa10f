/*
 * Splits a text into classified tokens with a state machine that looks at one byte per step. Scan
 * copies the text, resets the state and calls NextToken until it returns tkEnd. NextToken passes
 * each byte to the step function of the current state, which moves pos_ and calls Emit once the
 * token is complete. The bytes from mark_ up to pos_ are the token, which Scan lists as an offset
 * and a length. Set the character sets before Scan, since tokens already listed keep their kind.
 */
#include "cmdparse/scanner.h"

#include <stdexcept>

namespace ravelin {

// The underlying type has to match the declaration in the header. Zero is apart from Integer
// because a first '0' can still lead to a fraction, a longer integer or 0x digits.
enum class TScanState : std::uint8_t {
  Start,
  Ident,
  Integer,
  Fraction,
  Zero,
  HexDigits,
  HexPrefix,
  SingleQuoted,
  DoubleQuoted,
  LineComment,
  BlockComment,
  Operator,
  Final,
};

namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// ASCII letters only; accented bytes have to come through SetIdentChars. Digits are left out
// because they may continue a name (see StepIdent) but not start one.
TCharSet Letters() {
  TCharSet set;
  for (int c = 'A'; c <= 'Z'; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

}  // namespace

TScanner::TScanner() : identChars_(Letters()) {
  for (char c : {'\t', '\n', '\r', ' '}) whitespace_.set(static_cast<unsigned char>(c));
}

// Starts again from the letters, so the characters of an earlier call are dropped.
void TScanner::SetIdentChars(std::string_view chars) {
  identChars_ = Letters();
  // Where char is signed, a byte from 0x80 on is negative; without the cast it would become a huge
  // index, which bitset::set rejects with an exception.
  for (char c : chars) identChars_.set(static_cast<unsigned char>(c));
}

void TScanner::SetSeparators(std::string_view chars) {
  separators_.reset();
  for (char c : chars) separators_.set(static_cast<unsigned char>(c));
}

// The pointer leads into the token list, so the next Scan or Clear makes it invalid.
const TToken* TScanner::Token(int index) const {
  if (index < 0 || index >= TokenCount()) return nullptr;
  return &list_[static_cast<std::size_t>(index)];
}

// The view is into the scanner's own copy of the text, good until the next Scan or Clear. An index
// out of range gives an empty view, just as an empty quoted string does.
std::string_view TScanner::TokenText(int index) const {
  const TToken* t = Token(index);
  if (!t) return {};
  return std::string_view(list_.Text()).substr(t->Start, t->Len);
}

bool TScanner::TokenIs(const TToken& token, std::string_view text) const {
  if (token.Len != text.size()) return false;
  const std::string& src = list_.Text();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Folds case for ASCII only: 'k' (107) less 32 is 'K' (75). Accented bytes have to match
    // exactly.
    auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (up(static_cast<unsigned char>(src[token.Start + i])) !=
        up(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

void TScanner::Scan(std::string_view text) {
  list_.Clear();
  hexChar_ = hexPrefix_.empty() ? '$' : static_cast<unsigned char>(hexPrefix_[0]);
  list_.SetText(text);
  pos_ = 0;
  mark_ = 0;
  signAllowed_ = true;
  depth_ = 0;
  end_ = false;
  const std::size_t length = list_.Text().size();
  for (;;) {
    TTokenKind kind = NextToken();
    if (kind == tkEnd) break;
    if (pos_ == mark_ && kind != tkString) continue;
    // A '+' or '-' joins a number only at the start of the text or right after one of the tokens
    // below. In A=-5 the '=' makes -5 one integer; in A-5 the name comes before the sign, so '-'
    // and 5 are two tokens, unless '-' is an identifier character.
    signAllowed_ = false;
    TToken t{kind, static_cast<std::uint32_t>(mark_), static_cast<std::uint32_t>(pos_ - mark_)};
    // The quotes are cut off: "ab" at offset 4 has mark_ 4 and pos_ 8 and is listed with Start 5
    // and Len 2. An empty pair of quotes is listed with Len 0.
    if (kind == tkString) {
      t.Start += 1;
      t.Len -= 2;
    } else if (kind == tkBlockComment) {
      t.Start += static_cast<std::uint32_t>(blockStart_.size());
      t.Len -= static_cast<std::uint32_t>(blockStart_.size() + blockEnd_.size());
    }
    if (static_cast<std::size_t>(t.Start) + t.Len > length)
      throw std::runtime_error("Inconsistent Parse");
    if (kind == tkSeparator || kind == tkSymbol || kind == tkOperator) {
      static constexpr std::string_view kSignBefore[] = {"+", "-",  "/",  "*",  ">", "<",
                                                         "=", "<>", ">=", "<=", ",", "("};
      for (auto s : kSignBefore)
        if (TokenIs(t, s)) {
          signAllowed_ = true;
          break;
        }
    }
    list_.Add(t);
  }
}

TTokenKind TScanner::NextToken() {
  // Skip sets end_ when it reaches the end of the text. A token finished by that same Skip is
  // still returned first; the call after it stops here.
  if (end_) return tkEnd;
  state_ = TScanState::Start;
  kind_ = tkEnd;
  for (;;) {
    const unsigned char c = Peek(pos_);
    switch (state_) {
      case TScanState::Start:
        StepStart(c);
        break;
      case TScanState::Ident:
        StepIdent(c);
        break;
      case TScanState::Integer:
      case TScanState::Fraction:
      case TScanState::Zero:
        StepNumber(c);
        break;
      case TScanState::HexDigits:
      case TScanState::HexPrefix:
        StepHex(c);
        break;
      case TScanState::SingleQuoted:
      case TScanState::DoubleQuoted:
        StepQuoted(c);
        break;
      case TScanState::LineComment:
      case TScanState::BlockComment:
        StepComment(c);
        break;
      case TScanState::Operator:
        StepOperator(c);
        break;
      case TScanState::Final:
        break;
    }
    if (c == 0) {
      // The end of the text (or a byte 0) delivers only a finished token.
      if (state_ != TScanState::Final || kind_ == tkSymbol) return tkEnd;
      return kind_;
    }
    if (state_ == TScanState::Final) return kind_;
  }
}

// Takes the first character into the token. Unlike Skip it leaves end_ alone: at the end of the
// text the next Peek gives 0, which the step functions handle.
void TScanner::Begin(TScanState state) {
  mark_ = pos_;
  ++pos_;
  state_ = state;
}

void TScanner::Emit(TTokenKind kind) {
  kind_ = kind;
  state_ = TScanState::Final;
}

void TScanner::StepStart(unsigned char c) {
  // A sign starts a number only where an operand may stand; no earlier test
  // can take '+' or '-', so it shares the digits' test.
  const bool signedNumber = (c == '+' || c == '-') && IsDigit(Peek(pos_ + 1)) && signAllowed_;
  if (end_) {
    Emit(tkEnd);
  } else if (identChars_.test(c)) {
    // Identifier characters are tested first, so a quote, digit or separator put among them starts
    // a name.
    Begin(TScanState::Ident);
  } else if (c == '"' || c == '\'') {
    mark_ = pos_;
    Skip(1);
    state_ = c == '"' ? TScanState::DoubleQuoted : TScanState::SingleQuoted;
  } else if (c == '0') {
    Begin(TScanState::Zero);
  } else if ((c >= '1' && c <= '9') || signedNumber) {
    Begin(TScanState::Integer);
  } else if (c == '<' || c == '=' || c == '>' || c == '|') {
    mark_ = pos_;
    // As a separator the character stands alone, so "<=" gives two tokens; as an operator it may
    // pair with the next one.
    if (separators_.test(c)) {
      ++pos_;
      Emit(tkSeparator);
    } else {
      state_ = TScanState::Operator;
    }
  } else if (c != 0 && c == hexChar_) {
    // This comes before the general separator test, so a prefix that is also a separator gets here
    // too and StepHex sorts it out.
    Begin(TScanState::HexPrefix);
  } else if (c != 0 && whitespace_.test(c)) {
    // The state stays Start, so blanks make no token. After a last blank end_ is set, and the next
    // step emits tkEnd.
    Skip(1);
  } else if (c != 0 && At(lineComment_)) {
    mark_ = pos_;
    Skip(lineComment_.size());
    state_ = TScanState::LineComment;
  } else if (c != 0 && At(blockStart_)) {
    depth_ = 1;
    mark_ = pos_;
    Skip(blockStart_.size());
    state_ = TScanState::BlockComment;
  } else {
    // Signs that are not a number's, separators and any other character
    // (also the 0 at the end of the text) are one-character tokens.
    Begin(TScanState::Final);
    Emit(c != 0 && separators_.test(c) ? tkSeparator : tkSymbol);
  }
}

void TScanner::StepIdent(unsigned char c) {
  // '#' ends a name even where it may start one.
  if (c != '#' && c != 0 && (identChars_.test(c) || IsDigit(c)))
    ++pos_;
  else
    Emit(tkIdentifier);
}

// 007 is one integer and 12.5 a float. In "12." no digit follows the dot, so the integer 12 ends
// before it. A second dot ends a float: 1.2.3 gives 1.2, '.' and 3.
void TScanner::StepNumber(unsigned char c) {
  if (state_ == TScanState::Zero) {
    if (c == '.') {
      ++pos_;
      state_ = TScanState::Fraction;
    } else if (IsDigit(c)) {
      ++pos_;
      state_ = TScanState::Integer;
    } else if (c == 'x' || c == 'X') {
      ++pos_;
      state_ = TScanState::HexDigits;
    } else {
      Emit(tkInteger);
    }
  } else if (state_ == TScanState::Integer) {
    if (c == '.' && IsDigit(Peek(pos_ + 1))) {
      ++pos_;
      state_ = TScanState::Fraction;
    } else if (IsDigit(c)) {
      ++pos_;
    } else {
      Emit(tkInteger);
    }
  } else if (IsDigit(c)) {
    ++pos_;
  } else {
    Emit(tkFloat);
  }
}

// While '$' is no separator, $1F is one hexadecimal number with the prefix in its text. As a
// separator it gives '$', then the integer 1 and the name F.
void TScanner::StepHex(unsigned char c) {
  if (IsHexDigit(c)) {
    ++pos_;
    state_ = TScanState::HexDigits;
  } else if (separators_.test(hexChar_)) {
    // The prefix alone is a separator; the digits scanned after it are not
    // part of it and are scanned again.
    pos_ = mark_ + 1;
    Emit(tkSeparator);
  } else if (state_ == TScanState::HexPrefix) {
    ++pos_;
    Emit(tkSymbol);
  } else {
    Emit(tkHexNumber);
  }
}

void TScanner::StepQuoted(unsigned char c) {
  // A single-quoted text ends with its line, a double-quoted one only with
  // the text; unterminated, the quote is a symbol of its own.
  const bool single = state_ == TScanState::SingleQuoted;
  const unsigned char quote = single ? '\'' : '"';
  if (c == 0 || (single && (c == '\n' || c == '\r'))) {
    Emit(tkSymbol);
  } else if (c == quote) {
    Skip(1);
    Emit(tkString);
  } else {
    ++pos_;
  }
}

void TScanner::StepComment(unsigned char c) {
  if (state_ == TScanState::LineComment) {
    if (c == '\n' || c == '\r') {
      // Only one line-end byte goes into the token; after CR LF the LF is left to be skipped as
      // whitespace.
      Skip(1);
      Emit(tkLineComment);
    } else {
      ++pos_;
    }
    return;
  }
  // Block comments nest.
  if (c != 0 && At(blockEnd_)) {
    // In {a{b}c} the inner brace raises depth_ to 2, the first closing brace lowers it to 1, and
    // the last one brings it to 0 and ends the token.
    if (--depth_ == 0) {
      Skip(blockEnd_.size());
      Emit(tkBlockComment);
    } else {
      ++pos_;
    }
  } else {
    if (c != 0 && At(blockStart_)) ++depth_;
    ++pos_;
  }
}

// Entered with pos_ still on the first character, since StepStart only marked it. Pairs other than
// these four are split: "=>" gives '=' and '>'.
void TScanner::StepOperator(unsigned char c) {
  const unsigned char next = Peek(pos_ + 1);
  const bool twoChars = (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=') ||
                        (c == '|' && next == '|');
  pos_ += twoChars ? 2 : 1;
  Emit(tkOperator);
}

}  // namespace ravelin
