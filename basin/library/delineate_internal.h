// The working state of one delineation and its steps, shared by the
// delineation's source files only (never by the public header).  Every
// call sets each variable before it reads it.
#ifndef ORVEN_DELINEATE_INTERNAL_H
#define ORVEN_DELINEATE_INTERNAL_H

#include <sys/stat.h>
#include "basin_internal.h"
#include "common_flow_directions.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace delineation {

extern double adj_lon, adj_lat;  // the discharge point at its cell's centre
extern double adj_ratio;         // accumulation ratio of the downstream shift
extern char dp_flow_direction;   // flow code 1 to 8 of the discharge cell
extern int32_t inside_basin;     // basin holding the discharge point, 0 none
extern char warn;                // refusal code of the call, 0 none
extern char ror_basin_found;     // the ROR basin received pixels
extern char ror_local_nca;       // a non-contributing pixel touches the ROR basin
extern char ror_holds_all;       // the ROR basin took every pixel, the basin none
extern char enclosing_emptied;   // a carved basin would keep no pixel of its own (2: loop)
extern int32_t max_basin_elevation;
extern int32_t min_basin_column, max_basin_column, min_basin_row, max_basin_row;
extern double min_basin_lon, max_basin_lon, min_basin_lat, max_basin_lat;
extern double local_area, local_area_ror, local_nca;
extern uint32_t down_basin_id, up_basin_id;
extern int16_t orig_status_flag;
extern uint32_t *up_basin_ids;
extern int32_t number_up_basin_ids;
extern char boundary_basin;

}  // namespace delineation

// Marks in the working basin raster while one delineation runs.
enum {
  MARK_ENCLOSING = 32767,            // a pixel of the enclosing basin being carved
  MARK_ENCLOSING_NEGATIVE = -32767,  // a negative pixel of it
  MARK_ROR = -32766,                 // a pixel of its ROR basin
  MARK_ROR_NEGATIVE = -32765,        // a negative pixel of its ROR basin
  MARK_PENDING_LOW = 32763,          // pending marks of the labelling
  MARK_PENDING_HIGH = 32764,
  BASIN_ID_LIMIT = 32761  // the largest basin identifier
};

// Cell areas come in square metres; basin areas are kept in square
// kilometres.
const double SQUARE_METRES_PER_SQUARE_KILOMETRE = 1000000;

// A raster header whose row buffer is a buffer of the caller's while this
// lives: the library's row reads and writes then fill and take that buffer,
// and the header's own is put back on every way out.
struct borrowed_row {
  raster_header *header;
  double *own;
  borrowed_row(raster_header *h, double *buffer) : header(h), own(h->data) { h->data = buffer; }
  ~borrowed_row() { header->data = own; }
  borrowed_row(const borrowed_row &) = delete;
  borrowed_row &operator=(const borrowed_row &) = delete;
};

// --- delineate_memory.cpp ---
// Memory for a large cell map, its bytes undefined: a block of large pages
// kept from call to call (*kept_one), or memory of its own when that block
// is in use; null when there is none.
void *take_cells(size_t bytes, bool *kept_one);
void give_back_cells(void *block, size_t bytes, bool kept_one);
// Unmaps the kept block (when the flow layer closes).
void release_cells();
// A map of count cells of type T in such memory, given back when it goes.
template <typename T>
class cell_map {
 public:
  cell_map() = default;
  ~cell_map() { release(); }
  cell_map(const cell_map &) = delete;
  cell_map &operator=(const cell_map &) = delete;
  // false when there is no memory for it (the map is then empty)
  bool allocate(size_t count) {
    release();
    cells_ = static_cast<T *>(take_cells(count * sizeof(T), &kept_));
    count_ = cells_ != nullptr ? count : 0;
    return cells_ != nullptr;
  }
  void release() {
    give_back_cells(cells_, count_ * sizeof(T), kept_);
    cells_ = nullptr;
    count_ = 0;
  }
  T *data() { return cells_; }
  const T *data() const { return cells_; }
  size_t size() const { return count_; }
  // Whether the map lies in the kept block (whose pages earlier maps
  // touched), not in memory of its own
  bool kept() const { return kept_; }
  T &operator[](size_t i) { return cells_[i]; }
  const T &operator[](size_t i) const { return cells_[i]; }

