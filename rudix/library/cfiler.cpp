// Buffered file access through small integer handles.  A handle is made for
// a path and a direction; the file itself is opened by the first read, write
// or query that needs it.  Input is read line by line through a buffer of the
// handle's own; output is written line by line.  Nothing here reports: every
// failure is a result value.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpublic.h"

namespace {

// Keys of GetFileInfo and SetFileInfo, in the order of the table.
const tSTRTABLE commands[] = {{fiBUFFERSIZE, "BUFFERSIZE"},
                              {fiBYTES, "BYTES"},
                              {fiFILENAME, "FILENAME"},
                              {fiFILESIZE, "FILESIZE"},
                              {fiLINES, "LINES"},
                              {fiPOSITION1, "POSITION1"},
                              {fiPOSITION2, "POSITION2"},
                              {fiPOSITION, "POSITION"},
                              {fiREAD, "READ"},
                              {fiWRITE, "WRITE"},
                              {0, nullptr}};

// Permission bits of the READ and WRITE settings.
struct permission_setting {
  const char *value;
  int32_t read_bits;
  int32_t write_bits;
};
const permission_setting permissions[] = {
    {"ALL", 0444, 0222}, {"US", 0440, 0220}, {"ME", 0400, 0200}, {"NONE", 0, 0}};

const uint32_t kInfoSize = 64;

struct filer_state {
  tCFILER *files;  // the handle table, in the memory block hMem
  int32_t more;    // slots added when the table is full
  int32_t blocs;   // handles are 1 to blocs - 1
  int32_t hMem;
  uint32_t buffersize;
  uint32_t buffermax;
  uint32_t buffermin;
};

filer_state cfio;
bool isBegFilerCalled = false;

// The handle's record when the module is started and the handle lies in
// the table; NULL otherwise.
tCFILER *slot_of(int32_t handle) {
  if (!isBegFilerCalled || handle < 1 || handle >= cfio.blocs) return nullptr;
  return &cfio.files[handle];
}

// The record of a handle in use.
tCFILER *handle_of(int32_t handle) {
  tCFILER *file = slot_of(handle);
  if (file == nullptr || file->iotype == CF_AVAILABLE) return nullptr;
  return file;
}

bool start_module() {
  memset(&cfio, 0, sizeof cfio);
  cfio.more = 1;
  cfio.blocs = 2;
  cfio.buffersize = 3998;
  cfio.buffermax = 16382;
  cfio.buffermin = 62;
  cfio.hMem = BegMemory(sizeof(tCFILER));
  if (cfio.hMem <= 0) return false;
  cfio.files = static_cast<tCFILER *>(GetMemory(cfio.hMem, 3));
  if (cfio.files == nullptr) {
    EndMemory(cfio.hMem);
    return false;
  }
  memset(cfio.files, 0, 3 * sizeof(tCFILER));
  isBegFilerCalled = true;
  return true;
}

// Writes the whole count, resuming after interruptions and short writes.
bool write_all(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// Reads until the count is reached or the file ends; -1 on a read error.
ssize_t read_full(int fd, char *bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = read(fd, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Creates a new file exclusively with the handle's permission bits under a
// cleared file-creation mask; a link in the final place is refused.
int create_file(const tCFILER *file, int flags) {
  mode_t mode = static_cast<mode_t>(file->mask1 | file->mask2);
  mode_t old_mask = umask(0);
  int fd = open(file->name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  umask(old_mask);
  return fd;
}

// Opens the handle's file at its first use.  An output file that exists is
// removed and made again; an append file is made when it is missing.
bool CopenFiler(tCFILER *file) {
  if (file->ioopen) return true;
  int fd = -1;
  switch (file->iotype) {
    case CF_OUTPUT:
      if (check_file(file->name) == 0 && delete_file(file->name) != 0) return false;
      fd = create_file(file, O_WRONLY);
      break;
    case CF_APPEND:
      if (check_file(file->name) == 0) {
        fd = open(file->name, O_WRONLY | O_APPEND | O_CLOEXEC);
      } else {
        fd = create_file(file, O_WRONLY | O_APPEND);
      }
      break;
    case CF_INPUT: {
      fd = open_regular_file(file->name);
      if (fd < 0) return false;
      struct stat status;
      if (fstat(fd, &status) != 0) {
        close(fd);
        return false;
      }
      file->hBuff = BegMemory(1);
      file->bf = file->hBuff > 0 ? static_cast<char *>(GetMemory(
                                       file->hBuff, static_cast<int32_t>(file->buffersize + 2)))
                                 : nullptr;
      if (file->bf == nullptr) {
        if (file->hBuff > 0) EndMemory(file->hBuff);
        file->hBuff = 0;
        close(fd);
        return false;
      }
      file->bf[0] = '\0';
      file->end = file->buffersize;
      file->filesize = static_cast<uint32_t>(status.st_size);
      break;
    }
    default:
      return false;
  }
  if (fd < 0) return false;
  file->fd = fd;
  file->cur = file->recb = file->rece = file->bytes = 0;
  file->read_failure = 0;
  file->ioopen = 1;
  return true;
}

// Keeps the first failure of the handle's reads.
bool read_failed(tCFILER *file, int error) {
  if (file->read_failure == 0) file->read_failure = error != 0 ? error : EIO;
  return false;
}

// Fills the read buffer after the bytes it holds; false on a read error.
bool fill_buffer(tCFILER *file) {
  ssize_t got = read_full(file->fd, file->bf + file->cur, file->end - file->cur);
  if (got < 0) return read_failed(file, errno);
  file->bytes = static_cast<uint32_t>(got);
  file->cur += file->bytes;
  return true;
}

tCFILER *input_handle(int32_t handle) {
  tCFILER *file = handle_of(handle);
  if (file == nullptr || file->iotype != CF_INPUT || !CopenFiler(file)) return nullptr;
  return file;
}

tCFILER *output_handle(int32_t handle) {
  tCFILER *file = handle_of(handle);
  if (file == nullptr || (file->iotype != CF_OUTPUT && file->iotype != CF_APPEND)) return nullptr;
  if (!CopenFiler(file)) return nullptr;
  return file;
}

// Puts a text into the handle's answer buffer, growing it for a long one.
char *answer(tCFILER *file, const char *text) {
  size_t length = strlen(text);
  if (length > file->infolen) {
    char *info = static_cast<char *>(GetMemory(file->hInfo, static_cast<int32_t>(length + 1)));
    if (info == nullptr) return nullptr;
    file->info = info;
    file->infolen = static_cast<uint32_t>(length);
  }
  memcpy(file->info, text, length + 1);
  return file->info;
}

// Releases one handle in use; -1 when a close or release failed (the slot is
// freed all the same).
int32_t end_handle(tCFILER *file) {
  int32_t status = 0;
  if (file->ioopen && close(file->fd) != 0) status = -1;
  if (file->hBuff > 0 && EndMemory(file->hBuff) != 0) status = -1;
  if (file->hInfo > 0 && EndMemory(file->hInfo) != 0) status = -1;
  if (file->hName > 0 && EndMemory(file->hName) != 0) status = -1;
  if (file->hLine > 0 && EndMemory(file->hLine) != 0) status = -1;
  memset(file, 0, sizeof *file);
  file->iotype = CF_AVAILABLE;
  return status;
}

// Puts bytes at `used` in the handle's whole-line block, which grows by
// doubling so that a long line costs linear time.
bool keep_line_bytes(tCFILER *file, uint32_t used, const char *bytes, uint32_t count) {
  const uint64_t needed = static_cast<uint64_t>(used) + count + 1;
  if (needed > INT32_MAX) return false;
  if (needed > file->linesize) {
    if (file->hLine <= 0) {
      file->hLine = BegMemory(1);
      if (file->hLine <= 0) {
        file->hLine = 0;
        return false;
      }
    }
    uint64_t size = file->linesize > 0 ? file->linesize : 256;
    while (size < needed) size *= 2;
    if (size > INT32_MAX) size = INT32_MAX;
    char *line = static_cast<char *>(GetMemory(file->hLine, static_cast<int32_t>(size)));
    if (line == nullptr) return false;
    file->line = line;
    file->linesize = static_cast<uint32_t>(size);
  }
  memcpy(file->line + used, bytes, count);
  return true;
}

// Copies an open file into a new target made exclusively; the target is
// removed again when the copy fails.
bool copy_contents(const char *source, const char *target) {
  int in = open_regular_file(source);
  if (in < 0) return false;
  struct stat status;
  if (fstat(in, &status) != 0) {
    close(in);
    return false;
  }
  int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!write_all(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) unlink(target);
  return ok;
}

}  // namespace

// A handle of 1 or more; -1 for a missing input file; 0 for a bad direction,
// a device name or a lack of memory.
int32_t BegFiler(const char *path, const char *direction) {
  if (!isBegFilerCalled && !start_module()) return 0;

  // The lowest free handle, or one slot more.
  int32_t handle = 1;
  while (handle < cfio.blocs && cfio.files[handle].iotype != CF_AVAILABLE) handle++;
  if (handle == cfio.blocs) {
    int32_t slots = cfio.blocs + cfio.more + 1;
    tCFILER *files = static_cast<tCFILER *>(GetMemory(cfio.hMem, slots));
    if (files == nullptr) return 0;
    cfio.files = files;
    memset(&cfio.files[cfio.blocs + 1], 0, static_cast<size_t>(cfio.more) * sizeof(tCFILER));
    cfio.blocs += cfio.more;
  }

  IOROs iotype;
  if (direction == nullptr || strlen(direction) != 1) return 0;
  switch (direction[0]) {
    case 'a':
    case 'A':
      iotype = CF_APPEND;
      break;
    case 'i':
    case 'I':
      iotype = CF_INPUT;
      break;
    case 'o':
    case 'O':
      iotype = CF_OUTPUT;
      break;
    default:
      return 0;
  }
  if (path == nullptr) return 0;
  if (strcasecmp(path, "CON:") == 0 || strcasecmp(path, "LPT1:") == 0 ||
      strcasecmp(path, "PRN:") == 0) {
    return 0;
  }
  if (iotype == CF_INPUT && check_file(path) != 0) return -1;

  int32_t hInfo = BegMemory(1);
  char *info = hInfo > 0 ? static_cast<char *>(GetMemory(hInfo, kInfoSize)) : nullptr;
  size_t length = strlen(path);
  int32_t hName = length + 1 <= INT32_MAX ? BegMemory(1) : 0;
  char *name =
      hName > 0 ? static_cast<char *>(GetMemory(hName, static_cast<int32_t>(length + 1))) : nullptr;
  if (info == nullptr || name == nullptr) {
    if (hInfo > 0) EndMemory(hInfo);
    if (hName > 0) EndMemory(hName);
    return 0;
  }
  info[0] = '\0';
  memcpy(name, path, length + 1);

  tCFILER *file = &cfio.files[handle];
  memset(file, 0, sizeof *file);
  file->name = name;
  file->info = info;
  file->hInfo = hInfo;
  file->hName = hName;
  file->infolen = kInfoSize - 1;
  file->device = CF_DISK;
  file->iotype = iotype;
  file->mask1 = 0444;
  file->mask2 = 0220;
  file->buffersize = cfio.buffersize;
  return handle;
}

// Closes and frees one handle, or with -1 every handle from the highest down
// and then the table.
int32_t EndFiler(int32_t handle) {
  if (!isBegFilerCalled) return -1;
  if (handle == -1) {
    int32_t status = 0;
    for (int32_t h = cfio.blocs - 1; h >= 1; h--) {
      if (cfio.files[h].iotype != CF_AVAILABLE && end_handle(&cfio.files[h]) != 0) status = -1;
    }
    if (EndMemory(cfio.hMem) != 0) status = -1;
    isBegFilerCalled = false;
    return status;
  }
  tCFILER *file = handle_of(handle);
  if (file == nullptr) return -1;
  return end_handle(file);
}

// The next line without its line end and trailing blanks, tabs, carriage
// returns and line feeds; valid until the next read.  A line longer than the
// buffer comes in pieces of the buffer's size.  NULL at the end of the file,
// on a read error, or for a handle that is not an input handle.
char *ReadLine(int32_t handle) {
  tCFILER *file = input_handle(handle);
  if (file == nullptr) return nullptr;

  for (;;) {
    if (file->rece >= file->cur) {
      file->cur = file->rece = 0;
      if (!fill_buffer(file)) break;
    }
    char *start = file->bf + file->rece;
    char *feed = static_cast<char *>(memchr(start, '\n', file->cur - file->rece));
    if (feed == nullptr) {
      // Move the unread rest to the front and fill the buffer up behind it.
      uint32_t rest = file->cur - file->rece;
      memmove(file->bf, start, rest);
      file->cur = rest;
      file->rece = 0;
      if (!fill_buffer(file)) break;
      if (file->cur == 0) break;
      start = file->bf;
      feed = static_cast<char *>(memchr(start, '\n', file->cur));
    }

    file->recb = static_cast<uint32_t>(start - file->bf);
    uint32_t length;
    if (feed != nullptr) {
      length = static_cast<uint32_t>(feed - start);
      file->rece = file->recb + length + 1;
      file->lByteNo += length + 1;
    } else {
      length = file->cur - file->recb;
      file->rece = file->cur;
      file->lByteNo += length;
    }
    bool full = feed == nullptr && file->cur == file->end;
    // The buffer holds two bytes beyond its capacity, so a terminator always fits.
    while (length > 0 && strchr(" \t\r\n", start[length - 1]) != nullptr &&
           start[length - 1] != '\0') {
      length--;
    }
    start[length] = '\0';

    // What follows a piece that filled the buffer, up to its line feed, is
    // the same line: when it is blank (the line was a whole number of buffers
    // long, or ended in blanks) it closes that line instead of making an
    // empty one.
    bool continued = file->piece != 0;
    file->piece = full ? 1 : 0;
    if (continued && length == 0 && !full) continue;
    file->lLineNo++;
    return start;
  }
  file->piece = 0;
  return nullptr;
}

// Readers of records and settings take every line whole: a line cut into
// pieces of the buffer would give pieces that read as lines of their own.
// The line is gathered from as many buffers as it spans; the counters and
// POSITION stay those of the file.  POSITION1 after a line that began in an
// earlier buffer gives where the current buffer's bytes begin.
// A line ends at a line feed, a carriage return and line feed, or a
// carriage return alone: files written by editors of other systems (old
// Mac ones end lines with a carriage return) read line by line as they
// show, not as one line.  A carriage return and the line feed after it are
// one end even when a buffer boundary falls between them, so POSITION
// after the line is the next line's first byte.
char *ReadWholeLine(int32_t handle, uint32_t *length) {
  tCFILER *file = input_handle(handle);
  if (file == nullptr) return nullptr;
  file->piece = 0;
  file->recb = file->rece < file->cur ? file->rece : 0;
  uint32_t used = 0;
  bool any = false;
  bool carriage_return = false;
  for (;;) {
    if (file->rece >= file->cur) {
      file->cur = file->rece = file->recb = 0;
      if (!fill_buffer(file)) return nullptr;
      if (file->cur == 0) break;
    }
    const char *start = file->bf + file->rece;
    const uint32_t held = file->cur - file->rece;
    uint32_t take = 0;
    while (take < held && start[take] != '\n' && start[take] != '\r') ++take;
    if (!keep_line_bytes(file, used, start, take)) {
      read_failed(file, ENOMEM);
      return nullptr;
    }
    used += take;
    any = true;
    const bool ended = take < held;
    carriage_return = ended && start[take] == '\r';
    const uint32_t consumed = take + (ended ? 1 : 0);
    file->rece += consumed;
    file->lByteNo += consumed;
    if (ended) break;
  }
  if (!any) return nullptr;
  // The line feed of a carriage return's pair, in this buffer or the next.
  if (carriage_return) {
    if (file->rece >= file->cur) {
      file->cur = file->rece = file->recb = 0;
      if (!fill_buffer(file)) return nullptr;
    }
    if (file->rece < file->cur && file->bf[file->rece] == '\n') {
      ++file->rece;
      ++file->lByteNo;
    }
  }
  if (!keep_line_bytes(file, used, "", 0)) {
    read_failed(file, ENOMEM);
    return nullptr;
  }
  while (used > 0 && (file->line[used - 1] == ' ' || file->line[used - 1] == '\t' ||
                      file->line[used - 1] == '\r' || file->line[used - 1] == '\n')) {
    used--;
  }
  file->line[used] = '\0';
  if (length != nullptr) *length = used;
  file->lLineNo++;
  return file->line;
}

int32_t read_error(int32_t handle) {
  tCFILER *file = handle_of(handle);
  if (file == nullptr || file->iotype != CF_INPUT) return -1;
  return file->read_failure;
}

int32_t RiteLine(int32_t handle, const char *text) {
  if (text == nullptr) return -1;
  tCFILER *file = output_handle(handle);
  if (file == nullptr) return -1;
  size_t length = strlen(text);
  if (!write_all(file->fd, text, length) || !write_all(file->fd, "\n", 1)) return -1;
  file->lByteNo += static_cast<int64_t>(length) + 1;
  file->lLineNo++;
  return 0;
}

// Writes the text without a line feed and counts it as a line.
int32_t RiteText(int32_t handle, const char *text) {
  if (text == nullptr) return -1;
  tCFILER *file = output_handle(handle);
  if (file == nullptr) return -1;
  size_t length = strlen(text);
  if (!write_all(file->fd, text, length)) return -1;
  file->lByteNo += static_cast<int64_t>(length);
  file->lLineNo++;
  return 0;
}

int32_t RiteBuff(int32_t handle, const void *bytes, uint32_t count) {
  tCFILER *file = output_handle(handle);
  if (file == nullptr) return -1;
  if (count == 0) return 0;
  if (bytes == nullptr) return -1;
  if (!write_all(file->fd, static_cast<const char *>(bytes), count)) return -1;
  file->lByteNo += count;
  return 0;
}

// Up to count bytes: first those held in the read buffer, then straight from
// the file.  The number delivered, or -1.
int32_t ReadBuff(int32_t handle, void *buffer, uint32_t count) {
  if (count == 0 || buffer == nullptr || count > INT32_MAX) return -1;
  tCFILER *file = input_handle(handle);
  if (file == nullptr) return -1;
  char *out = static_cast<char *>(buffer);
  uint32_t held = file->cur > file->rece ? file->cur - file->rece : 0;
  uint32_t first = held < count ? held : count;
  memcpy(out, file->bf + file->rece, first);
  file->rece += first;
  file->piece = 0;
  uint32_t delivered = first;
  if (delivered < count) {
    ssize_t got = read_full(file->fd, out + delivered, count - delivered);
    if (got < 0) {
      read_failed(file, errno);
      return -1;
    }
    delivered += static_cast<uint32_t>(got);
  }
  file->lByteNo += delivered;
  return static_cast<int32_t>(delivered);
}

// The next byte; 0 at the end of the file (or on a read error), -2 for a bad
// handle.
int32_t ReadByte(int32_t handle) {
  tCFILER *file = input_handle(handle);
  if (file == nullptr) return -2;
  if (file->rece >= file->cur) {
    file->cur = file->rece = 0;
    if (!fill_buffer(file) || file->cur == 0) return 0;
  }
  file->lByteNo++;
  file->piece = 0;
  return static_cast<unsigned char>(file->bf[file->rece++]);
}

// A text in the handle's answer buffer, valid until the next query; NULL for
// a bad handle, a file that cannot be opened or a key that has no answer.
char *GetFileInfo(int32_t handle, const char *key) {
  tCFILER *file = handle_of(handle);
  if (file == nullptr || !CopenFiler(file)) return nullptr;
  char number[32];
  switch (table_lookup(commands, key)) {
    case fiBUFFERSIZE:
      snprintf(number, sizeof number, "%" PRIu32, file->buffersize);
      return answer(file, number);
    case fiBYTES:
      snprintf(number, sizeof number, "%" PRId64, file->lByteNo);
      return answer(file, number);
    case fiFILESIZE:
      if (file->iotype != CF_INPUT) return nullptr;
      snprintf(number, sizeof number, "%" PRIu32, file->filesize);
      return answer(file, number);
    case fiFILENAME:
      return answer(file, file->name);
    case fiPOSITION:
    case fiPOSITION1:
    case fiPOSITION2: {
      off_t offset = lseek(file->fd, 0, SEEK_CUR);
      if (offset < 0) return nullptr;
      if (file->iotype == CF_INPUT) {
        uint32_t mark = table_lookup(commands, key) == fiPOSITION1 ? file->recb : file->rece;
        offset -= static_cast<off_t>(file->cur) - static_cast<off_t>(mark);
      }
      snprintf(number, sizeof number, "%jd", static_cast<intmax_t>(offset));
      return answer(file, number);
    }
    case fiLINES:
    case fiREAD:
    case fiWRITE:
      return file->info;
    default:
      return nullptr;
  }
}

// 0, or -1 for a bad handle, a file that cannot be opened, a seek that fails
// or a value that is not allowed.  The file is opened before the key is
// looked at, so BUFFERSIZE, READ and WRITE change only what the handle
// records.
int32_t SetFileInfo(int32_t handle, const char *key, const char *value) {
  tCFILER *file = handle_of(handle);
  if (file == nullptr || !CopenFiler(file)) return -1;
  int32_t code = table_lookup(commands, key);
  if (code == fiNULL) return 0;
  if (value == nullptr) return -1;
  switch (code) {
    case fiBUFFERSIZE: {
      int32_t size = str_to_long(value);
      if (size < static_cast<int32_t>(cfio.buffermin)) size = static_cast<int32_t>(cfio.buffermin);
      if (size > static_cast<int32_t>(cfio.buffermax)) size = static_cast<int32_t>(cfio.buffermax);
      file->buffersize = static_cast<uint32_t>(size);
      return 0;
    }
    case fiPOSITION: {
      off_t target;
      int whence = SEEK_SET;
      if (strcmp(value, "TOP") == 0) {
        target = 0;
      } else if (strcmp(value, "END") == 0) {
        target = 0;
        whence = SEEK_END;
      } else {
        char *stop = nullptr;
        errno = 0;
        long long number = strtoll(value, &stop, 10);
        if (stop == value || *stop != '\0' || errno != 0 || number < 0) return -1;
        target = static_cast<off_t>(number);
      }
      off_t landed = lseek(file->fd, target, whence);
      if (landed < 0 || (whence == SEEK_SET && landed != target)) return -1;
      file->cur = file->recb = file->rece = 0;
      file->piece = 0;
      file->read_failure = 0;
      return 0;
    }
    case fiREAD:
    case fiWRITE:
      for (const permission_setting &permission : permissions) {
        if (strcmp(value, permission.value) == 0) {
          if (code == fiREAD) {
            file->mask1 = permission.read_bits;
          } else {
            file->mask2 = permission.write_bits;
          }
          return 0;
        }
      }
      return -1;
    default:
      return 0;
  }
}

// 0 when the path exists (any kind of file, a link included), otherwise the
// system's error number, or -1 when it gave none.
int32_t check_file(const char *path) {
  if (path == nullptr) return -1;
  struct stat status;
  if (lstat(path, &status) == 0) return 0;
  return errno != 0 ? errno : -1;
}

// Opened without O_NONBLOCK, a fifo would hold the reader until another
// process opened it for writing, and a device could do the same; the flag
// is dropped again once the file is known to be a regular one.
int32_t open_regular_file(const char *path) {
  struct stat status;
  return open_regular_file_with(path, O_RDONLY, &status);
}

int32_t open_regular_file_with(const char *path, int flags, struct stat *status) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A directory opened for writing or a fifo with no reader is refused by
    // the open itself: what is there says why.
    const int error = errno;
    const bool found =
        (flags & O_NOFOLLOW) != 0 ? lstat(path, status) == 0 : stat(path, status) == 0;
    if (found && !S_ISREG(status->st_mode) && !S_ISLNK(status->st_mode)) {
      errno = S_ISDIR(status->st_mode) ? EISDIR : FILE_NOT_REGULAR;
    } else {
      errno = error;
    }
    return -1;
  }
  int error = 0;
  if (regular_file_status(fd, status) != 0) {
    error = errno;
  } else {
    const int now = fcntl(fd, F_GETFL);
    if (now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

int32_t regular_file_status(int descriptor, struct stat *status) {
  if (fstat(descriptor, status) != 0) return -1;
  if (S_ISREG(status->st_mode)) return 0;
  errno = S_ISDIR(status->st_mode) ? EISDIR : FILE_NOT_REGULAR;
  return -1;
}

const char *file_kind_text(mode_t mode) {
  static const struct {
    mode_t type;
    const char *kind;
  } KINDS[] = {{S_IFDIR, "a directory"},    {S_IFIFO, "a fifo"},
               {S_IFSOCK, "a socket"},      {S_IFCHR, "a character device"},
               {S_IFBLK, "a block device"}, {S_IFLNK, "a symbolic link"},
               {S_IFREG, "a regular file"}};
  for (const auto &k : KINDS)
    if ((mode & S_IFMT) == k.type) return k.kind;
  return "not a file";
}

const char *file_error_text(int error) {
  return error == FILE_NOT_REGULAR ? "Not a regular file" : strerror(error);
}

// Removes the path in-process (no shell, so no name can turn into a
// command): 0 when removed, 1 when the removal failed, -1 when the path does
// not exist.
int32_t delete_file(const char *path) {
  if (check_file(path) != 0) return -1;
  return unlink(path) == 0 ? 0 : 1;
}

// Copies the source into a target that must not exist yet: 0 when copied, 1
// when the copy failed (no partial target is left), -1 when the source is
// missing or the target exists.
int32_t copy_file(const char *source, const char *target) {
  if (check_file(source) != 0 || target == nullptr || check_file(target) == 0) return -1;
  return copy_contents(source, target) ? 0 : 1;
}

// Moves the source to a target that must not exist yet: a rename, or across
// file systems a copy followed by the removal of the source.  Results as
// copy_file.
int32_t move_file(const char *source, const char *target) {
  if (check_file(source) != 0 || target == nullptr || check_file(target) == 0) return -1;
  if (rename(source, target) == 0) return 0;
  if (errno != EXDEV) return 1;
  if (!copy_contents(source, target)) return 1;
  if (unlink(source) != 0) {
    unlink(target);
    return 1;
  }
  return 0;
}
