// Portable utility library (RUDIX): error reports, buffered file handles,
// memory blocks, sorting of value/index pairs, program paths and file search,
// strings, file names and keyword tables.
//
// The library needs nothing from the rest of the system; it reports its own
// failures through Error (cerror.cpp).  Handles of the file and memory modules
// are small integers from 1 into module tables that grow one slot at a time
// and reuse the lowest free number.  Every module keeps one process-wide state
// and is meant for one thread.
#ifndef ORVEN_RUDIX_CPUBLIC_H
#define ORVEN_RUDIX_CPUBLIC_H

#include <sys/stat.h>

#include <cstdint>

// The two toolkit types the interface names, declared as <X11/Intrinsic.h>
// declares them, so that users of the library do not take in the X macros.
typedef struct _WidgetRec *Widget;
typedef void *XtPointer;

// --- ctools.cpp: keyword tables ---

// One row of a keyword table.  A table ends with a row whose name is NULL
// (code 0); real rows have codes above 0, and several rows may share a code.
typedef struct tagSTRTABLE {
  int32_t code;
  const char *name;
} tSTRTABLE;

// --- csort.cpp: value/index pairs ---

// A long, a text or a double; which member is in use is the caller's
// knowledge.  Texts are heap texts (str_new) when free_sortpairs should
// release them.
typedef union {
  int32_t l;
  char *t;
  double d;
} tLTD;

typedef struct tagSORTPAIR {
  tLTD value;  // the sort key
  tLTD index;  // carried along with its value
} tSORTPAIR;

// --- cmemory.cpp: memory blocks ---

// One memory handle: an area of `blocs` elements of `bytes` bytes each
// (before rounding); `bytes` 0 marks a free slot.
typedef struct tagCMEMORY {
  void *addr;
  int32_t blocs;
  int32_t bytes;
  int32_t held;  // set when the address was handed out, cleared by LetMemory
} tCMEMORY;

enum MEMCMDs { emNULL = 0, emERROR = 1, emPAD = 2, emTYPE = 3 };

// --- cfiler.cpp: buffered file handles ---

enum IOROs { CF_AVAILABLE = 0, CF_INPUT = 1, CF_OUTPUT = 2, CF_APPEND = 3, CF_DIRECT = 4 };
enum DEVICEs { CF_CONSOLE = 1, CF_PRINTER = 2, CF_DISK = 3 };
enum FIOCMDs {
  fiNULL = 0,
  fiBUFFERSIZE = 1,
  fiBYTES = 2,
  fiFILENAME = 3,
  fiFILESIZE = 4,
  fiLINES = 5,
  fiPOSITION = 6,
  fiPOSITION1 = 7,
  fiPOSITION2 = 8,
  fiREAD = 9,
  fiWRITE = 10
};

// One file handle.  The texts live in memory blocks of their own (hName,
// hBuff, hInfo).  Byte and line counters are 64-bit so that a long-lived log
// cannot overflow them.
typedef struct tagCFILER {
  char *name;
  char *bf;
  char *info;
  int32_t hBuff;
  int32_t hInfo;
  int32_t hName;
  int32_t fd;
  uint32_t cur;
  uint32_t end;
  uint32_t recb;
  uint32_t rece;
  uint32_t bytes;
  uint32_t infolen;
  int64_t lByteNo;
  int64_t lLineNo;
  DEVICEs device;
  IOROs iotype;
  int32_t ioopen;
  int32_t mask1;
  int32_t mask2;
  uint32_t buffersize;
  uint32_t filesize;
  // Set while the last line returned filled the read buffer without reaching
  // its line feed: what follows up to that line feed is the same line.
  int32_t piece;
  // The whole line of ReadWholeLine, in a block of its own that grows with
  // the longest line read (hLine, 0 until the first such line).
  char *line;
  int32_t hLine;
  uint32_t linesize;
  // The system's error number of the first read of the handle that failed
  // (ENOMEM for a line that found no memory), 0 while none has; cleared
  // when the handle is positioned again.
  int32_t read_failure;
} tCFILER;

// --- cerror.cpp: error reports ---