 private:
  T *cells_ = nullptr;
  size_t count_ = 0;
  bool kept_ = false;
};

// The downstream neighbour of a flow code 1 to 8 (rows grow southwards);
// false for any other code.  Inline: the relinks and traces ask it once a
// cell.
inline bool flow_step(int code, int32_t *row_step, int32_t *column_step) {
  if (code < 1 || code > 8) return false;
  *row_step = FLOW_ROW_STEP[code];
  *column_step = FLOW_COLUMN_STEP[code];
  return true;
}
// Whether a flow-grid cell lies inside the RFC's row intervals.
bool inside_rfc(int32_t row, int32_t column);
// Whether a cell lies on the grid of a header.
bool inside_grid(const raster_header *h, int32_t row, int32_t column);
// A flow value that is no code at all: below 0, 9, above 18.
inline bool invalid_flow(double value) {
  return value < 0 || value == 9 || value > 18;
}

// --- delineate_basin.cpp: a basin the flow codes no longer allow ---
// A basin is measured again from its outlet (a delineation's enclosing
// basin, a rebuild, a removal's receiving basin): the codes at the outlet
// and at the cell it drains into must be those its delineation passed.
// Flow codes edited while the basin layer was closed (or another flow
// layer opened under it) can leave a code there that no measure allows;
// the basin must then be removed and delineated again.
//
// Whether the codes at the outlet (longitude, latitude) and below it allow
// the point checks of a measure; read quietly, so that an operation can
// ask before it writes anything.  False only after a failed read
// (reported).  *outlet_allows, when given: the outlet's own cell passes
// (so that it is the cell below that does not).
Boolean outlet_codes_allow(double longitude, double latitude, bool *allow,
                           bool *outlet_allows = nullptr);
// The refusal of such a basin, in the words the user acts on: code -1,
// fatal_error untouched, warn 0 (the operation failed as reported).
Boolean refuse_measure_again(const char *name, const char *function, int32_t step);

// --- delineate_point_checks.cpp ---
// The discharge cell's flow code on the grid and in the RFC, into
// dp_flow_direction; refuses flats, no data and non-contributing cells.
Boolean delineate_basin_01(void);
// A new point shifted one cell downstream when the accumulation there says
// so, with the adjustment texts of both records.
Boolean delineate_basin_02(basin_info *basin, basin_info *rorbasin);
// The basin already holding the discharge cell, into inside_basin (option
// 1); refuses a rain-on-reservoir basin there.
Boolean delineate_basin_03(char option);
// The discharge cell has a valid DEM value (for a rain-on-reservoir basin).
Boolean delineate_basin_04(void);
// The cell the discharge cell drains to has a contributing flow code.
Boolean delineate_basin_05(void);
// The report of a cell value outside its layer's data range: the text as
// given, then the value, the range the header holds and the layer's data
// file, each number to the last digit that tells it apart (code -1).
Boolean report_outside_range(const char *text, double value, const raster_header *layer,
                             const char *function, int32_t id);

// --- delineate_window.cpp ---
// A cell of the outline's map beyond the forecast-centre area or the raster.
const int16_t OUTSIDE_AREA = 32767;
// The basin raster's window shared by the steps of one delineation that
// read it after the labelling: held only between open and close (one
// delineate_basin call), in the working block.  Its cells hold the
// absolute value of each pixel (no data as the raster's no-data value
// cast), as the outline and smoothing maps have them; cells beyond the
// raster hold OUTSIDE_AREA on rows off the raster, no data on columns off
// it.
// The window of count cells: the cells before its sign bits, and its bytes
// (its cells and its bits).
int64_t shared_window_cells_before_bits(int64_t count);
int64_t shared_window_bytes(int64_t count);
void shared_window_open();
void shared_window_close();
// Forgets the window and gives its memory back; every writer of the basin
// raster but the ones that call shared_window_rewritten calls it first.
void shared_window_drop();
// Reads the window (rows and columns may lie beyond the raster).  False
// after a failed read, reported; true with no window held where the
// window is not open, there is no memory for it or a pixel's value does
// not fit a cell (the steps then read the raster themselves).
Boolean shared_window_fill(int32_t first_row, int32_t last_row, int32_t first_column,
                           int32_t last_column);
