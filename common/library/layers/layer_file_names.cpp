// Layer file names and data roots: the header name of a layer, the names of
// its other files derived from it, and the path at which a new layer of a
// product group is created.
#include "common_text.h"
#include "common_message.h"
#include "common_catalogue.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char BASIN_CODES_RECORD_SUFFIX[] = ".codes";

namespace {

// Suffix of each derived file, by option 1 to 7.
const char *const derived_suffix[] = {nullptr, ".dat", ".cmp", ".hst",
                                      ".arc",  ".obj", ".str", ".nc"};

bool ends_with(const char *name, const char *suffix) {
  size_t name_length = strlen(name);
  size_t suffix_length = strlen(suffix);
  return name_length >= suffix_length && strcmp(name + name_length - suffix_length, suffix) == 0;
}

struct product_group {
  int32_t code;
  const char *root;
  const char *subdirectory;
};

// The product groups with a fixed subdirectory; the codes 601-623 and
// 1001-1063, 1099 are composed from the name tables below.
const product_group fixed_groups[] = {
    {0, "ORVEN_COMMON_DATA", "/data/common/raster"},
    {1, "ORVEN_COMMON_DATA", "/data/common/vector"},
    {9, "ORVEN_MIRA_DATA", "/data/MIRA/vector"},
    {201, "ORVEN_BASIN_DATA", "/data/basin/raster/u_flow"},
    {202, "ORVEN_BASIN_DATA", "/data/basin/raster/lr_flow"},
    {203, "ORVEN_BASIN_DATA", "/data/basin/raster/df_dem"},
    {204, "ORVEN_BASIN_DATA", "/data/basin/raster/uf_flow"},
    {205, "ORVEN_BASIN_DATA", "/data/basin/raster/f_flow"},
    {206, "ORVEN_BASIN_DATA", "/data/basin/raster/accumulation"},
    {301, "ORVEN_BASIN_DATA", "/data/basin/vector"},
    {401, "ORVEN_FLOOD_DATA", "/data/flood/raster/NALBOR_extent"},
    {402, "ORVEN_FLOOD_DATA", "/data/flood/raster/NALBOR_depth"},
    {501, "ORVEN_FLOOD_DATA", "/data/flood/vector/forecast_group"},
    {502, "ORVEN_FLOOD_DATA", "/data/flood/vector/NALBOR_extent"},
    {701, "ORVEN_RUSK_DATA", "/data/RUSK/vector"},
    {801, "ORVEN_MIRA_DATA", "/data/MIRA/raster/c_r_raw"},
    {802, "ORVEN_MIRA_DATA", "/data/MIRA/raster/s_n_raw"},
    {803, "ORVEN_MIRA_DATA", "/data/MIRA/raster/clouds"},
    {804, "ORVEN_RUSK_DATA", "/data/RUSK/raster/snow"},
};

const char *const rusk_names[] = {  // codes 601 to 623
    "airtemp",      "pressure", "cloudcvr0",  "cloudcvr1",    "cloudcvr2",    "cloudcvr3",
    "cloudht1",     "cloudht2", "cloudht3",   "cloudtype_hi", "cloudtype_lo", "cloudtype_md",
    "dewpt",        "precip",   "preciptype", "presentwx",    "snowdepth",    "swe",
    "soilmoisture", "winddir",  "windspeed",  "preciprate",   "snowfall"};

const char *const snow_model_names[] = {  // codes 1001 to 1063
    "radar",
    "pressure_sm",
    "geo_ht",
    "virt_pot_temp",
    "h2o_vap_mix_rat",
    "u_wind",
    "v_wind",
    "sens_heat_flux",
    "lat_heat_flux",
    "net_long_wave",
    "precip_rate",
    "lg_scale_precip",
    "convect_precip",
    "precip_h2o",
    "soil_temp",
    "soil_moist",
    "net_shrt_wave",
    "accum_snow",
    "snow_depth",
    "airtemp_sm",
    "global_solar_all",
    "global_solar_clear",
    "diffuse_solar_all",
    "scaled_solar",
    "est_precip",
    "rel_humidity",
    "cloud_water",
    "rain_water",
    "ice_water",
    "snow_water",
    "graupel",
    "cloud_ice",
    "soil_moist_v",
    "sm_swe",
    "sm_snowpack_int_e",
    "sm_snowpack_thickness",
    "incoming_solar",
    "sm_avg_temp",
    "sm_blo_sno_sub_rate",
    "sm_comp_rate",
    "sm_cond_heat_flux",
    "sm_conv_h2o_flux",
    "sm_latent_heat_flux",
    "sm_melt_rate",
    "sm_net_conv_h2o_flux",
    "sm_net_conv_h2o_heat_flux",
    "sm_net_long_wave_flux",
    "sm_net_solar_flux",
    "sm_sensible_heat_flux",
    "sm_snowpack_sub_rate",
    "sm_surface_temp",
    "sm_unfroz_fract_all",
    "sm_vapor_diff_flux",
    "sm_swe_correct",
    "sm_depth_correct",
    "sm_density",
    "sm_density_correct",
    "sm_snow_age",
    "spc_humidity",
    "total_precip",
    "down_long_wave",
    "evapotranspiration",
    "surface_runoff"};

static_assert(sizeof rusk_names / sizeof rusk_names[0] == 23, "codes 601-623");
static_assert(sizeof snow_model_names / sizeof snow_model_names[0] == 63, "codes 1001-1063");

// Data root variable of a code that file_path_01 knows.
const char *root_variable(int32_t code) {
  for (const product_group &group : fixed_groups)
    if (group.code == code) return group.root;
  if (code >= 601 && code <= 623) return "ORVEN_RUSK_DATA";
  return "ORVEN_SNOW_MODEL_DATA";
}

}  // namespace

