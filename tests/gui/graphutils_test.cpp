// Colours, check boxes and display formats that the grids paint with.
#include "graphutils.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "palgrid.h"

namespace ravelin::test {
namespace {

TEST(GraphUtils, LightenDarkenAndTitleColours) {
  // Lighten moves each channel towards 255 by the percentage: 0 becomes 153, and 128 + 127 * 0.6
  // becomes 204. Darken scales down: 200 less 10 per cent is 180.
  EXPECT_EQ(Lighten(RGBColor(0, 0, 128), 60), RGBColor(153, 153, 204));
  EXPECT_EQ(Darken(RGBColor(200, 100, 50), 10), RGBColor(180, 90, 45));
  EXPECT_EQ(TitleTextColor(clWhite, gsWeb, false), clBlack);
  EXPECT_EQ(TitleTextColor(clNavy, gsWeb, false), clWhite);
  EXPECT_EQ(TitleTextColor(clNavy, gsNormal, false), clWindowText);
}

TEST(GraphUtils, DrawStyleFormatsFollowTheLocale) {
  // The default locale is shared by the whole process, so it is put back at the end.
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(FormatForDrawStyle("1234.5", dsFixed4), "1234.5000");
  EXPECT_EQ(FormatForDrawStyle("1234.5", dsFixed2), "1234.50");
  EXPECT_EQ(FormatForDrawStyle("abc", dsFixed2), "abc");
  EXPECT_EQ(FormatForDrawStyle("", dsFixed2), "");
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  EXPECT_EQ(FormatForDrawStyle("1234,5", dsFixed2), "1.234,50");
  EXPECT_EQ(FormatForDrawStyle("1234,5", dsCurrency), QString::fromUtf8("R$\u00A01.234,50"));
  EXPECT_EQ(FormatForDrawStyle("1234.5", dsRight), "1234.5");
  QLocale::setDefault(saved);
}

// Empty and non-numeric texts count as 0 and turn into 1. So does 256, whose lowest 8 bits are
// zero.
TEST(CheckValues, Toggle) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"1", "0"}, {"0", "1"},    {"", "1"},   {"abc", "1"},
               {"5", "4"}, {"-1", "126"}, {"256", "1"}};
  for (auto& c : cases) EXPECT_EQ(ToggledCheckText(c.in), c.out) << c.in;
  // Both corner points belong to the rectangle, which makes it 18 wide and 17 high.
  EXPECT_EQ(CheckArea(40, 20), QRect(QPoint(9, 1), QPoint(26, 17)));
}

}  // namespace
}  // namespace ravelin::test
