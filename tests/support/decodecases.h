// Seeded layouts and data files for comparing two ways of decoding the same
// input: record types with and without identifiers, groups and classes,
// every conversion with values that pass and values that fail, lines of the
// wrong length, short last lines and missing terminators.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ravelin::cases {

// A layout and the data file written to fit it. Data takes its field sizes, date format and line
// ends from Layout, so the halves of two cases must not be mixed.
struct DecodeCase {
  std::string Layout;
  std::string Data;
};

// Draws the record types first, then writes both the layout lines and the data lines from them.
// Every random choice goes through pick, so an equal rng state gives an equal case, and a draw
// added, dropped or moved changes all that follows it.
inline DecodeCase MakeDecodeCase(std::mt19937& rng) {
  // n must be above 0. A plain remainder of mt19937 gives the same numbers with every standard
  // library, which the standard distributions do not promise.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* kDateFormats[] = {"ddmmyyyy", "ddmmyy",  "yyyymmdd", "dd/mm/yyyy", "DDMMYYYY",
                                       "ddmm",     "",        "dd mm yy", "yymmdd",     "dd-mm-yy",
                                       "mmddyyyy", "ddmmyyy", "d",        "dmy"};
  static const char* kSeparators[] = {"", "", ",", "."};
  static const char* kBools[] = {"S|N", "T|F", "|", "SIM|NAO"};
  static const char* kTerminators[] = {"CRLF", "CRLF", "LF", "CR", "LFCR"};
  static const char* kTermBytes[] = {"\r\n", "\r\n", "\n", "\r", "\n\r"};
  // The bound 14 repeats the length of the table, as do the 4s and the 5 below: change them
  // together.
  const std::string dateFormat = kDateFormats[pick(14)];
  const std::string separator = kSeparators[pick(4)];
  // One index serves both terminator tables, so the layout names the bytes the data really uses.
  const int term = pick(5);
  DecodeCase c;
  c.Layout = "DATEFORMAT=\"" + dateFormat + "\",DECIMALSEPARATOR=\"" + separator +
             "\",BOOLFORMAT=\"" + kBools[pick(4)] + "\",LINETERMINATOR=\"" + kTerminators[term] +
             "\"\r\n";

  // The braced lists below fill the members by position, so their order counts.
  struct Entry {
    char format;  // 0: fixed text
    int size, decimals;
    std::string name;
  };
  // A group of -1 is written as an empty GROUP. length is the running sum of the entry sizes and
  // becomes LINESIZE.
  struct Record {
    char id;  // 0: none
    int position, cls, group;
    std::vector<Entry> entries;
    int length = 0;
  };
  const int aligned = pick(3) != 0 ? 12 + pick(30) : 0;  // one length for every type
  const int idPosition = pick(3) == 0 ? 2 : 0;
  std::vector<Record> records;
  const int count = 1 + pick(4);
  for (int r = 0; r < count; ++r) {
    Record rec;
    rec.id = pick(5) != 0 ? static_cast<char>('A' + r) : 0;
    rec.position = pick(6) == 0 ? pick(4) : idPosition;
    // With several types the first gets class 0 or 1; from three types on the last gets 0 or 2;
    // the others keep 1.
    rec.cls = r == 0 && count > 1 ? pick(2) : r == count - 1 && count > 2 ? 2 * pick(2) : 1;
    rec.group = pick(6) == 0 ? 1 : -1;
    const int fields = 1 + pick(6);
    for (int f = 0; f < fields; ++f) {
      Entry e{};
      switch (pick(7)) {
        case 0:
          e = {0, 1 + pick(3), 0, ""};
          break;
        case 1:
          e = {'N', 1 + pick(9), pick(4), ""};
          break;
        case 2:
          // Mostly as wide as the date format, else 4 to 10 bytes, so that date fields which do
          // not fit their format occur too.
          e = {'D',
               dateFormat.size() > 0 && pick(4) ? static_cast<int>(dateFormat.size()) : 4 + pick(7),
               0, ""};
          break;
        case 3:
          e = {'B', 1 + pick(3), 0, ""};
          break;
        case 4:
          e = {static_cast<char>("nA"[pick(2)]), 1 + pick(6), 0, ""};
          break;
        default:
          e = {'A', 1 + pick(8), 0, ""};
          break;
      }
      // Must come before the size is added to length. The value code below has to cope with size
      // 0.
      if (pick(40) == 0) e.size = 0;
      // Names repeat now and then: one column, the later value.
      e.name = "F" + std::to_string(pick(3) == 0 ? pick(3) : f + 10 * r);
      rec.length += e.size;
      rec.entries.push_back(e);
    }
    // Fills shorter types up with fixed blanks: 13 bytes of fields and aligned 20 give a filler of
    // 7. A type that is already longer keeps its own length.
    if (aligned > rec.length) {
      rec.entries.push_back(Entry{0, aligned - rec.length, 0, ""});
      rec.length = aligned;
    }
    records.push_back(rec);
  }
  for (const Record& r : records) {
    std::string line = "LINEID=\"" + (r.id ? std::string(1, r.id) : std::string()) +
                       "\",POSITION=" + std::to_string(r.position) +
                       ",CLASS=" + std::to_string(r.cls) + ",GROUP=\"" +
                       (r.group < 0 ? std::string() : std::to_string(r.group)) +
                       "\",LINESIZE=" + std::to_string(r.length);
    for (const Entry& e : r.entries) {
      if (!e.format) {
        line += ",TEXT=#32;SIZE=" + std::to_string(e.size);
      } else {
        line += ",FIELD=" + e.name + ";SIZE=" + std::to_string(e.size);
        if (e.decimals) line += "." + std::to_string(e.decimals);
        line += ";FORMAT=" + std::string(1, e.format);
      }
    }
    c.Layout += line + "\r\n";
  }

  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  };
  // Half of the draws are real dates, the rest zeros, nines, blanks or random digits.
  auto date = [&](int size) {
    switch (pick(8)) {
      case 0:
        return std::string(static_cast<std::size_t>(size), '0');
      case 1:
        return std::string(static_cast<std::size_t>(size), '9');
      case 2:
        return std::string(static_cast<std::size_t>(size), ' ');
      case 3:
        return digits(size);
      default: {
        // A real date laid out by the format.
        const int d = 1 + pick(28), m = 1 + pick(12), y = 1990 + pick(40);
        std::string s;
        int dn = 0, mn = 0, yn = 0;
        for (char f : dateFormat) {
          const char u = static_cast<char>(f >= 'a' ? f - 32 : f);
          if (u == 'D') ++dn;
          if (u == 'M') ++mn;
          if (u == 'Y') ++yn;
        }
        int di = 0, mi = 0, yi = 0;
        // Gives the digit at index, from the left, of v written with width digits; higher digits
        // drop out. For 2005 and width 2, index 0 divides once to 200 and gives 0, index 1 gives
        // 5.
        auto digitOf = [](int v, int index, int width) {
          for (int k = width - 1; k > index; --k) v /= 10;
          return static_cast<char>('0' + v % 10);
        };
        for (char f : dateFormat) {
          const char u = static_cast<char>(f >= 'a' ? f - 32 : f);
          if (u == 'D')
            s += digitOf(d, di++, dn);
          else if (u == 'M')
            s += digitOf(m, mi++, mn);
          else if (u == 'Y')
            s += digitOf(y, yi++, yn);
          else
            s += f;
        }
        // The field may be wider or narrower than the format: the date is padded with blanks or
        // cut on the right.
        s.resize(static_cast<std::size_t>(size), ' ');
        return s;
      }
    }
  };
  auto text = [&](int size) {
    // (a CR or LF now and then: a line end inside a line's fields)
    static const char kChars[] = "ABC xyz09,\"\\\xE9\xC7\x01\x7F;'ABCxyz09ABCxyz09\r\n";
    std::string s;
    // The - 1 leaves out the literal's closing NUL.
    for (int i = 0; i < size; ++i) s += kChars[pick(sizeof kChars - 1)];
    return s;
  };
  auto value = [&](const Entry& e) -> std::string {
    const auto size = static_cast<std::size_t>(e.size);
    switch (e.format) {
      case 0:
        return std::string(size, ' ');
      // The changes run one after another and may overwrite each other. With size 6, "482913" can
      // become "  2913", then with three blanks "   913", then with a separator "   ,13". The size
      // checks keep every index inside the field.
      case 'N': {
        std::string s = pick(5) == 0 ? text(e.size) : digits(e.size);
        if (pick(3) == 0 && size > 2) s.replace(0, 2, "  ");
        // Blank-padded to the left with fewer digits than decimals or than
        // the field, left-aligned, and blanks between digits.
        if (pick(4) == 0 && size > 1) {
          // At most size - 1 blanks, so the last byte stays.
          const auto blanks = 1 + static_cast<std::size_t>(pick(static_cast<int>(size) - 1));
          s.replace(0, blanks, blanks, ' ');
        }
        if (pick(10) == 0 && size > 1)
          s[static_cast<std::size_t>(pick(static_cast<int>(size)))] = ' ';
        if (pick(4) == 0 && !separator.empty() && size > 3) s[size - 3] = separator[0];
        // Signs where they read and where they do not, a letter or a
        // separator among the digits: the fast path refuses what the
        // reference refuses.
        if (pick(5) == 0 && size > 0) {
          const auto at = static_cast<std::size_t>(pick(static_cast<int>(size)));
          s[at] = "-+-A.,"[pick(6)];
        }
        if (pick(8) == 0) s.assign(size, ' ');
        return s;
      }
      case 'D':
        return pick(12) == 0 ? text(e.size) : date(e.size);
      case 'B':
        return std::string(size, "SNTF |"[pick(6)]);
      default:
        return text(e.size);
    }
  };

  const int lines = pick(14);
  const std::string terminator = kTermBytes[term];
  for (int l = 0; l < lines; ++l) {
    const Record& r = records[static_cast<std::size_t>(pick(static_cast<int>(records.size())))];
    std::string line;
    for (const Entry& e : r.entries) line += value(e);
    // The identifier overwrites whatever field byte lies at its position, and is left out where
    // the line is too short. Q belongs to no type, as identifiers run from A to D at most.
    if (r.id && static_cast<std::size_t>(r.position) < line.size())
      line[static_cast<std::size_t>(r.position)] = pick(25) == 0 ? 'Q' : r.id;
    if (pick(30) == 0) line += "X";  // one byte too many
    c.Data += line + terminator;
  }
  switch (pick(6)) {
    case 0:  // a short last line
      if (!c.Data.empty())
        c.Data.resize(c.Data.size() - 1 - static_cast<std::size_t>(pick(6)) % c.Data.size());
      break;
    case 1:  // no terminator after the last line
      // Data is empty when no line was drawn; the check keeps the subtraction from wrapping.
      if (c.Data.size() >= terminator.size()) c.Data.resize(c.Data.size() - terminator.size());
      break;
    default:
      break;
  }
  return c;
}

}  // namespace ravelin::cases
