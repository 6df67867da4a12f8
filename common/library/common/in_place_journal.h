// A file written over in place (it must keep its inode: other names, an
// owner the writer may not give a new file) is journaled first, so that a
// kill at any byte of the write is undone by the next process that opens
// the file, a reader included.
//
// Before the first byte goes to the file, its old bytes stand whole in a
// journal beside it, flushed with its directory: written under a temporary
// name and given the journal's name by one rename, so that a journal under
// that name is never partial (a kill while it is written leaves the file
// untouched and a temporary file, which the next holder of the layer
// clears).  The journal is named for the file's inode,
// ".orven-undo.<inode>", so that every name of the file in that directory
// finds it, and it holds, big-endian:
//   0  16  "ORVEN undo 0001\n"
//  16   8  the file's device
//  24   8  its inode
//  32   8  its birth time, seconds (0 with the nanoseconds when unknown)
//  40   8  its birth time, nanoseconds
//  48   8  the size of its old bytes
//  56   4  the CRC-32 of the old bytes
//  60   4  the CRC-32 of bytes 0 to 59
//  64      the old bytes
// A journal is put back only when it proves itself whole and the file's
// own (device, inode and birth time); one that cannot be read or proved is
// held: the file is not opened until the journal is dealt with.  The
// writer holds an exclusive lock (flock) on the journal from before it has
// its name until it is removed; whoever puts it back takes that lock
// first, so a live update is waited for and never undone.  The journal is
// removed only once the new bytes are whole and flushed, and no leftover
// clearing ever removes it.
#ifndef ORVEN_IN_PLACE_JOURNAL_H
#define ORVEN_IN_PLACE_JOURNAL_H

#include <string>

namespace in_place_journal {

// The start of every journal's name.
extern const char NAME_PREFIX[];

// Whether `name` (a base name) is a journal's name.
bool journal_name(const std::string &name);

// What became of a write over a file.
struct outcome {
  int cause = 0;               // 0, or the errno of the step that failed
  bool old_bytes_back = true;  // after a failure: the file holds its old bytes
  std::string journal;         // the journal's path (kept when the old bytes are not back)
};

// Writes every byte of the file `source` (links followed) over the file at
// `place` (a path that leads to the file itself, no link), from its start, cuts it to their
// length and flushes it, journaled as above.  Quiet.  A failure after the
// first byte puts the old bytes back at once; where that fails too the
// journal stays for the next open to put back.
outcome write_over(const char *place, const char *source);

// Whether a file may be opened: before any open of the file at `path` (or
// the file open on `descriptor`, when it is not -1), a journal left by a
// stopped write is put back.  0 when there was none or it is put back;
// EAGAIN when a live write holds it past a long wait; EUCLEAN when a
// journal is there that cannot be read, proved or put back.  *journal
// names the journal.  Quiet.
int put_back(const char *path, int descriptor, std::string *journal);

// A refusal of put_back (EAGAIN, EUCLEAN) in words, naming the journal.
std::string refusal_text(int code, const std::string &journal);

// put_back for a reader of the file at `path` open on `descriptor`: true
// when the file may be read; otherwise false and *why holds the refusal.
bool ready_to_read(const char *path, int descriptor, std::string *why);

}  // namespace in_place_journal

#endif
