/*
 * Reads one JSON row in a single pass from left to right and fills a TEncodeRow without building a
 * tree in between. ParseJsonRow handles the outer object and its keys, while Parser keeps the one
 * reading position that its methods advance. Text, escaped or raw, is brought to code points where
 * needed and stored as Windows-1252 bytes. Errors leave as std::runtime_error, so a row that
 * failed halfway may be partly overwritten.
 */
#include "encode/jsonrow.h"

#include <array>
#include <cstdio>

#include "text/cp1252.h"

namespace ravelin {
namespace {

// Bytes that a JSON string carries over as they are.
constexpr std::array<bool, 256> MakePlain() {
  // Control bytes and those from 0x80 up stay false, so a run of plain characters stops before
  // them and String gives them their own check.
  std::array<bool, 256> t{};
  for (int b = 0x20; b < 0x80; ++b) t[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
  return t;
}
constexpr std::array<bool, 256> kPlain = MakePlain();

// Holds only a view, so the line must outlive the parser. After a throw the position stays where
// reading stopped.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // The column counts bytes from 1, not characters: an "é" in UTF-8 moves it by two.
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(W1252("JSON inválido na coluna ") + std::to_string(i_ + 1) + ": " +
                             what);
  }
  // Set while a field's name or value is read, for the messages.
  const std::string* Field = nullptr;

  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool AtEnd() {
    Blanks();
    return i_ >= s_.size();
  }
  // Skips blanks as a side effect and leaves the position on the character found. The end of the
  // line reads as '\0', which matches nothing a caller expects.
  char Peek() {
    Blanks();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  void Expect(char c) {
    if (Peek() != c) Fail(W1252("esperado \"") + c + "\"");
    ++i_;
  }

  // A JSON string into out as Windows-1252.
  void String(std::string& out) {
    out.clear();
    // Blanks are skipped only before the opening quote; from here on spaces belong to the text.
    Expect('"');
    for (;;) {
      if (i_ >= s_.size()) Fail(W1252("texto sem aspas de fechamento"));
      auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return;
      }
      if (b < 0x20) Fail(W1252("caractere de controle dentro de um texto (use \\u)"));
      if (b == '\\') {
        ++i_;
        if (i_ >= s_.size()) Fail(W1252("escape incompleto"));
        char e = s_[i_++];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out.push_back(e);
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            char32_t cp = Hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              // The first half alone is no character, so the second must follow at once as another
              // escape.
              if (s_.substr(i_, 2) != "\\u") Fail(W1252("par substituto incompleto em \\u"));
              i_ += 2;
              char32_t lo = Hex4();
              if (lo < 0xDC00 || lo > 0xDFFF) Fail(W1252("par substituto inválido em \\u"));
              // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              Fail(W1252("par substituto inválido em \\u"));
            }
            Append(cp, out);
            break;
          }
          default:
            Fail(W1252("escape desconhecido \\") + e);
        }
        continue;
      }
      if (b < 0x80) {
        // Plain characters go over in one piece.
        std::size_t end = i_ + 1;
        while (end < s_.size() && kPlain[static_cast<unsigned char>(s_[end])]) ++end;
        out.append(s_.data() + i_, end - i_);
        i_ = end;
        continue;
      }
      Append(Utf8(), out);
    }
  }

  // A value of "fields": string, number, true, false or null.
  void Scalar(std::string& out) {
    char c = Peek();
    if (c == '"') return String(out);
    // Null leaves out empty, so it cannot be told from "", just as true cannot be told from
    // "true".
    out.clear();
    if (Word("true")) {
      out = "true";
    } else if (Word("false")) {
      out = "false";
    } else if (Word("null")) {
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Number(out);
    } else {
      Fail(W1252("esperado um texto, um número, true, false ou null"));
    }
  }

  // Anything, skipped: only "line" takes it.
  void Skip(int depth = 0) {
    // Bounds the recursion. The outermost value has depth 0, so a value at depth 32 is still read
    // and one at 33 fails.
    if (depth > 32) Fail(W1252("aninhamento profundo demais"));
    char c = Peek();
    std::string ignored;
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      if (Peek() == close) {
        ++i_;
        return;
      }
      for (;;) {
        if (close == '}') {
          String(ignored);
          Expect(':');
        }
        Skip(depth + 1);
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect(close);
        return;
      }
    }
    // Skipped texts are still decoded, so a bad escape or a character that Windows-1252 lacks
    // fails the row here too.
    Scalar(ignored);
  }

  std::size_t Position() const { return i_; }

 private:
  bool Word(std::string_view w) {
    // Near the end substr gives a shorter piece, which simply does not match. What follows the
    // word is not looked at: in "truex" the x is left for the caller to refuse.
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  void Number(std::string& out) {
    const std::size_t start = i_;
    // The scan moves i_ itself, so on failure the column shows where it stopped: "1.x" reports
    // column 3. In "01" it takes only the 0, and the caller then stumbles on the 1.
    if (!ScanJsonNumber(s_, i_)) Fail(W1252("número inválido"));
    out.assign(s_.substr(start, i_ - start));
  }

  char32_t Hex4() {
    // Checked once for all four digits, so the loop can read without testing the end.
    if (i_ + 4 > s_.size()) Fail(W1252("escape \\u incompleto"));
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) Fail(W1252("escape \\u inválido"));
      v = v * 16 + static_cast<char32_t>(d);
    }
    return v;
  }

  // One well-formed UTF-8 sequence (no overlong forms, no surrogates).
  char32_t Utf8() {
    auto b = static_cast<unsigned char>(s_[i_]);
    std::size_t len = Utf8LeadLength(b);
    if (len == 0 || i_ + len > s_.size()) Fail(W1252("UTF-8 inválido"));
    // The mask drops the length bits of the lead byte. For C3 A9, 3 is kept, then 3 * 64 + 0x29 =
    // 0xE9.
    char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s_[i_ + k]);
      if ((c & 0xC0) != 0x80) Fail(W1252("UTF-8 inválido"));
      cp = (cp << 6) | (c & 0x3F);
    }
    // A code point too small for its length is an overlong form: E0 80 80 would give 0, below
    // 0x800.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      Fail(W1252("UTF-8 inválido"));
    // Moved only after every check, so an error points at the lead byte.
    i_ += len;
    return cp;
  }

  // Escapes and raw UTF-8 both end here, so either spelling gives the same byte.
  void Append(char32_t cp, std::string& out) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      return;
    }
    // Utf8ToCp1252 takes UTF-8, so the code point is written out again: U+20AC becomes E2 82 AC,
    // then the single byte 0x80.
    std::string utf8;
    if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    bool ok = true;
    std::string byte = Utf8ToCp1252(utf8, &ok);
    if (!ok || byte.size() != 1) {
      // Thrown without Fail, as this message names the field and the character instead of a
      // column.
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      throw std::runtime_error((Field ? "campo " + *Field + ": " : std::string()) +
                               W1252("o caractere ") + code +
                               W1252(" não existe em Windows-1252 (o arquivo de dados não o "
                                     "comporta)"));
    }
    out += byte;
  }

  // The position never passes the end of s_, which substr needs in order not to throw.
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool ParseJsonRow(std::string_view line, TEncodeRow& row) {
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  Parser p(line);
  if (p.AtEnd()) return false;
  // Reached only when the line holds something, so a blank line leaves row untouched.
  row.Record.clear();
  row.HasName = false;
  row.Name.clear();
  std::size_t count = 0;
  bool hasRecord = false, hasFields = false, hasLine = false;
  std::string key;
  p.Expect('{');
  if (p.Peek() == '}') p.Fail(W1252("falta \"record\""));
  for (;;) {
    p.String(key);
    p.Expect(':');
    // For "name", row.HasName itself is the flag, hence its reset above. Names inside "fields" are
    // not checked: a repeated one gives two pairs, in order.
    auto once = [&](bool& seen) {
      if (seen) p.Fail(W1252("\"") + key + W1252("\" repetido"));
      seen = true;
    };
    if (key == "record") {
      once(hasRecord);
      if (p.Peek() != '"') p.Fail(W1252("\"record\" deve ser um texto"));
      p.String(row.Record);
    } else if (key == "name") {
      once(row.HasName);
      if (p.Peek() != '"') p.Fail(W1252("\"name\" deve ser um texto"));
      p.String(row.Name);
    } else if (key == "line") {
      once(hasLine);
      p.Skip();
    } else if (key == "fields") {
      once(hasFields);
      p.Expect('{');
      if (p.Peek() == '}') {
        p.Expect('}');
      } else {
        for (;;) {
          // Pairs from the previous row are overwritten in place to reuse their strings, and the
          // list grows only when they run out.
          if (count == row.Fields.size()) row.Fields.emplace_back();
          auto& [name, value] = row.Fields[count++];
          p.Field = nullptr;
          p.String(name);
          p.Expect(':');
          p.Field = &name;
          p.Scalar(value);
          // Cleared before the next emplace_back, which may move the pairs and leave this pointer
          // dangling.
          p.Field = nullptr;
          if (p.Peek() == ',') {
            p.Expect(',');
            continue;
          }
          p.Expect('}');
          break;
        }
      }
    } else {
      p.Fail(W1252("chave desconhecida \"") + key +
             W1252("\" (use \"record\", \"name\", \"fields\" e \"line\")"));
    }
    // After a comma the loop expects another key, so a trailing comma before the brace fails.
    if (p.Peek() == ',') {
      p.Expect(',');
      continue;
    }
    p.Expect('}');
    break;
  }
  if (!p.AtEnd()) p.Fail(W1252("sobra texto depois do objeto"));
  if (!hasRecord) p.Fail(W1252("falta \"record\""));
  // Drops pairs left from a longer row: after five fields, a row with three removes two, and one
  // without "fields" removes all.
  row.Fields.resize(count);
  return true;
}

}  // namespace ravelin
