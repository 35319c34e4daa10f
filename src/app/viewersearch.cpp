#include "viewersearch.h"

namespace ravelin {

namespace {
// The base letter of each character U+00C0..U+00FF, lower case; 0 where
// there is none (× and ÷ stay as they are).
constexpr char kLatinBase[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   0,
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y',
};

// Folding never makes a text longer (a two-byte letter becomes one), so the
// buffer is sized once and written through a pointer.
void FoldInto(std::string_view in, std::string& out) {
  out.resize(in.size());
  char* w = out.data();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      *w++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // U+00C0..U+00FF are C3 80..C3 BF in UTF-8.
    if (c == 0xC3 && i + 1 < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        const char base = kLatinBase[next - 0x80];
        if (base) {
          *w++ = base;
          ++i;
          continue;
        }
      }
    }
    *w++ = static_cast<char>(c);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

bool IsAscii(std::string_view s) {
  for (const char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; }

// Whether the ASCII cell, in lower case, equals the folded query at pos; a
// byte of the query above 0x7F never equals one of the cell, as folding
// the cell would have left it.
bool LowerEqualsAt(std::string_view cell, std::size_t pos, std::string_view folded) {
  for (std::size_t k = 0; k < folded.size(); ++k) {
    if (LowerAscii(cell[pos + k]) != folded[k]) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view cell) {
  const std::size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return cell.substr(first, cell.find_last_not_of(' ') - first + 1);
}
}  // namespace

std::string FoldForSearch(std::string_view utf8) {
  std::string out;
  FoldInto(utf8, out);
  return out;
}

TViewerMatcher::TViewerMatcher(const TViewerQuery& query)
    : text_(query.ExactCase ? query.Text : FoldForSearch(query.Text)),
      whole_(query.WholeCell),
      exact_(query.ExactCase) {}

bool TViewerMatcher::Matches(std::string_view cell) const {
  if (text_.empty()) return false;
  // Folding never lengthens a text: a cell shorter than the query cannot
  // hold it, folded or not.
  if (cell.size() < text_.size()) return false;
  if (!exact_ && IsAscii(cell)) {
    // Folding an ASCII cell only lowers its letters: compare in place.
    if (whole_) {
      const std::string_view trimmed = TrimBlanks(cell);
      return trimmed.size() == text_.size() && LowerEqualsAt(trimmed, 0, text_);
    }
    const char first = text_[0];
    for (std::size_t pos = 0; pos + text_.size() <= cell.size(); ++pos) {
      if (LowerAscii(cell[pos]) == first && LowerEqualsAt(cell, pos, text_)) return true;
    }
    return false;
  }
  if (!exact_) {
    FoldInto(cell, folded_);
    cell = folded_;
  }
  if (!whole_) return cell.find(text_) != std::string_view::npos;
  // A text field holds its blanks up to its size, which the grid shows as
  // nothing: the whole cell is what stands between them.
  const std::string_view trimmed = TrimBlanks(cell);
  return !trimmed.empty() && trimmed == text_;
}

}  // namespace ravelin