// Whether a window is held that holds these rows and columns.
bool shared_window_covers(int32_t first_row, int32_t last_row, int32_t first_column,
                          int32_t last_column);
// Whether a pixel on the raster holds OUTSIDE_AREA's value itself.
bool shared_window_outside_value();
// The held cell of a raster cell; rows follow each other stride cells on.
int16_t *shared_window_cells(int32_t row, int32_t column);
int64_t shared_window_stride();
int16_t shared_window_no_data();
// The pixel's value itself, sign included (a cell inside the raster).
int16_t shared_window_value(int32_t row, int32_t column);
// Appends to *columns the columns first..last of a held row whose pixel is
// negative (non-contributing), in order, from the window's sign bits.
void shared_window_negatives(int32_t row, int32_t first_column, int32_t last_column,
                             std::vector<int32_t> *columns);
// Columns first..last of a row were written: their cells read back.
void shared_window_rewritten(int32_t row, int32_t first_column, int32_t last_column);

// --- delineate_labelling.cpp ---
// The rows and columns of the basin raster that a basin's pixels span.  Work
// that must reach every pixel of a basin (handing them over, marking them,
// sweeping them) takes its window from here, never from the outline: a
// stored outline need not enclose every pixel.
struct basin_cell_box {
  int32_t first_column = INT32_MAX, last_column = INT32_MIN;
  int32_t first_row = INT32_MAX, last_row = INT32_MIN;
  bool empty() const { return first_column > last_column; }
};
// The box of the pixels holding id or second_id (either sign) over the
// whole raster, read row by row; an empty box when there are none.
Boolean basin_cells(uint32_t id, uint32_t second_id, basin_cell_box *box);
// Every writer of basin cells keeps the working raster header's minimum
// and maximum covering what it wrote: widens them to take in the value (no
// data aside) and writes the header when they changed.
Boolean basin_range_covers(double value);
// The box of a basin's pixels (and whether its reservoir basin has any)
// into min_basin_column .. max_basin_row and ror_basin_found.
Boolean delineate_basin_06(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                           char whole_file, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row);
// Marks an enclosing basin's pixels in the window (option 1) or puts
// them back (option 0).
Boolean delineate_basin_07(char option, char ror_basin, uint32_t parent_basin_id,
                           uint32_t ror_basin_id, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row);
// Labels every pixel that drains to the discharge cell, splitting off the
// reservoir basin by elevation; sets the box and the refusal flags.
Boolean delineate_basin_08(basin_info *basin1, char ror_basin, char include_nca, uint32_t basin_id,
                           uint32_t ror_basin_id, int32_t ror_elevation, char ndv,
                           uint32_t original_id);

// --- delineate_enclosed.cpp ---
// Gives the new basin the unlabelled pixels it encloses next to hand-edited
// basins whose water still ends in it or in its reservoir basin (to the
// new basin when that water reaches the reservoir basin over the new
// basin's non-contributing pixels).
Boolean delineate_basin_09(char ror_basin, char include_nca, uint32_t basin_id,
                           uint32_t ror_basin_id);

// --- delineate_neighbours.cpp ---
// The basins draining into the new one, into up_basin_ids.
Boolean delineate_basin_12(uint32_t basin_id, uint32_t ror_basin_id);
// Gives the new basin, as non-contributing pixels, the pixels of the
// containing basin that it cut off from that basin's outlet.  When the
// containing basin would keep no pixel of its own (its reservoir basin
// aside), it writes nothing and sets enclosing_emptied; so too when the
// new basin's own reservoir basin new_ror_id (0 none) took the outlet, and
// (set to 2) when the outlet drains into either of them.
Boolean delineate_basin_15(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                           uint32_t basin_id, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row, double discharge_lng,
                           double discharge_lat, uint32_t new_ror_id = 0);

