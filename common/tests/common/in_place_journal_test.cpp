// The journal of a write into a file in place (in_place_journal.h), on real
// disks mounted by the test: ext4 that keeps no birth time (128-byte
// inodes), ext4 that keeps them (256-byte inodes) and tmpfs.  Every row
// holds one invariant: no put-back writes over a file other than the one
// whose bytes its journal holds, and no journal stands after its file is
// gone.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "failing_writes.h"
#include "in_place_journal.h"
#include "test_support.h"

namespace {

using orven_test::file_exists;
using orven_test::names_in;
using orven_test::read_file;
using orven_test::write_file;

// The kinds of disk every row runs on.
struct disk_kind {
  const char *name;
  const char *make;  // mkfs arguments, nullptr for tmpfs
};
const disk_kind DISKS[] = {
    {"ext4 without birth times", "-I 128"},
    {"ext4 with birth times", "-I 256"},
    {"tmpfs", nullptr},
};

void PrintTo(const disk_kind &kind, std::ostream *out) {
  *out << kind.name;
}

int run(const std::string &command) {
  fflush(nullptr);
  return system((command + " >/dev/null 2>&1").c_str());
}

// The users of the rows that change user: two members of one group, the
// owner of the files and another member, and a user outside it.
constexpr uid_t OWNER = 54711, MEMBER = 54712, OUTSIDER = 54713;
constexpr gid_t GROUP = 54710, OUTSIDERS = 54714;

// Runs `work` in a child process (as `uid` in group `gid`, unless they
// are -1), its writes into a file cut at `cut` bytes (ORVEN_TEST_CUT_*
// named by `hook`, none when empty): the child's exit status (137 when
// cut), or -1 when it did not exit.
int in_child(const std::function<int()> &work, const char *hook = "", long long cut = -1,
             uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1)) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    user_msg.destination = UM_NOWHERE;
    if (uid != static_cast<uid_t>(-1)) {
      const gid_t groups[] = {gid};
      if (setgroups(1, groups) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    }
    if (hook[0] != '\0') setenv(hook, std::to_string(cut).c_str(), 1);
    _exit(work());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Bytes of a fixed pseudo-random sequence.
std::string bytes_of(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 16);
  }
  return bytes;
}

std::vector<std::string> journals_in(const std::string &directory) {
  std::vector<std::string> found;
  for (const std::string &name : names_in(directory))
    if (in_place_journal::journal_name(name)) found.push_back(name);
  return found;
}

// The temporary files a killed write leaves, which the next holder of the
// layer clears.
void clear_temporary_files(const std::string &directory) {
  for (const std::string &name : names_in(directory))
    if (name.compare(0, 3, "Tmp") == 0) unlink((directory + "/" + name).c_str());
}

bool marked(const std::string &path) {
  return getxattr(path.c_str(), in_place_journal::MARK_ATTRIBUTE, nullptr, 0) >= 0;
}

ino_t inode_of(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class InPlaceJournal : public ::testing::TestWithParam<disk_kind> {
 protected:
  void SetUp() override {
    const disk_kind &kind = GetParam();
    mount_point_ = scratch_.file("disk");
    ASSERT_EQ(mkdir(mount_point_.c_str(), 0755), 0);
    if (kind.make != nullptr) {
      image_ = scratch_.file("disk.img");
      disk_.mount_ext4(image_, 96, kind.make, mount_point_, kind.name);
    } else {
      disk_.mount_tmpfs(64, mount_point_);
    }
    if (IsSkipped() || HasFatalFailure()) return;
    // The birth times the kind promises (the proof of an earlier journal).
    struct statx status;
    ASSERT_EQ(statx(AT_FDCWD, mount_point_.c_str(), 0, STATX_BTIME, &status), 0);
    if (kind.make != nullptr) {
      ASSERT_EQ((status.stx_mask & STATX_BTIME) != 0, strcmp(kind.make, "-I 256") == 0);
    }
    directory_ = mount_point_ + "/layers";
    ASSERT_EQ(mkdir(directory_.c_str(), 0755), 0);
    file_ = directory_ + "/layer.dat";
    source_ = mount_point_ + "/new bytes";
    old_ = bytes_of(300000, 7);
    new_ = bytes_of(350000, 11);
    write_file(file_, old_);
    write_file(source_, new_);
    ASSERT_EQ(chmod(source_.c_str(), 0644), 0);
    orven_test::reset_user_msg();
  }
  // A write of the new bytes over `place` killed after `cut` of them (as
  // `uid` in `gid` when given); the journal it leaves.
  std::string killed_write(const std::string &place, long long cut = 100000,
                           uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1)) {
    const std::string source = source_;
    const int status = in_child(
        [&] {
          return in_place_journal::write_over(place.c_str(), source.c_str()).cause == 0 ? 0 : 1;
        },
        "ORVEN_TEST_CUT_IN_PLACE_WRITE_AT", cut, uid, gid);
    EXPECT_EQ(status, 137) << "the write was not cut";
    clear_temporary_files(directory_of(place));
    EXPECT_TRUE(marked(place)) << "a torn file carries no mark";
    const std::vector<std::string> journals = journals_in(directory_of(place));
    EXPECT_EQ(journals.size(), 1u);
    return journals.empty() ? "" : directory_of(place) + "/" + journals.front();
  }

  static std::string directory_of(const std::string &path) {
    return path.substr(0, path.rfind('/'));
  }

  // put_back of `path` with its notes: its code; *said gets the notes.
  static int put_back_told(const std::string &path, std::string *said, std::string *journal) {
    orven_test::StdoutCapture capture;
    const int code = in_place_journal::put_back(path.c_str(), -1, journal);
    *said = capture.stop();
    return code;
  }

  orven_test::ScratchDir scratch_;
  // Unmounted (made writable again first where a row left it read-only)
  // before the scratch directory that holds it goes.
  orven_test::MountedDisk disk_;
  std::string image_, mount_point_, directory_, file_, source_, old_, new_;
};

