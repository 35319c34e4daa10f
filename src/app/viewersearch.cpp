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

void FoldInto(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // U+00C0..U+00FF are C3 80..C3 BF in UTF-8.
    if (c == 0xC3 && i + 1 < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        const char base = kLatinBase[next - 0x80];
        if (base) {
          out += base;
          ++i;
          continue;
        }
      }
    }
    out += static_cast<char>(c);
  }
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
  if (!exact_) {
    FoldInto(cell, folded_);
    cell = folded_;
  }
  if (!whole_) return cell.find(text_) != std::string_view::npos;
  // A text field holds its blanks up to its size, which the grid shows as
  // nothing: the whole cell is what stands between them.
  const std::size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  cell = cell.substr(first, cell.find_last_not_of(' ') - first + 1);
  return cell == text_;
}

}  // namespace ravelin
