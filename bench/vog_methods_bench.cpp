// Benchmark of the unit hydrograph application's method windows: what a
// window adds to the hydrograph computation when it generates a unit
// hydrograph and draws it in its graph window.
//   On the basin preparation benchmark's layers (1,000 x 1,000 and
//   3,200 x 3,200 cells) and a small river layer, the program is started in
//   this process on the X display, each layer opened and its basin selected
//   and prepared, and the method windows opened from the Generate menu.
//   Each window's generate step (the computation, the record's curves, the
//   drawing in its graph window until the display has drawn it, the
//   details) is timed beside the same calls of the hydrograph computation
//   made directly with the window's parameters, paired round by round,
//   medians of the rounds: SCS regression and segmental, CTA constant
//   velocity, DTA flow type on accumulation channels, CTA accumulation,
//   and FDM at the first size only (its interval under the least crossing
//   time of a cell), three rounds whatever --rounds says.
//   Printed per generation: seconds, basin cells per second, the ratio of
//   the window's whole generation to the library called directly (the
//   headline, goal at most 1.05 x, judged on the median of the rounds'
//   processor-time ratios, which the load on a shared machine moves less
//   than wall time) and the time the window adds (the rounds'
//   differences); the window's own work (its generation's time outside the
//   computation's calls, timed by wrapping them) and the drawing alone; the
//   ordinates, the bytes the window keeps per ordinate, the resident growth
//   per generation and the process's peak memory.  FDM runs at least
//   three rounds and prints the resident memory (VmRSS) after each of its
//   generations, so that a growth that goes on round after round (a leak)
//   is told from one the first generation makes and later ones reuse (a
//   cache or the allocator's retained memory).
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and an X
// display in DISPLAY (Xvfb will do); works in a schema and a directory of
// its own, both removed at the end.  --cells N adds a size (the two above
// when none is given), --rounds N sets the rounds (5), --fdm 0 leaves the
// fully distributed method out, --shots PREFIX saves a picture of each
// graph window (in TMPDIR, its name starting with PREFIX).
#include "vog_bench_layers.h"
#include "x_fixture.h"

#include <sys/resource.h>

#include "hydrograph_external.h"
#include "vog_method_window.h"

// The time spent inside the hydrograph computation's calls, taken by
// wrapping their symbols at link time (bench/CMakeLists.txt): what the
// window's generation spends beyond it is the window's own work.
namespace {
double computation_seconds;
int computation_depth;
// Times one outermost call.
struct computation_timer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  computation_timer() { ++computation_depth; }
  ~computation_timer() {
    if (--computation_depth == 0) computation_seconds += bench::seconds_since(start);
  }
};
}  // namespace

#define VOG_BENCH_WRAP(symbol, parameters, arguments) \
  Boolean __real_##symbol parameters;                 \
  Boolean __wrap_##symbol parameters {                \
    computation_timer timer;                          \
    return __real_##symbol arguments;                 \
  }
extern "C" {
VOG_BENCH_WRAP(_Z11map_channelaP23vector_header_structureaP10_WidgetRec,
               (int8_t a, vector_header *b, int8_t c, Widget w), (a, b, c, w))
VOG_BENCH_WRAP(_Z13constant_timeadPdP10_WidgetRec, (int8_t a, double b, double *c, Widget w),
               (a, b, c, w))
VOG_BENCH_WRAP(_Z13maidment_timeadPdP10_WidgetRec, (int8_t a, double b, double *c, Widget w),
               (a, b, c, w))
VOG_BENCH_WRAP(_Z14segmental_timeaaddddPdP10_WidgetRec,
               (int8_t a, int8_t b, double c, double d, double e, double f, double *g, Widget w),
               (a, b, c, d, e, f, g, w))
VOG_BENCH_WRAP(_Z7scs_vogadddPiPPdS0_S0_S0_S0_P10_WidgetRec,
               (int8_t a, double b, double c, double d, int32_t *e, double **f, double *g,
                double *h, double *i, double *j, Widget w),
               (a, b, c, d, e, f, g, h, i, j, w))
VOG_BENCH_WRAP(_Z13segmental_vogadddPiPPdS0_S0_S0_S0_P10_WidgetRec,
               (int8_t a, double b, double c, double d, int32_t *e, double **f, double *g,
                double *h, double *i, double *j, Widget w),
               (a, b, c, d, e, f, g, h, i, j, w))
VOG_BENCH_WRAP(_Z13time_area_vogadddPiPPdS0_S0_S0_PPcP10_WidgetRec,
               (int8_t a, double b, double c, double d, int32_t *e, double **f, double *g,
                double *h, double *i, char **j, Widget w),
               (a, b, c, d, e, f, g, h, i, j, w))
VOG_BENCH_WRAP(_Z18dist_time_area_vogadddPiPPdS0_S0_S0_PPcP10_WidgetRec,
               (int8_t a, double b, double c, double d, int32_t *e, double **f, double *g,
                double *h, double *i, char **j, Widget w),
               (a, b, c, d, e, f, g, h, i, j, w))
VOG_BENCH_WRAP(_Z15distributed_vogadddsdPiPPdS0_S0_S0_P10_WidgetRec,
               (int8_t a, double b, double c, double d, int16_t e, double f, int32_t *g, double **h,
                double *i, double *j, double *k, Widget w),
               (a, b, c, d, e, f, g, h, i, j, k, w))
}

