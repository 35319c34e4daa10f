// What the viewer's search bar looks for, and how a cell's text is told to
// hold it: on the UTF-8 texts the grids show, without making a QString of
// each cell, so a search over every row of a large file stays quick.
#pragma once

#include <string>
#include <string_view>

namespace ravelin {

struct TViewerQuery {
  std::string Text;         // UTF-8, as typed
  bool WholeCell = false;   // the cell is the text, not only holds it
  bool ExactCase = false;   // case and accents count
  bool CurrentGridOnly = false;
};

// The text with upper case made lower and the accents of Latin letters
// taken off (Á, à, Ç, ñ ...), for texts from Windows-1252 data.
std::string FoldForSearch(std::string_view utf8);

// A query made ready for many cells.
class TViewerMatcher {
 public:
  explicit TViewerMatcher(const TViewerQuery& query);
  bool Empty() const { return text_.empty(); }
  bool Matches(std::string_view cellUtf8) const;

 private:
  std::string text_;
  bool whole_, exact_;
  mutable std::string folded_;
};

}  // namespace ravelin