// The file that takes a removed file's inode while its journal stands (the
// file removed by hand, or by a removal that could not clear the journal)
// is judged by its own mark, which it does not carry: the journal is not
// its own, is cleared with a note, and the file keeps its own bytes, the
// next file made by the system's copy or by hand alike.  Where the file
// system gives the next file a new inode (tmpfs), the journal is given
// that inode's name by hand, as a later reuse would.
TEST_P(InPlaceJournal, TheNextFileAtAReusedInodeKeepsItsOwnBytes) {
  struct reuse_case {
    const char *name;
    std::function<void(const std::string &)> make;  // makes the next file at a path
  };
  const std::string own = bytes_of(2000, 99);
  const std::string model = mount_point_ + "/model";
  write_file(model, own);
  const reuse_case cases[] = {
      {"made by the system's copy",
       [&](const std::string &path) { ASSERT_TRUE(orven_cp(model.c_str(), path.c_str())); }},
      {"made by hand", [&](const std::string &path) { write_file(path, own); }},
  };
  for (const reuse_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file_, old_);
    const ino_t gone = inode_of(file_);
    const std::string journal = killed_write(file_);
    ASSERT_FALSE(journal.empty());
    ASSERT_EQ(unlink(file_.c_str()), 0);  // by hand, the journal left standing
    const std::string next = directory_ + "/next.dat";
    c.make(next);
    const ino_t taken = inode_of(next);
    if (taken != gone) {
      EXPECT_STREQ(GetParam().name, "tmpfs") << "ext4 gives the next file the freed inode";
      ASSERT_EQ(
          rename(journal.c_str(), (directory_ + "/.orven-undo." + std::to_string(taken)).c_str()),
          0);
    }
    // A reader of the next file, then the file itself.
    std::string said, named;
    EXPECT_EQ(put_back_told(next, &said, &named), 0)
        << in_place_journal::refusal_text(EUCLEAN, named);
    EXPECT_NE(said.find("is not that of " + next + ", which carries no mark of its write"),
              std::string::npos)
        << said;
    EXPECT_TRUE(read_file(next) == own) << "the removed file's bytes were put over the next file";
    EXPECT_TRUE(journals_in(directory_).empty());
    EXPECT_FALSE(marked(next));
    ASSERT_EQ(unlink(next.c_str()), 0);
  }
}

// A file with a second name in another directory: the journal of a write
// through one name is found through the other, whose read puts it back; and
// a whole write through the other after a killed one is kept, under both
// names, by the next open of the first.
TEST_P(InPlaceJournal, EveryNameOfTheFileFindsItsJournal) {
  const std::string other_directory = mount_point_ + "/elsewhere";
  ASSERT_EQ(mkdir(other_directory.c_str(), 0755), 0);
  const std::string second = other_directory + "/second name.dat";
  ASSERT_EQ(link(file_.c_str(), second.c_str()), 0);
  struct name_case {
    const char *name;
    bool write_through_second;  // after the killed write: a whole one through the other name
  };
  const std::string later = bytes_of(123457, 5);
  const std::string later_source = mount_point_ + "/later bytes";
  write_file(later_source, later);
  for (const name_case c : {name_case{"read through the other name", false},
                            name_case{"a later update through the other name", true}}) {
    SCOPED_TRACE(c.name);
    write_file(file_, old_);
    killed_write(file_);
    ASSERT_TRUE(read_file(second) != old_);
    if (!c.write_through_second) {
      std::string why;
      EXPECT_TRUE(in_place_journal::ready_to_read(second.c_str(), -1, &why)) << why;
      EXPECT_TRUE(read_file(second) == old_);
    } else {
      const in_place_journal::outcome written =
          in_place_journal::write_over(second.c_str(), later_source.c_str());
      ASSERT_EQ(written.cause, 0) << strerror(written.cause);
      EXPECT_TRUE(read_file(second) == later);
    }
    // The first name's next open changes nothing: no journal is left.
    std::string why;
    EXPECT_TRUE(in_place_journal::ready_to_read(file_.c_str(), -1, &why)) << why;
    EXPECT_TRUE(read_file(file_) == (c.write_through_second ? later : old_))
        << "the later update is lost";
    EXPECT_TRUE(read_file(second) == read_file(file_));
    EXPECT_TRUE(journals_in(directory_).empty());
    EXPECT_TRUE(journals_in(other_directory).empty());
    EXPECT_FALSE(marked(file_));
  }
}

