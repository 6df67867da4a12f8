// vog's working files as users meet them: the program run as a process on
// the test display and the throwaway cluster, a hydrograph saved from an
// SCS window, and the program ended by a kill (SIGKILL, SIGTERM) while its
// new file is still a temporary beside the hydrograph's place.  The next
// start clears it; another vog's start while it runs does not; a user's
// files of the same forms stay byte for byte.
#include "vog_world.h"

#include <X11/Xutil.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journey/journey_x11.h"
#include "support/private_display.h"
#include "support/program_process.h"
#include "zenkit_x11_support.h"

namespace {

class VogSessionProcess : public vog_test::VogWorld {
 protected:
  void SetUp() override {
    VogWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char *name = getenv("DISPLAY");
    if (orven_test::x_display() == nullptr || name == nullptr || name[0] == '\0')
      GTEST_SKIP() << "no X display";
    display_name_ = name;
    display_ = XOpenDisplay(name);
    ASSERT_NE(display_, nullptr) << name;
    make_world();
    if (HasFatalFailure()) return;
    orven_test::write_file(rfc_dir() + "/karvel.vogp",
                           world_config() + "BASINS = " + names_.basins + "\n");
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    VogWorld::TearDown();
  }

  // vog started on the world's configuration, with the scratch directory
  // and the environment's extra `variables`; its output in `log`.
  std::unique_ptr<zenkit_test::ProgramProcess> start(
      const std::string &log, const std::vector<std::pair<std::string, std::string>> &variables) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"ORVEN_HOME", data_.path()},
        {"QUENDA", data_.path()},
        {"DISPLAY", display_name_},
        {"ORVEN_SCRATCH_PATH", scratch_.path()}};
    env.insert(env.end(), variables.begin(), variables.end());
    return std::make_unique<zenkit_test::ProgramProcess>(
        VOG_PROGRAM, std::vector<std::string>{"vog", "-cvogp"}, data_.path(), env, data_.file(log));
  }

  // The main window, shown and drawn.
  Window main_window(const zenkit_test::ProgramProcess &vog) {
    const Window main = journey::shown_window(display_, main_title());
    EXPECT_NE(main, None) << vog.output();
    return main;
  }
  std::string main_title() const { return "Unit Hydrograph - " + names_.basins; }

  // The dialog's footer button `slot` (from 1) clicked.
  bool press(Window dialog, size_t slot) {
    const std::vector<journey::placed> buttons = journey::dialog_buttons(display_, dialog);
    return buttons.size() >= slot && journey::click_middle(display_, buttons[slot - 1], dialog);
  }

  // Basin 7 from Select - Select Basin From List..., its SCS hydrograph
  // generated, and File - Save As... under `name`: the program then pauses
  // with the new file written under its temporary name.  The SCS window.
  Window save_and_pause(Window main, const std::string &name,
                        const zenkit_test::ProgramProcess &vog) {
    EXPECT_TRUE(journey::click_status_line(display_, main));
    EXPECT_EQ(journey::choose_menu(display_, main, {1, 1}), "");
    const Window panel = zenkit_test::wait_for_window(display_, "Select a basin", 30);
    if (panel == None) {
      ADD_FAILURE() << vog.output();
      return None;
    }
    std::vector<journey::placed> lists;
    journey::wait_until([&] { return !(lists = journey::dialog_lists(display_, panel)).empty(); },
                        10);
    if (lists.empty()) {
      ADD_FAILURE() << journey::describe(display_, panel);
      return None;
    }
    // Basin 3, Basin 4, Basin 7: the third line.
    EXPECT_TRUE(journey::click(display_, lists[0].id, lists[0].width / 2,
                               journey::list_row_y(lists[0], 3), 1, panel));
    EXPECT_TRUE(journey::wait_named(display_, main, main_title() + ": Basin 7", 60))
        << journey::name_of(display_, main) << "\n"
        << vog.output();
    EXPECT_TRUE(press(panel, 1));
    EXPECT_TRUE(journey::wait_gone(display_, "Select a basin", 30)) << vog.output();

    EXPECT_EQ(journey::choose_menu(display_, main, {2, 0}), "");
    const Window scs = zenkit_test::wait_for_window(display_, "SCS hydrograph", 60);
    if (scs == None) {
      ADD_FAILURE() << vog.output();
      return None;
    }
    EXPECT_EQ(journey::choose_menu(display_, scs, {0, 0}), "");
    const Window method = zenkit_test::wait_for_window(display_, "SCS Method", 30);
    if (method == None) {
      ADD_FAILURE() << vog.output();
      return None;
    }
    EXPECT_TRUE(press(method, 1));
    EXPECT_TRUE(journey::wait_named(display_, scs, "SCS hydrograph - untitled", 120))
        << journey::name_of(display_, scs) << "\n"
        << vog.output();
    EXPECT_TRUE(press(method, 2));
    EXPECT_TRUE(journey::wait_gone(display_, "SCS Method", 30)) << vog.output();

    EXPECT_EQ(journey::choose_menu(display_, scs, {0, 3}), "");
    const Window saveas = zenkit_test::wait_for_window(display_, "SCS SaveAs", 30);
    if (saveas == None) {
      ADD_FAILURE() << vog.output();
      return None;
    }
    std::vector<journey::placed> fields;
    journey::wait_until(
        [&] { return !(fields = journey::dialog_fields(display_, saveas)).empty(); }, 10);
    if (fields.empty()) {
      ADD_FAILURE() << journey::describe(display_, saveas);
      return None;
    }
    EXPECT_TRUE(journey::click(display_, fields[0].id, fields[0].width - 8, fields[0].height / 2, 1,
                               saveas));
    const std::vector<unsigned long> empty = journey::window_pixels(display_, fields[0].id);
    journey::type_text(display_, saveas, name);
    // The name drawn in its box before the shot.
    journey::wait_until([&] { return journey::window_pixels(display_, fields[0].id) != empty; },
                        10);
    vog_test::keep_png(zenkit_test::save_window_png(display_, DefaultRootWindow(display_),
                                                    "vog_session_save_as_" + name));
    EXPECT_TRUE(press(saveas, 1));
    return scs;
  }

  // The hydrograph's rows as "<count> <edited> <file>", none before the
  // first save made the table.
  std::string rows(const std::string &name) {
    if (query_value("select coalesce(to_regclass('" + schema() + ".hydrograph')::text, '')")
            .empty())
      return "0 - -";
    return query_value(
        "select count(*) || ' ' || coalesce(min(edited), '-') || ' ' || "
        "coalesce(min(file_name), '-') from " +
        schema() + ".hydrograph where hydrograph_name = '" + name + "'");
  }
  // Waits until no server process of the test's database holds a
  // transaction open: a killed client's ends once the server sees it gone.
  bool transactions_ended() {
    return journey::wait_until(
        [&] {
          return query_value(
                     "select count(*) from pg_stat_activity where datname = "
                     "current_database() and state like 'idle in transaction%'") == "0";
        },
        60);
  }

  // Edit - Adjust Hydrograph...: the peak moved by an hour and applied.
  void adjust_peak(Window scs, const std::string &shot, const zenkit_test::ProgramProcess &vog) {
    ASSERT_EQ(journey::choose_menu(display_, scs, {1, 1}), "");
    const Window adjust = zenkit_test::wait_for_window(display_, "Adjust Hydrograph", 30);
    ASSERT_NE(adjust, None) << vog.output();
    std::vector<journey::placed> fields;
    journey::wait_until(
        [&] { return !(fields = journey::dialog_fields(display_, adjust)).empty(); }, 10);
    ASSERT_FALSE(fields.empty()) << journey::describe(display_, adjust);
    EXPECT_TRUE(journey::click(display_, fields[0].id, fields[0].width - 8, fields[0].height / 2, 1,
                               adjust));
    journey::type_text(display_, adjust, "1");
    EXPECT_TRUE(press(adjust, 1));
    EXPECT_TRUE(journey::wait_until(
        [&] { return journey::name_of(display_, scs).find("(edited)") != std::string::npos; }, 30))
        << journey::name_of(display_, scs) << "\n"
        << vog.output();
    vog_test::keep_png(zenkit_test::save_window_png(display_, DefaultRootWindow(display_),
                                                    "vog_session_adjusted_" + shot));
  }

  orven_test::ScratchDir scratch_;
  std::string display_name_;
  Display *display_ = nullptr;
};

