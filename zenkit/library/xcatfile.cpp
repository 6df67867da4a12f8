// The colour information file a parent program leaves for the child it
// starts: the pixels of its background and highlight colours, its vector
// colours, its grey ramp and the raster themes the child needs, so that both
// draw with the same colour cells.  The child reads it instead of allocating
// cells and removes it.
#include <Xm/Xm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common_external.h"
#include "xinternal.h"

namespace {

// A file of a display of 12-bit pixels holds well under this; anything
// longer is not an information file.
const long MOST_BYTES = 16L * 1024 * 1024;

// "read_color_info: Bad info file" and the like, with the file's name and,
// for a failure of the system, its reason beside the fixed text.
void say(const char *text, const std::string &name, int error = 0) {
  static const char FUNCTION[] = "read_color_info";
  if (error != 0)
    printf("%s: %s (%s: %s)\n", FUNCTION, text, name.c_str(), file_error_text(error));
  else
    printf("%s: %s (%s)\n", FUNCTION, text, name.c_str());
  fflush(stdout);
}

const char BAD_INFO_FILE[] = "Bad info file";
const char NO_MEMORY[] = "Memory allocation error";

// "%s/color_tables/%s.%s" under ORVEN_HOME; false (with the message) when
// ORVEN_HOME is not set, or when the name does not fit in 255 characters.
bool info_file_name(const char *base, const char *extn, std::string *name) {
  const char *home = getenv("ORVEN_HOME");
  if (home == nullptr) {
    printf("Missing environment variable ORVEN_HOME\n");
    fflush(stdout);
    return false;
  }
  *name = std::string(home) + "/color_tables/" + base + "." + extn;
  return name->size() <= 255;
}

// The extension names a file that is read and then removed: one path
// component of letters, digits and underscores, nothing else.
bool plain_extension(const char *extn) {
  for (const char *p = extn; *p != '\0'; ++p) {
    char c = *p;
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

// One line of the file without the blanks, tabs and carriage returns at its
// end; false at the end of the text.
// A line ends at a line feed, a carriage return and line feed, or a
// carriage return alone, as the other text readers take them.
bool next_line(const std::string &text, size_t *position, std::string *line) {
  if (*position >= text.size()) return false;
  size_t end = text.find_first_of("\r\n", *position);
  if (end == std::string::npos) end = text.size();
  *line = text.substr(*position, end - *position);
  *position = end + 1;
  if (end < text.size() && text[end] == '\r' && *position < text.size() && text[*position] == '\n')
    ++*position;
  while (!line->empty() && (line->back() == ' ' || line->back() == '\t' || line->back() == '\r'))
    line->pop_back();
  return true;
}

bool next_number(const std::string &text, size_t *position, long *value) {
  std::string line;
  if (!next_line(text, position, &line)) return false;
  int32_t number = 0;
  if (orven_atol(&line[0], &number) != ORVEN_NUMBER_VALID) return false;
  *value = number;
  return true;
}

// The file's whole text, at most MOST_BYTES; *error tells why it failed
// (EFBIG for a longer file).  A file that is there but no regular file (a
// fifo would hold the program until another one wrote to it) counts as
// opened: it is no info file.
bool read_whole(const std::string &name, std::string *text, bool *opened, int *error) {
  *opened = false;
  *error = 0;
  const int fd = open_regular_file(name.c_str());
  if (fd < 0) {
    *error = errno;
    *opened = errno == EISDIR || errno == FILE_NOT_REGULAR;
    return false;
  }
  FILE *file = fdopen(fd, "rb");
  if (file == nullptr) {
    *error = errno;
    close(fd);
    return false;
  }
  *opened = true;
  char buffer[8192];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    text->append(buffer, got);
    if (static_cast<long>(text->size()) > MOST_BYTES) {
      *error = EFBIG;
      break;
    }
  }
  if (*error == 0 && ferror(file)) *error = errno != 0 ? errno : EIO;
  fclose(file);
  return *error == 0;
}

}  // namespace

std::string xcat_file_text(const xcat_contents &contents) {
  if (contents.nocolors) return "NOCOLORS\n\n";
  std::string text;
  auto number = [&text](long value) {
    char line[32];
    snprintf(line, sizeof line, "%ld\n", value);
    text += line;
  };
  text += "BACKGROUND\n";
  for (int32_t component : contents.background) number(component);
  text += "HIGHLIGHT\n";
  for (int32_t component : contents.highlight) number(component);
  text += "COLORS\n";
  number(static_cast<long>(contents.vectors.size()));
  for (const auto &vector : contents.vectors) {
    text += vector.first + "\n";
    number(vector.second);
  }
  number(static_cast<long>(contents.counts.size()));
  for (int32_t count : contents.counts) number(count);
  for (long pixel : contents.pixels) number(pixel);
  text += "\n";
  return text;
}

int xparse_xcat_file(const std::string &text, int64_t pixel_limit, xcat_contents *contents) {
  *contents = xcat_contents();
  // A file saved with a UTF-8 byte-order mark reads as without it.
  size_t position = byte_order_mark_length(text.data(), text.size());
  std::string line;
  if (!next_line(text, &position, &line)) return XCAT_BAD;
  if (line == "NOCOLORS") {
    contents->nocolors = true;
    return XCAT_NOCOLORS;
  }
  if (line != "BACKGROUND") return XCAT_BAD;
  long value = 0;
  auto pixel_ok = [pixel_limit](long pixel) { return pixel >= 0 && pixel < pixel_limit; };
  // Background, a title line, highlight, a title line.
  for (int32_t *components : {contents->background, contents->highlight}) {
    for (int k = 0; k < 3; ++k) {
      if (!next_number(text, &position, &value)) return XCAT_BAD;
      components[k] = static_cast<int32_t>(value);
    }
    if (!next_line(text, &position, &line)) return XCAT_BAD;
  }
  // The vector colours: name, pixel.
  long vectors = 0;
  if (!next_number(text, &position, &vectors)) return XCAT_BAD;
  contents->palette = static_cast<int32_t>(vectors);
  for (long k = 0; k < vectors; ++k) {
    std::string label;
    if (!next_line(text, &position, &label) || !next_number(text, &position, &value) ||
        !pixel_ok(value))
      return XCAT_BAD;
    contents->vectors.emplace_back(label, value);
  }
  // The themes: their count, each one's cells, then every cell's pixel.
  long themes = 0;
  if (!next_number(text, &position, &themes) || themes < 1 || themes > 99) return XCAT_BAD;
  int64_t cells = 0;
  for (long theme = 0; theme < themes; ++theme) {
    if (!next_number(text, &position, &value) || value < 0) return XCAT_BAD;
    contents->counts.push_back(static_cast<int32_t>(value));
    cells += value;
  }
  for (int64_t cell = 0; cell < cells; ++cell) {
    if (!next_number(text, &position, &value) || !pixel_ok(value)) return XCAT_BAD;
    contents->pixels.push_back(value);
  }
  return XCAT_GOOD;
}

// --- the parent's side -------------------------------------------------------------------

int xmake_cat_file(tXWINDOW *window, const char *name, const int *themes) {
  // Step 1: the window and the display
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr ||
      name == nullptr)
    return -1;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  if (!mon->bStore && mon->depth > 8) return 0;