// A group member's write into the owner's file (mode 664 in a set-group-id
// directory), killed: its journal takes the file's owner where the writer
// may give it, else its group, with the file's read and write bits, so the
// owner puts it back at her next open (of the layer's netCDF file, whose
// header and cells she reads as they were).  A user outside the group, who
// may read the file but not write it, is refused in words that say why and
// what to do, and the file stays torn for its owner to mend.
TEST_P(InPlaceJournal, TheOwnerPutsBackAGroupMembersKilledWrite) {
  const std::string shared = mount_point_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chown(shared.c_str(), OWNER, GROUP), 0);
  ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(mount_point_.c_str(), 0755), 0);
  struct user_case {
    const char *name;
    bool netcdf;  // the owner's layer file, updated by the member's header update
  };
  std::vector<double> cells;
  for (int i = 0; i < 40 * 50; ++i) cells.push_back(i % 200);
  for (const user_case c :
       {user_case{"a file of bytes", false}, user_case{"a netCDF layer", true}}) {
    SCOPED_TRACE(c.name);
    const std::string file = shared + (c.netcdf ? "/layer.nc" : "/layer.dat");
    if (c.netcdf) {
      ASSERT_TRUE(orven_test::write_test_netcdf_raster(file, 40, 50, cells));
    } else {
      write_file(file, old_);
    }
    ASSERT_EQ(chown(file.c_str(), OWNER, GROUP), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    const std::string before = read_file(file);

    // Step 1: the member's write, killed part way
    int status = 0;
    if (c.netcdf) {
      status = in_child(
          [&] {
            raster_header h;
            memset(&h, 0, sizeof h);
            init_raster_header(&h);
            std::string path = file;
            if (!read_raster_header(&path[0], &h)) return 2;
            free(h.description);
            h.description = strdup(std::string(20000, 'd').c_str());
            return write_netcdf_header(&path[0], &h) ? 0 : 1;
          },
          "ORVEN_TEST_CUT_IN_PLACE_WRITE_AT", 8192, MEMBER, GROUP);
    } else {
      status = in_child(
          [&] {
            return in_place_journal::write_over(file.c_str(), source_.c_str()).cause == 0 ? 0 : 1;
          },
          "ORVEN_TEST_CUT_IN_PLACE_WRITE_AT", 100000, MEMBER, GROUP);
    }
    ASSERT_EQ(status, 137);
    clear_temporary_files(shared);
    ASSERT_TRUE(read_file(file) != before);
    const std::vector<std::string> journals = journals_in(shared);
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = shared + "/" + journals.front();
    struct stat journal_status;
    ASSERT_EQ(stat(journal.c_str(), &journal_status), 0);
    EXPECT_EQ(journal_status.st_gid, GROUP);
    EXPECT_EQ(journal_status.st_mode & 0777, 0664u);

    // Step 2: a user outside the group may read the file, not mend it
    const std::string refused_journal = journal;
    status = in_child(
        [&] {
          std::string why;
          if (in_place_journal::ready_to_read(file.c_str(), -1, &why)) return 0;
          return why == in_place_journal::refusal_text(EACCES, refused_journal) &&
                         why.find("Permission denied") != std::string::npos &&
                         why.find("its owner") != std::string::npos
                     ? 4
                     : 5;
        },
        "", -1, OUTSIDER, OUTSIDERS);
    EXPECT_EQ(status, 4) << "the refusal does not name its cause";
    EXPECT_TRUE(file_exists(journal));

    // Step 3: the owner opens it
    status = in_child(
        [&] {
          if (!c.netcdf) {
            std::string why;
            return in_place_journal::ready_to_read(file.c_str(), -1, &why) ? 0 : 1;
          }
          raster_header h;
          memset(&h, 0, sizeof h);
          init_raster_header(&h);
          std::string path = file;
          if (!read_raster_header(&path[0], &h) || !open_raster_file(RASTER_OPEN_READ, &h))
            return 1;
          for (int32_t r = 0; r < 40; ++r) {
            if (!read_raster_file(r, &h)) return 2;
            for (int32_t col = 0; col < 50; ++col)
              if (h.data[col] != cells[static_cast<size_t>(r) * 50 + col]) return 3;
          }
          close_raster_file(&h);
          free_raster_header(&h);
          return 0;
        },
        "", -1, OWNER, GROUP);
    EXPECT_EQ(status, 0) << "the owner cannot open her layer";
    EXPECT_TRUE(read_file(file) == before);
    EXPECT_TRUE(journals_in(shared).empty());
    EXPECT_FALSE(marked(file));
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

// A pending journal on a disk remounted read-only cannot be put back: the
// refusal says the disk is read-only and what to do, the file and its
// journal stay, and once the disk is writable again the next open puts it
// back.
TEST_P(InPlaceJournal, AReadOnlyDiskIsNamedAndTheJournalWaitsForIt) {
  const std::string journal = killed_write(file_);
  const std::string torn = read_file(file_);
  ASSERT_EQ(run("mount -o remount,ro '" + mount_point_ + "'"), 0);
  std::string why;
  EXPECT_FALSE(in_place_journal::ready_to_read(file_.c_str(), -1, &why));
  EXPECT_EQ(why, in_place_journal::refusal_text(EROFS, journal));
  EXPECT_NE(why.find("read-only"), std::string::npos) << why;
  EXPECT_NE(why.find("mount the disk for writing"), std::string::npos) << why;
  // A removal is stopped before anything goes.
  std::string named;
  EXPECT_EQ(in_place_journal::settle_before_removal(file_.c_str(), &named), EROFS);
  EXPECT_TRUE(read_file(file_) == torn);
  EXPECT_TRUE(file_exists(journal));
  ASSERT_EQ(run("mount -o remount,rw '" + mount_point_ + "'"), 0);
  EXPECT_TRUE(in_place_journal::ready_to_read(file_.c_str(), -1, &why)) << why;
  EXPECT_TRUE(read_file(file_) == old_);
  EXPECT_TRUE(journals_in(directory_).empty());

  // A journal that is not the file's refuses nothing, on a read-only disk
  // too, where it cannot be removed yet.
  const std::string stale = killed_write(file_);
  ASSERT_EQ(unlink(file_.c_str()), 0);
  const std::string next = directory_ + "/next.dat", own = bytes_of(5000, 3);
  write_file(next, own);
  // (tmpfs gives the next file a new inode: the journal takes its name by hand)
  const std::string at_inode = directory_ + "/.orven-undo." + std::to_string(inode_of(next));
  if (at_inode != stale) {
    ASSERT_EQ(rename(stale.c_str(), at_inode.c_str()), 0);
  }
  ASSERT_EQ(run("mount -o remount,ro '" + mount_point_ + "'"), 0);
  std::string said, left;
  EXPECT_EQ(put_back_told(next, &said, &left), 0);
  EXPECT_NE(said.find("cannot be removed (Read-only file system)"), std::string::npos) << said;
  EXPECT_TRUE(read_file(next) == own);
  ASSERT_EQ(run("mount -o remount,rw '" + mount_point_ + "'"), 0);
  EXPECT_EQ(put_back_told(next, &said, &left), 0);
  EXPECT_NE(said.find("and is removed"), std::string::npos) << said;
  EXPECT_TRUE(read_file(next) == own);
  EXPECT_TRUE(journals_in(directory_).empty());
}

// The process killed at every step of the write (the journal's bytes, its
// flush, its name, the mark's flush, the new bytes, the file's close, the
// mark's removal, the journal's) and at every step of a put-back (and at
// bytes inside its write): the next open finds the old bytes or the new,
// and no journal or mark stands after it.
TEST_P(InPlaceJournal, AKillAtAnyStepLeavesTheOldBytesOrTheNew) {
  struct kill_case {
    const char *name;
    bool put_back;  // killed in the put-back of a killed write, not in the write
  };
  failing_writes_arm(nullptr, 0);  // the shared count, before any child
  for (const kill_case c : {kill_case{"the write", false}, kill_case{"the put-back", true}}) {
    SCOPED_TRACE(c.name);
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 500);
      write_file(file_, old_);
      if (c.put_back) killed_write(file_);
      const std::string place = file_, source = source_, directory = directory_;
      const int status = in_child([&] {
        failing_writes_arm(directory.c_str(), n);
        failing_writes_fault(0, 0);
        failing_writes_count_unlinks(1);
        std::string journal;
        if (c.put_back) return in_place_journal::put_back(place.c_str(), -1, &journal);
        return in_place_journal::write_over(place.c_str(), source.c_str()).cause;
      });
      const bool killed = status == -1;
      failing_writes_arm(nullptr, 0);
      clear_temporary_files(directory_);
      std::string why;
      EXPECT_TRUE(in_place_journal::ready_to_read(file_.c_str(), -1, &why)) << why;
      const std::string now = read_file(file_);
      EXPECT_TRUE(now == old_ || (!c.put_back && now == new_)) << "torn at " << n;
      EXPECT_TRUE(journals_in(directory_).empty());
      EXPECT_FALSE(marked(file_));
      if (!killed) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(now == (c.put_back ? old_ : new_));
        break;
      }
    }
    EXPECT_GT(n, 5) << "the kills did not reach the steps";
  }
  // Cut inside the put-back's own write of the old bytes.
  for (const long long cut : {0LL, 4096LL, 150000LL, 299999LL}) {
    SCOPED_TRACE(cut);
    write_file(file_, old_);
    killed_write(file_);
    const std::string place = file_;
    EXPECT_EQ(in_child(
                  [&] {
                    std::string journal;
                    return in_place_journal::put_back(place.c_str(), -1, &journal);
                  },
                  "ORVEN_TEST_CUT_PUT_BACK_AT", cut),
              137);
    std::string why;
    EXPECT_TRUE(in_place_journal::ready_to_read(file_.c_str(), -1, &why)) << why;
    EXPECT_TRUE(read_file(file_) == old_);
    EXPECT_TRUE(journals_in(directory_).empty());
  }
}

