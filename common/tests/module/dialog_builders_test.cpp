// The arithmetic of the parameters-dialog builders and of the menu builders,
// without a display: page titles, scroll-bar value texts and sliders, menu
// pane names.
#include "test_support.h"

#include <string>

namespace {

TEST(DialogBuilders, PageTitles) {
  const std::string c244(244, 'c'), c243(243, 'c'), c245(245, 'c');
  struct Case {
    std::string caption;
    long page, pages;
    std::string title;
  } cases[] = {
      {"Snow Model", 2, 3, "Snow Model Parameters (Page 2 of 3)"},
      {"Snow Model", 1, 1, "Snow Model Parameters"},
      {"Snow Model", 0, 3, "Snow Model Parameters"},
      {"Snow Model", 12, 12, "Snow Model Parameters (Page 12 of 12)"},
      // No room for the page part once the title would reach 256.
      {c244, 1, 2, c244 + " Parameters"},
      {c243, 1, 2, c243 + " Parameters"},
      {std::string(230, 'c'), 1, 2, std::string(230, 'c') + " Parameters (Page 1 of 2)"},
      // A cut caption gets no page part.
      {c245, 1, 2, c244 + " Parameters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caption.size());
    std::string title = parameters_title(c.caption.c_str(), c.page, c.pages);
    EXPECT_EQ(title, c.title);
    EXPECT_LT(title.size(), 256u);
  }
  EXPECT_EQ(parameters_title(nullptr, 1, 1), " Parameters");
}

TEST(DialogBuilders, ScrollValueTextsAndSliders) {
  struct Case {
    long value;
    unsigned char kind;
    const char *format;
    double denominator;
    const char *unit;
    const char *text;
  } cases[] = {
      {1, 2, nullptr, 1, nullptr, "1st"},
      {2, 2, nullptr, 1, nullptr, "2nd"},
      {3, 2, nullptr, 1, nullptr, "3rd"},
      {4, 2, nullptr, 1, nullptr, "4th"},
      // every value above 3 takes "th"
      {22, 2, nullptr, 1, nullptr, "22th"},
      {0, 2, nullptr, 1, nullptr, "0"},
      {-1, 2, nullptr, 1, nullptr, "-1"},
      {24, 2, nullptr, 1, "hour", "24th hour"},
      {7, 1, nullptr, 1, "days", "7 days"},
      // a unit whose second character is a blank follows directly
      {7, 1, nullptr, 1, "% per hour", "7% per hour"},
      {25, 0, "%.1f", 10, "mm", "2.5 mm"},
      {-3, 0, "%.2f", 4, nullptr, "-0.75"},
      {5, 1, nullptr, 1, "", "5"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(scroll_value_text(c.value, c.kind, c.format, c.denominator, c.unit), c.text)
        << c.value;
  // Cut to stay under 256 characters.
  std::string unit(300, 'u');
  EXPECT_EQ(scroll_value_text(5, 1, nullptr, 1, unit.c_str()).size(), 255u);

  struct Slider {
    int minimum, maximum, size;
  } sliders[] = {{1, 24, 7}, {0, 100, 26}, {1, 365, 92}, {0, 0, 1}, {5, 5, 1}, {0, 3, 2}};
  for (const Slider &s : sliders) {
    EXPECT_EQ(scroll_slider_size(s.minimum, s.maximum), s.size) << s.minimum << " " << s.maximum;
  }
  // The bar's maximum: the slider's left edge reaches the given maximum.
  EXPECT_EQ(24 + scroll_slider_size(1, 24), 31);
}

TEST(MenuBuilders, PaneNames) {
  EXPECT_EQ(pulldown_pane_name("Files"), "parent window Filesmenu");
  EXPECT_EQ(pulldown_pane_name("KARVEL Systems"), "parent window KARVEL Systemsmenu");
  EXPECT_EQ(pulldown_pane_name(nullptr), "parent window menu");
  std::string name = pulldown_pane_name(std::string(300, 'l').c_str());
  EXPECT_EQ(name, "parent window " + std::string(236, 'l') + "menu");
  EXPECT_LT(name.size(), 256u);
}

}  // namespace