// A vog killed while it saves a hydrograph leaves its new file under a name
// of its session's; the next start clears it, with the session's lock file,
// while another vog's start during the save leaves it.  A user's file of
// the old random form, an untagged temporary name and a fifo at a name of
// the killed session's form stay byte for byte.
TEST_F(VogSessionProcess, AKilledVogsHydrographTemporaryGoesAtTheNextStart) {
  const std::string place = rfc_dir();
  const std::vector<std::pair<std::string, std::string>> users = {
      {"TmpABCDEF", "a user's file\n"}, {"Tmp1234500001.tmp", "untagged\n"}};
  for (const auto &[name, text] : users) orven_test::write_file(place + "/" + name, text);
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const std::string &name : orven_test::names_starting(place, "Tmp"))
      if (name != "TmpABCDEF" && name != "Tmp1234500001.tmp") found.push_back(name);
    return found;
  };
  auto locks = [&] { return orven_test::names_starting(scratch_.path(), ".orven_session."); };

  for (const int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string hydrograph = signal_number == SIGKILL ? "storm_killed" : "storm_ended";
    std::vector<std::string> left;
    std::string fifo;
    {
      auto saving = start("saving.txt", {{"ORVEN_TEST_PAUSE_IN_NEW_FILE", "600"}});
      const Window main = main_window(*saving);
      ASSERT_NE(main, None);
      ASSERT_NE(save_and_pause(main, hydrograph, *saving), None);
      ASSERT_TRUE(saving->wait_for("New file: pausing", 60)) << saving->output();
      // The new file, written and not yet in place, named with the tag of
      // the session's one lock file.
      left = temporaries();
      ASSERT_EQ(left.size(), 1u) << saving->output();
      ASSERT_EQ(locks().size(), 1u);
      const std::string tag = locks()[0].substr(15, 17);
      EXPECT_EQ(left[0].substr(13), "." + tag + ".tmp");
      EXPECT_FALSE(orven_test::file_exists(place + "/" + hydrograph + ".vog"));
      {
        // Another vog starts while this one saves: its start leaves the
        // file, and its normal end takes only its own lock file.
        auto other = start("other.txt", {});
        ASSERT_TRUE(journey::wait_until([&] { return locks().size() == 2u; }, 60))
            << other->output();
        const Window shown = journey::shown_window(display_, main_title());
        ASSERT_NE(shown, None) << other->output();
        EXPECT_EQ(temporaries(), left);
        journey::settled_pixels(display_, shown);
        vog_test::keep_png(
            zenkit_test::save_window_png(display_, shown, "vog_session_other_start_" + hydrograph));
        // Its window is titled for the layer alone: the saving one's names
        // its basin.
        zenkit_test::send_close(display_, shown);
        EXPECT_EQ(other->wait_exit(60), 0) << other->output();
      }
      EXPECT_EQ(temporaries(), left);
      EXPECT_EQ(locks().size(), 1u);
      vog_test::keep_png(zenkit_test::save_window_png(display_, DefaultRootWindow(display_),
                                                      "vog_session_paused_in_save_" + hydrograph));
      // The file not yet whole, the row not yet made.
      EXPECT_EQ(rows(hydrograph), "0 - -");
      saving->send(signal_number);
      EXPECT_EQ(saving->wait_exit(60), -1) << "not ended by the signal\n" << saving->output();
      // A fifo at a name of the killed session's form.
      fifo = place + "/Tmp9999900000." + tag + ".tmp";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    ASSERT_TRUE(journey::wait_gone(display_, main_title() + ": Basin 7", 30));
    EXPECT_EQ(temporaries(), (std::vector<std::string>{left[0], fifo.substr(place.size() + 1)}));
    EXPECT_EQ(locks().size(), 1u);
    {
      // The next start clears the killed session's file and lock file.
      auto next = start("next.txt", {});
      const Window main = main_window(*next);
      ASSERT_NE(main, None);
      EXPECT_EQ(temporaries(), std::vector<std::string>{fifo.substr(place.size() + 1)});
      EXPECT_EQ(locks().size(), 1u);
      vog_test::keep_png(
          zenkit_test::save_window_png(display_, main, "vog_session_next_start_" + hydrograph));
      zenkit_test::send_close(display_, main);
      EXPECT_EQ(next->wait_exit(60), 0) << next->output();
    }
    EXPECT_EQ(locks(), std::vector<std::string>{});
    for (const auto &[name, text] : users)
      EXPECT_EQ(orven_test::read_file(place + "/" + name), text) << name;
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(unlink(fifo.c_str()), 0);
  }
}