// A file about to lose its last name (a removal, a rename over it) takes
// its journal with it: put back first, or, when it cannot be, set aside
// under a name no open takes for a journal and named in a note.  A file
// that keeps another name keeps its journal, which that name finds.
TEST_P(InPlaceJournal, NoJournalOutlivesItsFile) {
  struct removal_case {
    const char *name;
    bool spoiled;      // the journal cut short by a byte: it cannot be put back
    bool second_name;  // the file has another name, which stays
  };
  const removal_case cases[] = {
      {"a journal that is put back", false, false},
      {"a journal that cannot be put back", true, false},
      {"a file that keeps another name", true, true},
  };
  const std::string second = mount_point_ + "/second name.dat";
  for (const removal_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file_, old_);
    if (c.second_name) {
      ASSERT_EQ(link(file_.c_str(), second.c_str()), 0);
    }
    const std::string journal = killed_write(file_);
    if (c.spoiled) {
      ASSERT_EQ(truncate(journal.c_str(), 1000), 0);
    }
    std::string named;
    orven_test::StdoutCapture capture;
    EXPECT_EQ(in_place_journal::settle_before_removal(file_.c_str(), &named), 0);
    const std::string said = capture.stop();
    if (!c.spoiled) {
      EXPECT_TRUE(read_file(file_) == old_);
    }
    ASSERT_EQ(unlink(file_.c_str()), 0);
    if (c.second_name) {
      EXPECT_TRUE(file_exists(journal)) << "the other name's journal is gone";
      std::string why;
      EXPECT_FALSE(in_place_journal::ready_to_read(second.c_str(), -1, &why));
      EXPECT_EQ(why, in_place_journal::refusal_text(EUCLEAN, journal));
      ASSERT_EQ(unlink(second.c_str()), 0);
      ASSERT_EQ(unlink(journal.c_str()), 0);
      continue;
    }
    EXPECT_TRUE(journals_in(directory_).empty()) << "a journal outlives its file";
    if (c.spoiled) {
      EXPECT_TRUE(file_exists(journal + ".kept"));
      EXPECT_NE(said.find("they are kept in " + journal + ".kept"), std::string::npos) << said;
      ASSERT_EQ(unlink((journal + ".kept").c_str()), 0);
    }
  }
}