// --- edit_flow_layer.cpp ---
// The pieces of a row that a polygon edit touches: each of the polygon's
// column intervals (pairs, count of them) cut to first..last column and
// then to each RFC interval of the row.
void edit_row_pieces(int32_t row, int32_t count, const int32_t *pairs, int32_t first_column,
                     int32_t last_column, std::vector<std::pair<int32_t, int32_t>> *pieces);

// A cell of the flow grid into which a live basin's discharge point drains
// (a non-contributing code there would fail every later measure of the
// basin: "Discharge point flows into a non-contributing area").
struct outlet_drain {
  std::string name;  // the basin's name, trimmed
  int32_t row, column;
};
// The cells into which the discharge points lying within the box (degrees,
// widened here by a cell and a half) drain; 0 after a report (506 under
// function).
Boolean outlet_drains(double min_lon, double max_lon, double min_lat, double max_lat,
                      const char *function, std::vector<outlet_drain> *drains);
// The refusal of a non-contributing edit over such a cell.
Boolean refuse_outlet_drain(const outlet_drain &drain, const char *function);

// --- outline_nca.cpp ---
// The name of the first live rain-on-reservoir basin whose outline holds a
// cell (row, column of the basin raster's grid, within the box first_row,
// last_row, first_column, last_column) for which `wanted` holds; empty when
// there is none.  Such a basin's non-contributing area must stay none, or
// every later measure of it fails.  0 after a report under `function`.
Boolean reservoir_outline_holding(const int32_t box[4],
                                  bool (*wanted)(const void *, int32_t, int32_t),
                                  const void *context, const char *function, std::string *name);
// The refusal of non-contributing area inside such a basin.
Boolean refuse_reservoir_nca(const std::string &name, const char *function);
// Every live basin whose outline holds a cell of the box (as above) for
// which `changed` holds, and that is not among `measured` (basins whose row
// the operation wrote on the changed codes), has its local_nca made the
// non-contributing area under its outline on the new codes: a value known
// to be that area before the change has the changed cells' area added
// (sign 1: they turned non-contributing) or taken off (sign -1), any other
// is measured afresh under the whole outline.  Its row is written only
// when a changed cell lies under the outline.  0 after a report under
// `function`.
Boolean adjust_outline_nca(const int32_t box[4], bool (*changed)(const void *, int32_t, int32_t),
                           const void *context, int sign, const std::vector<uint32_t> &measured,
                           const char *function);
// A row's local_nca just written as measured under the basin's outline on
// the present codes (by the delineation): known true until the basin or
// flow layer closes or a journal puts back what it kept.
void outline_nca_measured(uint32_t id, double nca);
// The non-contributing area under basin id's stored outline on the present
// codes, square kilometres: every cell inside with a flow code above 8 that
// is not no data.  The record is found through the index of the object
// file.  0 after a report under `function`.  A measure of many basins
// passes `kept`, so that the flow rows their outlines share are read once.
Boolean measure_outline_nca(uint32_t id, double *nca, const char *function,
                            raster_kept_rows *kept = nullptr);
// measure_outline_nca of each basin of `ids`, into (*ncas)[k] for ids[k],
// in one pass over the layer's files: the index looked at once, the
// records taken in their order in the object file and read ahead, the flow
// rows the outlines share read once.  0 after a report under `function`.
Boolean measure_outlines_nca(const std::vector<uint32_t> &ids, std::vector<double> *ncas,
                             const char *function);
// The live outline record of basin id read into *record (its vertices
// not yet), found through the index of the object file, so that finding
// the newest of thousands of basins does not pass every record before it;
// a basin the index does not hold is searched for.  0 after a report.
Boolean find_outline_object(uint32_t id, vector_object_header *record, const char *function);
// Forgets what is known of the stored local_nca and of the object file:
// called when the layers they describe close.
void outline_nca_forget();
// Bytes at `offset` of the file open as fd written in place: when fd is
// the working object file, the record holding them is read again before
// the index of the file is next used.
void outline_nca_rewritten(int fd, uint64_t offset);
// The extent (west, east, south, north) of the working object file's
// record of basin id at `offset` just written in place.
void outline_nca_extent_written(uint32_t id, uint32_t offset, const double extent[4]);
// A record's links (bytes the index of the object file does not hold)
// just written in place into the working object file, which was `before`
// (fstat) until then: an index current before stays current.
void outline_nca_links_written(const struct stat &before);
// A record just appended to the working object file, which was `before`
// (fstat) until then: the index of the file takes it in while it held the
// file as it was.
void outline_nca_appended(const vector_object_header &record, const struct stat &before);