  // Steps 3-4: the contents, from the cells' current colours
  xcat_contents contents;
  contents.nocolors = themes == nullptr;
  if (themes != nullptr) {
    XColor colors[2];
    colors[0].pixel = mon->bg_pixel;
    colors[1].pixel = mon->hi_pixel;
    XQueryColors(mon->display, mon->colormap, colors, 2);
    for (int k = 0; k < 2; ++k) {
      int32_t *target = k == 0 ? contents.background : contents.highlight;
      target[0] = colors[k].red / XCOLOR_COMPONENT_SCALE;
      target[1] = colors[k].green / XCOLOR_COMPONENT_SCALE;
      target[2] = colors[k].blue / XCOLOR_COMPONENT_SCALE;
    }
    for (int32_t i = 0; app->pVectorColors != nullptr && i < app->nVectorColors; ++i) {
      const tXVCOLOR &vector = app->pVectorColors[i];
      contents.vectors.emplace_back(vector.label != nullptr ? vector.label : "",
                                    static_cast<long>(vector.pixel));
    }
    std::vector<int32_t> listed = {0};
    for (const int *theme = themes; *theme != 0; ++theme) listed.push_back(*theme);
    for (int32_t theme : listed) {
      int32_t count = app->nRasterColors != nullptr ? app->nRasterColors[theme] : 0;
      contents.counts.push_back(count);
      for (int32_t i = 0; i < count; ++i)
        contents.pixels.push_back(app->pRasterTable[theme][i].pixel);
    }
  }
  std::string text = xcat_file_text(contents);