// What a killed update leaves is judged by the file's bytes and by the
// directory the journal lies in, never by the inode alone or by a path:
// bytes the user put back over the same inode (cp, or one block written
// by another program) are kept and the journal set aside once, in words; a
// copy made with its attributes carries the mark, but its open and its
// removal leave the original's journal for the original; and the journal
// is found at once (no wait for a "live" write) through a relative path, a
// moved directory by its new name or behind a link at its old one, and a
// second mount.
TEST_P(InPlaceJournal, TheJournalIsJudgedByTheBytesAndFoundWhateverPathReachesIt) {
  const std::string users = bytes_of(280000, 42);
  const std::string backup = mount_point_ + "/backup";
  write_file(backup, users);
  struct path_case {
    const char *name;
    bool relative;  // the killed update goes through a path from the directory, by orven_cp
    // After the kill, before the next open: what the user does; returns the
    // path the next open takes (`directory` and `file` as they were made).
    std::function<std::string(const std::string &directory, const std::string &file)> between;
    enum { OLD, USERS, NEW } kept;  // what the file holds after the next open
  };
  const std::string copy_directory = mount_point_ + "/copies";
  std::string second_mount;  // unmounted after its case
  ASSERT_EQ(mkdir(copy_directory.c_str(), 0755), 0);
  const path_case cases[] = {
      {"put back by cp over the same inode", false,
       [&](const std::string &, const std::string &file) {
         const ino_t inode = inode_of(file);
         EXPECT_EQ(run("cp '" + backup + "' '" + file + "'"), 0);
         EXPECT_EQ(inode_of(file), inode) << "cp gave the file a new inode";
         EXPECT_TRUE(marked(file)) << "cp removed the mark";
         return file;
       },
       path_case::USERS},
      {"one block written in place by another program", false,
       [&](const std::string &, const std::string &file) {
         EXPECT_EQ(
             run("printf 'edited by hand' | dd of='" + file + "' bs=1 seek=200000 conv=notrunc"),
             0);
         return file;
       },
       path_case::USERS},
      {"a copy with its attributes opened and removed", false,
       [&](const std::string &directory, const std::string &file) {
         const std::string copy = copy_directory + "/layer.dat";
         EXPECT_EQ(run("cp -a '" + file + "' '" + copy + "'"), 0);
         EXPECT_TRUE(marked(copy)) << "cp -a did not copy the mark";
         const std::vector<std::string> before = journals_in(directory);
         std::string said, named;
         EXPECT_EQ(put_back_told(copy, &said, &named), 0) << named;
         EXPECT_NE(said.find("is that of another file"), std::string::npos) << said;
         EXPECT_FALSE(marked(copy));
         EXPECT_EQ(in_place_journal::settle_before_removal(copy.c_str(), &named), 0) << named;
         EXPECT_EQ(unlink(copy.c_str()), 0);
         EXPECT_EQ(journals_in(directory), before) << "the copy took the original's journal";
         EXPECT_TRUE(names_in(copy_directory).empty());
         return file;
       },
       path_case::OLD},
      {"a relative path", true, [&](const std::string &, const std::string &file) { return file; },
       path_case::OLD},
      {"a moved directory, behind a link at its old name", false,
       [&](const std::string &directory, const std::string &) {
         EXPECT_EQ(rename(directory.c_str(), (directory + ".moved").c_str()), 0);
         EXPECT_EQ(symlink((directory + ".moved").c_str(), directory.c_str()), 0);
         return directory + "/layer.dat";
       },
       path_case::OLD},
      {"an update through a link to its moved directory", false,
       [&](const std::string &directory, const std::string &) {
         EXPECT_EQ(rename(directory.c_str(), (directory + ".moved").c_str()), 0);
         EXPECT_EQ(symlink((directory + ".moved").c_str(), directory.c_str()), 0);
         const std::string through = directory + "/layer.dat";
         const in_place_journal::outcome written =
             in_place_journal::write_over(through.c_str(), source_.c_str());
         EXPECT_EQ(written.cause, 0) << strerror(written.cause) << " " << written.journal;
         return through;
       },
       path_case::NEW},
      {"a moved directory, by its new name", false,
       [&](const std::string &directory, const std::string &) {
         EXPECT_EQ(rename(directory.c_str(), (directory + ".moved").c_str()), 0);
         return directory + ".moved/layer.dat";
       },
       path_case::OLD},
      {"a second mount of the disk", false,
       [&](const std::string &directory, const std::string &) {
         const std::string second = scratch_.file("second mount");
         EXPECT_EQ(mkdir(second.c_str(), 0755), 0);
         EXPECT_EQ(run("mount --bind '" + mount_point_ + "' '" + second + "'"), 0);
         second_mount = second;
         return second + directory.substr(mount_point_.size()) + "/layer.dat";
       },
       path_case::OLD},
  };
  int number = 0;
  for (const path_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = mount_point_ + "/case " + std::to_string(++number);
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const std::string file = directory + "/layer.dat";
    write_file(file, old_);

    // Step 1: the update, killed part way
    if (c.relative) {
      // orven_cp writes into a file with a second name in place.
      ASSERT_EQ(link(file.c_str(), (directory + "/second name").c_str()), 0);
      const std::string source = source_;
      EXPECT_EQ(in_child(
                    [&] {
                      if (chdir(directory.c_str()) != 0) return 2;
                      return orven_cp(source.c_str(), "layer.dat") ? 0 : 1;
                    },
                    "ORVEN_TEST_CUT_IN_PLACE_WRITE_AT", 100000),
                137);
      clear_temporary_files(directory);
      ASSERT_TRUE(marked(file));
    } else {
      killed_write(file);
    }
    const std::vector<std::string> journals = journals_in(directory);
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = directory + "/" + journals.front();
    const std::string torn = read_file(file);
    ASSERT_TRUE(torn != old_ && torn != new_);

    // Step 2: what the user does, then the next open (a relative one from
    // the directory where the update was relative)
    const std::string open_as = c.between(directory, file);
    std::string said;
    if (c.relative) {
      orven_test::StdoutCapture capture;
      EXPECT_EQ(in_child([&] {
                  user_msg.destination = UM_STDOUT;
                  std::string why;
                  if (chdir(directory.c_str()) != 0) return 2;
                  const bool ready = in_place_journal::ready_to_read("layer.dat", -1, &why);
                  printf("%s", why.c_str());
                  fflush(stdout);
                  return ready ? 0 : 1;
                }),
                0);
      said = capture.stop();
    } else {
      std::string named;
      EXPECT_EQ(put_back_told(open_as, &said, &named), 0)
          << in_place_journal::refusal_text(EUCLEAN, named);
    }
    if (c.kept == path_case::USERS) {
      EXPECT_TRUE(read_file(open_as) != old_) << "the user's bytes were written over";
      EXPECT_NE(said.find("neither its former bytes nor its new ones"), std::string::npos) << said;
      EXPECT_NE(said.find("is set aside as " + journal + ".kept"), std::string::npos) << said;
      // The words say where the former contents begin; they are whole there.
      const std::string kept = read_file(journal + ".kept");
      ASSERT_GE(kept.size(), old_.size());
      EXPECT_TRUE(kept.substr(kept.size() - old_.size()) == old_);
      EXPECT_NE(said.find("tail -c +" + std::to_string(kept.size() - old_.size() + 1)),
                std::string::npos)
          << said;
      ASSERT_EQ(unlink((journal + ".kept").c_str()), 0);
    } else {
      EXPECT_TRUE(read_file(open_as) == (c.kept == path_case::NEW ? new_ : old_))
          << "the file is not whole";
    }
    EXPECT_FALSE(marked(open_as));
    // The next opens find nothing more to do and say nothing.
    const std::string now = read_file(open_as);
    std::string again, named;
    EXPECT_EQ(put_back_told(open_as, &again, &named), 0);
    EXPECT_EQ(again, "");
    EXPECT_TRUE(read_file(open_as) == now);
    EXPECT_TRUE(journals_in(directory_of(open_as)).empty());
    if (!second_mount.empty()) {
      EXPECT_EQ(run("umount '" + second_mount + "'"), 0);
      second_mount.clear();
    }
  }
}

