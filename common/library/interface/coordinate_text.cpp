// Coordinate text: decimal degrees to and from the text users type and read
// (decimal degrees or degrees, minutes and seconds, with a hemisphere
// letter), the conversions between decimal degrees and their parts, and the
// range checks of a latitude and a longitude.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_coordinates.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

static const char FUNCTION[] = "decode_coordinate";
const char INVALID_TEXT[] = "Text string is invalid";
const unsigned char DEGREE_SIGN = 0xB0;
const unsigned char ACUTE_ACCENT = 0xB4;

bool is_number(const std::string &item) {
  std::string copy(item);
  double value;
  return orven_atod(&copy[0], &value) == ORVEN_NUMBER_VALID;
}

// Sign written on a part: -1, +1, or 0 when none is written.
int written_sign(const std::string &item) {
  if (!item.empty() && item[0] == '-') return -1;
  if (!item.empty() && item[0] == '+') return 1;
  return 0;
}

// The magnitude of a part; the most negative 32-bit number has none, and
// stands in as the largest (either is far outside every coordinate range).
int32_t magnitude(int32_t part) {
  return part == INT32_MIN ? INT32_MAX : std::abs(part);
}

Boolean valid_coordinate(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                         int32_t long_seconds, double double_seconds, double limit) {
  double value = double_degrees;
  if (option != VALID_COORDINATE_DEGREES) {
    double seconds = option == VALID_COORDINATE_WHOLE_SECONDS ? static_cast<double>(long_seconds)
                                                              : double_seconds;
    bool all_positive = long_degrees >= 0 && minutes >= 0 && seconds >= 0.0;
    bool all_negative = long_degrees < 0 && minutes < 0 && seconds < 0.0;
    if (!all_positive && !all_negative) return False;
    if (std::abs(static_cast<long>(minutes)) >= 60 || !(std::fabs(seconds) < 60.0)) return False;
    value = option == VALID_COORDINATE_WHOLE_SECONDS
                ? DMS_to_real(DMS_WHOLE_SECONDS, long_degrees, minutes, long_seconds, 0.0)
                : DMS_to_real(DMS_DECIMAL_SECONDS, long_degrees, minutes, 0, double_seconds);
  }
  return value >= -limit && value <= limit ? True : False;
}

}  // namespace

double DMS_to_real(unsigned char option, int32_t degrees, int32_t minutes, int32_t long_seconds,
                   double double_seconds) {
  long double seconds = option != DMS_WHOLE_SECONDS ? static_cast<long double>(double_seconds)
                                                    : static_cast<long double>(long_seconds);
  long double value = static_cast<long double>(degrees) +
                      static_cast<long double>(minutes) / 60.0L + seconds / 3600.0L;
  return static_cast<double>(value);
}

void real_to_DMS(unsigned char option, double real, int32_t *degrees, int32_t *minutes,
                 int32_t *long_seconds, double *double_seconds) {
  // Step 1: the parts, each truncated towards zero
  double whole = std::trunc(real);
  double f = (real - whole) * 60.0;
  double minute_part = std::trunc(f);
  double s = (f - minute_part) * 60.0;
  int32_t d = static_cast<int32_t>(whole);
  int32_t m = static_cast<int32_t>(minute_part);
  int32_t carry = 0;  // +1 or -1 when the seconds make a whole minute

  // Steps 2 to 4: the seconds
  if (option == TO_DMS_DECIMAL_SECONDS) {
    if (s == 60.0 || s == -60.0) {
      carry = s > 0 ? 1 : -1;
      s = 0.0;
    }
    if (double_seconds) *double_seconds = s;
  } else {
    int32_t rounded = static_cast<int32_t>(std::nearbyint(s));  // halves to even
    if (rounded == 60 || rounded == -60) {
      if (option == TO_DMS_ROUND_CARRY) {
        carry = rounded > 0 ? 1 : -1;
        rounded = 0;
      } else {
        rounded = rounded > 0 ? 59 : -59;
      }
    }
    if (long_seconds) *long_seconds = rounded;
  }
  m += carry;
  // Step 5: minutes into degrees
  if (m == 60 || m == -60) {
    d += m > 0 ? 1 : -1;
    m = 0;
  }
  if (degrees) *degrees = d;
  if (minutes) *minutes = m;
}

