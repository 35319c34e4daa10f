#include "cmdparse/scanner.h"

#include <stdexcept>

namespace ravelin {
namespace {

enum class State {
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

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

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

void TScanner::SetIdentChars(std::string_view chars) {
  identChars_ = Letters();
  for (char c : chars) identChars_.set(static_cast<unsigned char>(c));
}

void TScanner::SetSeparators(std::string_view chars) {
  separators_.reset();
  for (char c : chars) separators_.set(static_cast<unsigned char>(c));
}

const TToken* TScanner::Token(int index) const {
  if (index < 0 || index >= TokenCount()) return nullptr;
  return &list_[static_cast<std::size_t>(index)];
}

std::string_view TScanner::TokenText(int index) const {
  const TToken* t = Token(index);
  if (!t) return {};
  return std::string_view(list_.Text()).substr(t->Start, t->Len);
}

bool TScanner::TokenIs(const TToken& token, std::string_view text) const {
  if (token.Len != text.size()) return false;
  const std::string& src = list_.Text();
  for (std::size_t i = 0; i < text.size(); ++i) {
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
    signAllowed_ = false;
    TToken t{kind, static_cast<std::uint32_t>(mark_), static_cast<std::uint32_t>(pos_ - mark_)};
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
  State state = State::Start;
  TTokenKind kind = tkEnd;
  if (end_) return tkEnd;
  const std::size_t length = list_.Text().size();
  auto take = [this] { ++pos_; };
  auto consume = [this, length] {
    ++pos_;
    if (pos_ >= length) end_ = true;
  };
  auto skip = [this, length](std::size_t n) {
    pos_ += n;
    if (pos_ >= length) end_ = true;
  };
  auto emit = [&](TTokenKind k) {
    kind = k;
    state = State::Final;
  };

  for (;;) {
    const unsigned char c = Peek(pos_);
    switch (state) {
      case State::Start:
        if (end_) {
          emit(tkEnd);
        } else if (identChars_.test(c)) {
          mark_ = pos_;
          take();
          state = State::Ident;
        } else if (c == '"') {
          mark_ = pos_;
          consume();
          state = State::DoubleQuoted;
        } else if (c == '\'') {
          mark_ = pos_;
          consume();
          state = State::SingleQuoted;
        } else if (c == '0') {
          mark_ = pos_;
          take();
          state = State::Zero;
        } else if (c >= '1' && c <= '9') {
          mark_ = pos_;
          take();
          state = State::Integer;
        } else if (c == '<' || c == '=' || c == '>' || c == '|') {
          mark_ = pos_;
          if (separators_.test(c)) {
            take();
            emit(tkSeparator);
          } else {
            state = State::Operator;
          }
        } else if (c != 0 && c == hexChar_) {
          mark_ = pos_;
          take();
          state = State::HexPrefix;
        } else if (c != 0 && whitespace_.test(c)) {
          consume();
        } else if (c != 0 && At(lineComment_)) {
          mark_ = pos_;
          skip(lineComment_.size());
          state = State::LineComment;
        } else if (c != 0 && At(blockStart_)) {
          depth_ = 1;
          mark_ = pos_;
          skip(blockStart_.size());
          state = State::BlockComment;
        } else if ((c == '+' || c == '-') && IsDigit(Peek(pos_ + 1)) && signAllowed_) {
          mark_ = pos_;
          take();
          state = State::Integer;
        } else {
          // Signs that are not a number's, separators and any other character
          // (also the 0 at the end of the text) are one-character tokens.
          mark_ = pos_;
          take();
          emit(c != 0 && separators_.test(c) ? tkSeparator : tkSymbol);
        }
        break;
      case State::Ident:
        if (c == '#')
          emit(tkIdentifier);
        else if (c != 0 && (identChars_.test(c) || IsDigit(c)))
          take();
        else
          emit(tkIdentifier);
        break;
      case State::Integer:
        if (c == '.' && IsDigit(Peek(pos_ + 1))) {
          take();
          state = State::Fraction;
        } else if (IsDigit(c)) {
          take();
        } else {
          emit(tkInteger);
        }
        break;
      case State::Fraction:
        if (IsDigit(c))
          take();
        else
          emit(tkFloat);
        break;
      case State::Zero:
        if (c == '.') {
          take();
          state = State::Fraction;
        } else if (IsDigit(c)) {
          take();
          state = State::Integer;
        } else if (c == 'x' || c == 'X') {
          take();
          state = State::HexDigits;
        } else {
          emit(tkInteger);
        }
        break;
      case State::HexDigits:
        if (IsHexDigit(c)) {
          take();
        } else if (separators_.test(hexChar_)) {
          pos_ = mark_ + 1;
          emit(tkSeparator);
        } else {
          emit(tkHexNumber);
        }
        break;
      case State::HexPrefix:
        if (IsHexDigit(c)) {
          take();
          state = State::HexDigits;
        } else if (separators_.test(hexChar_)) {
          emit(tkSeparator);
        } else {
          take();
          emit(tkSymbol);
        }
        break;
      case State::SingleQuoted:
        if (c == 0 || c == '\n' || c == '\r') {
          emit(tkSymbol);
        } else if (c == '\'') {
          consume();
          emit(tkString);
        } else {
          take();
        }
        break;
      case State::DoubleQuoted:
        if (c == 0) {
          emit(tkSymbol);
        } else if (c == '"') {
          consume();
          emit(tkString);
        } else {
          take();
        }
        break;
      case State::LineComment:
        if (c == '\n' || c == '\r') {
          consume();
          emit(tkLineComment);
        } else {
          take();
        }
        break;
      case State::BlockComment:
        if (c != 0 && At(blockEnd_)) {
          if (--depth_ == 0) {
            skip(blockEnd_.size());
            emit(tkBlockComment);
          } else {
            take();
          }
        } else if (c != 0 && At(blockStart_)) {
          ++depth_;
          take();
        } else {
          take();
        }
        break;
      case State::Operator:
        if (c == '<') {
          if (Peek(pos_ + 1) == '=' || Peek(pos_ + 1) == '>') take();
          take();
        } else if (c == '>') {
          if (Peek(pos_ + 1) == '=') take();
          take();
        } else if (c == '|') {
          if (Peek(pos_ + 1) == '|') take();
          take();
        } else {
          take();  // '='
        }
        emit(tkOperator);
        break;
      case State::Final:
        break;
    }
    if (c == 0) {
      // The end of the text (or a byte 0) delivers only a finished token.
      if (state != State::Final || kind == tkSymbol) return tkEnd;
      return kind;
    }
    if (state == State::Final) return kind;
  }
}

}  // namespace ravelin
