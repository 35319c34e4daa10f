// Seeded layouts and data files whose dates are the ones paths drift on:
// "." separated formats (alone, mixed with "/" and "-", capitals, leading
// and trailing), two, three and four digits of year, and days around the
// ends of February, of years and of centuries (1900 and 2100 are no leap
// years, 2000 is), year 0 and 9999, and the millennium a short year is
// counted from. Numbers are zero-padded, texts and flags plain: beside the
// dates only what does not drift.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ravelin::cases {

struct DateCase {
  std::string Layout;
  std::string Data;
};

inline DateCase MakeDateCase(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* kFormats[] = {
      "dd.mm.yyyy", "dd.mm.yy",   "yyyy.mm.dd", "mm.dd.yyyy",   "yy.mm.dd",    "DD.MM.YYYY",
      "dd.mm/yyyy", "dd-mm.yyyy", "d.m.yy",     "dd.mm.yyy",    "dd.mm.yyyy.", ".dd.mm.yy",
      "ddmmyyyy",   "dd/mm/yyyy", "yyyy-mm-dd", "dd..mm..yyyy", "yyyymmdd.",   "mm.yyyy.dd"};
  static const char* kTerminators[] = {"CRLF", "LF", "CR"};
  static const char* kTermBytes[] = {"\r\n", "\n", "\r"};
  const std::string format = kFormats[pick(static_cast<int>(std::size(kFormats)))];
  const int term = pick(3);
  DateCase c;
  c.Layout = "DATEFORMAT=\"" + format + "\",DECIMALSEPARATOR=\"" + (pick(2) ? "" : ",") +
             "\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"" + kTerminators[term] + "\"\r\n";

  struct Entry {
    char format;  // 0: fixed text
    int size;
  };
  struct Record {
    char id;
    std::vector<Entry> entries;
  };
  const int dateSize = static_cast<int>(format.size());
  std::vector<Record> records;
  const int count = 1 + pick(3);
  for (int r = 0; r < count; ++r) {
    Record rec{static_cast<char>('A' + r), {{0, 1}}};  // the identifier, at 0
    const int fields = 1 + pick(5);
    for (int f = 0; f < fields; ++f) {
      switch (pick(5)) {
        case 0:
        case 1:
          rec.entries.push_back({'D', dateSize});
          break;
        case 2:
          rec.entries.push_back({'N', 1 + pick(8)});
          break;
        case 3:
          rec.entries.push_back({'B', 1});
          break;
        default:
          rec.entries.push_back({'A', 1 + pick(5)});
          break;
      }
    }
    records.push_back(rec);
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    const Record& rec = records[r];
    int length = 0;
    for (const Entry& e : rec.entries) length += e.size;
    std::string line = "LINEID=\"" + std::string(1, rec.id) + "\",LINENAME=\"R" +
                       std::to_string(r) +
                       "\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=" + std::to_string(length);
    for (std::size_t k = 0; k < rec.entries.size(); ++k) {
      const Entry& e = rec.entries[k];
      if (!e.format)
        line += ",TEXT=\"" + std::string(1, rec.id) + "\";SIZE=1";
      else
        line += ",FIELD=F" + std::to_string(k) + ";SIZE=" + std::to_string(e.size) +
                (e.format == 'N' && e.size > 2 && pick(2) ? ".2" : "") + ";FORMAT=" + e.format;
    }
    c.Layout += line + "\r\n";
  }

  // Days, months and years around where the calendar turns.
  static const int kYears[] = {0,    1,    99,   100,  999,  1000, 1582, 1600, 1899, 1900,
                               1901, 1999, 2000, 2001, 2024, 2099, 2100, 2101, 2400, 9999};
  static const int kMonths[] = {0, 1, 2, 2, 2, 3, 11, 12, 13};
  static const int kDays[] = {0, 1, 28, 29, 29, 30, 31, 32};
  auto date = [&]() {
    switch (pick(10)) {
      case 0: {
        std::string s = format;
        for (char& ch : s)
          if (ch != '.' && ch != '/' && ch != '-') ch = '0';
        return s;
      }
      case 1: {
        std::string s = format;
        for (char& ch : s)
          if (ch != '.' && ch != '/' && ch != '-') ch = '9';
        return s;
      }
      default:
        break;
    }
    int d = kDays[pick(static_cast<int>(std::size(kDays)))];
    int m = kMonths[pick(static_cast<int>(std::size(kMonths)))];
    int y = kYears[pick(static_cast<int>(std::size(kYears)))];
    if (pick(4) == 0) {  // a day of any month
      d = 1 + pick(31);
      m = 1 + pick(12);
    }
    int dn = 0, mn = 0, yn = 0;
    for (char f : format) {
      const char u = static_cast<char>(f >= 'a' ? f - 32 : f);
      dn += u == 'D';
      mn += u == 'M';
      yn += u == 'Y';
    }
    auto digits = [](int v, int width) {
      std::string s(static_cast<std::size_t>(width), '0');
      for (int k = width - 1; k >= 0; --k, v /= 10)
        s[static_cast<std::size_t>(k)] = char('0' + v % 10);
      return s;
    };
    const std::string parts[3] = {digits(d, dn), digits(m, mn), digits(y, yn)};
    std::size_t next[3] = {0, 0, 0};
    std::string s;
    for (char f : format) {
      const char u = static_cast<char>(f >= 'a' ? f - 32 : f);
      const int k = u == 'D' ? 0 : u == 'M' ? 1 : u == 'Y' ? 2 : -1;
      s += k < 0 ? f : parts[k][next[k]++];
    }
    return s;
  };
  auto value = [&](const Entry& e) -> std::string {
    std::string s;
    switch (e.format) {
      case 0:
        return "?";  // the identifier, set below
      case 'D':
        return date();
      case 'N':
        for (int i = 0; i < e.size; ++i) s += static_cast<char>('0' + pick(10));
        return s;
      case 'B':
        return std::string(1, "SN"[pick(2)]);
      default:
        for (int i = 0; i < e.size; ++i) s += "abc XYZ09"[pick(9)];
        return s;
    }
  };

  const int lines = 1 + pick(12);
  for (int l = 0; l < lines; ++l) {
    // The first line mostly of the first type, whose pass reads it unasked.
    const int k = l == 0 && pick(4) ? 0 : pick(static_cast<int>(records.size()));
    const Record& r = records[static_cast<std::size_t>(k)];
    std::string line;
    for (const Entry& e : r.entries) line += value(e);
    line[0] = r.id;
    c.Data += line + kTermBytes[term];
  }
  return c;
}

}  // namespace ravelin::cases
