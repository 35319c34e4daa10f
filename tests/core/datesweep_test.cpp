// Every day 0-32 of every month 0-13 of every year 0-10000, in each shape
// of DATEFORMAT the reader takes (orders, ".", "/" and "-" separated or
// not, two or four digits of year) and in each short date the user's
// locales give: the whole-line plan (TLinePlan), ConvertValue and the
// encoder must agree on every value. A date that exists is written back as
// its very raw bytes; one that does not, or that the format cannot hold, is
// refused by all three, and by encode's quick JSON rows alike; lint takes
// every shape the reader reads. The calendar rule is stated here again, on
// its own, so that a rule changed in one place shows up even where the
// others were changed alike.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/convertvalue.h"
#include "encode/encoder.h"
#include "formats/filelay.h"
#include "encode/jsonencode.h"
#include "decode/lineplan.h"
#include "check/lint.h"
#include "localesettings.h"

using namespace ravelin;

namespace {

// The DATEFORMAT shapes: every order of the three parts, with each
// separator and none, two and four digits of year, and a few odd ones the
// reader takes as well (capitals, one-digit parts, mixed and trailing
// separators, three digits of year).
std::vector<std::string> DateFormats() {
  std::vector<std::string> out;
  const char* orders[] = {"dmy", "mdy", "ymd", "ydm", "myd", "dym"};
  const char* separators[] = {"", ".", "/", "-"};
  for (const char* order : orders)
    for (const char* sep : separators)
      for (const int yearDigits : {4, 2}) {
        // The orders no bank uses, with "." and with no separator only.
        const std::string_view o(order);
        if ((o == "ydm" || o == "myd" || o == "dym") && *sep && *sep != '.') continue;
        std::string f;
        for (const char* p = order; *p; ++p) {
          if (p != order) f += sep;
          f.append(*p == 'y' ? static_cast<std::size_t>(yearDigits) : 2u, *p);
        }
        out.push_back(f);
      }
  for (const char* odd :
       {"DD.MM.YYYY", "Dd.mM.yYyY", "d.m.yy", "dd.mm.y", "dd.mm/yyyy", "dd/mm/yyyy.", ".dd.mm.yy",
        "yyyymmdd.", "dd..mm..yyyy", "ddmmyyy", "ddd.mm.yyyy", "dd.mmm.yy"})
    out.emplace_back(odd);
  return out;
}

// What the user is shown: the short date of every locale Qt knows (as the
// editor and the command line take it), then ISO.
std::vector<std::string> ShortDates() {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const QLocale& l :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const std::string p = LocaleSettingsFrom(l).ShortDateFormat;
    if (seen.insert(p).second) out.push_back(p);
  }
  const std::string iso = TLocaleSettings::Iso().ShortDateFormat;
  if (seen.insert(iso).second) out.push_back(iso);
  return out;
}

