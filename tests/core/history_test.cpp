/*
 * Pins how a list of file paths grows, is rebuilt and is turned into file text and numbered
 * captions. Paths are compared whole and case-sensitively, and existence is asked through a
 * callback, so nothing here touches the disk.
 */
#include "layout/history.h"

#include <gtest/gtest.h>

#include <set>

using namespace ravelin;

namespace {

TEST(History, ElevenFilesInTurn) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 10; ++i) AddToHistoryLines(lines, "/l/" + std::to_string(i) + ".rvl");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "/l/1.rvl");
  EXPECT_EQ(lines.back(), "/l/10.rvl");
  // Below ten lines a path is appended; at ten it goes to the top instead, giving 11, 1, 2 and so
  // on to 9, so the path lost is 10.
  AddToHistoryLines(lines, "/l/11.rvl");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "/l/11.rvl");
  EXPECT_EQ(lines.back(), "/l/9.rvl");  // the bottom line dropped out
}

TEST(History, WholeLinesExactly) {
  std::vector<std::string> lines{"/l/ab.rvl"};
  AddToHistoryLines(lines, "/l/ab.rvl");  // already there: nothing changes
  EXPECT_EQ(lines.size(), 1u);
  AddToHistoryLines(lines, "/l/a");       // a substring of a listed path is its own file
  AddToHistoryLines(lines, "/L/AB.rvl");  // paths are case-sensitive here
  EXPECT_EQ(lines, (std::vector<std::string>{"/l/ab.rvl", "/l/a", "/L/AB.rvl"}));
}

TEST(History, RebuildKeepsExistingFilesOnce) {
  std::set<std::string> onDisk{"/x/a.rvl", "/x/c.rvl", "/x/A.rvl"};
  auto exists = [&](const std::string& p) { return onDisk.count(p) > 0; };
  // Blanks around a path are trimmed before the lookup, and a repeated path keeps its first
  // position.
  auto kept = KeptHistoryLines(
      {"/x/a.rvl", "/x/gone.rvl", " /x/c.rvl ", "/x/a.rvl", "/x/A.rvl", ""}, exists);
  EXPECT_EQ(kept, (std::vector<std::string>{"/x/a.rvl", "/x/c.rvl", "/x/A.rvl"}));
}

TEST(History, FileFormatAndCaptions) {
  EXPECT_EQ(ParseHistory("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(ParseHistory(""), std::vector<std::string>{});
  EXPECT_EQ(FormatHistory({"a", "b"}), "a\r\nb\r\n");
  // The index counts from 0 and the caption from 1, so index 1 shows as 2.
  EXPECT_EQ(HistoryCaption(1, "C:\\Layouts\\a.rvl"), "&2 - C:\\Layouts\\a.rvl");
  EXPECT_EQ(PathFromHistoryCaption("&2 - /x/a.rvl"), "/x/a.rvl");
  EXPECT_EQ(PathFromHistoryCaption(HistoryCaption(9, "/x/b.rvl")), "/x/b.rvl");
}

}  // namespace