// option -1/-2 complete the name in place (".hdr" / ".nc"); 0 checks it;
// 1 to 7 return a new derived name in *filename, released with free.
Boolean file_name(signed char option, char *header_name, char **filename) {
  static const char FUNCTION[] = "file_name";
  if (header_name == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  const bool netcdf = option == -2 || option == 7;
  const char *suffix = netcdf ? ".nc" : ".hdr";
  size_t length = strlen(header_name);

  if (!ends_with(header_name, suffix)) {
    if (option == -1 || option == -2) {
      size_t room = option == -1 ? 252 : 253;
      if (length > room) return report_failure(302, header_name, FUNCTION, 0);
      strcat(header_name, suffix);
      return True;
    }
    return report_failure(
        -1,
        option == 7 ? "Invalid KARVEL NetCDF file name" : "Invalid KARVEL file header file name",
        FUNCTION, 0);
  }
  if (option < 1) return True;

  char *derived = static_cast<char *>(malloc(length + 4));
  if (derived == nullptr) return report_failure(300, "KARVEL file pathname", FUNCTION, 0);
  memcpy(derived, header_name, length + 1);
  derived[length - strlen(suffix)] = '\0';
  if (option <= 7) strcat(derived, derived_suffix[static_cast<int>(option)]);
  if (filename != nullptr) {
    *filename = derived;
  } else {
    free(derived);
  }
  return True;
}

Boolean file_path_01(int32_t code, char *subdirectory) {
  for (const product_group &group : fixed_groups) {
    if (group.code == code) {
      strcpy(subdirectory, group.subdirectory);
      return True;
    }
  }
  if (code >= 601 && code <= 623) {
    snprintf(subdirectory, ORVEN_PATH_SIZE, "/data/RUSK/raster/%s", rusk_names[code - 601]);
    return True;
  }
  if ((code >= 1001 && code <= 1063) || code == 1099) {
    snprintf(subdirectory, ORVEN_PATH_SIZE, "/data/snow_model/raster/%s",
             code == 1099 ? "sm_post_processed" : snow_model_names[code - 1001]);
    return True;
  }
  return report_failure_format(-1, "file_path_01", 0, "Unknown product group %ld",
                               static_cast<long>(code));
}

// A file name is one path component: a slash or a "." / ".." name would place
// the file outside the group's directory under the data root.
Boolean file_path(int32_t code, char *name, char *path) {
  static const char FUNCTION[] = "file_path";
  if (name == nullptr || path == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  left_justify(name);
  NULL_terminate(name);
  if (strchr(name, ' ') != nullptr)
    return report_failure(-1, "File name contains blanks", FUNCTION, 0);
  if (strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    return report_failure_format(-1, FUNCTION, 0, "File name %s is not a plain file name", name);

  char subdirectory[ORVEN_PATH_SIZE];
  if (!file_path_01(code, subdirectory)) return False;

  const char *variable = root_variable(code);
  const char *root = getenv(variable);
  if (root == nullptr) return report_failure(301, variable, FUNCTION, 0);
  // Lengths are checked before anything is copied, so the path fits its
  // 257 bytes.
  const std::string directory = std::string(root) + subdirectory;
  if (directory.size() > 256) return report_failure(302, variable, FUNCTION, 0);
  memcpy(path, directory.c_str(), directory.size() + 1);
  if (directory.size() + 1 + strlen(name) > 256)
    return report_failure(302, "File pathname", FUNCTION, 0);
  strcat(path, "/");
  strcat(path, name);
  return True;
}

namespace {

// Directory part of a path with symbolic links and ".." resolved as the
// system resolves them when the file is opened or removed; empty when the
// directory does not exist.  Resolving keeps a link or a ".." inside the
// layer's directory or a data root from leading the caller elsewhere, and
// lets a ".." that stays inside count as inside.
std::string resolved_directory(const char *path) {
  std::string directory(path);
  size_t slash = directory.find_last_of('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

// A path whose last component names no file of its directory: empty (a
// path ending in a slash), "." or "..".
bool names_no_file(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *base = slash == nullptr ? path : slash + 1;
  return base[0] == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0;
}

bool at_or_under(const std::string &directory, const std::string &root) {
  return directory.compare(0, root.size(), root) == 0 &&
         (directory.size() == root.size() || directory[root.size()] == '/');
}

}  // namespace

bool layer_file_in_place(const char *header_path, const char *file_path) {
  if (file_path == nullptr || file_path[0] == '\0' || names_no_file(file_path)) return false;
  const std::string directory = resolved_directory(file_path);
  if (directory.empty()) return false;
  if (header_path != nullptr && header_path[0] != '\0' &&
      directory == resolved_directory(header_path))
    return true;
  static const char *const roots[] = {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA",
                                      "ORVEN_FLOOD_DATA",  "ORVEN_RUSK_DATA",
                                      "ORVEN_MIRA_DATA",   "ORVEN_SNOW_MODEL_DATA"};
  for (const char *variable : roots) {
    const char *value = getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    char resolved[PATH_MAX];
    if (realpath(value, resolved) == nullptr) continue;
    // A root of "/" would put every file in place.
    if (strcmp(resolved, "/") == 0) continue;
    if (at_or_under(directory, resolved)) return true;
  }
  return false;
}

Boolean make_layer_directory(int32_t code, const char *header_path) {
  static const char FUNCTION[] = "make_layer_directory";
  if (header_path == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  const char *variable = root_variable(code);
  const char *root = getenv(variable);
  if (root == nullptr) return report_failure(301, variable, FUNCTION, 0);
  const std::string path = header_path, base = root;
  if (base.empty() || path.compare(0, base.size(), base) != 0 ||
      (base.back() != '/' && path.size() > base.size() && path[base.size()] != '/'))
    return True;
  struct stat status;
  if (stat(root, &status) != 0) return report_failure(111, root, FUNCTION, 0);
  if (!S_ISDIR(status.st_mode)) {
    errno = ENOTDIR;
    return report_failure(111, root, FUNCTION, 0);
  }
  const mode_t mode = status.st_mode & 07777;

  // Each component after the root, made when missing; another process
  // making the same one meanwhile is no failure.
  const size_t last_slash = path.find_last_of('/');
  if (last_slash == std::string::npos || last_slash < base.size()) return True;
  std::string directory = base;
  size_t at = base.size();
  while (at < last_slash) {
    size_t slash = path.find('/', at + 1);
    if (slash == std::string::npos || slash > last_slash) slash = last_slash;
    const std::string part = path.substr(at, slash - at);
    at = slash;
    directory += part;
    if (part == "/" || part == "/.") continue;
    if (part == "/..")
      return report_failure_format(-1, FUNCTION, 0, "Directory %s is not under its data root",
                                   directory.c_str());
    if (stat(directory.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) continue;
      errno = ENOTDIR;
      return report_failure_format(118, FUNCTION, 0, "Unable to make directory %s",
                                   directory.c_str());
    }
    if (errno != ENOENT) return report_failure(111, directory.c_str(), FUNCTION, 0);
    if (mkdir(directory.c_str(), mode) != 0) {
      if (errno == EEXIST) continue;
      return report_failure_format(118, FUNCTION, 0, "Unable to make directory %s",
                                   directory.c_str());
    }
    // The creation mask narrows mkdir's mode; the root's permissions hold.
    if (chmod(directory.c_str(), mode) != 0)
      return report_failure_format(118, FUNCTION, 0, "Unable to make directory %s",
                                   directory.c_str());
  }
  return True;
}
