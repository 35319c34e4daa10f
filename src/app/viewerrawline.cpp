/*
 * Paints one line of a data file as a strip of equal cells in three rows: the ruler, the bytes,
 * and the column span of the current entry. SetLine spreads the entries into a map from column to
 * entry, and the colours, the edges and the clicks all read that map through EntryAtColumn.
 * Columns count from 1 everywhere except inside the map and the bytes, which count from 0. A click
 * goes from pixel to column to entry and ends in OnEntryClicked.
 */
#include "viewerrawline.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "localesettings.h"

namespace ravelin {

namespace {
constexpr int kMargin = 4;
const QColor kCurrent(255, 214, 102);   // the current field
const QColor kFieldA(232, 240, 254);    // fields, alternating so each edge shows
const QColor kFieldB(214, 228, 250);
const QColor kFixed(236, 236, 236);     // fixed texts
const QColor kUncovered(248, 196, 196); // columns no entry covers
}  // namespace

TViewerRawLine::TViewerRawLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("viewerRawLine"));
  // Every cell is one CharWidth wide, which fits only a font whose characters share one width.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(QStringLiteral("A linha como está no arquivo: clique num byte para ir ao seu campo"));
}

// Replaces everything the strip shows, and drops the highlight, since an old entry number means
// nothing among the new entries.
void TViewerRawLine::SetLine(std::int64_t line, std::string bytes,
                             const std::vector<TField>& entries, std::int64_t lineSize,
                             std::size_t terminatorSize) {
  line_ = line;
  bytes_ = std::move(bytes);
  lineSize_ = lineSize;
  // Never more than the bytes present, so that paintEvent can subtract it without wrapping.
  terminator_ = std::min(terminatorSize, bytes_.size());
  entryOf_.clear();
  fixed_.clear();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // One flag per entry, even for one of size 0, so that entry numbers index it directly.
    fixed_.push_back(!entries[k].IsField);
    // Entries lie end to end: sizes 3 and 2 give columns 1-3 to entry 0 and 4-5 to entry 1. A
    // negative size takes no column.
    for (int i = 0; i < std::max(entries[k].Size, 0); ++i) entryOf_.push_back(static_cast<int>(k));
  }
  current_ = -1;
  // The size policy is fixed, so a line of another length shows fully only once the widget is
  // resized to its new hint.
  updateGeometry();
  adjustSize();
  update();
}

void TViewerRawLine::ClearLine() {
  SetLine(0, {}, {}, 0, 0);
}

void TViewerRawLine::SetCurrentEntry(int entry) {
  // Does not call OnEntryClicked, so a caller can set the highlight without being called back.
  if (entry == current_) return;
  current_ = entry;
  update();
}

int TViewerRawLine::EntryAtColumn(int column) const {
  if (column < 1 || static_cast<std::size_t>(column) > entryOf_.size()) return -1;
  return entryOf_[static_cast<std::size_t>(column - 1)];
}

bool TViewerRawLine::Uncovered(int column) const {
  // With a line size of 10 and entries filling 8 columns, 9 and 10 are marked. Columns past the
  // line size, such as a terminator's, are not.
  return column >= 1 && column <= lineSize_ && EntryAtColumn(column) < 0;
}

