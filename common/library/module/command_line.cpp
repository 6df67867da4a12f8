// The module frame's parser of program arguments: the caller walks its
// argument vector left to right and asks for one kind of value at a time.
// The parser keeps no state; loc and minimum_arguments belong to the caller
// and keep what they reached when a call fails.
#include "common_external.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

static const char FUNCTION[] = "command_line";

// Hands back what report_failure returns, so a failed check can report and leave in one return
// statement. The id tells apart places that share a text: "Invalid array index" comes with ids 1
// to 11 depending on the kind being read.
Boolean fail(int32_t option, const char *text, int32_t id) {
  return report_failure(option, text, FUNCTION, id);
}

Boolean null_pointer(int32_t id) {
  return fail(-1, "A null pointer was passed to an expecting variable", id);
}

// "Invalid number of command line options, %d of %ld expected"
Boolean count_report(int argc, int32_t minimum, int32_t id) {
  return report_failure_format(-1, FUNCTION, id,
                               "Invalid number of command line options, %d of %ld expected", argc,
                               static_cast<long>(minimum));
}

// Grows the minimum and checks the count again.
Boolean grow(int32_t *minimum, int32_t by, int argc, int32_t id) {
  *minimum += by;
  // The raised minimum stays in the caller's variable even when this check fails. With argc 3 and
  // a minimum of 3, growing by 1 leaves 4 and reports 3 of 4.
  if (argc < *minimum) return count_report(argc, *minimum, id);
  return True;
}

// Works in place, so trimming an argument changes the caller's argv string itself.
void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// The 1-based-from-0 choice of the blank-separated word equal to argument;
// 255 when none is.
unsigned char choice(const char *words, const char *argument) {
  // Counts the words passed so far: in "map list plot" the argument "list" gives 1. Since 255
  // means no match, usable numbers run from 0 to 254.
  unsigned char number = 0;
  const char *p = words;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    // Trailing blanks lead here; without this test they would count as one more, empty word.
    if (*p == '\0') break;
    const char *end = p;
    while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
    size_t length = static_cast<size_t>(end - p);
    // Equal length is required as well as equal characters, so "li" does not select "list".
    if (strlen(argument) == length && strncmp(p, argument, length) == 0) return number;
    ++number;
    p = end;
  }
  return 255;
}

// An unsigned number of the argument at loc (consumed); 304/305 on failure.
Boolean unsigned_number(char **argv, int32_t *loc, uint32_t *value) {
  char *argument = argv[*loc];
  unsigned char result = orven_atoul(argument, value);
  if (result != ORVEN_NUMBER_VALID)
    return fail(result == ORVEN_NUMBER_RANGE ? 304 : 305, argument, 0);
  // Moves on only after a valid number, so after a failure loc still points at the rejected
  // argument.
  ++*loc;
  return True;
}

}  // namespace

