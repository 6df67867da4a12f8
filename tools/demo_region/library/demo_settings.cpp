// The region's settings from the configuration file the programs read: the
// same lines, split by the toolkit's own reader of KEY = value.
#include "demo_region.h"

#include <unistd.h>

#include "cpublic.h"
#include "pg_access.h"
#include "xinternal.h"

namespace {

const char FUNCTION[] = "demo_region_read_settings";

// The keys, the field each fills and whether it names a layer or schema
// (checked as a plain SQL name: it becomes file and table names).
struct setting_key {
  const char *key;
  std::string demo_region_settings::*field;
  bool name;
};
const setting_key KEYS[] = {
    {"DATABASE", &demo_region_settings::database, false},
    {"SCHEMA", &demo_region_settings::schema, true},
    {"RFC", &demo_region_settings::rfc, false},
    {"RFCS", &demo_region_settings::rfcs, true},
    {"STATES", &demo_region_settings::states, true},
    {"ELEVATION", &demo_region_settings::elevation, true},
    {"FLOWDIRECTION", &demo_region_settings::flow, true},
    {"ACCUMULATION", &demo_region_settings::accumulation, true},
    {"SLOPE", &demo_region_settings::slope, true},
    {"ASPECT", &demo_region_settings::aspect, true},
    {"RIVERS", &demo_region_settings::rivers, true},
    {"BASINS", &demo_region_settings::basins, true},
};

}  // namespace

bool demo_region_read_settings(const char *path, demo_region_settings *settings) {
  // Step 1: the file
  if (path == nullptr || access(path, R_OK) != 0)
    return report_failure(117, path != nullptr ? path : "", FUNCTION, 1);
  const int32_t file = BegFiler(path, "i");
  if (file <= 0) return report_failure(101, path, FUNCTION, 1);

  // Step 2: its lines; a later line of a key wins, as no key is repeated in
  // a file the programs read.
  *settings = demo_region_settings();
  uint32_t length = 0;
  bool first = true;
  while (const char *line = ReadWholeLine(file, &length)) {
    // Past the byte-order marks an editor saved, as the programs read it.
    if (first) line += byte_order_mark_length(line, length);
    first = false;
    std::string key, value;
    bool has_value = false;
    if (!xconfig_split_line(line, &key, &value, &has_value) || !has_value) continue;
    for (const setting_key &k : KEYS)
      if (key == k.key) settings->*k.field = value;
  }
  EndFiler(file);

  // Step 3: every layer is named, and by a plain name
  for (const setting_key &k : KEYS) {
    const std::string &value = settings->*k.field;
    if (value.empty() && k.field != &demo_region_settings::schema)
      return report_failure_format(-1, FUNCTION, 3, "%s has no value in %s", k.key, path);
    if (k.name && !value.empty() && !pg_check_table_name(value.c_str(), 0, FUNCTION, 3))
      return false;
  }
  if (settings->rfc.size() > 64) return report_failure(302, "RFC", FUNCTION, 3);
  return true;
}
