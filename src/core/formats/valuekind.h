// What a data field's FORMAT letter makes of its value. The letter is read
// into its kind once, by the one table below; every switch over the kind
// names each one, so the compiler tells where a new kind is missing.
#pragma once

#include <cstdint>

namespace ravelin {

enum class TValueKind : std::uint8_t {
  Text,         // 'A': the bytes as they stand
  Number,       // 'N'
  Date,         // 'D'
  Logical,      // 'B'
  Unconverted,  // any other letter (a lower-case one too): the bytes as they stand
};

// The one table of FORMAT letters.
constexpr TValueKind KindOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return TValueKind::Text;
    case 'N':
      return TValueKind::Number;
    case 'D':
      return TValueKind::Date;
    case 'B':
      return TValueKind::Logical;
    default:
      return TValueKind::Unconverted;
  }
}

// A field's FORMAT letter as written (lint names it) with its kind beside
// it, both set whenever the letter is.
class TFieldFormat {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a letter is a format
  constexpr TFieldFormat(char letter = '\0') : letter_(letter), kind_(KindOfLetter(letter)) {}
  // NOLINTNEXTLINE(google-explicit-constructor): and reads as its letter
  constexpr operator char() const { return letter_; }
  constexpr TValueKind Kind() const { return kind_; }

 private:
  char letter_;
  TValueKind kind_;
};

}  // namespace ravelin
