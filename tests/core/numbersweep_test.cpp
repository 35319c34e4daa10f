// Every raw number of up to five bytes made of digits, blanks, signs,
// separators and a letter, in every way the layout writes a number's
// separator: the line plan's fast path and ConvertValue (the reference)
// agree on which are numbers and on what each reads as, and ConvertValue
// refuses exactly what the number rule refuses.
#include <gtest/gtest.h>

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