// --- edit_basin.cpp ---
// The polygon kept between the two calls of a hand edit (null when none),
// with its vertex count and the edit's option.
const double *edit_stored_polygon(int32_t *vertices, int32_t *option);
// The split test of a hand edit on its window (rows x columns, row after
// row): whether pixels of s beside the reference value remain that are not
// connected (through their eight neighbours) to the first such pixel.  The
// window is left as it was.
bool edit_split(int16_t *window, int32_t rows, int32_t columns, int16_t s, int16_t reference);
// The join test of a hand edit on a map of a basin's extent (rows x
// columns, row after row), each cell a set of class bits (0 none): whether
// every cell holding a bit of `required` joins cell (start_row,
// start_column) through cells holding a bit of `members` and their eight
// neighbours, as an outline traced from that cell takes them in.  Bit 0x80
// is the test's work mark; the map is left as it was.  Linear in the map's
// cells.
bool edit_joined(uint8_t *map, int32_t rows, int32_t columns, int32_t start_row,
                 int32_t start_column, uint8_t members, uint8_t required);
// Marks a basin as edited by hand (its object's status byte and its row).
Boolean process_edit_basin_01(int32_t identifier);
// Sums the total areas of the basins downstream of a basin again.
Boolean process_edit_basin_02(int32_t identifier);

// --- basin_deletion.cpp ---
// The link rule: the basin that the water flowing into cell (row, column)
// of the basin raster enters, for the downstream links and the receiver of
// a removal, coming from basin `from` (and its rain-on-reservoir partner,
// 0 none).  It is the basin holding that pixel, contributing or not, so
// that the pixels of a basin handed to it join it; from a non-contributing
// pixel the water is followed over that basin's non-contributing pixels,
// and when it leaves them into no basin, off the raster or back into
// `from` it only passed through (a pixel a hand edit moved, say) and
// enters no basin (0).  No basin either for a pixel without basin or one
// off the raster.
// With `stretches`, the cells come from stretches of rows read a few
// hundred cells at a time and kept, for a pass that follows the water from
// thousands of outlets, many of them on the same rows, and writes neither
// raster while the stretches are held.
struct raster_stretches {
  struct stretch {
    const raster_header *header = nullptr;
    int32_t row = -1, first = 0;
    std::vector<double> values;
  };
  stretch held[8];
  size_t next = 0;
};
Boolean water_enters(int32_t row, int32_t column, int32_t from, int32_t partner, int32_t *into,
                     raster_stretches *stretches = nullptr);
// The basin the water leaving the outlet at (longitude, latitude) of basin
// `from` enters, by water_enters; 0 when there is none.
Boolean drained_basin(double longitude, double latitude, int32_t from, int32_t partner,
                      int32_t *into, raster_stretches *stretches = nullptr);
// The basin a link names when the water enters basin `into` (0 none): the
// holder of a reservoir basin, otherwise `into` itself.  0 after a report
// under `function` and `step`.
Boolean link_target(int32_t into, const char *function, int32_t step, int32_t *target);
// Sets the stored link of basin `id` (reservoir partner `partner`, 0 none),
// now *link, to the rule's target for its outlet at (longitude, latitude):
// *link becomes that target and *moved tells whether it changed.  The
// basin's own partner and the basin itself are no target.  With targets,
// the holders of the reservoir basins among every row of quenda (a basin
// not in it is its own target), link_target's read is not made; with
// stretches, the cells are read as water_enters reads them.
Boolean link_by_rule(int32_t id, int32_t partner, double longitude, double latitude,
                     const char *function, int32_t *link, bool *moved,
                     const std::unordered_map<int32_t, int32_t> *targets = nullptr,
                     raster_stretches *stretches = nullptr);
