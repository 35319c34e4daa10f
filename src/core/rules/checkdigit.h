// The check digits of the banks' files: modulo 11 and modulo 10 with their
// weights and special digits, and the two digits of a CPF and of a CNPJ.
#pragma once

#include <string>
#include <string_view>

namespace ravelin {

// Weights applied from the rightmost digit leftwards, from First to Last one
// step at a time, then again from First: 2-9 gives 2,3,...,9,2,3,...; 2-1
// gives 2,1,2,1,...
struct TWeights {
  int First = 2;
  int Last = 9;
  int At(std::size_t fromRight) const {
    const int span = (Last >= First ? Last - First : First - Last) + 1;
    const int k = static_cast<int>(fromRight % static_cast<std::size_t>(span));
    return Last >= First ? First + k : First - k;
  }
};

// digits: '0'-'9' only. The digit for 11 - (sum mod 11); ten and eleven are
// written when that is 10 or 11.
char Mod11Digit(std::string_view digits, TWeights weights, char ten, char eleven);
// 10 - (sum mod 10), 0 for 10, the digits of each product summed (16 counts 7).
char Mod10Digit(std::string_view digits, TWeights weights);

// The two check digits of the first 9 digits of a CPF and of the first 12 of
// a CNPJ (digits only).
std::string CpfCheckDigits(std::string_view nine);
std::string CnpjCheckDigits(std::string_view twelve);

bool AllDigits(std::string_view s);

}  // namespace ravelin
