// The catalogue's layer-files lock as processes meet it.  KARVEL_systems
// holds it while it removes a layer (paused between its guard and its first
// change); a removal of another layer in this process, through
// ensure_no_layer or remove_layer_01 as their callers make it, waits until
// that program is done, and the wait names the program's own process.
#include "catalogue_fixture.h"
#include "program_run.h"

#include <sys/wait.h>

#include <functional>
#include <string>
#include <thread>

namespace {

const std::string PROGRAM = KARVEL_SYSTEMS_PROGRAM;

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class KarvelLayerLock : public orven_test::CatalogueTest {
 protected:
  std::string status_of(const std::string &layer) {
    return query_value("select status from " + schema() + ".product where layer = '" + layer + "'");
  }
  // A raster layer of group 0 with its header and data file.
  std::string make_layer(const std::string &layer) {
    const std::string header = group_file(0, layer + ".hdr");
    EXPECT_TRUE(orven_test::write_test_raster(header, 4, 5));
    EXPECT_GT(register_layer(0, layer, header), 0);
    return header;
  }
};

TEST_F(KarvelLayerLock, RemovalsHereWaitForTheHolderAndNameItsProcess) {
  struct removal_case {
    const char *what;
    std::function<Boolean(char *)> remove;
  } cases[] = {
      {"ensure_no_layer", [](char *layer) { return ensure_no_layer(layer, nullptr); }},
      {"remove_layer_01",
       [](char *layer) {
         int32_t code = -1;
         char type[17] = "", table[19] = "";
         return static_cast<Boolean>(
             get_layer_info(layer, &code, type, table, nullptr, nullptr, nullptr, nullptr) &&
             remove_layer_01(layer, type, table, code));
       }},
  };
  int n = 0;
  for (const removal_case &c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const std::string held = "held_" + std::to_string(n), mine = "mine_" + std::to_string(n);
    const std::string held_header = make_layer(held);
    const std::string mine_header = make_layer(mine);
    const std::string mine_data = mine_header.substr(0, mine_header.size() - 4) + ".dat";

    // The holder stays paused after its guard until this removal is seen
    // waiting for the layer-files lock it holds, however long that takes
    orven_test::ScratchDir releases;
    const std::string release = releases.file("go_on");
    orven_test::running_program holder = orven_test::start_program(
        PROGRAM, {"-remove", held},
        {"ORVEN_FILE_SIZE_PAUSE_SECONDS=0", "ORVEN_TEST_PAUSE_AFTER_GUARD=120",
         "ORVEN_TEST_PAUSE_UNTIL=" + release});
    const pid_t holder_pid = holder.pid;
    ASSERT_TRUE(orven_test::wait_for_output(&holder, "Layer guard: pausing")) << holder.read_so_far;
    bool waiting = false;
    std::thread releaser = release_once_layer_files_awaited(release, &waiting);
    std::string name = mine, out;
    const bool removed = captured([&]() { return c.remove(&name[0]) != 0; }, &out);
    releaser.join();
    EXPECT_TRUE(waiting) << out;
    // The holder's removal was done, rows and all, before this one began.
    const std::string held_status = status_of(held);
    const orven_test::program_outcome done = orven_test::finish_program(&holder);
    EXPECT_TRUE(removed) << out;
    EXPECT_TRUE(has(out, "Layer files of this catalogue are being changed by process " +
                             std::to_string(static_cast<long>(holder_pid)) +
                             " (KARVEL_systems): GIS layer \"" + mine +
                             "\" waits until it is done"))
        << out << "\nholder " << holder_pid;
    EXPECT_EQ(held_status, "");
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_FALSE(orven_test::file_exists(held_header));
    EXPECT_FALSE(orven_test::file_exists(mine_header));
    EXPECT_FALSE(orven_test::file_exists(mine_data));
    EXPECT_EQ(status_of(mine), "");
  }
}

}  // namespace
