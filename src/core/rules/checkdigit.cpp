#include "rules/checkdigit.h"

#include <cstring>

namespace ravelin {

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

namespace {

// The weighted sum from the right, the weights stepped rather than divided.
template <bool SumProductDigits>
long WeightedSum(std::string_view digits, TWeights weights) {
  const int step = weights.Last >= weights.First ? 1 : -1;
  int w = weights.First;
  long sum = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    int p = (digits[i] - '0') * w;
    if constexpr (SumProductDigits) {
      for (; p > 0; p /= 10) sum += p % 10;
    } else {
      sum += p;
    }
    w = w == weights.Last ? weights.First : w + step;
  }
  return sum;
}

}  // namespace

char Mod11Digit(std::string_view digits, TWeights weights, char ten, char eleven) {
  const long v = 11 - WeightedSum<false>(digits, weights) % 11;
  if (v == 10) return ten;
  if (v == 11) return eleven;
  return static_cast<char>('0' + v);
}

char Mod10Digit(std::string_view digits, TWeights weights) {
  const long v = (10 - WeightedSum<true>(digits, weights) % 10) % 10;
  return static_cast<char>('0' + v);
}

// A CPF's digits take the weights 2, 3, ... from the right without
// repeating (10 down to 2, then 11 down to 2), a CNPJ's 2-9 repeating; a
// remainder below 2 gives 0 in both.
std::string CpfCheckDigits(std::string_view nine) {
  char d[11];
  std::memcpy(d, nine.data(), 9);
  d[9] = Mod11Digit({d, 9}, {2, 11}, '0', '0');
  d[10] = Mod11Digit({d, 10}, {2, 11}, '0', '0');
  return {d + 9, 2};
}

std::string CnpjCheckDigits(std::string_view twelve) {
  char d[14];
  std::memcpy(d, twelve.data(), 12);
  d[12] = Mod11Digit({d, 12}, {2, 9}, '0', '0');
  d[13] = Mod11Digit({d, 13}, {2, 9}, '0', '0');
  return {d + 12, 2};
}

}  // namespace ravelin