// Turns the non-contributing pixels (-b) of a window (rows x columns, row
// after row) whose flow leads over such pixels into a contributing pixel
// (+b) into contributing ones.  Codes above 10 count only with
// include_nca.  false when a pixel -b has an invalid code (nothing
// changed).
bool convert_contributing(int32_t *basin, const int8_t *flow, int32_t rows, int32_t columns,
                          int32_t b, bool include_nca);
// The same over the window of the basin's box in the working rasters.
Boolean delete_basin_02(uint32_t basin_id);
// Links set again after the pixels of a box changed hands: a basin whose
// outlet's water runs over another basin's non-contributing pixels and
// leaves them into the box takes the link the rule now gives (its first
// pixel unchanged, the cell the water leaves into may have changed), its
// totals and those below following.  Linear in the chains followed.  0
// after a report under `function`.
Boolean relink_through(int32_t first_row, int32_t last_row, int32_t first_column,
                       int32_t last_column, const char *function);
// The full removal of basin_id after delete_basin's entry checks, from its
// row: its downstream basin, its partner (its rain-on-reservoir basin, or
// the holder of a rain-on-reservoir basin), whether it is one, its
// includes_nca and adjusted discharge point.  0 after a report, with
// fatal_error set.
Boolean delete_basin_removal(uint32_t basin_id, int32_t downstream, int32_t partner, bool is_ror,
                             const char *includes_nca, double longitude, double latitude);

// --- open_basin_measure.cpp ---
// Whether the flow codes may have changed under the basins of the layer
// being opened (made on flow layer data_source) since it measured them:
// flow edits not saved, another flow layer, or nothing that vouches for
// the codes the stored layer was measured on.
bool basin_codes_may_have_changed(const char *data_source);
// Every live basin's local_nca measured under its outline, its link set by
// the rule and the totals summed afresh, as one basin operation under
// `function`; 0 after a report (everything put back).  *unchanged: every
// row of quenda came out as it was.
Boolean basin_measure_opened_layer(const char *function, bool *unchanged);

// --- edit_journal.cpp ---
// The journal of a basin operation: while it is open, what the operation
// overwrites in the working files is kept as it was (the first time it is
// written), the table's rows in a transaction, and the counts, ranges and
// counters of the layers as at the opening; the basin layer's files only
// while one is open.  Open: 0 after a report under `function`, the running
// operation's, which every report of the journal carries (nothing kept; a
// header of the basin layer that cannot be read is named).  Opened again
// while open (an operation run by another), it only counts: the close or
// restore of the inner operation leaves everything to the outer one.
Boolean edit_journal_open(const char *function);
// Called by the writers of the working basin and flow rasters before they
// write columns first..last of a row, and by the in-place writers of the
// working vector files before they write `size` bytes at `offset`: kept
// when a journal is open, nothing otherwise.
void edit_journal_keep_cells(const raster_header *h, int32_t row, int32_t first_column,
                             int32_t last_column);
void edit_journal_keep_bytes(int fd, uint64_t offset, size_t size);
// Puts everything kept back and closes the journal; 0 after a report when
// something could not be put back.
Boolean edit_journal_restore();
// Closes the journal, keeping the edit (its rows committed); 0 after a
// report when the commit was refused (the files then put back too).
Boolean edit_journal_close();
// Whether the open journal holds anything written.
bool edit_journal_wrote();
// How many journals have put back what they kept: what is known of the
// layers between operations is not trusted past a put-back.
uint64_t edit_journal_put_backs();
// The cells the last journal kept and the bytes it took for them.
struct edit_journal_use {
  uint64_t cells = 0, memory = 0;
};
edit_journal_use edit_journal_last_use();

// The words added to a refusal whose writes were put back.
extern const char NOTHING_CHANGED[];