// A set-group-id sticky directory (3775) that neither member owns: the
// owner's open of her file puts back another member's killed update,
// though she may not remove his journal (the words say why), and every
// later update, hers and his, succeeds.
TEST_P(InPlaceJournal, InAStickyGroupDirectoryTheOwnerPutsBackAndLaterUpdatesSucceed) {
  const std::string shared = mount_point_ + "/sticky";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chown(shared.c_str(), 0, GROUP), 0);
  ASSERT_EQ(chmod(shared.c_str(), 03775), 0);
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(mount_point_.c_str(), 0755), 0);
  const std::string file = shared + "/layer.dat";
  write_file(file, old_);
  ASSERT_EQ(chown(file.c_str(), OWNER, GROUP), 0);
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  killed_write(file, 100000, MEMBER, GROUP);

  // Step 1: the owner's open
  orven_test::StdoutCapture capture;
  const int status = in_child(
      [&] {
        user_msg.destination = UM_STDOUT;
        std::string why;
        const bool ready = in_place_journal::ready_to_read(file.c_str(), -1, &why);
        printf("%s", why.c_str());
        fflush(stdout);
        return ready ? 0 : 1;
      },
      "", -1, OWNER, GROUP);
  const std::string said = capture.stop();
  EXPECT_EQ(status, 0) << said;
  EXPECT_TRUE(read_file(file) == old_);
  EXPECT_FALSE(marked(file));
  EXPECT_NE(said.find("cannot be removed (Operation not permitted: in a directory with the "
                      "sticky bit"),
            std::string::npos)
      << said;

  // Step 2: every later update, by either of them, whole
  struct update_case {
    const char *name;
    uid_t uid;
    uint32_t seed;
  };
  for (const update_case u :
       {update_case{"the owner's", OWNER, 1}, update_case{"the owner's again", OWNER, 2},
        update_case{"the member's", MEMBER, 3}, update_case{"the owner's after his", OWNER, 4}}) {
    SCOPED_TRACE(u.name);
    const std::string bytes = bytes_of(310000 + u.seed * 1000, u.seed);
    const std::string source = mount_point_ + "/update";
    write_file(source, bytes);
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    EXPECT_EQ(in_child(
                  [&] {
                    const in_place_journal::outcome written =
                        in_place_journal::write_over(file.c_str(), source.c_str());
                    return written.cause;
                  },
                  "", -1, u.uid, GROUP),
              0);
    EXPECT_TRUE(read_file(file) == bytes);
    EXPECT_FALSE(marked(file));
  }
}

