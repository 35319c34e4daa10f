// The grid's cell store on its own: no widgets, no Qt.
#include "cellstore.h"

#include <gtest/gtest.h>

#include <string>

namespace ravelin::test {
namespace {

TEST(CellStore, AppendsReplacesAndGaps) {
  TCellStore s;
  s.Resize(3);
  s.Set(0, 1, "a");
  s.Set(1, 1, "bb");
  s.Set(2, 1, std::string(200, 'x'));  // a length that takes two bytes
  s.Set(1, 1, "B");                    // replace in the middle
  s.Set(3, 1, "d");                    // append after a replace
  s.Set(5, 1, "f");                    // gap: cell 4 stays empty
  EXPECT_EQ(s.Get(0, 1), "a");
  EXPECT_EQ(s.Get(1, 1), "B");
  EXPECT_EQ(s.Get(2, 1), std::string(200, 'x'));
  EXPECT_EQ(s.Get(3, 1), "d");
  EXPECT_EQ(s.Get(4, 1), "");
  EXPECT_EQ(s.Get(5, 1), "f");
  EXPECT_EQ(s.Get(6, 1), "");
  s.Set(0, 2, "r2");
  s.Resize(2);  // the row filled last goes away
  s.Resize(3);
  s.Set(1, 2, "z");
  EXPECT_EQ(s.Get(0, 2), "");
  EXPECT_EQ(s.Get(1, 2), "z");
  s.EraseRow(1);
  EXPECT_EQ(s.Get(1, 1), "z");
  EXPECT_EQ(s.Get(-1, 0), "");
}

}  // namespace
}  // namespace ravelin::test