// One basin operation (delineation, removal, hand edit, flow-code edit)
// under the journal.  begin after the entry checks; end(ok) keeps what
// the operation wrote, or puts it back when ok is 0 (or when the object
// goes without an end).  After a put-back the engine stays usable:
// fatal_error is as it was at begin, and set only when something could
// not be put back.  end returns whether the operation stands.
class basin_operation {
 public:
  explicit basin_operation(const char *function) : function_(function) {}
  ~basin_operation() { end(False); }
  basin_operation(const basin_operation &) = delete;
  basin_operation &operator=(const basin_operation &) = delete;
  Boolean begin();
  Boolean end(Boolean ok);

 private:
  const char *function_;
  bool open_ = false;
  unsigned char fatal_on_entry_ = 0;
};

// --- operation_results.cpp ---
// The net under every basin operation's results, run by the outermost
// basin_operation: begin notes the live rows' links and areas (nothing
// without a basin layer); hold, before the operation keeps what it wrote,
// refuses a new cycle of downstream links through a link it changed
// ("Basin %s would drain into itself: …", the lowest such basin by its
// name, and for a hand edit what to do instead), sums the total areas along every chain below a
// row it touched afresh from the local areas, and measures a local_nca it
// left below 0 under the basin's outline.  0 after a report under
// `function`.  Between operations the session keeps the rows it last saw
// and reads back only those written since; an operation run inside a
// transaction of its caller's keeps nothing past its hold, and forget
// drops what is kept once the journal has put rows back.
Boolean operation_results_begin(const char *function, bool inside_callers_transaction);
Boolean operation_results_hold(const char *function);
void operation_results_forget();
// Within an operation under way, before its hold: whether it wrote rows
// of quenda (true too when the session cannot tell).  0 after a report
// under `function`.
Boolean operation_results_rows_written(bool *written, const char *function);
// Within an operation under way, the smallest identifier from 1 that no
// row of quenda holds (32768 when every one below is held) and the lowest
// identifier of a deleted row (0 none), from the rows the session keeps and
// those written since the operation began, without a read of every row.
// *known false when the session cannot vouch for them (no operation under
// way, no notes): the caller reads the table.  0 after a report under
// `function`.
Boolean operation_results_free_identifier(bool *known, int32_t *free_id, int32_t *lowest_deleted,
                                          const char *function);
// Within an operation under way: the checks before it keeps what it wrote
// sum the totals of every live row and mend the stale ones, as if it had
// written every row (a measure of the whole layer that writes only the
// rows it changes).
void operation_results_check_every_row();
// The rows the last operation's checks mended (stale totals, a local_nca
// below 0).
int32_t operation_results_mended();

// Tests only: called by the outermost operation with its function's name
// after its last write and before it checks and keeps what it wrote; 0 makes the
// operation fail there (after a report of the hook's own).
extern Boolean (*basin_operation_late_step)(const char *function);

// --- delineate_rows.cpp ---
// Reserves the smallest free identifier for a placeholder row "new1" (the
// basin) or "new2" (its reservoir basin) into *id; warn 12 when none is
// left up to BASIN_ID_LIMIT.
Boolean delineate_basin_10(const char *new_name, int32_t *id);
// Measures the basin's own area and its reservoir basin's, square
// kilometres, into local_area and local_area_ror.
Boolean delineate_basin_11(uint32_t basin_id, uint32_t ror_basin_id);
// Writes the finished row of basin_id (ror_basin 0) or of its reservoir
// basin ror_basin_id (ror_basin 1) and copies it into *basin_structure.
Boolean delineate_basin_14(basin_info *basin_structure, int32_t basin_id, int32_t ror_basin_id,
                           double longitude, double latitude, char ror_basin, int32_t ror_elevation,
                           char include_nca);
// While one lives, the identifier of each row delineate_basin_14 writes
// (its local_nca measured on the flow codes of that moment) goes into ids.
struct measured_rows_watch {
  std::vector<uint32_t> ids;
  measured_rows_watch();
  ~measured_rows_watch();
  measured_rows_watch(const measured_rows_watch &) = delete;
  measured_rows_watch &operator=(const measured_rows_watch &) = delete;

 private:
  measured_rows_watch *outer_;
};

