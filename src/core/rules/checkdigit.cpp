#include "rules/checkdigit.h"

namespace ravelin {

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

char Mod11Digit(std::string_view digits, TWeights weights, char ten, char eleven) {
  long sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i)
    sum += static_cast<long>(digits[digits.size() - 1 - i] - '0') * weights.At(i);
  const long v = 11 - sum % 11;
  if (v == 10) return ten;
  if (v == 11) return eleven;
  return static_cast<char>('0' + v);
}

char Mod10Digit(std::string_view digits, TWeights weights) {
  long sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int p = (digits[digits.size() - 1 - i] - '0') * weights.At(i);
    for (int q = p; q > 0; q /= 10) sum += q % 10;
  }
  const long v = (10 - sum % 10) % 10;
  return static_cast<char>('0' + v);
}

// A CPF's digits take the weights 2, 3, ... from the right without
// repeating (10 down to 2, then 11 down to 2), a CNPJ's 2-9 repeating; a
// remainder below 2 gives 0 in both.
std::string CpfCheckDigits(std::string_view nine) {
  std::string d(nine);
  d += Mod11Digit(d, {2, 11}, '0', '0');
  d += Mod11Digit(d, {2, 11}, '0', '0');
  return d.substr(d.size() - 2);
}

std::string CnpjCheckDigits(std::string_view twelve) {
  std::string d(twelve);
  d += Mod11Digit(d, {2, 9}, '0', '0');
  d += Mod11Digit(d, {2, 9}, '0', '0');
  return d.substr(d.size() - 2);
}

}  // namespace ravelin
