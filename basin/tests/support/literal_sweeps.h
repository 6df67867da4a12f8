// The repeated row sweeps that the worklists of basin removal and hand
// edits replace, written as plainly as the procedure reads, for tests that
// compare the two on small windows.
#ifndef ORVEN_LITERAL_SWEEPS_H
#define ORVEN_LITERAL_SWEEPS_H

#include <cstdint>
#include <vector>

namespace basin_test {

// Sweeps the window row by row, west to east, until a sweep changes
// nothing: a pixel -b with a usable code whose downstream neighbour holds
// +b with a usable code becomes +b.  false on an invalid code of a pixel -b.
bool literal_convert(std::vector<int32_t> *basin, const std::vector<int8_t> &flow, int32_t rows,
                     int32_t columns, int32_t b, bool include_nca);

// The split test by passes over a box that follows the pixels reached in
// the previous pass; the window is put back afterwards.
bool literal_split(std::vector<int16_t> *window, int32_t rows, int32_t columns, int16_t s,
                   int16_t reference);

}  // namespace basin_test

#endif