// A mark that cannot be read (a disk error) is no stopped write where no
// journal stands beside the file: the file opens.  Where one stands, the
// refusal names the real cause and the journal, which stays.
TEST_P(InPlaceJournal, AMarkThatCannotBeReadIsToldAsSuch) {
  for (const bool journal_stands : {false, true}) {
    SCOPED_TRACE(journal_stands ? "a journal beside the file" : "no journal");
    write_file(file_, old_);
    std::string journal;
    if (journal_stands) journal = killed_write(file_);
    const std::string before = read_file(file_);
    const std::string place = file_, listing = mount_point_ + "/said";
    const int status = in_child([&] {
      failing_attribute_reads(in_place_journal::MARK_ATTRIBUTE);
      std::string why;
      const bool ready = in_place_journal::ready_to_read(place.c_str(), -1, &why);
      write_file(listing, why);
      return ready ? 0 : 1;
    });
    const std::string why = read_file(listing);
    if (!journal_stands) {
      EXPECT_EQ(status, 0) << why;
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(why, in_place_journal::refusal_text(EIO, journal));
    EXPECT_NE(why.find("cannot be read (Input/output error)"), std::string::npos) << why;
    EXPECT_TRUE(file_exists(journal));
    EXPECT_TRUE(read_file(file_) == before);
    // Once the mark reads again, the journal is put back.
    EXPECT_TRUE(in_place_journal::ready_to_read(file_.c_str(), -1, &journal)) << journal;
    EXPECT_TRUE(read_file(file_) == old_);
  }
}

// A journal an earlier version left (0002: no sums, the mark naming it by
// the path its writer was given) cannot tell a torn file from one put back
// by hand: it is cleared when the file holds its old bytes, and otherwise
// the file is refused, in words that say how to choose, until the user
// chooses: the old bytes copied back (the file then opens with them), or
// the journal removed (the file then opens as it is, the mark gone with a
// note).  Its mark is understood whatever path it names (relative, or a
// directory since moved): the journal is found beside the file.
TEST_P(InPlaceJournal, AnEarlierVersionsJournalIsClearedOrRefusedUntilTheUserChooses) {
  struct earlier_case {
    const char *name;
    const char *mark_directory;  // the directory the mark names
    bool torn;                   // the file holds other bytes than the old ones
    const char *remedy;          // "tail" (the old bytes copied back), "remove", or ""
  };
  const earlier_case cases[] = {
      {"old bytes, an absolute mark", "", false, ""},
      {"old bytes, a relative mark", "layers", false, ""},
      {"old bytes, a mark of a directory since moved", "/gone/layers", false, ""},
      {"torn, the old bytes copied back", "", true, "tail"},
      {"torn, the journal removed", "layers", true, "remove"},
  };
  for (const earlier_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file_, old_);
    struct statx status;
    ASSERT_EQ(statx(AT_FDCWD, file_.c_str(), 0, STATX_INO, &status), 0);
    const std::string name = ".orven-undo." + std::to_string(status.stx_ino);
    const std::string journal = directory_ + "/" + name;
    // The earlier version's journal and mark.
    std::string bytes(64, '\0');
    memcpy(&bytes[0], "ORVEN undo 0002\n", 16);
    auto put = [&](size_t at, uint64_t value, int length) {
      for (int i = 0; i < length; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * (length - 1 - i)));
    };
    put(16, (static_cast<uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor, 8);
    put(24, status.stx_ino, 8);
    std::string mark;
    for (int i = 0; i < 16; ++i) {
      bytes[32 + i] = static_cast<char>(0xa0 + i);
      mark += "0123456789abcdef"[(0xa0 + i) >> 4];
      mark += "0123456789abcdef"[(0xa0 + i) & 15];
    }
    put(48, old_.size(), 8);
    put(56, crc32(0, reinterpret_cast<const Bytef *>(old_.data()), old_.size()), 4);
    put(60, crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), 60), 4);
    write_file(journal, bytes + old_);
    const std::string named =
        c.mark_directory[0] == '\0' ? journal : std::string(c.mark_directory) + "/" + name;
    mark += " " + named;
    ASSERT_EQ(
        setxattr(file_.c_str(), in_place_journal::MARK_ATTRIBUTE, mark.data(), mark.size(), 0), 0);
    if (c.torn) {
      write_file(mount_point_ + "/torn", new_.substr(0, 100000));
      ASSERT_EQ(run("dd if='" + mount_point_ + "/torn' of='" + file_ + "' conv=notrunc"), 0);
    }
    const std::string before = read_file(file_);

    std::string said, refused;
    if (!c.torn) {
      EXPECT_EQ(put_back_told(file_, &said, &refused), 0) << refused;
      EXPECT_TRUE(read_file(file_) == old_);
      EXPECT_FALSE(marked(file_));
      EXPECT_TRUE(journals_in(directory_).empty());
      continue;
    }
    // Refused, the file and the journal as they were, until the user chooses.
    for (int open = 0; open < 2; ++open) {
      EXPECT_EQ(put_back_told(file_, &said, &refused), EPROTO);
      EXPECT_EQ(refused, journal);
      EXPECT_TRUE(read_file(file_) == before);
      EXPECT_TRUE(file_exists(journal));
    }
    const std::string why = in_place_journal::refusal_text(EPROTO, journal);
    EXPECT_NE(why.find("by an earlier version"), std::string::npos) << why;
    EXPECT_NE(why.find("remove " + journal), std::string::npos) << why;
    EXPECT_NE(why.find("tail -c +65 '" + journal + "'"), std::string::npos) << why;
    if (strcmp(c.remedy, "tail") == 0) {
      ASSERT_EQ(run("{ tail -c +65 '" + journal + "' > '" + file_ + "'; }"), 0);
      EXPECT_EQ(put_back_told(file_, &said, &refused), 0) << refused;
      EXPECT_TRUE(read_file(file_) == old_);
    } else {
      ASSERT_EQ(unlink(journal.c_str()), 0);
      EXPECT_EQ(put_back_told(file_, &said, &refused), 0) << refused;
      EXPECT_NE(said.find("no journal of it stands"), std::string::npos) << said;
      EXPECT_TRUE(read_file(file_) == before);
    }
    EXPECT_FALSE(marked(file_));
    EXPECT_TRUE(journals_in(directory_).empty());
    EXPECT_EQ(put_back_told(file_, &said, &refused), 0) << refused;
    EXPECT_EQ(said, "");
  }
}