// --- delete_basin.cpp ---
// Takes one basin out: option 255 marks its outline object deleted, 254
// also gives its pixels to new_id, any other option also deletes its row
// and clears the links of the basins draining into it.
Boolean delete_basin_01(unsigned char option, uint32_t basin_id, uint32_t new_id);
// The box of the pixels delete_basin_01 handed over since a caller last
// emptied it: a removal sets again the links that depend on them without
// another pass over the raster.
extern basin_cell_box handed_box;
// Cells of one row that delete_basin_01 set to no data (option 254), with
// the value they held.
struct withdrawn_run {
  int32_t row, first_column, last_column;
  int32_t value;
};
// While not null, delete_basin_01 with option 254 appends the runs of the
// cells it sets to no data, so that a rebuild from the outlet can tell
// which of them it gave up.  The caller owns the list and clears the
// pointer.
extern std::vector<withdrawn_run> *withdrawn_runs;
// Writes a status byte over the object record at offset of the working
// object file (105, 107 with basin_object_path under function).
Boolean write_object_status(uint32_t offset, uint8_t status, const char *function);

// --- delineate_outline.cpp ---
// The cell map of an outline trace: `columns` x `rows` cells row by row from
// the north-west, window cell (0, 0) being basin-raster cell (first_column,
// first_row); cells equal to basin_id or second_id are the basin's.
// Corner (c, r) is the north-west corner of window cell (c, r).
struct outline_window {
  const int16_t *map;
  int32_t columns, rows;
  int32_t first_column, first_row;
  int16_t basin_id, second_id;
  int16_t no_data;     // what cells beyond the map read as
  int64_t stride = 0;  // cells from a row to the next; 0: `columns`
};
// A traced ring: x, y pairs, the extent of the corners visited and whether
// it runs along a cell beyond the forecast-centre area or the raster.
struct outline_ring {
  std::vector<double> vertices;
  double min_x, max_x, min_y, max_y;
  char boundary;
};
// The walk around the basin from the discharge cell (window indices) with
// flow code `code`; corner coordinates on basin_raster_header.  Reports
// under "delineate_basin_13".
Boolean outline_walk(const outline_window &window, int32_t discharge_column, int32_t discharge_row,
                     int code, outline_ring *ring);
// Traces the basin's outline into the working vector files, links the
// upstream basins to it and measures the non-contributing area inside it.
Boolean delineate_basin_13(char option, char ror_basin, uint32_t basin_id, uint32_t ror_basin_id);
// Whether the outline that delineate_basin_13 would trace now around the
// pixels of basin_id alone (the window of the delineation working state)
// holds a non-contributing cell; writes nothing and leaves local_nca and
// boundary_basin as they were.
Boolean outline_holds_nca(uint32_t basin_id, bool *holds);
// In-place rewrites of an open vector file, big-endian: 105 or 107 with
// `path` under `function` on failure (300 with memory_text when the byte
// copy cannot be made).
Boolean write_big_endian_u32(int fd, uint64_t offset, uint32_t value, const char *path,
                             const char *function);
Boolean write_big_endian_doubles(int fd, uint64_t offset, const double *values, int64_t count,
                                 const char *path, const char *function, const char *memory_text);
// The downstream slot of `record` (found, holding one) of the working
// object file rewritten to basin_id (0: no basin), the index of the object
// file kept current.  105 or 107 under `function` on failure.
Boolean write_downstream_slot(const vector_object_header &record, uint32_t basin_id,
                              const char *function);
// The upstream basin drains into basin_id (0: into no basin), in its row
// and in its outline record's downstream slot; record is the caller's,
// released by the caller.  516 (step) or 18 under `function` on failure.
Boolean link_downstream(uint32_t upstream_id, uint32_t basin_id, vector_object_header *record,
                        const char *function, int32_t step);

// --- pretty_basin.cpp ---
// Smooths every outline with pixels in the extent (all but target_edit_basin).
Boolean pretty_basin(double min_lon, double max_lon, double min_lat, double max_lat);
// The column (row) of the cell whose west (north) edge holds x (y), else of
// the cell that contains it.
int32_t pretty_basin_01(double x, raster_header *header);
int32_t pretty_basin_02(double y, raster_header *header);

#endif