  // Steps 2 and 5: written whole beside the target, then put in its place.
  // Any failure leaves no file of that name, so that the child runs from its
  // own configuration instead of a cut list of cells.
  char target[ORVEN_PATH_SIZE];
  char temporary[ORVEN_PATH_SIZE] = "";
  snprintf(target, sizeof target, "%s", name);
  int fd = -1;
  if (!temporary_file(1, target, temporary, &fd)) {
    unlink(name);
    return -1;
  }
  bool written = true;
  for (size_t done = 0; done < text.size();) {
    ssize_t count = write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(count);
  }
  if (written && fsync(fd) != 0) written = false;
  Boolean closed = temporary_file(2, target, temporary, &fd);
  snprintf(target, sizeof target, "%s", name);
  if (!written || !closed || !temporary_file(3, target, temporary, &fd)) {
    if (temporary[0] != '\0' && access(temporary, F_OK) == 0)
      temporary_file(255, target, temporary, &fd);
    unlink(name);
    return -1;
  }
  return 0;
}

int make_attrib_file(ADDR handle, const char *, const char *base, const char *extn, int *themes) {
  static const char FUNCTION[] = "make_attrib_file";
  // Step 1: the window
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (!xcolor_display_ready(window)) return -1;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;

  // Steps 2-3: a deep read-only display needs no file: the child allocates
  if (!mon->bStore && mon->depth > 8) return 0;
  if (themes == nullptr || base == nullptr || extn == nullptr) return -1;

  // Steps 4-5: the name and the theme numbers
  std::string name;
  if (!info_file_name(base, extn, &name)) return -1;
  for (const int *theme = themes; *theme != 0; ++theme) {
    if (*theme < 1 || *theme >= app->nRasterThemes) {
      xerror1(window, FUNCTION, "bad theme number");
      return -1;
    }
  }

  // Steps 6-8: the file written, a missing file said, the write's result returned
  int result = xmake_cat_file(window, name.c_str(), themes);
  if (access(name.c_str(), F_OK) != 0) {
    printf("Unable to create \"%s\"\n", name.c_str());
    fflush(stdout);
  }
  return result;
}

// --- the child's side --------------------------------------------------------------------

