// The grid's cell store on its own: no widgets, no Qt.
#include "cellstore.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>
#include <vector>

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

// A row's object goes where its cells go; new rows have none.
TEST(CellStore, RowObjectsMoveWithTheirRows) {
  TCellStore s;
  s.Resize(5);
  auto tag = [&s](int row) {
    const auto* t = std::any_cast<std::string>(&s.RowObject(row));
    return std::string(s.Get(0, row)) + ":" + (t ? *t : "-");
  };
  auto rows = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < static_cast<int>(s.Rows()); ++r) out.push_back(tag(r));
    return out;
  };
  EXPECT_FALSE(s.RowObject(2).has_value());  // none kept yet
  for (int r = 0; r < 5; ++r) s.Set(0, r, std::string(1, static_cast<char>('a' + r)));
  s.SetRowObject(1, std::string("B"));
  s.SetRowObject(3, std::string("D"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"a:-", "b:B", "c:-", "d:D", "e:-"}));
  struct Case {
    const char* name;
    std::function<void()> op;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"insert", [&] { s.InsertRow(1); }, {"a:-", ":-", "b:B", "c:-", "d:D", "e:-"}},
      {"erase", [&] { s.EraseRow(0); }, {":-", "b:B", "c:-", "d:D", "e:-"}},
      {"move down", [&] { s.MoveRow(1, 3); }, {":-", "c:-", "d:D", "b:B", "e:-"}},
      {"move up", [&] { s.MoveRow(3, 0); }, {"b:B", ":-", "c:-", "d:D", "e:-"}},
      {"clear", [&] { s.ClearRow(3); }, {"b:B", ":-", "c:-", ":-", "e:-"}},
      {"shrink and grow",
       [&] {
         s.Resize(1);
         s.Resize(3);
       },
       {"b:B", ":-", ":-"}},
      {"a row past the end", [&] { s.Set(0, 4, "x"); }, {"b:B", ":-", ":-", ":-", "x:-"}},
  };
  for (const Case& c : cases) {
    c.op();
    EXPECT_EQ(rows(), c.after) << c.name;
  }
}

}  // namespace
}  // namespace ravelin::test
