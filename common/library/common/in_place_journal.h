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
// ".orven-undo.<inode>" (".orven-undo.<inode>.<n>" where a journal that
// could not be removed still holds that name), and it holds, big-endian:
//   0  16  "ORVEN undo 0003\n"
//  16   8  the file's device
//  24   8  its inode
//  32  16  the write's mark: random bytes that no other write draws
//  48   8  the size of its old bytes
//  56   8  the size of its new bytes
//  64   8  the device of the journal's directory
//  72   8  that directory's inode
//  80   4  the block size of the sums (4096)
//  84   4  the CRC-32 of every byte from 96 on
//  88   4  0
//  92   4  the CRC-32 of bytes 0 to 91
//  96      the sums: for each stretch of the file (its blocks, cut also at
//          the old size and the new), 8 bytes for its old bytes and 8 for
//          its new (CRC-32 then Adler-32; 0 where the stretch lies past
//          that size)
//  then    the old bytes, to the end
// Then, still before the first byte, the file itself is marked and flushed:
// its extended attribute "user.orven.undo" holds the mark in hexadecimal
// and the journal's absolute path ("<32 hex digits> <path>").  A file
// system that cannot hold the mark gets no write in place (write_over
// refuses it and leaves the file as it was).
//
// A journal is put back only when three things prove it: the file carries
// its mark (the mark alone proves nothing: a copy with its attributes
// carries it too, and a file put back by hand over the same inode keeps
// it), the journal names the file's device and inode, and the file's
// present bytes are a state its stopped write could have left: a size
// between the old and the new, every stretch the old bytes or the new
// (a kill stops a write between pages, and a put-back writes the old bytes
// over in the same order).  Bytes that are neither are the user's (the
// file put back from a copy, or written by another program since): they
// are kept, the journal is set aside under its name with ".kept" added,
// the mark goes, and a note names it, once.  The journal is found beside
// the file, by its directory (as the open reaches it now, a link or a
// second mount included) and by the name the mark gives, and at the place
// the mark names (which finds it from another name of the file in another
// directory); a directory is told from another by device and inode, never
// by its path, and a journal lies in the directory it names.  A mark whose
// journal is found nowhere (removed by hand, or another file's) goes with
// a note, and the file's bytes are kept.  A journal beside a file that no
// mark of the file names (its file is gone and another took the inode, or
// its write ended or was put back) is not that file's and is cleared,
// with a note.
//
// Journals of earlier versions have no sums, so they cannot tell a torn
// file from one put back by hand: one is cleared when the file's bytes are
// its old bytes already; otherwise the file is refused until its user
// chooses (the words say how: remove the journal to keep the file as it
// is, or copy the old bytes back).  0002 journals carry the mark and a
// 64-byte header; 0001 journals carry the file's birth time in place of
// the mark and are cleared when it proves them another file's.
//
// A journal that cannot be read or proved is held: the file is not opened
// until the journal is dealt with.  The writer holds an exclusive lock
// (flock) on the journal from before it has its name until it is removed;
// whoever puts it back takes that lock first, so a live update is waited
// for and never undone.  The journal takes the file's owner where the
// writer may give it, else its group, and the file's read and write bits,
// so that whoever may read and write the file can put it back.  It is
// removed only once the new bytes are whole and flushed, after the mark,
// and no leftover clearing ever removes it.  One whose bytes are put back
// but that cannot be removed (a sticky directory where another user owns
// it) is no mark's any more: a note names it and the next write takes
// another name.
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
  // After a failure: the mark could not be set (cause says why: ENOSPC,
  // ENOTSUP); the file is as it was.
  bool mark_not_set = false;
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
// stopped write is put back.  0 when there was none, it is put back, it
// was not the file's (cleared, with a note), or the file's bytes are the
// user's (the journal set aside, with a note).  Otherwise the file may
// hold a stopped write's bytes and *journal names the journal: EAGAIN when
// a live write holds it past a long wait; EACCES when this user may not
// read the journal or write the file; EROFS when the file's disk is
// read-only; EIO when the file's mark cannot be read and a journal stands
// beside it; EPROTO when an earlier version's journal cannot tell the
// file's bytes from the user's; EUCLEAN when the journal cannot be read,
// proved or put back.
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
// EIO, EPROTO) is, where `path` is the file's last name, set aside under
// its name with ".kept" added, and a note names it.  Only a journal that
// is this very file's is touched: a copy's mark leads nowhere.  0 when no
// journal of the file stands but for one its other names still find; else
// put_back's code (EAGAIN, EROFS, or a failure to set it aside) with
// *journal named.
int settle_before_removal(const char *path, std::string *journal);

}  // namespace in_place_journal

#endif
