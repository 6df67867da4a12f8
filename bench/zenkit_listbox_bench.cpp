// fill_listbox of 25,000 and 50,000 texts (numbers, numbered texts, words,
// repeats, outer blanks) into a real Motif list, against the straightforward
// fill of the same texts: trimmed, sorted in the list's order and added by one
// XmListAddItems call.  Needs a display (DISPLAY).
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common_external.h"
#include "zenkit.h"

namespace {

// The seed is fixed, so every run gets the same texts, and the 25,000 texts are the first half of
// the 50,000.
std::vector<std::string> make_texts(size_t count) {
  const char *words[] = {"river", "Basin", "alpha", "gauge", "Outlet", "delta", "zeta", "Reach"};
  std::vector<std::string> texts;
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator modulo a power of two repeat after short cycles, and r % 8 would
    // expose them, so the lowest eight are dropped.
    return (seed >> 8) & 0xffffff;
  };
  for (size_t i = 0; i < count; ++i) {
    unsigned r = next();
    switch (i % 5) {
      case 0:
        texts.push_back(std::to_string(r % 100000));
        break;
      case 1:
        texts.push_back(std::to_string(r % 500) + " " + words[r % 8] + std::to_string(i));
        break;
      case 2:
        texts.push_back(std::string(words[r % 8]) + "_" + std::to_string(r % 1000));
        break;
      case 3:
        texts.push_back(words[r % 8]);  // repeats
        break;
      default:
        texts.push_back("   " + std::string(words[r % 8]) + std::to_string(r % 97) + "  ");
        break;
    }
  }
  return texts;
}

double milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char **argv) {
  ADDR app = init_application(nullptr, "List bench", argc, argv);
  int item = add_listbox(app, "S", nullptr, nullptr);
  if (item <= 0 || make_application(app) != 0) {
    fprintf(stderr, "no display for the benchmark\n");
    return 1;
  }
  Widget list = *get_bullet_widget_ptr(app, item);
  printf("%-8s %12s %12s %8s\n", "texts", "fill ms", "peer ms", "ratio");
  for (size_t count : {25000u, 50000u}) {
    std::vector<std::string> texts = make_texts(count);
    // fill_listbox is given no count, so one extra value-initialised pair follows the last text to
    // end the array.
    std::vector<tSORTPAIR> pairs(count + 1);
    // The pairs point into the strings of texts, which must stay unchanged until the fill returns.
    for (size_t i = 0; i < count; ++i) pairs[i].value.t = &texts[i][0];

    auto start = std::chrono::steady_clock::now();
    fill_listbox(app, item, pairs.data());
    double fill = milliseconds(start);

    // The peer: the same lines sorted by the list's order and added in one call.
    start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    for (const std::string &text : texts) {
      // Only spaces are trimmed: "   river5  " has first 3 and last 8, so six characters are kept.
      // An all-blank text would give npos and become an empty line.
      size_t first = text.find_first_not_of(' ');
      size_t last = text.find_last_not_of(' ');
      lines.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
    }
    // The comparison must be strictly less than zero, as equal lines have to compare false both
    // ways for the sort to be valid.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
      return sorted_list_compare(a.c_str(), b.c_str()) < 0;
    });
    // Clearing the rows left by fill_listbox counts towards the peer's time.
    XmListDeleteAllItems(list);
    std::vector<XmString> strings;
    for (const std::string &line : lines)
      strings.push_back(
          XmStringCreate(const_cast<char *>(line.c_str()), const_cast<char *>("LIST")));
    // Position 0 appends at the end. The list keeps its own copies, so the strings are freed
    // afterwards.
    XmListAddItems(list, strings.data(), static_cast<int>(strings.size()), 0);
    for (XmString string : strings) XmStringFree(string);
    double peer = milliseconds(start);
    // A ratio above 1 means fill_listbox was slower: 30 ms against 20 ms prints 1.50.
    printf("%-8zu %12.1f %12.1f %8.2f\n", count, fill, peer, fill / peer);
  }
  return 0;
}
