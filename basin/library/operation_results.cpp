// What a basin operation leaves in table quenda, made sure of before the
// operation keeps it.  Each path of an operation keeps links, totals and
// non-contributing areas by its own bookkeeping; this is the one net under
// all of them: the downstream links of the rows it wrote form no cycle
// (a new cycle refuses the operation, which the journal puts back), the
// total areas along every chain of links it touched, and of the basins
// upstream of them, are the sums of the local areas upstream, and no
// local_nca it wrote is below 0.  A fault the
// layer held before the operation (a cycle of untouched rows, a stale
// total from an older build) is never a reason to refuse it: a stale total
// on a touched chain is mended, the rest left alone.  The cost is two
// reads of the table's few columns and the writes of what was wrong.
#include "delineate_internal.h"
#include "pg_access.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// One live row as the checks see it.
struct link_row {
  int32_t down = 0;
  double local_area = 0, total_area = 0, local_nca = 0;
};
using link_table = std::unordered_map<int32_t, link_row>;

// The rows as they were when the outermost operation began.
link_table before;
bool taken = false;

int32_t integer_at(PGresult *r, int row, int column) {
  return PQgetisnull(r, row, column)
             ? 0
             : static_cast<int32_t>(strtol(PQgetvalue(r, row, column), nullptr, 10));
}