namespace {

using vog_bench::fail;
using vog_bench::median;
using vog_bench::pump;
using vog_bench::resident_bytes;

// The interval of the fully distributed method, minutes: a cell of about
// 111 m takes 1.85 minutes to cross at the configured 1 m/s.
const char kFdmInterval[] = "1.5";

struct method_case {
  const char *label;
  int method;      // the window, 1 to 4
  int sub_method;  // SCS: 1 regression, 2 segmental
  int vel_method;  // 1 constant, 3 flow type, 4 accumulation
  char channels;   // 'R' rivers, 'F' flow accumulation
  bool first_size_only;
};

const method_case kCases[] = {
    {"SCS regression", 1, 1, 1, 'R', false},
    {"SCS segmental, constant velocity", 1, 2, 1, 'R', false},
    {"CTA constant velocity", 2, 1, 1, 'R', false},
    {"DTA flow type, accumulation channels", 3, 1, 3, 'F', false},
    {"CTA accumulation", 2, 1, 4, 'R', false},
    {"FDM constant velocity", 4, 1, 1, 'R', true},
};

// Where the graph windows' pictures go (--shots), none: not taken.
const char *shot_prefix = nullptr;

typedef Boolean (*generate_entry)(ADDR);
const generate_entry kGenerate[VOG_WINDOWS] = {nullptr, scs_generate, cta_generate, dta_generate,
                                               fdm_generate};

// The channels and the time map of a generation, the velocities given
// times `scale`; the longest travel time into *longest.
bool time_map_calls(const tVOG &r, double scale, double *longest) {
  const int8_t slot = static_cast<int8_t>(r.gui_method - 1);
  if (r.vel_method == 1) return constant_time(slot, r.vel_constant * scale, longest, nullptr);
  if (r.vel_method == 4) return maidment_time(slot, r.vel_mean * scale, longest, nullptr);
  const int8_t percent = vog_channel_percent(r.chan_optn, r.channaccum, r.bs_area);
  vector_header rivers;
  init_vector_header(&rivers);
  const bool mapped =
      read_vector_header(r.rivers, &rivers) && map_channel(slot, &rivers, percent, nullptr);
  free_vector_header(&rivers);
  return mapped && segmental_time(slot, percent, r.overland, r.vel_flow_ol * scale, r.vel_flow_sw,
                                  r.vel_flow_ch, longest, nullptr);
}

// The computation's calls of a generation, made directly with the record's
// parameters; the ordinates' count into *count.
bool library_calls(const tVOG &r, int32_t *count) {
  const int8_t kind = static_cast<int8_t>(r.vel_method - 1);
  double *pairs = nullptr, peak_time = 0, peak_flow = 0, base_time = 0, lag = 0, longest = 0;
  char *warning = nullptr;
  if (r.gui_method == 1 && r.sub_method == 1)
    return scs_vog(r.shape, r.duration, r.coefficient, r.curvenumber, count, &pairs, &peak_time,
                   &peak_flow, &base_time, &lag, nullptr);
  if (!time_map_calls(r, 1, &longest)) return false;
  if (r.gui_method == 1)
    return segmental_vog(r.shape, r.duration, r.coefficient, longest, count, &pairs, &peak_time,
                         &peak_flow, &base_time, &lag, nullptr);
  if (r.gui_method == 4)
    return distributed_vog(kind, r.duration, r.R_factor, r.time_interval_2,
                           static_cast<int16_t>(r.segments), longest, count, &pairs, &peak_time,
                           &peak_flow, &base_time, nullptr);
  return (r.gui_method == 2 ? time_area_vog : dist_time_area_vog)(
      kind, r.duration, r.R_factor, longest, count, &pairs, &peak_time, &peak_flow, &base_time,
      &warning, nullptr);
}

// The slot's cached time map replaced by one of other velocities, so that
// the next generation builds its map as a first one does.
bool spoil_time_map(const tVOG &r) {
  double longest = 0;
  return (r.gui_method == 1 && r.sub_method == 1) || time_map_calls(r, 1.5, &longest);
}

// Seconds of processor time this process has used.
double cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

double peak_megabytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// One generation of `c` on the prepared n x n basin, `rounds` pairs.
bool measure(const method_case &c, int32_t n, int rounds) {
  const int m = c.method;
  ADDR window = method_dialog[m];
  tVOG &record = vog_data[m];
  // As the New dialog's toggles leave them.
  record.sub_method = c.sub_method;
  record.vel_method = c.vel_method;
  record.chan_optn = c.channels;
  Display *display = static_cast<tXWINDOW *>(application)->papp->pmon->display;
  // The window generates on top, as the one a user works in.
  Widget shell = XtParent(static_cast<tXWINDOW *>(window)->bigform);
  XRaiseWindow(display, XtWindow(shell));
  pump();

  std::vector<double> program, library, program_cpu, library_cpu, own, growth;
  // The resident memory after each of the window's generations, MB.
  std::vector<double> resident_after;
  int32_t ordinates = 0;
  // The pairs alternate which goes first, so that neither gains from the
  // other's caches.
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool program_turn = (turn + round) % 2 == 0;
      if (!spoil_time_map(record)) return fail("another time map") == 0;
      const double before = resident_bytes();
      auto start = std::chrono::steady_clock::now();
      const double cpu_start = cpu_seconds();
      if (program_turn) {
        computation_seconds = 0;
        if (!kGenerate[m](window)) return fail(c.label) == 0;
        // Drawn when the display has handled the drawing's requests.
        XSync(display, False);
        program.push_back(bench::seconds_since(start));
        own.push_back(program.back() - computation_seconds);
        program_cpu.push_back(cpu_seconds() - cpu_start);
        growth.push_back(resident_bytes() - before);
        resident_after.push_back(bench::status_kilobytes("VmRSS") / 1024.0);
      } else {
        if (!library_calls(record, &ordinates)) return fail(c.label) == 0;
        library.push_back(bench::seconds_since(start));
        library_cpu.push_back(cpu_seconds() - cpu_start);
      }
    }
    pump();
  }
  // The drawing alone, as Options and the units redraw it.
  std::vector<double> drawing;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    vog_window_object(m)->drawit(nullptr);
    XSync(display, False);
    drawing.push_back(bench::seconds_since(start));
  }
  pump();
  if (shot_prefix != nullptr) {
    const std::string path = orven_test::save_window_png(
        display, XtWindow(shell),
        std::string(shot_prefix) + std::to_string(n) + "_" + std::to_string(&c - kCases));
    printf("picture: %s\n", path.c_str());
  }
  const double cells = static_cast<double>(n) * n;
  // What the window adds: the median of the rounds' differences, which
  // load on the machine moves less than the medians' difference.
  std::vector<double> differences, cpu_differences;
  for (size_t k = 0; k < program.size(); ++k) {
    differences.push_back(program[k] - library[k]);
    cpu_differences.push_back(program_cpu[k] - library_cpu[k]);
  }
  const double p = median(program), l = median(library), added = median(differences);
  const double mine = median(own);
  // The headline: the whole generation through the window against the
  // library alone, round by round; judged on processor time.
  std::vector<double> ratios, cpu_ratios;
  for (size_t k = 0; k < program.size(); ++k) {
    ratios.push_back(program[k] / library[k]);
    cpu_ratios.push_back(library_cpu[k] > 0 ? program_cpu[k] / library_cpu[k] : 0);
  }
  const double ratio = median(ratios), cpu_ratio = median(cpu_ratios);
  const bool met = cpu_ratio <= 1.05;
  // The window's curves: generated, current, mass and export.
  const double kept = sizeof(tDD) * (3.0 * record.polypairs + record.exportpairs);
  printf(
      "%-37s %5d x %-5d  window %8.3f s %7.2f Mcells/s   library %8.3f s %7.2f Mcells/s   "
      "added %+7.1f ms\n"
      "%-37s whole generation through the window / library alone: processor time %.3f x, "
      "wall %.3f x (goal at most 1.05 x): %s; processor time: window %.3f s, library %.3f s, "
      "added %+.1f ms\n"
      "%-37s window's own work %.1f ms outside the computation's calls (drawing alone %.1f ms)\n"
      "%-37s %d ordinates (library %d), window keeps %.1f kB = %.0f B per ordinate, "
      "growth %+.1f kB per generation, peak %.1f MB\n",
      c.label, n, n, p, cells / p / 1e6, l, cells / l / 1e6, added * 1e3, "", cpu_ratio, ratio,
      met ? "goal met" : "GOAL MISSED", median(program_cpu), median(library_cpu),
      median(cpu_differences) * 1e3, "", mine * 1e3, median(drawing) * 1e3, "", record.polypairs,
      ordinates, kept / 1024.0, record.polypairs > 0 ? kept / record.polypairs : 0.0,
      median(growth) / 1024.0, peak_megabytes());
  if (c.first_size_only) {
    printf("%-37s resident memory after each generation:", "");
    for (size_t k = 0; k < resident_after.size(); ++k)
      printf(" %.1f MB (%+.1f)", resident_after[k], growth[k] / (1024.0 * 1024.0));
    printf("\n");
  }
  fflush(stdout);
  return record.polypairs == ordinates;
}