bool Leap(int y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

bool Exists(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 &&
         d <= kDays[m - 1] + (m == 2 && Leap(y) ? 1 : 0);
}

struct SweepCase {
  std::string DateFormat;
  std::string ShortDate;
  int CurrentYear;
  std::string Name;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.DateFormat << " shown as " << c.ShortDate << " in " << c.CurrentYear;
}

std::vector<SweepCase> SweepCases() {
  // Each format and each short date gets a whole sweep: the shorter list
  // goes round again, so the cost is the longer list's, not the product.
  const auto formats = DateFormats();
  const auto dates = ShortDates();
  const int years[] = {2026, 1999, 3000};
  std::vector<SweepCase> out;
  const std::size_t n = std::max(formats.size(), dates.size());
  for (std::size_t i = 0; i < n; ++i) {
    SweepCase c{formats[i % formats.size()], dates[i % dates.size()], years[i % 3], {}};
    c.Name = std::to_string(i) + "_";
    for (char ch : c.DateFormat) c.Name += ch == '.' ? 'p' : ch == '/' ? 's' : ch == '-' ? 'h' : ch;
    out.push_back(c);
  }
  return out;
}

class DateSweep : public ::testing::TestWithParam<SweepCase> {};

// Digits of value at the places of one part, most significant first; false
// when the part has too few places for it.
bool FillPart(std::string& raw, const std::vector<std::size_t>& at, int value) {
  for (std::size_t k = at.size(); k-- > 0;) {
    raw[at[k]] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value == 0;
}

TEST_P(DateSweep, PlanReferenceAndEncoderAgree) {
  const SweepCase& c = GetParam();
  const std::string& f = c.DateFormat;

  // Lint takes the shape: no word on DATEFORMAT, no erro.
  const std::string layout =
      "DATEFORMAT=\"" + f +
      "\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"0\",LINENAME=\"H\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=1,TEXT=\"0\";SIZE=1\r\n"
      "LINEID=\"1\",LINENAME=\"D\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=" +
      std::to_string(f.size() + 1) +
      ",TEXT=\"1\";SIZE=1,FIELD=DATA;SIZE=" + std::to_string(f.size()) +
      ";FORMAT=D\r\n"
      "LINEID=\"9\",LINENAME=\"T\",POSITION=0,CLASS=2,GROUP=\"\",LINESIZE=1,TEXT=\"9\";SIZE=1\r\n";
  for (const Problem& p : LintLayout("l.rvl", layout)) {
    EXPECT_NE(p.Level, Severity::Erro) << f << ": " << p.Format();
    EXPECT_EQ(p.Message.find("DATEFORMAT"), std::string::npos) << f << ": " << p.Format();
  }

  TParams params;
  params.DateFormat = f;
  TDetailParams rec;
  TField field;
  field.Name = "DATA";
  field.Size = static_cast<std::int32_t>(f.size());
  field.Format = 'D';
  field.IsField = true;
  rec.Fields.push_back(field);
  const std::vector<TDetailParams> records = {rec};
  TLocaleSettings locale;
  locale.ShortDateFormat = c.ShortDate;
  locale.CurrentYear = c.CurrentYear;
  const TLinePlan plan(params, records, locale);
  const TLinePlan::Entry& entry = plan.Of(0).Entries[0];
  ASSERT_EQ(entry.How, TLinePlan::Kind::Date) << f << ": the plan leaves the shape to ConvertValue";

  std::vector<std::size_t> at[3];  // day, month, year places
  std::string zeros = f;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char u = static_cast<char>(f[i] & ~0x20);
    const int k = u == 'D' ? 0 : u == 'M' ? 1 : u == 'Y' ? 2 : -1;
    if (k < 0) continue;
    at[k].push_back(i);
    zeros[i] = '0';
  }
  // Fewer than four digits of year count from the current millennium.
  const int base = at[2].size() < 4 ? c.CurrentYear - c.CurrentYear % 1000 : 0;

  // Years whose every refusal is tried: the ends of the range, centuries
  // and their leap rules, the current millennium's window, and a spread.
  std::vector<bool> probe(10001);
  for (int y = 0; y <= 10000; y += 97) probe[static_cast<std::size_t>(y)] = true;
  for (int y :
       {0,    1,     2,        3,    4,        99,        100,        101,        399,
        400,  401,   999,      1000, 1001,     1582,      1600,       1899,       1900,
        1901, 1999,  2000,     2001, 2024,     2025,      2100,       2400,       9996,
        9999, 10000, base - 1, base, base + 1, base + 99, base + 100, base + 999, base + 1000})
    if (y >= 0 && y <= 10000) probe[static_cast<std::size_t>(y)] = true;

  TEncoder encoder;
  encoder.Locale = locale;
  encoder.Load(layout);
  TJsonEncoder rows(encoder);

  std::string raw = zeros, ref, fast, text, written, json, line;
  std::size_t checked = 0, refused = 0;
  for (int y = 0; y <= 10000; ++y)
    for (int m = 0; m <= 13; ++m)
      for (int d = 0; d <= 32; ++d) {
        FormatDate(c.ShortDate, y, m, d, text);
        const bool exists = Exists(y, m, d);
        // The raw bytes of this date, when the format has room for it.
        const int yearPart = y - base;
        const bool fits = yearPart >= 0 && FillPart(raw, at[2], yearPart) &&
                          FillPart(raw, at[1], m) && FillPart(raw, at[0], d);
        const bool noDate =
            (d == 0 && m == 0 && yearPart == 0) || (d == 9 && m == 9 && yearPart == 9);
        if (fits) {
          ++checked;
          const TConvertResult r = ConvertValue(params, rec, 0, raw, locale, ref);
          fast.clear();
          const bool planned = plan.Append(entry, raw, fast);
          const bool converts = plan.Converts(entry, raw);
          if (noDate) {
            ASSERT_TRUE(r.Ok() && ref.empty()) << f << " " << raw << ": " << r.Message() << ref;
          } else if (exists) {
            ASSERT_TRUE(r.Ok()) << f << " " << raw << ": " << r.Message();
            ASSERT_EQ(ref, text) << f << " " << raw;
          } else {
            ASSERT_EQ(r.Error, TConvertError::BadDate) << f << " " << raw << ": " << ref;
          }
          // Digits only: the plan answers itself, as ConvertValue does.
          ASSERT_EQ(planned, r.Ok())
              << f << " " << raw << " " << c.ShortDate << ": plan "
              << (planned ? "\"" + fast + "\"" : "refuses") << ", ConvertValue "
              << (r.Ok() ? "\"" + ref + "\"" : r.Message());
          ASSERT_EQ(converts, r.Ok()) << f << " " << raw;
          if (planned) {
            ASSERT_EQ(fast, ref) << f << " " << raw << " " << c.ShortDate;
          }
        }
        // The encoder's inverse: what is shown comes back as the raw bytes;
        // a date that does not exist, that the format cannot hold, or that
        // would read back as no date is refused. Every date it must write
        // is tried; of those it must refuse (each refusal costs an
        // exception), every one of the years above, and in the others the
        // 29th of February, the 9th of September and one date of each year
        // the format cannot hold.
        const bool writes = exists && fits && !noDate;
        written.clear();
        if (!writes && !probe[static_cast<std::size_t>(y)] && !(m == 2 && d == 29) &&
            !(d == 9 && m == 9) && (fits || d != 15 || m != 6))
          continue;
        bool encoded = true;
        std::string why;
        try {
          EncodeValue(params, rec, 0, text, locale, written);
        } catch (const std::runtime_error& e) {
          encoded = false;
          why = e.what();
          ++refused;
        }
        ASSERT_EQ(encoded, writes)
            << f << " " << c.ShortDate << " \"" << text << "\" (" << raw << ") "
            << (encoded ? "written as " + written : "refused: " + why);
        if (encoded) {
          ASSERT_EQ(written, raw) << f << " " << c.ShortDate << " \"" << text << "\"";
        }
        // A row of JSON, as encode reads it: its quick way gives the same,
        // tried on every date of the years above and, in the others, on the
        // days where months, years and leap rules turn.
        if (!probe[static_cast<std::size_t>(y)] && !(m == 2 && d >= 28) && !(m == 3 && d == 1) &&
            !(m == 1 && d == 1) && !(m == 12 && d == 31) && (fits || d != 15 || m != 6))
          continue;
        json = "{\"record\": \"1\", \"fields\": {\"DATA\": \"" + text + "\"}}";
        line.clear();
        bool quick = true;
        try {
          std::size_t record = 0;
          rows.Encode(1, json, line, record);
        } catch (const EEncodeError& e) {
          quick = false;
          why = e.what();
        }
        ASSERT_EQ(quick, encoded) << f << " " << c.ShortDate << " " << json << ": "
                                  << (quick ? "written as " + line : "refused: " + why);
        if (quick) {
          ASSERT_EQ(line, "1" + raw + "\r\n") << f << " " << c.ShortDate << " " << json;
        }
      }
  // No date is written as zeros, and reads back as none.
  written.clear();
  EncodeValue(params, rec, 0, "", locale, written);
  EXPECT_EQ(written, zeros);
  ASSERT_TRUE(ConvertValue(params, rec, 0, zeros, locale, ref).Ok());
  EXPECT_EQ(ref, "");
  EXPECT_GT(checked, 1000u);
  EXPECT_GT(refused, 10000u);
  ::testing::Test::RecordProperty("QuickRows", std::to_string(rows.QuickRows));
}

// Date formats lint refuses (a part missing, twice, a blank or a letter of
// no part), and those it takes whose parts are longer than the plan reads
// (ten digits and more), are still read by ConvertValue; wherever the plan
// answers for one of them, it answers as ConvertValue does.
TEST(DateShapes, ThePlanAnswersAsTheReferenceOrNotAtAll) {
  const struct {
    const char* Format;
    bool LintRefuses;
  } shapes[] = {{"ddmm", true},
                {"mmyyyy", true},
                {"d", true},
                {"ddmmyyyydd", true},
                {"yyddmmyy", true},
                {"dd mm yyyy", true},
                {"ddxmmyyyy", true},
                {"dmdmyy", true},
                {"ddmmyyyyyyyyyy", false},
                {"ddddddddddmmyy", false},
                {"yyyyyyyyymmdd", false},
                {"", true}};
  std::mt19937 rng(29021900);
  TLocaleSettings locale;
  locale.CurrentYear = 2026;
  for (const auto& shape : shapes) {
    const std::string format(shape.Format);
    const std::string layout =
        "DATEFORMAT=\"" + format +
        "\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
        "LINEID=\"1\",LINENAME=\"D\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=" +
        std::to_string(format.size() + 1) +
        ",TEXT=\"1\";SIZE=1,FIELD=DATA;SIZE=" + std::to_string(format.size()) + ";FORMAT=D\r\n";
    bool told = false;
    for (const Problem& p : LintLayout("l.rvl", layout))
      told =
          told || (p.Level == Severity::Erro && p.Message.find("DATEFORMAT") != std::string::npos);
    EXPECT_EQ(told, shape.LintRefuses) << format;

    TParams params;
    params.DateFormat = format;
    TDetailParams rec;
    TField field;
    field.Name = "DATA";
    field.Size = static_cast<std::int32_t>(format.size());
    field.Format = 'D';
    field.IsField = true;
    rec.Fields.push_back(field);
    const std::vector<TDetailParams> records = {rec};
    const TLinePlan plan(params, records, locale);
    const TLinePlan::Entry& entry = plan.Of(0).Entries[0];
    std::string raw, ref, fast;
    for (int i = 0; i < 20000; ++i) {
      raw.assign(format.size(), '0');
      // Digits mostly, now and then a blank or a sign; zeros and nines whole.
      for (char& ch : raw) ch = "0123456789012345678901234567890123456789 +-"[rng() % 43];
      if (i == 0) raw.assign(format.size(), '0');
      if (i == 1) raw.assign(format.size(), '9');
      const TConvertResult r = ConvertValue(params, rec, 0, raw, locale, ref);
      fast.clear();
      if (plan.Append(entry, raw, fast)) {
        ASSERT_TRUE(r.Ok()) << format << " \"" << raw << "\": plan \"" << fast
                            << "\", ConvertValue " << r.Message();
        ASSERT_EQ(fast, ref) << format << " \"" << raw << "\"";
      }
      if (plan.Converts(entry, raw)) {
        ASSERT_TRUE(r.Ok()) << format << " \"" << raw << "\"";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DateSweep, ::testing::ValuesIn(SweepCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& p) { return p.param.Name; });

}  // namespace
