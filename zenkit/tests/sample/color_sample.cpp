// A small toolkit program for the colour tests, run as a parent or a child
// of shared colour cells.  Its configuration file color_sample.<c> (option
// c, default "cfg") holds the colour keys and:
//   APPTYPE = PARENT | ORPHAN    the role declared before the colours
//   GRAB = 3 2                  themes whose cells a parent takes
//   SAMPLEt = <raster header>   theme t's colours: that raster's table 1
//   LIST = 3 2                  the themes the information file lists
//   TITLE = ...                 the window's title
// With option a it reads the information file of that extension, else its
// configuration.  It prints its cells ("CELL theme index pixel red green
// blue", "VECTOR index label pixel red green blue"), draws a swatch of every
// cell in its window and runs until it is ended.
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common_external.h"
#include "xinternal.h"
#include "zenkit.h"

namespace {

ADDR app = nullptr;

std::vector<int> numbers(const char *text) {
  std::vector<int> list;
  std::istringstream words(text != nullptr ? text : "");
  int number;
  while (words >> number) list.push_back(number);
  return list;
}

char *config(const char *key) {
  char name[32];
  snprintf(name, sizeof name, "%s", key);
  return get_config(app, name, nullptr);
}

void print_cells(tAPPLICA *record) {
  tMONITOR *mon = record->pmon;
  for (int32_t i = 0; record->pVectorColors != nullptr && i < record->nVectorColors; ++i) {
    XColor color;
    color.pixel = record->pVectorColors[i].pixel;
    XQueryColor(mon->display, mon->colormap, &color);
    printf("VECTOR %d %s %lu %u %u %u\n", i,
           record->pVectorColors[i].label != nullptr ? record->pVectorColors[i].label : "-",
           color.pixel, color.red, color.green, color.blue);
  }
  for (int32_t t = 0; record->pRasterTable != nullptr && t < record->nRasterThemes; ++t) {
    for (int32_t i = 0; i < record->nRasterColors[t]; ++i) {
      XColor color;
      color.pixel = static_cast<Pixel>(record->pRasterTable[t][i].pixel);
      XQueryColor(mon->display, mon->colormap, &color);
      printf("CELL %d %d %lu %u %u %u\n", t, i, color.pixel, color.red, color.green, color.blue);
    }
  }
  fflush(stdout);
}

// Theme t's cells take the colours of table 1 of the raster SAMPLEt, stored
// into them.
bool load_sample(tAPPLICA *record, int theme) {
  char key[16];
  snprintf(key, sizeof key, "SAMPLE%d", theme);
  char *sample = config(key);
  if (sample == nullptr) return true;
  raster_header header;
  init_raster_header(&header);
  std::string path(sample);
  bool good = read_raster_header(&path[0], &header);
  int32_t used = 0;
  double low = 0, high = 0;
  if (good)
    good = load_color_table(1, static_cast<unsigned char>(record->pmon->depth),
                            record->nRasterColors[theme], &used, record->pRasterTable[theme],
                            &header, 1, 0, 0, 0, 0, 0, 1, &low, &high, 0, 0, 0, 1,
                            record->pmon->display, record->toplevel);
  printf("LOADED %d %d %s\n", theme, used, good ? "yes" : "no");
  free_raster_header(&header);
  return good;
}

void draw_cells(Widget widget, XtPointer client, XtPointer) {
  tAPPLICA *record = static_cast<tAPPLICA *>(client);
  Display *display = XtDisplay(widget);
  GC gc = XCreateGC(display, XtWindow(widget), 0, nullptr);
  for (int32_t i = 0; record->pVectorColors != nullptr && i < record->nVectorColors; ++i) {
    XSetForeground(display, gc, record->pVectorColors[i].pixel);
    XFillRectangle(display, XtWindow(widget), gc, 10 + i * 14, 10, 12, 20);
  }
  for (int32_t t = 0; record->pRasterTable != nullptr && t < record->nRasterThemes; ++t) {
    for (int32_t i = 0; i < record->nRasterColors[t]; ++i) {
      XSetForeground(display, gc, static_cast<Pixel>(record->pRasterTable[t][i].pixel));
      XFillRectangle(display, XtWindow(widget), gc, 10 + i * 14, 40 + t * 26, 12, 20);
    }
  }
  XFreeGC(display, gc);
}

}  // namespace

int main(int argc, char **argv) {
  char title[] = "Color Sample";
  app = init_application(nullptr, title, argc, argv);
  if (app == nullptr) return 2;
  char cfg[] = "cfg";
  char *extension = get_command(app, "c", cfg);
  char *directory = nullptr;
  if (const char *missing = find_path(&directory, "color_sample", extension)) {
    printf("%s", missing);
    return 3;
  }
  char path[257];
  if (combine_filename(path, directory, "color_sample", extension) != 0) return 3;
  str_free(directory);
  if (!init_config(app, path)) return 4;
  if (char *role = config("APPTYPE")) {
    if (set_application_data(app, "APPTYPE", role) != 0) return 5;
  }
  if (char *title_key = config("TITLE")) set_application_data(app, "TITLE", title_key);
  tAPPLICA *record = static_cast<tXWINDOW *>(app)->papp;

  char *info = get_command(app, "a", nullptr);
  int colors = info != nullptr ? read_color_info(app, info) : read_color_config(app);
  printf("COLORS %d IN %d ROLE %d\n", colors, static_cast<int>(record->bInColor),
         static_cast<int>(record->apptype));
  fflush(stdout);
  if (colors != 0) return 6;

  std::vector<int> grab = numbers(config("GRAB"));
  for (int theme : grab) {
    printf("GRAB %d %d\n", theme, grab_them_colors(app, theme));
    if (!load_sample(record, theme)) return 7;
  }
  std::vector<int> list = numbers(config("LIST"));
  if (!list.empty()) {
    list.push_back(0);
    printf("FILE %d\n", make_attrib_file(app, nullptr, "color_sample", "cat", list.data()));
  }
  print_cells(record);

  Widget *work = get_window_widget_ptr(app, "W");
  Widget area = XtVaCreateManagedWidget("cells", xmDrawingAreaWidgetClass, *work, XmNwidth, 400,
                                        XmNheight, 200, NULL);
  XtAddCallback(area, XmNexposeCallback, draw_cells, record);
  if (make_application(app) != 0) return 8;
  printf("READY\n");
  fflush(stdout);
  application_loop(app);
  return 9;
}