int TViewerRawLine::CharWidth() const {
  // At least 1, because mousePressEvent divides by it.
  return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

int TViewerRawLine::RowHeight() const {
  return fontMetrics().height() + 2;
}

int TViewerRawLine::Columns() const {
  // The layout's columns, the bytes read and the entries, whichever is most.
  return static_cast<int>(std::max<std::int64_t>(
      {lineSize_, static_cast<std::int64_t>(bytes_.size()),
       static_cast<std::int64_t>(entryOf_.size())}));
}

QRect TViewerRawLine::ColumnRect(int column) const {
  return QRect(kMargin + (column - 1) * CharWidth(), RowHeight(), CharWidth(), RowHeight());
}

QSize TViewerRawLine::sizeHint() const {
  // Keeps room for one column even when no line is set.
  return QSize(2 * kMargin + std::max(1, Columns()) * CharWidth(), 3 * RowHeight());
}

// Gives exactly one character for each byte, so a position in ShownText is the column less one.
// Control codes move up to the Unicode pictures, 0x0D to U+240D; a byte without a printable
// character shows as U+00BF.
QChar TViewerRawLine::Shown(unsigned char byte) {
  // Control bytes as their visible pictures (␍, ␊, ␀ ...).
  if (byte < 0x20) return QChar(static_cast<char16_t>(0x2400 + byte));
  if (byte == 0x7F) return QChar(static_cast<char16_t>(0x2421));
  const QString s = FromCp1252(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  if (s.size() != 1 || s.at(0).category() == QChar::Other_Control) return QChar(0x00BF);
  return s.at(0);
}

QString TViewerRawLine::ShownText() const {
  QString out;
  for (char c : bytes_) out += Shown(static_cast<unsigned char>(c));
  return out;
}

void TViewerRawLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const int cw = CharWidth(), rh = RowHeight();
  const int columns = Columns();
  const std::size_t dataEnd = bytes_.size() - terminator_;
  // The ruler: a number every ten columns, a tick every five.
  p.setPen(palette().color(QPalette::Mid));
  for (int c = 1; c <= columns; ++c) {
    const int x = kMargin + (c - 1) * cw;
    if (c == 1 || c % 10 == 0) {
      p.setPen(palette().color(QPalette::WindowText));
      // The box spans six cells because a number is wider than the one column it marks.
      p.drawText(QRect(x, 0, cw * 6, rh), Qt::AlignLeft | Qt::AlignBottom, QString::number(c));
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(x, rh - 4, x, rh - 1);
    } else if (c % 5 == 0) {
      p.drawLine(x, rh - 2, x, rh - 1);
    }
  }
  // The bytes over their entries' colours.
  for (int c = 1; c <= columns; ++c) {
    const QRect cell = ColumnRect(c);
    const int entry = EntryAtColumn(c);
    QColor back = palette().color(QPalette::Base);
    // The first match wins, so the current entry stays highlighted even if it is a fixed text.
    if (entry >= 0 && entry == current_)
      back = kCurrent;
    else if (entry >= 0 && fixed_[static_cast<std::size_t>(entry)])
      back = kFixed;
    else if (entry >= 0)
      back = entry % 2 ? kFieldB : kFieldA;
    else if (Uncovered(c))
      back = kUncovered;
    p.fillRect(cell, back);
    const auto i = static_cast<std::size_t>(c - 1);
    // A line shorter than its layout still shows the colours of the missing columns, without
    // characters.
    if (i < bytes_.size()) {
      const auto byte = static_cast<unsigned char>(bytes_[i]);
      // Terminator bytes are drawn paler than the data.
      p.setPen(i >= dataEnd ? palette().color(QPalette::Mid) : palette().color(QPalette::Text));
      if (byte < 0x20 || byte == 0x7F) {
        // A control byte as its code in small hex digits on grey: fonts
        // seldom hold the control pictures, and a box says nothing.
        p.fillRect(cell.adjusted(0, 1, 0, -1), QColor(90, 90, 90));
        p.setPen(Qt::white);
        QFont small = font();
        small.setPixelSize(std::max(7, fontMetrics().height() / 2));
        small.setStretch(QFont::Condensed);
        p.setFont(small);
        p.drawText(cell, Qt::AlignCenter,
                   QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
        // Puts the full-size font back for the cells that follow.
        p.setFont(font());
      } else {
        p.drawText(cell, Qt::AlignCenter, QString(Shown(byte)));
      }
    }
  }
  // Under the bytes: where each entry starts, and the current one's span.
  p.setPen(palette().color(QPalette::Mid));
  for (int c = 1; c <= static_cast<int>(entryOf_.size()); ++c)
    if (c == 1 || EntryAtColumn(c) != EntryAtColumn(c - 1)) {
      const int x = kMargin + (c - 1) * cw;
      p.drawLine(x, rh, x, 2 * rh + 3);
    }
  if (current_ >= 0) {
    // Columns start at 1, so 0 can stand for not found; an entry of size 0 gets no label.
    int first = 0, last = 0;
    for (int c = 1; c <= static_cast<int>(entryOf_.size()); ++c)
      if (EntryAtColumn(c) == current_) {
        if (!first) first = c;
        last = c;
      }
    if (first) {
      p.setPen(palette().color(QPalette::Text));
      // At least 12 columns wide, or the label of a one-byte field would be cut.
      p.drawText(QRect(kMargin + (first - 1) * cw, 2 * rh, std::max(last - first + 1, 12) * cw, rh),
                 Qt::AlignLeft | Qt::AlignTop,
                 first == last ? QStringLiteral("%1").arg(first)
                               : QStringLiteral("%1-%2").arg(first).arg(last));
    }
  }
}

void TViewerRawLine::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  const int x = static_cast<int>(e->position().x()) - kMargin;
  // Division rounds toward zero, so without this test a click in the left margin would land on
  // column 1. With cells 8 wide, x = 17 gives 17 / 8 + 1 = column 3. The height is not looked at:
  // the ruler and the label row pick fields too.
  if (x < 0) return;
  const int column = x / CharWidth() + 1;
  const int entry = EntryAtColumn(column);
  if (entry < 0 || fixed_[static_cast<std::size_t>(entry)]) return;
  // Set before the call, so the callback already finds the new CurrentEntry.
  SetCurrentEntry(entry);
  if (OnEntryClicked) OnEntryClicked(entry);
}

}  // namespace ravelin
