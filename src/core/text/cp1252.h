// Windows-1252 <-> UTF-8 conversion for the core. Core text is Windows-1252
// bytes; UTF-8 appears only in source literals and on the command line's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravelin {

// UTF-8 -> Windows-1252. Characters the code page cannot hold become '?' and
// clear *ok when given.
std::string Utf8ToCp1252(std::string_view utf8, bool* ok = nullptr);

// Windows-1252 -> UTF-8. Every byte maps; the five undefined bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same number.
std::string Cp1252ToUtf8(std::string_view bytes);
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);
// The same at p, which has room for three bytes per byte; returns the end.
char* PutCp1252AsUtf8(char* p, std::string_view bytes);

// Portuguese literals in the core are written in UTF-8 source and converted once.
inline std::string W1252(std::string_view utf8) {
  return Utf8ToCp1252(utf8);
}

// Data quoted in a message, with its control bytes (and the code page's
// undefined bytes, which become C1 controls in UTF-8) written as \xNN, so a
// message can neither drive a terminal nor be cut short by a NUL.
std::string EscapeControlBytes(std::string_view cp1252);

// Upper-case mapping of the code page's letters, as the locale-aware key
// comparison of layout files needs it.
unsigned char UpperCp1252(unsigned char c);

// The length a well-formed UTF-8 sequence led by b has (2 to 4; no lead
// byte of an overlong form or past U+10FFFF), or 0.
inline std::size_t Utf8LeadLength(unsigned char b) {
  return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
}
bool SameTextCp1252(std::string_view a, std::string_view b);
std::string UpperCaseCp1252(std::string_view s);

}  // namespace ravelin
