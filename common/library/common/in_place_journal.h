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
// ".orven-undo.<inode>", and it holds, big-endian:
//   0  16  "ORVEN undo 0002\n"
//  16   8  the file's device
//  24   8  its inode
//  32  16  the write's mark: random bytes that no other write draws
//  48   8  the size of its old bytes
//  56   4  the CRC-32 of the old bytes
//  60   4  the CRC-32 of bytes 0 to 59
//  64      the old bytes
// Then, still before the first byte, the file itself is marked and flushed:
// its extended attribute "user.orven.undo" holds the mark in hexadecimal
// and the journal's absolute path ("<32 hex digits> <path>").  The mark is
// the proof: a device and an inode are taken by the next file made once
// the file is gone, and many file systems keep no birth time, but no other
// file carries the mark of this write.  It is also how every name of the
// file, in whichever directory, finds the journal.  A file system that
// cannot hold the mark gets no write in place (write_over refuses it and
// leaves the file as it was).
//
// A journal is put back only over the file that carries its mark, then the
// mark goes, then the journal.  A journal beside a file that no mark of
// the file names (its file is gone and another took the inode, or its
// write never began or ended whole) is not that file's and is cleared,
// with a note.  A journal of an earlier version (0001, no mark) is put
// back when its device, inode and birth time are the file's, cleared when
// they prove another file's, and held when the file system keeps no birth
// time.  One that cannot be read or proved is held: the file is not opened
// until the journal is dealt with.  The writer holds an exclusive lock
// (flock) on the journal from before it has its name until it is removed;
// whoever puts it back takes that lock first, so a live update is waited
// for and never undone.  The journal takes the file's owner where the
// writer may give it, else its group, and the file's read and write bits,
// so that whoever may read and write the file can put it back.  It is
// removed only once the new bytes are whole and flushed, and no leftover
// clearing ever removes it.
#ifndef ORVEN_IN_PLACE_JOURNAL_H
#define ORVEN_IN_PLACE_JOURNAL_H

#include <string>

namespace in_place_journal {

// The start of every journal's name.
extern const char NAME_PREFIX[];
// The extended attribute that marks a file with a write pending.
extern const char MARK_ATTRIBUTE[];

// Whether `name` (a base name) is a journal's name.
bool journal_name(const std::string &name);

// What became of a write over a file.
struct outcome {
  int cause = 0;               // 0, or the errno of the step that failed
  bool old_bytes_back = true;  // after a failure: the file holds its old bytes
  std::string journal;         // the journal's path (kept when the old bytes are not back)
  // After a failure: a journal of an earlier write stood and could not be
  // put back (cause is put_back's code, and refusal_text tells it).
  bool pending = false;
};

// Writes every byte of the file `source` (links followed) over the file at
// `place` (a path that leads to the file itself, no link), from its start, cuts it to their
// length and flushes it, journaled as above.  Quiet but for put_back's
// notes.  A journal of an earlier write is dealt with first.  A file
// system that cannot hold the mark fails with ENOTSUP (EOPNOTSUPP), the
// file as it was.  A failure after the first byte puts the old bytes back
// at once; where that fails too the journal stays for the next open to put
// back.  A source that is the file itself leaves it as it is.
outcome write_over(const char *place, const char *source);

// Whether a file may be opened: before any open of the file at `path` (or
// the file open on `descriptor`, when it is not -1), a journal left by a
// stopped write is put back.  0 when there was none, it is put back, or it
// was not the file's (cleared, with a note).  Otherwise the file holds a
// stopped write's bytes and *journal names the journal: EAGAIN when a live
// write holds it past a long wait; EACCES when this user may not read the
// journal or write the file; EROFS when the file's disk is read-only;
// ENODATA when the file is marked but its journal is gone; EUCLEAN when
// the journal cannot be read, proved or put back.
int put_back(const char *path, int descriptor, std::string *journal);

// A refusal of put_back in words, naming the journal, its cause and what
// to do.
std::string refusal_text(int code, const std::string &journal);

// put_back for a reader of the file at `path` open on `descriptor`: true
// when the file may be read; otherwise false and *why holds the refusal.
bool ready_to_read(const char *path, int descriptor, std::string *why);

// Before the name `path` of a file goes (a removal, a rename over it, a
// move of its bytes elsewhere), so that no journal outlives its file: a
// journal of the file is put back; one that cannot be (EUCLEAN, EACCES,
// ENODATA) is, where `path` is the file's last name, set aside under its
// name with ".kept" added, and a note names it.  0 when no journal of the
// file stands but for one its other names still find; else put_back's
// code (EAGAIN, EROFS, or a failure to set it aside) with *journal named.
int settle_before_removal(const char *path, std::string *journal);

}  // namespace in_place_journal

#endif