Boolean valid_latitude(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                       int32_t long_seconds, double double_seconds) {
  return valid_coordinate(option, double_degrees, long_degrees, minutes, long_seconds,
                          double_seconds, 90.0);
}

Boolean valid_longitude(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                        int32_t long_seconds, double double_seconds) {
  return valid_coordinate(option, double_degrees, long_degrees, minutes, long_seconds,
                          double_seconds, 180.0);
}

// Degrees, minutes and seconds take the sign of the degrees: -12 30 0 is
// -12.5.  A minute or second part written with the contrary sign is refused.
Boolean decode_coordinate(unsigned char option, double *coordinate, char *text_string) {
  bool latitude = option != COORDINATE_LONGITUDE;
  // Step 1: trim
  if (text_string == nullptr || coordinate == nullptr)
    return report_failure(-1, INVALID_TEXT, FUNCTION, 1);
  left_justify(text_string);
  NULL_terminate(text_string);
  if (*text_string == '\0') return report_failure(-1, INVALID_TEXT, FUNCTION, 1);

  // Step 2: items separated by runs of blanks
  std::vector<std::string> items;
  {
    std::string text(text_string);
    size_t position = 0;
    while (position < text.size()) {
      size_t start = text.find_first_not_of(' ', position);
      if (start == std::string::npos) break;
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      items.push_back(text.substr(start, end - start));
      position = end;
    }
  }
  if (items.empty()) return report_failure(-1, INVALID_TEXT, FUNCTION, 1);
  if (items.size() >= 5) return report_failure(-1, INVALID_TEXT, FUNCTION, 2);

  // Step 3: a fourth part must not be a number
  if (items.size() == 4 && is_number(items[3]))
    return report_failure(-1, INVALID_TEXT, FUNCTION, 3);

  // Step 4: the hemisphere letter; without one a longitude is west.
  double factor = latitude ? 1.0 : -1.0;
  if (items.size() >= 2 && !is_number(items.back())) {
    const std::string &letter = items.back();
    if (letter.size() != 1) return report_failure(-1, INVALID_TEXT, FUNCTION, 4);
    char c = static_cast<char>(letter[0] | 0x20);
    if (latitude) {
      if (c == 'n') {
        factor = 1.0;
      } else if (c == 's') {
        factor = -1.0;
      } else {
        return report_failure(-1, INVALID_TEXT, FUNCTION, 6);
      }
    } else {
      if (c == 'e') {
        factor = 1.0;
      } else if (c == 'w') {
        factor = -1.0;
      } else {
        return report_failure(-1, INVALID_TEXT, FUNCTION, 5);
      }
    }
    items.pop_back();
  }

  double value = 0.0;
  if (items.size() == 1) {
    // Step 5: one number
    const std::string &item = items[0];
    std::string copy(item);
    unsigned char result = orven_atod(&copy[0], &value);
    if (result != ORVEN_NUMBER_VALID)
      return report_failure(result == ORVEN_NUMBER_RANGE ? 308 : 309, item.c_str(), FUNCTION, 1);
  } else if (items.size() == 3) {
    // Step 6: degrees, minutes, seconds
    for (int i = 0; i < 3; ++i)
      if (items[i].size() >= ORVEN_PATH_SIZE - 1)
        return report_failure(-1, INVALID_TEXT, FUNCTION, 8 + i);
    int32_t degrees = 0, minutes = 0;
    double seconds = 0.0;
    std::string copy = items[0];
    unsigned char result = orven_atol(&copy[0], &degrees);
    if (result != ORVEN_NUMBER_VALID)
      return report_failure(result == ORVEN_NUMBER_RANGE ? 306 : 307, items[0].c_str(), FUNCTION,
                            1);
    copy = items[1];
    result = orven_atol(&copy[0], &minutes);
    if (result != ORVEN_NUMBER_VALID)
      return report_failure(result == ORVEN_NUMBER_RANGE ? 306 : 307, items[1].c_str(), FUNCTION,
                            2);
    copy = items[2];
    result = orven_atod(&copy[0], &seconds);
    if (result != ORVEN_NUMBER_VALID)
      return report_failure(result == ORVEN_NUMBER_RANGE ? 308 : 309, items[2].c_str(), FUNCTION,
                            2);
    int sign = written_sign(items[0]) < 0 ? -1 : 1;
    // Zero degrees written without a sign have none: the sign of the first
    // part that has one holds ("0 -30 0" is -0.5).
    if (degrees == 0 && written_sign(items[0]) == 0) {
      int minutes_sign = written_sign(items[1]);
      if (minutes_sign < 0 || (minutes == 0 && written_sign(items[2]) < 0)) sign = -1;
    }
    for (int i = 1; i < 3; ++i) {
      int part = written_sign(items[i]);
      if (part != 0 && part != sign) return report_failure(-1, INVALID_TEXT, FUNCTION, 7);
    }
    value = sign * DMS_to_real(DMS_DECIMAL_SECONDS, magnitude(degrees), magnitude(minutes), 0,
                               std::fabs(seconds));
  } else {
    return report_failure(-1, INVALID_TEXT, FUNCTION, 7);
  }

  // Step 7: hemisphere and range
  value *= factor;
  if (latitude ? !valid_latitude(VALID_COORDINATE_DEGREES, value, 0, 0, 0, 0.0)
               : !valid_longitude(VALID_COORDINATE_DEGREES, value, 0, 0, 0, 0.0))
    return report_failure(-1, "Coordinate is invalid", FUNCTION, latitude ? 2 : 1);
  *coordinate = value;
  return True;
}