// A report callback: called with no widget, its data and no call data; its
// result becomes the result of the dialog's callback.
typedef int (*tCERRORCB)(Widget widget, XtPointer data, XtPointer call_data);

// --- cerror.cpp ---
int32_t BegError(void);
int32_t EndError(void);
int32_t GetError(void);
// value: a text for LOG, NULLMESSAGE, TALK, TRACE and WAIT; a Widget for
// MESSAGELINE, PARENT and TOPLEVEL.
int32_t SetError(const char *key, const void *value);
int32_t SetErrorCB(const char *key, tCERRORCB callback, XtPointer data);
int32_t SetInform(const char *key, const char *value);
int32_t SetInformCB(const char *key, tCERRORCB callback, XtPointer data);
int32_t SetWarningCB(const char *key, tCERRORCB callback, XtPointer data);
int32_t Error(int32_t code, const char *name, const char *text);
int32_t Warning(int32_t code, const char *name, const char *text);
int32_t Inform(int32_t code, const char *name, const char *text);
int32_t Message(int32_t code, const char *text);

// --- cfiler.cpp ---
int32_t BegFiler(const char *path, const char *direction);
int32_t EndFiler(int32_t handle);
char *ReadLine(int32_t handle);
// The next line whole, whatever its length, trimmed as ReadLine trims it;
// valid until the next read.  NULL at the end of the file, on a read error,
// for a handle that is not an input handle or when memory runs out.  With
// `length`, the bytes of the line before its terminator: a line holding a
// NUL byte is longer than its text.
char *ReadWholeLine(int32_t handle, uint32_t *length = nullptr);
// Whether the NULL of a read was the end of the file: 0 while every read of
// the input handle has reached its data or the end, otherwise the system's
// error number of the first that failed (ENOMEM when a line found no
// memory), which holds until the handle is positioned again.  A reader
// that gets a number makes nothing of the lines it read: they are a part
// of the file.  -1 for a bad handle.
int32_t read_error(int32_t handle);
int32_t RiteLine(int32_t handle, const char *text);
int32_t RiteText(int32_t handle, const char *text);
int32_t RiteBuff(int32_t handle, const void *bytes, uint32_t count);
char *GetFileInfo(int32_t handle, const char *key);
int32_t SetFileInfo(int32_t handle, const char *key, const char *value);
int32_t ReadBuff(int32_t handle, void *buffer, uint32_t count);
int32_t ReadByte(int32_t handle);
int32_t check_file(const char *path);
// Opens an existing file for reading without waiting on it: only a regular
// file is kept (a fifo, a device, a socket or a directory would hold a
// reader, or read as nothing).  The descriptor, blocking, for the caller to
// close; -1 otherwise, errno telling why (EISDIR for a directory,
// FILE_NOT_REGULAR for another file that is no regular file).
int32_t open_regular_file(const char *path);
// open_regular_file with the open's own `flags` (O_RDONLY or O_RDWR, with
// O_NOFOLLOW or not; O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added) and the
// status of what it found in *status: of the file opened, or of a file that
// is no regular file, also where the open itself refused that file (a
// directory opened for writing, a fifo with no reader), errno then EISDIR
// or FILE_NOT_REGULAR.  Any other failure leaves the open's errno.
int32_t open_regular_file_with(const char *path, int flags, struct stat *status);
// The status of the file open on `descriptor` in *status, and 0 when it is
// a regular file; otherwise -1, errno fstat's or, with *status what it is,
// EISDIR or FILE_NOT_REGULAR.
int32_t regular_file_status(int descriptor, struct stat *status);
// The kind of a file that is no regular file as reports name it ("a
// directory", "a fifo", "a character device" ...), from its status's mode.
const char *file_kind_text(mode_t mode);
// The error number open_regular_file leaves for a fifo, a device or a
// socket.  The system has none that says so (its EINVAL reads "Invalid
// argument"), so it lies outside the system's numbers; file_error_text
// gives its words.
const int FILE_NOT_REGULAR = 0x4f52;
// The system's reason for an error number, as strerror words it, and "Not
// a regular file" for FILE_NOT_REGULAR.
const char *file_error_text(int error);
int32_t delete_file(const char *path);
int32_t copy_file(const char *source, const char *target);
int32_t move_file(const char *source, const char *target);