int read_color_info(ADDR handle, const char *extn) {
  static const char FUNCTION[] = "read_color_info";
  // Step 1: the window and the extension
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr ||
      extn == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (!xcolor_display_ready(window)) return -1;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;

  // Step 2: the role
  switch (app->apptype) {
    case XAPP_NONE:
      app->apptype = XAPP_CHILD;
      break;
    case XAPP_PARENT:
    case XAPP_ORPHAN:
      if (mon->bStore) {
        xerror1(window, FUNCTION, emsg[XERR_REQST].name);
        return -1;
      }
      break;
    case XAPP_CHILD:
      break;
    default:
      xerror1(window, FUNCTION, emsg[XERR_CASE].name);
      return -1;
  }

  // Steps 3-6: no shared cells to read, no colours, no installation root
  if (!mon->bStore) return read_color_config(handle);
  if (extn[0] == '\0') {
    app->bInColor = False;
    return 0;
  }
  if (!app->bInColor) {
    xerror1(window, FUNCTION, "No Colors");
    return -1;
  }
  std::string name;
  const char *program = app->appname != nullptr ? app->appname : "";
  if (!info_file_name(program, extn, &name)) {
    if (getenv("ORVEN_HOME") != nullptr) say(BAD_INFO_FILE, name, ENAMETOOLONG);
    return -1;
  }
  if (!plain_extension(extn)) {
    say(BAD_INFO_FILE, name);
    return -1;
  }

  // Step 7: the file.  Its refusals keep their words ("Memory allocation
  // error" for any failure to open it) and name the file and the system's
  // reason beside them.
  std::string text;
  bool opened = false;
  int error = 0;
  if (!read_whole(name, &text, &opened, &error)) {
    if (!opened && error == ENOENT) {
      printf("%s: Missing Color Info File\n", FUNCTION);
      fflush(stdout);
      app->apptype = XAPP_ORPHAN;
      return read_color_config(handle);
    }
    say(opened ? BAD_INFO_FILE : NO_MEMORY, name, error);
    return -1;
  }

  // Steps 8-12: its contents; the file stays when it cannot be used
  xcat_contents contents;
  switch (xparse_xcat_file(text, xcolor_pixel_values(mon), &contents)) {
    case XCAT_NOCOLORS:
      app->bInColor = False;
      app->bg_def_red = app->bg_def_green = app->bg_def_blue = -1;
      app->hi_def_red = app->hi_def_green = app->hi_def_blue = -1;
      return 0;
    case XCAT_BAD:
      say(BAD_INFO_FILE, name);
      return -1;
    default:
      break;
  }
  app->bg_def_red = contents.background[0] * XCOLOR_COMPONENT_SCALE;
  app->bg_def_green = contents.background[1] * XCOLOR_COMPONENT_SCALE;
  app->bg_def_blue = contents.background[2] * XCOLOR_COMPONENT_SCALE;
  app->hi_def_red = contents.highlight[0] * XCOLOR_COMPONENT_SCALE;
  app->hi_def_green = contents.highlight[1] * XCOLOR_COMPONENT_SCALE;
  app->hi_def_blue = contents.highlight[2] * XCOLOR_COMPONENT_SCALE;
  if (xcreate_vector_ctbl(window, contents.palette) != 0) return -1;
  for (size_t k = 0; k < contents.vectors.size(); ++k) {
    tXVCOLOR &vector = app->pVectorColors[k];
    vector.label = str_new(contents.vectors[k].first.c_str());
    vector.pixel = static_cast<Pixel>(contents.vectors[k].second);
    app->pixel_map[vector.pixel] = True;
  }
  int32_t themes = static_cast<int32_t>(contents.counts.size());
  if (!xalloc_xtheme_arrays(app, themes)) {
    printf("%s: %s\n", FUNCTION, NO_MEMORY);
    fflush(stdout);
    return -1;
  }
  for (int32_t theme = 0; theme < themes; ++theme)
    app->nRasterColors[theme] = contents.counts[static_cast<size_t>(theme)];

  // Step 13: the cells
  if (xcreate_raster_ctbls(window) != 0) return -1;
  size_t next = 0;
  for (int32_t theme = 0; theme < themes; ++theme)
    for (int32_t i = 0; i < app->nRasterColors[theme]; ++i)
      app->pRasterTable[theme][i].pixel = static_cast<int32_t>(contents.pixels[next++]);

  // Step 14: every start needs a new file
  unlink(name.c_str());
  return 0;
}
