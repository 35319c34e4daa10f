// Every raw number of up to five bytes made of digits, blanks, signs,
// separators and a letter, in every way the layout writes a number's
// separator: the line plan's fast path and ConvertValue (the reference)
// agree on which are numbers and on what each reads as, and ConvertValue
// refuses exactly what the number rule refuses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/lineplan.h"
#include "formats/convertvalue.h"

using namespace ravelin;

namespace {

struct Shape {
  const char* separator;  // the layout's DECIMALSEPARATOR
  int decimals;
};

TEST(NumberSweep, PlanAndConvertValueAgree) {
  const std::string alphabet = "07 -+,.A\t";
  const Shape shapes[] = {{"", 0}, {"", 2}, {",", 0}, {",", 2}, {".", 2}, {"::", 1}};
  TLocaleSettings locale;
  locale.CurrentYear = 2026;
  for (const Shape& shape : shapes) {
    for (int size = 1; size <= 5; ++size) {
      TParams params;
      params.DecimalSeparator = shape.separator;
      std::vector<TDetailParams> records(1);
      records[0].Fields.push_back({"V", size, shape.decimals, 'N', true});
      const TLinePlan plan(params, records, locale);
      const TLinePlan::Entry& entry = plan.Of(0).Entries[0];
      ASSERT_EQ(entry.How, TLinePlan::Kind::Number);
      std::vector<std::size_t> at(static_cast<std::size_t>(size), 0);
      std::string raw(static_cast<std::size_t>(size), '0'), ref, fast;
      std::size_t refused = 0, read = 0;
      for (;;) {
        for (std::size_t k = 0; k < at.size(); ++k) raw[k] = alphabet[at[k]];
        const TConvertResult r = ConvertValue(params, records[0], 0, raw, locale, ref);
        const bool rule = NumberReads(raw, params.DecimalSeparator);
        ASSERT_EQ(r.Ok(), rule) << shape.separator << " '" << raw << "'";
        if (!r.Ok()) {
          ASSERT_EQ(r.Error, TConvertError::BadNumber) << raw;
          ++refused;
        } else {
          ++read;
        }
        fast.clear();
        const bool planned = plan.Append(entry, raw, fast);
        ASSERT_EQ(planned, r.Ok()) << shape.separator << " '" << raw << "': plan "
                                   << (planned ? "\"" + fast + "\"" : "refuses");
        ASSERT_EQ(plan.Converts(entry, raw), r.Ok()) << raw;
        if (planned) {
          ASSERT_EQ(fast, ref) << shape.separator << " '" << raw << "'";
        }
        // The next raw text, as an odometer over the alphabet.
        std::size_t k = 0;
        while (k < at.size() && ++at[k] == alphabet.size()) at[k++] = 0;
        if (k == at.size()) break;
      }
      // Both kinds occur in every shape.
      EXPECT_GT(refused, 0u);
      EXPECT_GT(read, 0u);
    }
  }
}

// A line's numbers told at once (NumbersRead, a word of the line at a time)
// as each one is told (Converts), over lines of many numbers of every size
// among other fields, longer than a word, with a byte spoiled now and then.
TEST(NumberSweep, ALinesNumbersAtOnceAsOneByOne) {
  TLocaleSettings locale;
  locale.CurrentYear = 2026;
  std::mt19937 rng(7);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int refused = 0, read = 0;
  for (int layout = 0; layout < 200; ++layout) {
    TParams params;
    params.DecimalSeparator = pick(3) == 0 ? "," : "";
    std::vector<TDetailParams> records(1);
    for (int f = 0, n = 1 + pick(30); f < n; ++f)
      records[0].Fields.push_back(
          {"F" + std::to_string(f), 1 + pick(20), pick(3), pick(3) == 0 ? 'A' : 'N', true});
    const TLinePlan plan(params, records, locale);
    const TLinePlan::Record& r = plan.Of(0);
    for (int line = 0; line < 50; ++line) {
      std::string whole;
      for (const TLinePlan::Entry& e : r.Entries)
        for (std::uint32_t k = 0; k < e.Size; ++k) whole += static_cast<char>('0' + pick(10));
      for (int spoil = pick(3); spoil > 0 && !whole.empty(); --spoil)
        whole[static_cast<std::size_t>(pick(static_cast<int>(whole.size())))] = " A-,:\r"[pick(6)];
      bool each = true;
      for (const TLinePlan::Entry& e : r.Entries)
        if (e.How == TLinePlan::Kind::Number)
          each = each && plan.Converts(e, std::string_view(whole).substr(e.Offset, e.Size));
      ASSERT_EQ(plan.NumbersRead(0, whole), each) << whole;
      (each ? read : refused) += 1;
    }
  }
  EXPECT_GT(read, 1000);
  EXPECT_GT(refused, 1000);
}

// What the rule takes and refuses, named.
TEST(NumberSweep, TheRule) {
  for (const char* ok : {"00123", "  123", "123  ", "12 34", "     ", "", "-0012", "+0012", "  -12",
                         "1\t2", "0000000012345678"})
    EXPECT_TRUE(NumberReads(ok, "")) << ok;
  for (const char* bad : {"ABC.DE", "12A45", "12.45", "-", "  +  ", "12-", "--1", "1-2",
                          "0000000012345A78", "\xE9", "1,2"})
    EXPECT_FALSE(NumberReads(bad, "")) << bad;
  EXPECT_TRUE(NumberReads("12,50", ","));
  EXPECT_TRUE(NumberReads("-12,50", ","));
  EXPECT_FALSE(NumberReads("12,5,0", ","));
  EXPECT_FALSE(NumberReads("12.50", ","));
  EXPECT_FALSE(NumberReads(",", ","));
}

}  // namespace
