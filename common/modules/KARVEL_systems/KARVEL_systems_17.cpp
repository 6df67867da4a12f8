// Archiving or sharing every valid layer of the catalogue in one run, for
// example before a database is rebuilt ("-archive All", "-share All").
#include "KARVEL_systems.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char FUNCTION[] = "KARVEL_systems_17";
constexpr int32_t MAXIMUM_LAYERS = 10000;

void note(const std::string &text) {
  report_failure(0, text.c_str(), nullptr, 0);
}

// Progress goes to the status line or standard output only: never to mail,
// the system log or the message list.
void progress(int32_t counter, int32_t count, int percent) {
  const int8_t destination = user_msg.destination;
  if (destination == UM_STATUS_LABEL || destination == UM_STATUS_LIST ||
      destination == UM_LABEL_AND_LIST)
    user_msg.destination = UM_STATUS_LABEL;
  if (user_msg.destination == UM_STATUS_LABEL || user_msg.destination == UM_STDOUT)
    report_failure_format(0, nullptr, 0, "Processing layer %-ld of %-ld (%d%% complete)",
                          static_cast<long>(counter), static_cast<long>(count), percent);
  user_msg.destination = destination;
}

Boolean end_fetch(Boolean result) {
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                  &columns, &rows, &row);
  return result;
}

}  // namespace

Boolean KARVEL_systems_17(unsigned char mode) {
  // Steps 1 to 3: the valid layers, counted before any is touched
  note("Looping through all layers in the database...");
  int32_t count = 0;
  if (!table_count_rows(0, "product", "status", "=", "", 1.0, nullptr, nullptr, nullptr, 0, &count))
    return end_fetch(0);
  if (count > MAXIMUM_LAYERS) {
    report_failure_format(-1, FUNCTION, 0, "Too many layers to process (%ld). Maximum is 10000.",
                          static_cast<long>(count));
    return end_fetch(0);
  }

  // Step 4: every valid layer name in memory first, and the fetch ended before any
  // layer is touched: archiving a layer unloads its attribute tables through
  // the same row access, which would end this loop after the first of them
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  if (!table_fetch_row(GO_INITIALIZE, "product", "status", "=", "", 1.0, nullptr, nullptr, nullptr,
                       0, &columns, &rows, &row))
    return end_fetch(0);
  int32_t layer_index = 0;
  if (!table_column_index("layer", row, &layer_index)) return end_fetch(0);
  std::vector<std::string> layers;
  while (true) {
    if (!table_fetch_row(GO_COMPUTE, "product", "status", "=", "", 1.0, nullptr, nullptr, nullptr,
                         0, &columns, &rows, &row))
      return end_fetch(0);
    if (rows == 0) break;
    char layer[ORVEN_NAME_SIZE] = "";
    double number = 0.0;
    unsigned char character = 0, numeric = 0;
    if (!table_column_value(layer_index, row, sizeof layer, layer, &number, &character, &numeric))
      return end_fetch(0);
    left_justify(layer);
    NULL_terminate(layer);
    layers.push_back(layer);
  }
  end_fetch(1);

  // Step 5: layer by layer
  int32_t counter = 0;
  int last_percent = 255;
  for (const std::string &name : layers) {
    char layer[ORVEN_NAME_SIZE] = "";
    snprintf(layer, sizeof layer, "%s", name.c_str());
    ++counter;
    int percent = static_cast<int>(static_cast<double>(counter) * 100.0 / count + 0.5);
    if (percent != last_percent) {
      last_percent = percent;
      progress(counter, count, percent);
    }
    if (mode == 0) {
      // The layer held from its archive through its removal.
      layer_change_lock lock;
      if (!lock.take(FUNCTION, layer) || !archive_layer(GO_YES, layer, GO_NO, nullptr) ||
          !remove_layer(layer))
        return False;
      report_failure_format(0, nullptr, 0, "GIS layer \"%s\" removed and archived%s%s", layer,
                            archive_files_left_plain()[0] ? "; archived uncompressed: " : "",
                            archive_files_left_plain());
    } else {
      if (!archive_layer(GO_YES, layer, GO_YES, nullptr)) return False;
      report_failure_format(0, nullptr, 0, "GIS layer \"%s\" shared%s%s", layer,
                            archive_files_left_plain()[0] ? "; archived uncompressed: " : "",
                            archive_files_left_plain());
    }
  }

  // Step 6: done
  note("Looping through all layers completed ...");
  return True;
}