// A mark that does not fit the file system's room for attributes (ext4
// keeps them in one block, here nearly filled by another attribute)
// refuses the update in words that name the cause, the file as it was.
TEST_P(InPlaceJournal, AMarkWithNoRoomIsToldInWords) {
  const std::string file = file_, deep = directory_;
  ASSERT_EQ(link(file.c_str(), (deep + "/second").c_str()), 0);  // so orven_cp writes in place
  // The largest filler the file takes, to 16 bytes.
  size_t size = 4000;
  while (size > 16 &&
         setxattr(file.c_str(), "user.filler", std::string(size, 'f').data(), size, 0) != 0)
    size -= 16;
  ASSERT_GT(size, 16u) << strerror(errno);
  orven_test::StdoutCapture capture;
  const bool copied = orven_cp(source_.c_str(), file.c_str());
  const std::string said = capture.stop();
  if (copied) {
    // tmpfs holds a value of that size.
    EXPECT_STREQ(GetParam().name, "tmpfs") << "ext4 held a mark larger than a block";
    EXPECT_TRUE(read_file(file) == new_);
  } else {
    EXPECT_NE(said.find("the mark, an extended attribute, that ties it to the journal that undoes "
                        "a write stopped part way cannot be set on it (No space left on device)"),
              std::string::npos)
        << said;
    EXPECT_TRUE(read_file(file) == old_);
    EXPECT_TRUE(journals_in(deep).empty());
  }
  EXPECT_FALSE(marked(file));
}

INSTANTIATE_TEST_SUITE_P(Disks, InPlaceJournal, ::testing::ValuesIn(DISKS),
                         [](const ::testing::TestParamInfo<disk_kind> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p != '\0'; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
