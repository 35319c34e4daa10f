#include "rules/checkdigit.h"

#include <cstdint>
#include <cstring>

namespace ravelin {

bool AllDigits(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  // Eight bytes at a time: a byte below '0' borrows into its top bit when
  // '0' is taken away, one above '9' carries into it when 0x46 is added.
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    if (((w - 0x3030303030303030ULL) | (w + 0x4646464646464646ULL)) & 0x8080808080808080ULL)
      return false;
  }
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p - '0') > 9) return false;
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
// remainder below 2 gives 0 in both. Both digits in one pass: the second
// sum is the first with each weight one more, and the first digit's weight.
namespace {
char Mod11Of(int sum) {
  const int v = 11 - sum % 11;
  return static_cast<char>(v >= 10 ? '0' : '0' + v);
}
}  // namespace

std::string CpfCheckDigits(std::string_view nine) {
  int first = 0, plain = 0;
  for (int i = 0; i < 9; ++i) {
    const int d = nine[static_cast<std::size_t>(i)] - '0';
    first += d * (10 - i);
    plain += d;
  }
  const char d1 = Mod11Of(first);
  const char d2 = Mod11Of(first + plain + 2 * (d1 - '0'));
  return {d1, d2};
}

std::string CnpjCheckDigits(std::string_view twelve) {
  static constexpr int kFirst[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kSecond[12] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
  int first = 0, second = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const int d = twelve[i] - '0';
    first += d * kFirst[i];
    second += d * kSecond[i];
  }
  const char d1 = Mod11Of(first);
  const char d2 = Mod11Of(second + 2 * (d1 - '0'));
  return {d1, d2};
}

}  // namespace ravelin
