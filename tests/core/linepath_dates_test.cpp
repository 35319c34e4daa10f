// The reader's whole-line path against its per-field events over generated
// layouts and data whose dates are "." separated and lie where the calendar
// turns (tests/support/datecases.h): the same events, the same rows, the
// same end. The rows are also made as decode makes them, in batches on a
// worker whose lines go through the line plan straight from their bytes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "datecases.h"
#include "linepaths.h"

using namespace ravelin;

namespace {

// Decode's own setup, or the reader as it comes (misreads untold).
linepaths::Setup SetupOf(const cases::DateCase& c, const TLocaleSettings& locale, bool asDecode) {
  return {c.Layout, c.Data, locale, asDecode, asDecode, asDecode, false, false};
}

struct LocaleCase {
  const char* Name;
  char Decimal;
  const char* ShortDate;
  int CurrentYear;
};

void PrintTo(const LocaleCase& l, std::ostream* os) {
  *os << l.ShortDate << " in " << l.CurrentYear;
}

class DatePaths : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(DatePaths, WholeLinesAreTheEventPathsLines) {
  TLocaleSettings locale;
  locale.DecimalSeparator = GetParam().Decimal;
  locale.ShortDateFormat = GetParam().ShortDate;
  locale.CurrentYear = GetParam().CurrentYear;
  std::mt19937 rng(static_cast<unsigned>(GetParam().CurrentYear));
  int failures = 0, rows = 0;
  std::uint64_t planned = 0;
  for (int i = 0; i < 4000; ++i) {
    const auto c = cases::MakeDateCase(rng);
    const bool asDecode = i % 2 != 0;
    std::string expectedRows;
    const linepaths::Setup setup = SetupOf(c, locale, asDecode);
    const std::string events = linepaths::ByEvents(setup, &expectedRows);
    ASSERT_EQ(linepaths::ByLines(setup), events) << "case " << i << "\n"
                                                 << c.Layout << "---\n"
                                                 << c.Data;
    if (i % 5 == 0) {
      for (const std::size_t batch : {std::size_t{1}, std::size_t{64}})
        ASSERT_EQ(linepaths::InBatches(setup, batch, &planned), expectedRows)
            << "case " << i << " batch " << batch << "\n"
            << c.Layout << "---\n"
            << c.Data;
    }
    if (events.find("Erro codificando data") != std::string::npos) ++failures;
    if (events.find("\nL") != std::string::npos || events.rfind("L", 0) == 0) ++rows;
  }
  // Both dates that do not exist mid-file and files read to their end, and
  // lines whose rows the plan made.
  EXPECT_GT(failures, 800) << rows << " " << planned;
  EXPECT_GT(rows, 2000) << failures;
  EXPECT_GT(planned, 1000u) << failures << " " << rows;
}

INSTANTIATE_TEST_SUITE_P(Locales, DatePaths,
                         ::testing::Values(LocaleCase{"ptBR", ',', "dd/MM/yyyy", 2026},
                                           LocaleCase{"deDE", ',', "dd.MM.yyyy", 1999},
                                           LocaleCase{"shortYear", ',', "dd.MM.yy", 2100},
                                           LocaleCase{"iso", '.', "yyyy-MM-dd", 3000},
                                           LocaleCase{"ko", '.', "yyyy. M. d.", 2000},
                                           LocaleCase{"enUS", '.', "M/d/yyyy", 1900}),
                         [](const ::testing::TestParamInfo<LocaleCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
