/*
 * Keeps each held row as one string in which every cell is a varint byte count followed by its
 * text, so a cell is found by walking the lengths from the left. Set remembers the cell it
 * appended last, and filling a row left to right then skips that walk. Moving rows or rewriting a
 * cell must reset that memory, or a later append could land in the wrong place. Rows from
 * sourceFrom_ on belong to the source when there is one, and the setters ignore them.
 */
#include "cellstore.h"

#include <algorithm>

namespace ravelin {

namespace {
// Cell lengths as LEB128 varints.
std::size_t ReadLen(const std::string& s, std::size_t& pos) {
  // The low seven bits come first: bytes C8 01 give 72 + (1 << 7) = 200.
  std::size_t v = 0;
  int shift = 0;
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos++]);
    v |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
    shift += 7;
  }
  return v;
}
}  // namespace

std::string_view TCellStore::Get(int col, int row) const {
  if (source_ && row >= sourceFrom_) return col < 0 ? std::string_view() : source_->Get(col, row);
  if (row < 0 || col < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  const std::string& s = rows_[static_cast<std::size_t>(row)];
  std::size_t pos = 0;
  for (int c = 0; pos < s.size(); ++c) {
    std::size_t len = ReadLen(s, pos);
    // The view points into the row's own string, so changing that row may leave it dangling.
    if (c == col) return std::string_view(s).substr(pos, len);
    pos += len;
  }
  return {};
}

void TCellStore::Set(int col, int row, std::string_view utf8) {
  if (row < 0 || col < 0 || (source_ && row >= sourceFrom_)) return;
  if (static_cast<std::size_t>(row) >= rows_.size()) {
    rows_.resize(static_cast<std::size_t>(row) + 1);
    FitObjects();
  }
  std::string& s = rows_[static_cast<std::size_t>(row)];
  // Ten groups of seven bits are enough for a 64-bit length.
  char header[10];
  std::size_t headerLen = 0;
  for (std::size_t v = utf8.size();;) {
    unsigned char b = v & 0x7F;
    v >>= 7;
    header[headerLen++] = static_cast<char>(v ? b | 0x80 : b);
    if (!v) break;
  }
  // Filling a row left to right appends after the cell set last.
  if (row == lastRow_ && col == lastCol_ + 1 && lastEnd_ == s.size()) {
    s.append(header, headerLen);
    s.append(utf8.data(), utf8.size());
    lastCol_ = col;
    lastEnd_ = s.size();
    if (s.size() > rowHint_) rowHint_ = std::min<std::size_t>(s.size(), 4096);
    return;
  }
  lastRow_ = -1;
  // Find the cell's place; cells missing before it are empty.
  std::size_t pos = 0;
  int c = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const std::size_t len = ReadLen(s, pos);
    if (c == col) {
      const std::size_t end = pos + len;
      // Header plus text grows with the text, so an equal total means an equal length, and the
      // later cells need not shift.
      if (end - start == headerLen + utf8.size()) {
        s.replace(start, headerLen, header, headerLen);
        s.replace(start + headerLen, utf8.size(), utf8.data(), utf8.size());
      } else {
        s.replace(start, end - start, std::string(header, headerLen).append(utf8));
      }
      return;
    }
    pos += len;
    ++c;
  }
  // Appending, the usual way a row is filled: a new row gets room for what
  // rows have needed so far, so it is not reallocated cell by cell.
  if (s.empty() && rowHint_ > s.capacity()) s.reserve(rowHint_);
  // A zero byte is a whole empty cell: setting column 3 in a row of one cell appends two of them
  // first.
  if (c < col) s.append(static_cast<std::size_t>(col - c), '\0');
  s.append(header, headerLen);
  s.append(utf8.data(), utf8.size());
  if (s.size() > rowHint_) rowHint_ = std::min<std::size_t>(s.size(), 4096);
  lastRow_ = row;
  lastCol_ = col;
  lastEnd_ = s.size();
}

void TCellStore::MoveRow(int from, int to) {
  const auto held = static_cast<int>(rows_.size());
  if (from == to || from < 0 || to < 0 || from >= held || to >= held) return;
  lastRow_ = -1;
  auto move = [&](auto& v) {
    const auto f = v.begin() + from, t = v.begin() + to;
    // With rows A B C D, moving 0 to 2 gives B C A D, and 2 to 0 gives C A B D.
    if (from < to)
      std::rotate(f, f + 1, t + 1);
    else
      std::rotate(t, f, f + 1);
  };
  move(rows_);
  if (!objects_.empty()) move(objects_);
}

const std::any& TCellStore::RowObject(int row) const {
  static const std::any none;
  if (row < 0 || static_cast<std::size_t>(row) >= objects_.size()) return none;
  return objects_[static_cast<std::size_t>(row)];
}

void TCellStore::SetRowObject(int row, std::any object) {
  if (row < 0 || (source_ && row >= sourceFrom_)) return;
  // Clearing an object that was never kept must not create the object list or add rows.
  if (!object.has_value() && static_cast<std::size_t>(row) >= objects_.size()) return;
  if (static_cast<std::size_t>(row) >= rows_.size())
    rows_.resize(static_cast<std::size_t>(row) + 1);
  if (objects_.size() < rows_.size()) objects_.resize(rows_.size());
  objects_[static_cast<std::size_t>(row)] = std::move(object);
}

std::size_t TCellStore::BytesUsed() const {
  std::size_t total =
      rows_.capacity() * sizeof(std::string) + objects_.capacity() * sizeof(std::any);
  // Capacities up to 15 are taken to lie inside the string object, which sizeof has counted
  // already.
  for (const auto& r : rows_)
    if (r.capacity() > 15) total += r.capacity() + 1;
  return total;
}

}  // namespace ravelin