Boolean command_line(unsigned char option, const char *compute_process, int32_t *minimum_arguments,
                     int argc, char **argv, int32_t *loc, double *double_arg, int32_t *long_arg,
                     uint32_t *unsigned_long_arg, unsigned char *char_arg, char *string_arg,
                     int32_t string_arg_length) {
  if (option == GO_INITIALIZE) {
    if (minimum_arguments == nullptr) return null_pointer(1);
    if (argc < *minimum_arguments) return count_report(argc, *minimum_arguments, 1);
    return True;
  }
  // Every optional argument accepted earlier has raised the minimum, so an argc still above it
  // means arguments nobody consumed. With a starting minimum of 2 and argc 3, a consumed "-e"
  // makes it 3 and the check passes; an unread third word leaves 2 and fails.
  if (option == GO_TERMINATE) {
    if (minimum_arguments == nullptr) return null_pointer(13);
    if (*minimum_arguments >= argc) {
      user_msg.function = nullptr;
      user_msg.id = 0;
      user_msg.option = 404;
      user_msg.text = "";
      user_message();
      return True;
    }
    return count_report(argc, *minimum_arguments, 10);
  }
  if (option != GO_COMPUTE) return True;

  if (minimum_arguments == nullptr) return null_pointer(2);
  if (argc < *minimum_arguments) return count_report(argc, *minimum_arguments, 2);
  if (loc == nullptr) return null_pointer(3);
  const std::string kind = compute_process != nullptr ? compute_process : "";
  // Holds only for the position on entry. Branches that advance loc and read again have to repeat
  // the bounds test.
  const bool present = *loc >= 0 && *loc < argc && argv != nullptr && argv[*loc] != nullptr;

  // An optional flag: any other word returns True with loc unmoved, leaving that word for the
  // caller's next request.
  if (kind == "email or stdout") {
    if (!present) return True;
    const char *argument = argv[*loc];
    if (strcmp(argument, "-e") == 0) {
      user_msg.destination = UM_MAIL;
      user_msg.status = 0;
    } else if (strcmp(argument, "-q") == 0) {
      user_msg.status = 0;
    } else if (strcmp(argument, "-l") == 0) {
      user_msg.destination = UM_SYSLOG;
    } else {
      return True;
    }
    ++*loc;
    // Keeps the flag from filling the place of a required argument: with a minimum of 2, a program
    // name and "-e" alone give argc 2 against a new minimum of 3, which fails.
    return grow(minimum_arguments, 1, argc, 3);
  }

  if (kind == "new or old" || kind == "new or old auto") {
    if (char_arg == nullptr) return null_pointer(4);
    if (!present) return fail(-1, "Invalid array index", 1);
    const char *argument = argv[*loc];
    if (strcmp(argument, "-n") != 0 && strcmp(argument, "-o") != 0) return fail(421, "", 0);
    // The exact comparisons above leave only "-n" and "-o", so the second character decides.
    const bool is_new = argument[1] == 'n';
    *char_arg = is_new ? 1 : 0;
    ++*loc;
    // Only "-n" under the plain kind demands one more argument; "-o" and the auto kind leave the
    // minimum alone.
    if (is_new && kind == "new or old") return grow(minimum_arguments, 1, argc, 4);
    return True;
  }

  if (kind == "double argument") {
    if (double_arg == nullptr) return null_pointer(5);
    if (!present) return fail(-1, "Invalid array index", 2);
    char *argument = argv[*loc];
    unsigned char result = orven_atod(argument, double_arg);
    if (result != ORVEN_NUMBER_VALID)
      return fail(result == ORVEN_NUMBER_RANGE ? 308 : 309, argument, 0);
    ++*loc;
    return True;
  }

  if (kind == "long argument") {
    if (long_arg == nullptr) return null_pointer(6);
    if (!present) return fail(-1, "Invalid array index", 3);
    char *argument = argv[*loc];
    unsigned char result = orven_atol(argument, long_arg);
    if (result != ORVEN_NUMBER_VALID)
      return fail(result == ORVEN_NUMBER_RANGE ? 306 : 307, argument, 0);
    ++*loc;
    return True;
  }

  if (kind == "unsigned long argument") {
    if (unsigned_long_arg == nullptr) return null_pointer(7);
    if (!present) return fail(-1, "Invalid array index", 4);
    return unsigned_number(argv, loc, unsigned_long_arg);
  }

  if (kind == "string argument" || kind == "processing region string") {
    const bool region = kind == "processing region string";
    if (string_arg == nullptr) return null_pointer(region ? 13 : 8);
    // Grown before the argument is looked at, so a short command line is reported as a wrong count
    // rather than a bad index.
    if (region && !grow(minimum_arguments, 1, argc, 9)) return False;
    if (!(*loc >= 0 && *loc < argc && argv[*loc] != nullptr))
      return fail(-1, "Invalid array index", region ? 11 : 5);
    char *argument = argv[*loc];
    trim(argument);
    // The terminator needs a place too: a length of 8 accepts at most 7 characters, counted after
    // trimming. Testing for less than 1 first keeps a negative length from turning into a huge
    // size_t.
    if (string_arg_length < 1 || strlen(argument) >= static_cast<size_t>(string_arg_length))
      return fail(302, argument, 0);
    memcpy(string_arg, argument, strlen(argument) + 1);
    ++*loc;
    return True;
  }

  if (kind == "case" || kind == "case optional") {
    const bool optional = kind == "case optional";
    if (char_arg == nullptr) return null_pointer(9);
    // Here string_arg is input, the blank-separated list of accepted words. It is trimmed in
    // place, so it must be writable.
    if (string_arg == nullptr) return null_pointer(8);
    if (!present) {
      if (optional) {
        *char_arg = 255;
        return True;
      }
      return fail(-1, "Invalid array index", 6);
    }
    char *argument = argv[*loc];
    trim(argument);
    trim(string_arg);
    unsigned char number = choice(string_arg, argument);
    if (number == 255) {
      if (optional) {
        *char_arg = 255;
        return True;
      }
      // The report carries the list of accepted words, not the argument that failed to match.
      return fail(402, string_arg, 0);
    }
    *char_arg = number;
    ++*loc;
    if (optional) return grow(minimum_arguments, 1, argc, 5);
    return True;
  }

  // The sign of long_arg carries the flag: positive for "-a", zero for "-p", negative for "-t". On
  // entry unsigned_long_arg holds a default; on success with a number it holds the number read.
  // With a default of 30, "-t 7" sets long_arg to -30, then to -7, and unsigned_long_arg to 7.
  if (kind == "archive") {
    if (long_arg == nullptr) return null_pointer(10);
    if (unsigned_long_arg == nullptr) return null_pointer(11);
    if (!present) return True;
    const char *argument = argv[*loc];
    if (strcmp(argument, "-a") == 0) {
      *long_arg = static_cast<int32_t>(*unsigned_long_arg);
    } else if (strcmp(argument, "-p") == 0) {
      *long_arg = 0;
    } else if (strcmp(argument, "-t") == 0) {
      *long_arg = -static_cast<int32_t>(*unsigned_long_arg);
    } else {
      return True;
    }
    ++*loc;
    if (!grow(minimum_arguments, 1, argc, 6)) return False;
    // Zero needs no number, so "-p" costs one argument and the signed forms two. A default of 0
    // also ends here, whichever flag was given.
    if (*long_arg == 0) return True;
    const bool negative = *long_arg <= 0;
    if (!grow(minimum_arguments, 1, argc, 7)) return False;
    if (*loc >= argc) return fail(-1, "Invalid array index", 7);
    if (!unsigned_number(argv, loc, unsigned_long_arg)) return False;
    *long_arg = negative ? -static_cast<int32_t>(*unsigned_long_arg)
                         : static_cast<int32_t>(*unsigned_long_arg);
    return True;
  }

  if (kind == "processing region DMS") {
    if (double_arg == nullptr) return null_pointer(12);
    if (!grow(minimum_arguments, 3, argc, 8)) return False;
    uint32_t parts[3] = {0, 0, 0};
    for (int part = 0; part < 3; ++part) {
      // Each pass has advanced loc, so the bound is tested per part; a missing third part is
      // reported with id 10.
      if (*loc >= argc) return fail(-1, "Invalid array index", 8 + part);
      char *argument = argv[*loc];
      if (!unsigned_number(argv, loc, &parts[part])) return False;
      // The parts are cast to int32_t below, so larger values are refused. The argument pointer
      // was saved beforehand because loc has already moved past it.
      if (parts[part] > INT32_MAX) return fail(304, argument, 0);
    }
    *double_arg = DMS_to_real(DMS_WHOLE_SECONDS, static_cast<int32_t>(parts[0]),
                              static_cast<int32_t>(parts[1]), static_cast<int32_t>(parts[2]), 0.0);
    return True;
  }

  // Reached when compute_process is null or matches no kind exactly, which is a mistake in the
  // calling code, not in the user's arguments.
  return fail(-1, "Programmer error", 0);
}