// --- cmemory.cpp ---
int32_t BegMemory(int32_t size);
void *GetMemory(int32_t handle, int32_t count);
int32_t EndMemory(int32_t handle);
intptr_t SetMemory(int32_t handle);
int32_t LetMemory(int32_t handle);
int32_t SetMemInfo(int32_t handle, const char *key, const char *value);
int32_t CallocMemory(tCMEMORY *memory, int32_t count);
int32_t CrelocMemory(tCMEMORY *memory, int32_t count);
int32_t CdelocMemory(tCMEMORY *memory);

// --- csort.cpp ---
// order: above 0 ascending, below 0 descending, 0 leaves the array as it is.
int32_t bsort_by_double(tSORTPAIR *pairs, int32_t count, int32_t order);
int32_t bsort_by_long(tSORTPAIR *pairs, int32_t count, int32_t order);
int32_t bsort_by_text(tSORTPAIR *pairs, int32_t count, int32_t order);
void qsort_by_text(tSORTPAIR *pairs, int32_t order, int32_t first, int32_t last);
// option bit 1 frees the index texts, bit 2 the value texts; then the array.
int32_t free_sortpairs(tSORTPAIR *pairs, int32_t count, int32_t option);

// --- csystem.cpp ---
const char *find_path(char **directory, const char *file, const char *extension);
char *get_progpath(int argc, char **argv);
char *get_progdir(int argc, char **argv);
char *get_program_name(int argc, char **argv);
char *get_workdir(void);
char *get_envtdir(const char *variable);
char *get_homedir(void);
char *get_userid(void);
int32_t get_version(void);

// --- ctexts.cpp ---
char *str_new(const char *text);
char *str_free(char *text);
char *str_copy(char *target, const char *source, int32_t len);
char *str_to_lower(char *text);
char *str_to_upper(char *text);
char *str_double(double value);
char *str_long(int32_t value);
char *long_to_str(int32_t value);
double str_to_double(const char *text);
int32_t str_to_long(const char *text);
int32_t str_to_ascii(char *text);
char *list_to_text(int32_t code, const char *const *list);
int32_t full_trim(char *text);
int32_t trim(char *text);
char *trim2(char *text);
char *trim3(char *text);
int32_t delete_character(char *text, char character);
int32_t replace_character(char *text, char character1, char character2);
int32_t message_out(const char *const *list);
int32_t ltd_lookup(void);
// The bytes of the UTF-8 byte-order marks (EF BB BF) at the start of a
// file's text, of which `length` bytes are given: 3 for each whole mark it
// begins with (an editor that saved a marked file as UTF-8 again writes
// two), else 0.  Editors on other systems save UTF-8 with the mark; the
// readers of the programs' text files pass over it, so that the first line
// reads as the user wrote it ("/FS = ','", not a record).  Only the file's
// first bytes can hold it: a reader asks of its first line alone.
uint32_t byte_order_mark_length(const char *text, uint64_t length);
// Why a line cannot be read as written when it begins with bytes of a
// byte-order mark that the start of the file did not account for: "begins
// with part of a byte-order mark" for a piece of one (a mark cut short, or
// the end of one, on any line), "begins with a byte-order mark" for whole
// ones (a later line: files put together); NULL when the line begins with
// no such byte.  *skip: the bytes of the marks, after which the line's text
// begins.  A reader names the line when what follows the marks begins an
// item of its format (a key, a header, a topic); elsewhere those bytes may
// be text (0xBF is a Latin-1 inverted question mark).
const char *line_mark_problem(const char *line, uint64_t length, uint32_t *skip);

// --- ctools.cpp ---
int32_t combine_filename(char *result, const char *directory, const char *name,
                         const char *extension);
int32_t split_filename(const char *full_name, char *directory, char *name, char *extension);
int32_t qc_extension(const char *extension);
int32_t qc_filename(const char *name);
int32_t qc_folder(const char *name);
int32_t table_lookup(const tSTRTABLE *table, const char *key);

#endif