// A vog killed between a save's file in place and its commit, or after
// the commit and before it ends the save: the next start asks the
// database whether the commit happened.  Where it did not, a Save As
// leaves neither its row nor its file, and a Save over a saved hydrograph
// leaves the old row with the old file back byte for byte; where it did,
// the new row stands with the new file.  A removal killed the same way
// leaves its row with its file byte for byte, or neither.  Nothing of the
// killed session stays.
TEST_F(VogSessionProcess, AKilledSaveLeavesTheRowAndItsFileTogether) {
  const std::string place = rfc_dir();
  struct kill_case {
    const char *name;
    int signal_number;
    bool replace;    // Save over the name Save As made in the same session
    bool committed;  // killed once the transaction committed
    bool remove;     // killed in File - Remove Hydrograph... of the saved name
    bool other;      // another file put at the removed name before the next start
  } cases[] = {
      {"saved_as", SIGKILL, false, false, false, false},
      {"saved_as_committed", SIGKILL, false, true, false, false},
      {"replaced", SIGKILL, true, false, false, false},
      {"replaced_ended", SIGTERM, true, false, false, false},
      {"replaced_committed", SIGKILL, true, true, false, false},
      {"removed", SIGKILL, false, false, true, false},
      {"removed_committed", SIGKILL, false, true, true, false},
      {"removed_then_put_back", SIGKILL, false, true, true, true},
  };
  auto session_files = [&] { return orven_test::names_starting(place, "Tmp"); };
  auto locks = [&] { return orven_test::names_starting(scratch_.path(), ".orven_session."); };
  for (const kill_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = place + "/" + c.name + ".vog";
    const std::string new_rows = std::string("1 ") + (c.replace ? "y " : "n ") + path;
    std::string old_text, old_rows = "0 - -", new_text;
    if (c.remove)  // the Remove list to hold this one hydrograph
      query_value("with gone as (delete from " + schema() +
                  ".hydrograph returning 1) select count(*) from gone");
    {
      auto saving = start(std::string(c.name) + ".txt",
                          {{c.remove ? "ORVEN_TEST_PAUSE_AT_REMOVAL" : "ORVEN_TEST_PAUSE_AT_COMMIT",
                            std::string(c.replace ? "2" : "1") + (c.committed ? " after" : "")}});
      const Window main = main_window(*saving);
      ASSERT_NE(main, None);
      const Window scs = save_and_pause(main, c.name, *saving);
      ASSERT_NE(scs, None);
      // The first save's row and file, once committed, kept to compare.
      auto saved_row = [&] {
        ASSERT_TRUE(journey::wait_until([&] { return rows(c.name) == "1 n " + path; }, 60))
            << rows(c.name) << "\n"
            << saving->output();
        old_text = orven_test::read_file(path);
        old_rows = rows(c.name);
        ASSERT_FALSE(old_text.empty());
      };
      if (c.remove) {
        saved_row();
        if (HasFatalFailure()) return;
        ASSERT_EQ(journey::choose_menu(display_, main, {0, 3}), "");
        const Window remove = zenkit_test::wait_for_window(display_, "Remove Hydrograph", 30);
        ASSERT_NE(remove, None) << saving->output();
        std::vector<journey::placed> lists;
        journey::wait_until(
            [&] { return !(lists = journey::dialog_lists(display_, remove)).empty(); }, 10);
        ASSERT_FALSE(lists.empty()) << journey::describe(display_, remove);
        ASSERT_TRUE(journey::click(display_, lists[0].id, lists[0].width / 2,
                                   journey::list_row_y(lists[0], 1), 1, remove));
        vog_test::keep_png(
            zenkit_test::save_window_png(display_, remove, std::string("vog_session_") + c.name));
        ASSERT_TRUE(press(remove, 1));
        ASSERT_TRUE(saving->wait_for(
            std::string("Remove: pausing ") + (c.committed ? "after" : "before") + " the commit",
            60))
            << saving->output();
        // The file still in place, its row deleted or not yet.
        EXPECT_EQ(orven_test::read_file(path), old_text);
        EXPECT_EQ(rows(c.name), c.committed ? "0 - -" : old_rows);
        new_text = c.committed ? "" : old_text;
      }
      if (c.replace) {
        saved_row();
        if (HasFatalFailure()) return;
        adjust_peak(scs, c.name, *saving);
        if (HasFatalFailure()) return;
        ASSERT_EQ(journey::choose_menu(display_, scs, {0, 3}), "");
      }
      if (!c.remove) {
        ASSERT_TRUE(saving->wait_for(
            std::string("Save: pausing ") + (c.committed ? "after" : "before") + " the commit", 60))
            << saving->output();
        // The new file in place, its row committed or not yet.
        ASSERT_TRUE(orven_test::file_exists(path));
        new_text = orven_test::read_file(path);
        EXPECT_NE(new_text, old_text);
        EXPECT_EQ(rows(c.name), c.committed ? new_rows : old_rows);
      }
      ASSERT_EQ(locks().size(), 1u);
      EXPECT_NE(orven_test::read_file(scratch_.path() + "/" + locks()[0]).find("\nheld "),
                std::string::npos);
      vog_test::keep_png(zenkit_test::save_window_png(display_, DefaultRootWindow(display_),
                                                      std::string("vog_session_paused_") + c.name));
      saving->send(c.signal_number);
      EXPECT_EQ(saving->wait_exit(60), -1) << "not ended by the signal\n" << saving->output();
    }
    ASSERT_TRUE(transactions_ended());
    ASSERT_TRUE(journey::wait_gone(display_, main_title() + ": Basin 7", 30));
    if (c.other) {  // the same text, but another file: not the removal's to take
      orven_test::write_file(path + ".new", old_text);
      ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    }
    {
      auto next = start(std::string("next_") + c.name + ".txt", {});
      const Window main = main_window(*next);
      ASSERT_NE(main, None);
      if (c.remove && c.committed) {
        EXPECT_EQ(rows(c.name), "0 - -");
        EXPECT_EQ(orven_test::file_exists(path), c.other);
        if (c.other) {
          EXPECT_EQ(orven_test::read_file(path), old_text);
        }
      } else if (c.remove) {
        EXPECT_EQ(rows(c.name), old_rows);
        EXPECT_EQ(orven_test::read_file(path), old_text);
      } else if (c.committed) {
        EXPECT_EQ(rows(c.name), new_rows);
        EXPECT_EQ(orven_test::read_file(path), new_text);
      } else if (c.replace) {
        EXPECT_EQ(rows(c.name), old_rows);
        EXPECT_EQ(orven_test::read_file(path), old_text);
      } else {
        EXPECT_EQ(rows(c.name), "0 - -");
        EXPECT_FALSE(orven_test::file_exists(path));
      }
      EXPECT_EQ(session_files(), std::vector<std::string>{});
      EXPECT_EQ(locks().size(), 1u);
      vog_test::keep_png(
          zenkit_test::save_window_png(display_, main, std::string("vog_session_next_") + c.name));
      zenkit_test::send_close(display_, main);
      EXPECT_EQ(next->wait_exit(60), 0) << next->output();
    }
    EXPECT_EQ(locks(), std::vector<std::string>{});
  }
}

