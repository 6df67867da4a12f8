// The launcher on the 8-bit PseudoColor display, where its colour cells are
// shared with the programs it starts: the themes' cells are set up once per
// program and run, and a colour information file is written before every
// start, each read (and taken away) by the stand-in as a child does.
#include "karvel_session.h"

namespace {

const bool on_eight_bits = orven_test::use_eight_bit_display();

class KarvelSession8 : public karvel_test::KarvelSession {};

int32_t first_cell(int theme) {
  return karvel_test::first_theme_cell(app, theme);
}

TEST_F(KarvelSession8, EachStartWritesTheColourFileAndTheCellsAreSetUpOnce) {
  start(configuration(), "ops");
  EXPECT_EQ(DefaultDepth(display_, DefaultScreen(display_)), 8);
  screenshot(top_, "karvel_launcher8");
  menu({eRUNS, eR_QUENDA});
  ASSERT_EQ(started("quenda").size(), 1u);
  EXPECT_TRUE(proglist[KARVEL_QUENDA].bActive);
  int32_t cell = first_cell(1);
  EXPECT_NE(cell, 0) << "theme 1 holds read/write cells";
  std::string first = orven_test::read_file(records_file("quenda.cat.0"));
  EXPECT_FALSE(first.empty()) << "a colour file before the first start";

  menu({eRUNS, eR_QUENDA});
  EXPECT_EQ(started("quenda", 2), (std::vector<std::string>{"-acat|-cops|", "-acat|-cops|"}));
  // The stand-in took the first file away: a second one was written, with
  // the same cells, which were not allocated again.
  EXPECT_EQ(orven_test::read_file(records_file("quenda.cat.1")), first);
  EXPECT_EQ(first_cell(1), cell);

  // vog's two themes, and Export's
  menu({eRUNS, eR_UNITHG});
  ASSERT_EQ(started("vog").size(), 1u);
  EXPECT_FALSE(orven_test::read_file(records_file("vog.cat.0")).empty());
  EXPECT_NE(first_cell(2), 0);
  EXPECT_NE(first_cell(3), 0);
  menu({eFILE, eF_EXPORT});
  ASSERT_EQ(started("Export").size(), 1u);
  EXPECT_FALSE(orven_test::read_file(records_file("Export.cat.0")).empty());
  // Database Administration gets no colour file.
  menu({eFILE, eF_ADMIN});
  EXPECT_EQ(started("KARVEL_systems"), (std::vector<std::string>{"-ZENKIT|"}));
  EXPECT_FALSE(orven_test::file_exists(records_file("KARVEL_systems.cat.0")));
  EXPECT_EQ(dialog("ERROR", 2), nullptr);
}

}  // namespace