// Every live row's link, areas and non-contributing area.
Boolean read_rows(link_table *rows, const char *function) {
  pg_result_ptr result;
  if (!pg_exec("select obj_identifier , down_basin_id , local_area , total_area , local_nca "
               "from quenda where obj_status_flag <> 2",
               nullptr, &result)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  rows->clear();
  rows->reserve(static_cast<size_t>(PQntuples(result.get())));
  for (int k = 0; k < PQntuples(result.get()); ++k) {
    link_row row;
    row.down = integer_at(result.get(), k, 1);
    row.local_area = strtod(PQgetvalue(result.get(), k, 2), nullptr);
    row.total_area = strtod(PQgetvalue(result.get(), k, 3), nullptr);
    row.local_nca = strtod(PQgetvalue(result.get(), k, 4), nullptr);
    (*rows)[integer_at(result.get(), k, 0)] = row;
  }
  return True;
}

// The live basin a row's link names, 0 for none (no basin, or a row that
// is not live).
int32_t link_of(const link_table &rows, int32_t id) {
  const auto row = rows.find(id);
  if (row == rows.end()) return 0;
  const int32_t down = row->second.down;
  return down > 0 && rows.count(down) != 0 ? down : 0;
}

bool same(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

Boolean write_value(const char *statement, double value, int32_t id, const char *function) {
  pg_params values;
  values.float8(value);
  values.int32(id);
  if (pg_exec(statement, &values, nullptr)) return True;
  pg_copy_error();
  return report_failure_format(516, function, 0, "%s quenda", ORVEN_schema);
}

}  // namespace

Boolean operation_results_begin(const char *function) {
  taken = false;
  before.clear();
  if (!ok_to_close_basin) return True;
  if (!read_rows(&before, function)) return False;
  taken = true;
  return True;
}

Boolean operation_results_hold(const char *function) {
  if (!taken || !ok_to_close_basin) return True;
  taken = false;
  link_table after;
  if (!read_rows(&after, function)) return False;

  // The rows the operation touched: written, made or taken away; the
  // basin a changed link named before loses the row's area too
  std::vector<int32_t> touched, changed_links;
  for (const auto &[id, row] : after) {
    const auto was = before.find(id);
    if (was == before.end() || was->second.down != row.down) changed_links.push_back(id);
    if (was == before.end() || was->second.down != row.down ||
        !same(was->second.local_area, row.local_area) ||
        !same(was->second.total_area, row.total_area) ||
        !same(was->second.local_nca, row.local_nca)) {
      touched.push_back(id);
      if (was != before.end()) touched.push_back(was->second.down);
    }
  }
  for (const auto &[id, row] : before)
    if (after.count(id) == 0) touched.push_back(row.down);
  if (touched.empty()) return True;

  // Step 1: no cycle of links through a link the operation changed.  Each
  // basin links to at most one, so a walk from a changed link either ends
  // or comes back to a basin of its own walk.
  std::unordered_set<int32_t> changed(changed_links.begin(), changed_links.end());
  std::unordered_set<int32_t> cleared;  // walks that ended without a new cycle
  for (int32_t start : changed_links) {
    std::vector<int32_t> walk;
    std::unordered_set<int32_t> on_walk;
    int32_t b = start;
    while (b != 0 && cleared.count(b) == 0 && on_walk.insert(b).second) {
      walk.push_back(b);
      b = link_of(after, b);
    }
    if (b != 0 && cleared.count(b) == 0) {
      // b closes a cycle: it is new when one of its links is
      int32_t named = 0;
      for (auto k = std::find(walk.begin(), walk.end(), b); k != walk.end(); ++k)
        if (changed.count(*k) != 0 && (named == 0 || *k < named)) named = *k;
      if (named != 0) {
        pg_clear_error();
        return report_failure_format(
            -1, function, 0,
            "Basin with id %" PRId32 " is incorrectly marked as downstream of itself", named);
      }
    }
    cleared.insert(walk.begin(), walk.end());
  }

  // Step 2: the sum of the local areas upstream of every basin, leaves
  // first; the members of a cycle the layer already held have none
  std::unordered_map<int32_t, int32_t> waiting;
  std::unordered_map<int32_t, double> sum;
  waiting.reserve(after.size());
  sum.reserve(after.size());
  for (const auto &[id, row] : after) {
    const int32_t down = link_of(after, id);
    if (down != 0 && down != id) ++waiting[down];
    sum[id] = row.local_area;
  }
  std::vector<int32_t> ready;
  for (const auto &[id, row] : after)
    if (waiting[id] == 0) ready.push_back(id);
  std::unordered_set<int32_t> summed;
  while (!ready.empty()) {
    const int32_t id = ready.back();
    ready.pop_back();
    summed.insert(id);
    const int32_t down = link_of(after, id);
    if (down == 0 || down == id) continue;
    sum[down] += sum[id];
    if (--waiting[down] == 0) ready.push_back(down);
  }

  // Step 3: the chains below the touched basins, and the basins whose
  // totals these sum (all upstream of them), summed afresh: a stale total
  // met on the way is mended, not carried
  std::unordered_map<int32_t, std::vector<int32_t>> upstream;
  for (const auto &[id, row] : after) {
    const int32_t down = link_of(after, id);
    if (down != 0 && down != id) upstream[down].push_back(id);
  }
  std::unordered_set<int32_t> walked;
  std::vector<int32_t> work;
  for (int32_t start : touched)
    for (int32_t b = start; b > 0 && after.count(b) != 0 && walked.insert(b).second;
         b = link_of(after, b))
      work.push_back(b);
  while (!work.empty()) {
    const int32_t b = work.back();
    work.pop_back();
    const auto above = upstream.find(b);
    if (above != upstream.end())
      for (int32_t u : above->second)
        if (walked.insert(u).second) work.push_back(u);
    link_row &row = after[b];
    if (summed.count(b) == 0 || same(row.total_area, sum[b])) continue;
    if (!write_value("update quenda set total_area = $1  where obj_identifier = $2 ", sum[b], b,
                     function))
      return False;
    row.total_area = sum[b];
  }

  // Step 4: a local_nca the operation left below 0 measured under the
  // basin's outline
  for (int32_t id : touched) {
    const auto row = after.find(id);
    if (row == after.end() || !(row->second.local_nca < 0)) continue;
    double nca = 0;
    if (!measure_outline_nca(static_cast<uint32_t>(id), &nca, function) ||
        !write_value("update quenda set local_nca = $1  where obj_identifier = $2 ", nca, id,
                     function))
      return False;
    row->second.local_nca = nca;
  }
  return True;
}