Boolean format_coordinate(unsigned char option1, unsigned char option2, unsigned char option3,
                          unsigned char option4, double coordinate, char *text_string) {
  // Step 1: an empty text, or the approximation mark
  text_string[0] = '\0';
  std::string result = option2 ? "~" : "";
  // Step 2: the coordinate must be valid
  bool latitude = option1 != COORDINATE_LONGITUDE;
  if (latitude ? !valid_latitude(VALID_COORDINATE_DEGREES, coordinate, 0, 0, 0, 0.0)
               : !valid_longitude(VALID_COORDINATE_DEGREES, coordinate, 0, 0, 0, 0.0))
    return False;
  // Step 3: the hemisphere letter and the magnitude
  char letter = coordinate >= 0.0 ? (latitude ? 'N' : 'E') : (latitude ? 'S' : 'W');
  double magnitude = std::fabs(coordinate);

  // Step 4: decimal degrees, or degrees, minutes and seconds
  char text[64];
  if (coord_format.dms != 1) {
    if (option3) {
      snprintf(text, sizeof text, "%11.7f  %c", magnitude, letter);
      text[11] = static_cast<char>(DEGREE_SIGN);
    } else {
      snprintf(text, sizeof text, "%11.7f %c", magnitude, letter);
    }
  } else if (!option4) {
    int32_t degrees = 0, minutes = 0, seconds = 0;
    real_to_DMS(TO_DMS_ROUND_HOLD, magnitude, &degrees, &minutes, &seconds, nullptr);
    if (option3) {
      snprintf(text, sizeof text, "%3ld  %02ld  %02ld   %c", static_cast<long>(degrees),
               static_cast<long>(minutes), static_cast<long>(seconds), letter);
      text[3] = static_cast<char>(DEGREE_SIGN);
      text[7] = text[11] = text[12] = static_cast<char>(ACUTE_ACCENT);
    } else {
      snprintf(text, sizeof text, "%3ld %02ld %02ld %c", static_cast<long>(degrees),
               static_cast<long>(minutes), static_cast<long>(seconds), letter);
    }
  } else {
    int32_t degrees = 0, minutes = 0;
    double seconds = 0.0;
    real_to_DMS(TO_DMS_DECIMAL_SECONDS, magnitude, &degrees, &minutes, nullptr, &seconds);
    if (option3) {
      snprintf(text, sizeof text, "%3ld  %02ld  %10.7f   %c", static_cast<long>(degrees),
               static_cast<long>(minutes), seconds, letter);
      if (seconds < 10.0) text[9] = '0';
      text[3] = static_cast<char>(DEGREE_SIGN);
      text[7] = text[19] = text[20] = static_cast<char>(ACUTE_ACCENT);
    } else {
      snprintf(text, sizeof text, "%3ld %02ld %10.7f %c", static_cast<long>(degrees),
               static_cast<long>(minutes), seconds, letter);
      if (seconds < 10.0) text[7] = '0';
    }
  }
  // Step 5: the text left-justified after the mark
  left_justify(text);
  result += text;
  snprintf(text_string, 25, "%s", result.c_str());
  return True;
}