// A vog whose display goes away under it while it writes a new
// hydrograph file, its X server killed or its connection closed by the
// server (as xkill does), ends as every exit ends it: its session's
// temporary beside the hydrograph's place cleared, and then its lock file.
// It left the temporary there for ever, and its lock file not.  A start
// after it finds nothing of it, and leaves nothing at its own end.
TEST_F(VogSessionProcess, AVogThatLosesItsDisplayLeavesNoWorkingFile) {
  struct loss {
    const char *name;
    bool server_killed;  // on a display of the test's own, else the server closes its connection
  } losses[] = {{"server_killed", true}, {"connection_closed", false}};
  const std::string place = rfc_dir();
  auto files = [&] {
    std::vector<std::string> found = orven_test::names_starting(scratch_.path(), "Tmp");
    for (const std::string &name : orven_test::names_starting(place, "Tmp"))
      found.push_back(place + "/" + name);
    return found;
  };
  auto locks = [&] { return orven_test::names_starting(scratch_.path(), ".orven_session."); };
  Display *const shared = display_;
  for (const loss &l : losses) {
    SCOPED_TRACE(l.name);
    const std::string hydrograph = std::string("storm_") + l.name;
    std::unique_ptr<zenkit_test::PrivateDisplay> own;
    std::vector<std::pair<std::string, std::string>> variables = {
        {"ORVEN_TEST_PAUSE_IN_NEW_FILE", "display"}};
    if (l.server_killed) {
      own = std::make_unique<zenkit_test::PrivateDisplay>(ORVEN_SOURCE_DIR
                                                          "/scripts/openbox-test.xml");
      ASSERT_NE(own->display(), nullptr) << own->why();
      variables.emplace_back("DISPLAY", own->name());
      display_ = own->display();  // the fixture's steps work on vog's display
    }
    {
      auto vog = start("lost_" + hydrograph + ".txt", variables);
      const Window main = main_window(*vog);
      const bool saving = main != None && save_and_pause(main, hydrograph, *vog) != None;
      display_ = shared;
      ASSERT_TRUE(saving) << vog->output();
      ASSERT_TRUE(vog->wait_for("New file: pausing until the display is lost", 60))
          << vog->output();
      // The new file, written and not yet in place, with its session's tag.
      ASSERT_EQ(files().size(), 1u) << vog->output();
      ASSERT_EQ(locks().size(), 1u);
      EXPECT_NE(files()[0].find("." + locks()[0].substr(15, 17) + ".tmp"), std::string::npos);
      if (l.server_killed) {
        own->end_server();
      } else {
        ASSERT_NO_FATAL_FAILURE(zenkit_test::kill_client_of(shared, main, "vog"));
      }
      EXPECT_EQ(vog->wait_exit(60), 1) << vog->output();
      EXPECT_NE(vog->output().find("XIO:  fatal IO error"), std::string::npos) << vog->output();
      // Its catalogue connection closed on the way out: the sanitized
      // build's leak check finds nothing of libpq's left behind.
      EXPECT_EQ(vog->output().find("LeakSanitizer"), std::string::npos) << vog->output();
      EXPECT_EQ(files(), std::vector<std::string>{});
      EXPECT_EQ(locks(), std::vector<std::string>{});
      EXPECT_FALSE(orven_test::file_exists(place + "/" + hydrograph + ".vog"));
    }
    ASSERT_TRUE(journey::wait_gone(shared, main_title() + ": Basin 7", 30));
    auto next = start("lost_next_" + hydrograph + ".txt", {});
    const Window main = main_window(*next);
    ASSERT_NE(main, None);
    EXPECT_EQ(files(), std::vector<std::string>{});
    EXPECT_EQ(locks().size(), 1u);
    journey::settled_pixels(shared, main);
    vog_test::keep_png(
        zenkit_test::save_window_png(shared, main, "vog_display_lost_next_start_" + hydrograph));
    zenkit_test::send_close(shared, main);
    EXPECT_EQ(next->wait_exit(60), 0) << next->output();
    EXPECT_EQ(locks(), std::vector<std::string>{});
  }
}

}  // namespace
