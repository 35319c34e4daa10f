// The command line's row scan: what it says of a row's bytes (escapes
// needed, bytes above 0x7F and where) against a byte-by-byte reading, over
// rows long and short, specials in every position of a block and past the
// blocks the scan keeps apart.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "output.h"

using namespace ravelin::cli;

namespace {

TEST(RowScan, AgreesWithByteByByte) {
  std::mt19937 rng(77);
  const std::string specials = std::string(",\"\r\n\\\x7F\x01\x1F\x80\xE9\xFF", 11);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t size = round % 3 == 0 ? rng() % 40 : rng() % 1400;
    std::string row(size, 'a');
    for (int k = static_cast<int>(rng() % 4); k > 0 && size > 0; --k)
      row[rng() % size] = specials[rng() % specials.size()];
    const detail::LineClasses got = detail::ClassesOfLine(row);
    ASSERT_EQ(got.all, detail::Classes(row)) << round;
    std::size_t high = 0;
    for (char ch : row) high += static_cast<unsigned char>(ch) >= 0x80;
    ASSERT_GE(got.HighBytes(row.size()), high) << round;
    // Every range that holds a byte above 0x7F is said to.
    for (int q = 0; q < 8 && size > 0; ++q) {
      std::size_t from = rng() % size, to = from + rng() % (size - from + 1);
      bool any = false;
      for (std::size_t i = from; i < to; ++i) any |= static_cast<unsigned char>(row[i]) >= 0x80;
      if (any) {
        ASSERT_TRUE(got.HighIn(from, to)) << round << " " << from << ".." << to;
      }
    }
  }
}

}  // namespace