// Opens method m's window from the Generate menu.
bool open_window(int m) {
  menu_cb(application, reinterpret_cast<ADDR>(static_cast<intptr_t>(VOG_MENU_SCS + m - 1)), nullptr,
          nullptr);
  pump();
  if (method_dialog[m] != nullptr) return true;
  fprintf(stderr, "vog_methods_bench: window %d not opened (basin %d, rivers layer %d)\n", m,
          vog_opened_basin_id, vog_layer(VOG_RIVERS));
  return false;
}

// One size: the layer opened, its basin selected and prepared, every case
// generated in its window, the windows closed and the basin given up.
bool measure_size(int32_t n, bool first, int rounds, bool with_fdm) {
  char slope_path[ORVEN_PATH_SIZE] = "";
  if (!vog_bench::open_basin_layer(n) || !vog_bench::use_slopes(n, slope_path)) return false;
  if (basin_qc_init(application, 1) != 0) return fail("basin_qc_init") == 0;
  select_the_basin(application);
  pump();
  bool ok = true;
  for (const method_case &c : kCases) {
    if (c.first_size_only && (!first || !with_fdm)) continue;
    if (method_dialog[c.method] == nullptr && !open_window(c.method)) return false;
    // The fully distributed method takes minutes a generation: three
    // pairs, enough to tell a growth that goes on from a first one.
    ok = measure(c, n, c.first_size_only ? 3 : rounds) && ok;
  }
  for (int m = 1; m <= 4; ++m)
    if (method_dialog[m] != nullptr)
      vog_callbacks(m).menu_call(method_dialog[m],
                                 reinterpret_cast<ADDR>(static_cast<intptr_t>(VOG_WMENU_EXIT)),
                                 nullptr, nullptr);
  pump();
  basin_qc_free(application);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  bool with_fdm = true;
  vog_bench::options options;
  if (!vog_bench::read_options(
          argc, argv, "vog_methods_bench", vog_bench::kRiverCells + 10,
          " [--fdm 0|1] [--shots PREFIX]",
          [&](const std::string &option, const char *value) {
            if (option == "--shots")
              shot_prefix = value;
            else if (option == "--fdm")
              with_fdm = atoi(value) != 0;
            else
              return false;
            return true;
          },
          &options))
    return 2;

  vog_bench::world world;
  int status = 1;
  if (world.open(options.sizes, true, std::string("FDMTIMEINTERVAL = ") + kFdmInterval + "\n")) {
    // The program's refusals also on the console.
    set_xerror(application, "TRACEON");
    status = 0;
    for (size_t k = 0; k < options.sizes.size(); ++k)
      if (!measure_size(options.sizes[k], k == 0, options.rounds, with_fdm)) status = 1;
  }
  return world.close() ? status : 1;
}
