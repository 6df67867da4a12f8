// Raster data files: opening and closing a raster's data file, reading and
// writing one row at a time (plain or run-length compressed, big-endian
// cells, slope, intercept and no-data value), filling a new raster, its
// data range, and testing and removing a raster's set of files.
#include "common_globals.h"
#include "in_place_journal.h"
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"
#include "common_raster.h"
#include "common_geometry.h"
#include "common_catalogue.h"
#include "raster_internal.h"
#include "netcdf_internal.h"
#include "cell_types.h"
#include "cpublic.h"

#include <fcntl.h>
#include <limits.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVEN_WIDE_VECTORS 1
#endif
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace raster_internal;

// Cell types in the order the step numbers of the row operations follow.
enum cell_kind { U8, U16, U32, S8, S16, S32, F32, F64, NO_KIND };

cell_kind kind_of(const raster_header *header) {
  const cell_type *type = find_cell_type(header->data_type, header->data_bytes_per_pixel);
  return type == nullptr ? NO_KIND : static_cast<cell_kind>(type - CELL_TYPES);
}

// A cell's stored number as a double.
inline double load_cell(cell_kind kind, const unsigned char *p) {
  switch (kind) {
    case U8:
      return p[0];
    case U16:
      return load16(p);
    case U32:
      return load32(p);
    case S8:
      return static_cast<int8_t>(p[0]);
    case S16:
      return static_cast<int16_t>(load16(p));
    case S32:
      return static_cast<int32_t>(load32(p));
    case F32: {
      uint32_t bits = load32(p);
      float value;
      memcpy(&value, &bits, 4);
      return value;
    }
    default: {
      uint64_t bits = load64(p);
      double value;
      memcpy(&value, &bits, 8);
      return value;
    }
  }
}

// Stores a stored number that already lies in the type's range.
inline void store_cell(cell_kind kind, unsigned char *p, double raw) {
  switch (kind) {
    case U8:
      p[0] = static_cast<unsigned char>(raw);
      break;
    case U16:
      store16(p, static_cast<uint16_t>(raw));
      break;
    case U32:
      store32(p, static_cast<uint32_t>(raw));
      break;
    case S8:
      p[0] = static_cast<unsigned char>(static_cast<int8_t>(raw));
      break;
    case S16:
      store16(p, static_cast<uint16_t>(static_cast<int16_t>(raw)));
      break;
    case S32:
      store32(p, static_cast<uint32_t>(static_cast<int32_t>(raw)));
      break;
    case F32: {
      float value = static_cast<float>(raw);
      uint32_t bits;
      memcpy(&bits, &value, 4);
      store32(p, bits);
      break;
    }
    default: {
      uint64_t bits;
      memcpy(&bits, &raw, 8);
      store64(p, bits);
      break;
    }
  }
}

// Stored number of the no-data value on disk: the type's highest code in a
// scaled raster, the no-data value itself (as the type holds it) otherwise.
double disk_no_data(const raster_header *header, cell_kind kind) {
  double lowest, highest;
  raster_type_range(header->data_type, header->data_bytes_per_pixel, &lowest, &highest);
  if (raster_is_scaled(header)) return highest;
  double value = header->no_data_value;
  if (std::isnan(value)) return value;
  if (kind == F32) {
    if (value > highest) value = highest;
    if (value < lowest) value = lowest;
    return static_cast<float>(value);
  }
  if (kind == F64) return value;
  value = nearbyint(value);
  return value < lowest ? lowest : value > highest ? highest : value;
}

// Round half to even without a library call: adding and taking away
// ROUNDING_SHIFT (1.5 x 2^52) leaves the nearest integer, ties to even,
// under the default rounding mode for magnitudes below ROUNDING_LIMIT
// (2^51); larger ones (and NaN) are returned as they are, integral already.
// Equal to nearbyint() but for the sign of a zero, which no integer cell
// keeps.
constexpr double ROUNDING_SHIFT = 6755399441055744.0;
constexpr double ROUNDING_LIMIT = 2251799813685248.0;

inline double round_even(double x) {
  if (!(std::fabs(x) < ROUNDING_LIMIT)) return x;
  return (x + ROUNDING_SHIFT) - ROUNDING_SHIFT;
}

// Stored number of a data value.  Integers round half to even and, like
// reals too large for single precision, are clamped into the type's range
// (a value outside it has no stored form).
inline double encode(cell_kind kind, double value, double intercept, double slope, double lowest,
                     double highest) {
  double raw = (value - intercept) / slope;
  if (kind == F64) return raw;
  if (kind != F32) raw = round_even(raw);
  if (std::isnan(raw)) return kind == F32 ? raw : lowest;
  return raw < lowest ? lowest : raw > highest ? highest : raw;
}

inline bool same_stored(cell_kind kind, double a, double b) {
  if (kind == F32) return static_cast<float>(a) == static_cast<float>(b);
  return a == b;
}

// Whether stored numbers are the values themselves: slope 1, intercept +0
// (a -0 intercept turns a -0 value into +0, so it keeps the arithmetic).
bool identity_scaling(const raster_header *h) {
  return h->slope == 1.0 && h->intercept == 0.0 && !std::signbit(h->intercept);
}

struct encoding {
  double no_data, no_data_disk, intercept, slope, lowest, highest;
};

template <cell_kind K>
constexpr int cell_bytes() {
  return K == U8 || K == S8 ? 1 : K == U16 || K == S16 ? 2 : K == F64 ? 8 : 4;
}

// Stored number of a value for an integer or double cell, and whether it
// would read back as no-data (a collision); the rounding is round_even's,
// NaN goes to the lowest code and the rest into range, all as selections.
template <cell_kind K, bool Scaled>
inline double encode_value(double value, const encoding &e, bool *collides) {
  double raw = Scaled ? (value - e.intercept) / e.slope : value;
  if (K != F64) {
    raw = std::fabs(raw) < ROUNDING_LIMIT ? (raw + ROUNDING_SHIFT) - ROUNDING_SHIFT : raw;
    raw = raw >= e.lowest ? raw : e.lowest;
    raw = raw > e.highest ? e.highest : raw;
  }
  const bool is_no_data = value == e.no_data;
  *collides |= !is_no_data & (raw == e.no_data_disk);
  return is_no_data ? e.no_data_disk : raw;
}

#ifdef __SSE2__
inline __m128d select_pd(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// encode_value on two cells at once, by the same operations in the same
// order (ordered comparisons: NaN fails each, as in the scalar form); a
// collision is gathered in `any`.
template <cell_kind K, bool Scaled>
struct pair_encoder {
  __m128d intercept, slope, lowest, highest, no_data, no_data_disk, shift, limit, sign;
  __m128d any = _mm_setzero_pd();
  explicit pair_encoder(const encoding &e)
      : intercept(_mm_set1_pd(e.intercept)),
        slope(_mm_set1_pd(e.slope)),
        lowest(_mm_set1_pd(e.lowest)),
        highest(_mm_set1_pd(e.highest)),
        no_data(_mm_set1_pd(e.no_data)),
        no_data_disk(_mm_set1_pd(e.no_data_disk)),
        shift(_mm_set1_pd(ROUNDING_SHIFT)),
        limit(_mm_set1_pd(ROUNDING_LIMIT)),
        sign(_mm_set1_pd(-0.0)) {}
  inline __m128d operator()(const double *data) {
    const __m128d value = _mm_loadu_pd(data);
    __m128d raw = Scaled ? _mm_div_pd(_mm_sub_pd(value, intercept), slope) : value;
    if (K != F64) {
      const __m128d rounded = _mm_sub_pd(_mm_add_pd(raw, shift), shift);
      raw = select_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, raw), limit), rounded, raw);
      raw = select_pd(_mm_cmpge_pd(raw, lowest), raw, lowest);
      raw = select_pd(_mm_cmpgt_pd(raw, highest), highest, raw);
    }
    const __m128d is_no_data = _mm_cmpeq_pd(value, no_data);
    any = _mm_or_pd(any, _mm_andnot_pd(is_no_data, _mm_cmpeq_pd(raw, no_data_disk)));
    return select_pd(is_no_data, no_data_disk, raw);
  }
  bool collided() const { return _mm_movemask_pd(any) != 0; }
};

template <cell_kind K, bool Scaled>
int64_t encode_pairs(const double *data, int64_t n, double *raw_out, const encoding &e,
                     bool *collides) {
  pair_encoder<K, Scaled> encode(e);
  int64_t c = 0;
  for (; c + 2 <= n; c += 2) _mm_storeu_pd(raw_out + c, encode(data + c));
  *collides |= encode.collided();
  return c;
}

// 2-byte cells eight at a time straight to their big-endian bytes: the
// stored numbers are whole and in the type's range (the no-data code too),
// so their conversion to 32 bits is exact; the unsigned ones are moved into
// the signed range to be narrowed.  Returns the number of cells encoded.
template <cell_kind K, bool Scaled>
int64_t encode_words(const double *data, int64_t n, unsigned char *p, const encoding &e,
                     bool *collides) {
  pair_encoder<K, Scaled> encode(e);
  const __m128i bias = _mm_set1_epi32(K == U16 ? 32768 : 0);
  const __m128i flip = _mm_set1_epi16(K == U16 ? static_cast<int16_t>(-32768) : 0);
  auto four = [&](const double *from) {
    const __m128i low = _mm_cvtpd_epi32(encode(from));
    const __m128i high = _mm_cvtpd_epi32(encode(from + 2));
    return _mm_sub_epi32(_mm_unpacklo_epi64(low, high), bias);
  };
  int64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    __m128i words = _mm_xor_si128(_mm_packs_epi32(four(data + c), four(data + c + 4)), flip);
    words = _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 2 * c), words);
  }
  *collides |= encode.collided();
  return c;
}
#endif

#ifdef ORVEN_WIDE_VECTORS
// encode_words four cells a vector where the processor has AVX2 (a DEM
// written from doubles spent most of its processor time in the two-cell
// loop).  It gives the same cells: the rounding instruction rounds to the
// nearest, ties to even, as round_even does under the default rounding
// mode (the magnitudes at or above its limit being whole already) but for
// the sign of a zero, and max and min clamp as the selections do (NaN to
// the lowest code) but for the sign of a zero at the range's end; a zero's
// sign is lost in the conversion to an integer, and a zero equals the
// no-data code whatever its sign.
bool wide_vectors_wanted = true;

bool wide_vectors() {
  static const bool present = __builtin_cpu_supports("avx2");
  return present && wide_vectors_wanted;
}

template <cell_kind K, bool Scaled>
struct quad_encoder {
  __m256d intercept, slope, lowest, highest, no_data, no_data_disk, any;
  [[gnu::target("avx2")]] explicit quad_encoder(const encoding &e)
      : intercept(_mm256_set1_pd(e.intercept)),
        slope(_mm256_set1_pd(e.slope)),
        lowest(_mm256_set1_pd(e.lowest)),
        highest(_mm256_set1_pd(e.highest)),
        no_data(_mm256_set1_pd(e.no_data)),
        no_data_disk(_mm256_set1_pd(e.no_data_disk)),
        any(_mm256_setzero_pd()) {}
  // Four cells' stored numbers as 32-bit integers
  [[gnu::target("avx2"), gnu::always_inline]] inline __m128i operator()(const double *data) {
    const __m256d value = _mm256_loadu_pd(data);
    __m256d raw = Scaled ? _mm256_div_pd(_mm256_sub_pd(value, intercept), slope) : value;
    raw = _mm256_round_pd(raw, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    raw = _mm256_min_pd(_mm256_max_pd(raw, lowest), highest);
    const __m256d is_no_data = _mm256_cmp_pd(value, no_data, _CMP_EQ_OQ);
    any = _mm256_or_pd(any,
                       _mm256_andnot_pd(is_no_data, _mm256_cmp_pd(raw, no_data_disk, _CMP_EQ_OQ)));
    return _mm256_cvtpd_epi32(_mm256_blendv_pd(raw, no_data_disk, is_no_data));
  }
  [[gnu::target("avx2")]] bool collided() const { return _mm256_movemask_pd(any) != 0; }
};

template <cell_kind K, bool Scaled>
[[gnu::target("avx2")]] int64_t encode_words_wide(const double *data, int64_t n, unsigned char *p,
                                                  const encoding &e, bool *collides) {
  quad_encoder<K, Scaled> encode(e);
  const __m128i bias = _mm_set1_epi32(K == U16 ? 32768 : 0);
  const __m128i flip = _mm_set1_epi16(K == U16 ? static_cast<int16_t>(-32768) : 0);
  // Each 16-bit cell's two bytes swapped into big-endian order
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  int64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m128i low = _mm_sub_epi32(encode(data + c), bias);
    const __m128i high = _mm_sub_epi32(encode(data + c + 4), bias);
    const __m128i words = _mm_xor_si128(_mm_packs_epi32(low, high), flip);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 2 * c), _mm_shuffle_epi8(words, swap));
  }
  *collides |= encode.collided();
  return c;
}
#endif

// A stored number already in the type's range as its big-endian cell.
template <cell_kind K>
inline void store_raw(unsigned char *p, double raw) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (K == U16 || K == S16) {
    const uint16_t v = static_cast<uint16_t>(static_cast<int32_t>(raw));
    const uint16_t big = static_cast<uint16_t>(v << 8 | v >> 8);
    memcpy(p, &big, 2);
    return;
  }
  if (K == S32) {
    const uint32_t big = __builtin_bswap32(static_cast<uint32_t>(static_cast<int32_t>(raw)));
    memcpy(p, &big, 4);
    return;
  }
#endif
  store_cell(K, p, raw);
}

// Encodes a row of n cells.  One loop per cell kind and scaling, without a
// branch per cell: the stored numbers of a block of cells first (two at a
// time where the processor has the instructions; a cell that would read
// back as no-data is only noted), then their bytes.  Returns false when
// some cell's stored number would read back as no-data.
template <cell_kind K, bool Scaled>
bool encode_cells(const double *data, int64_t n, unsigned char *p, const encoding &e) {
  constexpr int bytes = cell_bytes<K>();
  constexpr int64_t kBlock = 512;
  const encoding local = e;
  bool collides = false;
  double raw[kBlock];
  int64_t done = 0;
#ifdef __SSE2__
  if (K == U16 || K == S16) {
#ifdef ORVEN_WIDE_VECTORS
    if (wide_vectors())
      done = encode_words_wide<K, Scaled>(data, n, p, local, &collides);
    else
#endif
      done = encode_words<K, Scaled>(data, n, p, local, &collides);
  }
#endif
  for (int64_t first = done; first < n; first += kBlock) {
    const int64_t count = std::min(kBlock, n - first);
    const double *values = data + first;
    int64_t c = 0;
#ifdef __SSE2__
    c = encode_pairs<K, Scaled>(values, count, raw, local, &collides);
#endif
    for (; c < count; ++c) raw[c] = encode_value<K, Scaled>(values[c], local, &collides);
    unsigned char *out = p + first * bytes;
    for (c = 0; c < count; ++c) store_raw<K>(out + c * bytes, raw[c]);
  }
  return !collides;
}

// Single-precision reals: one conversion serves the no-data test and the
// store.
template <bool Scaled>
bool encode_reals(const double *data, int64_t n, unsigned char *p, const encoding &e) {
  const double no_data = e.no_data;
  const double intercept = e.intercept, slope = e.slope, lowest = e.lowest, highest = e.highest;
  const float no_data_stored = static_cast<float>(e.no_data_disk);
  bool collides = false;
  for (int64_t c = 0; c < n; ++c) {
    const double value = data[c];
    double raw = Scaled ? (value - intercept) / slope : value;
    // Clamped into the type's range; NaN goes through both tests as it is.
    raw = std::min(std::max(raw, lowest), highest);
    const float converted = static_cast<float>(raw);
    const bool is_no_data = value == no_data;
    collides |= !is_no_data & (converted == no_data_stored);
    const float stored = is_no_data ? no_data_stored : converted;
    uint32_t bits;
    memcpy(&bits, &stored, 4);
    store32(p + 4 * c, bits);
  }
  return !collides;
}

template <cell_kind K>
bool encode_kind(const double *data, int64_t n, unsigned char *p, const encoding &e, bool scaled) {
  return scaled ? encode_cells<K, true>(data, n, p, e) : encode_cells<K, false>(data, n, p, e);
}

bool encode_row(cell_kind kind, const double *data, int64_t n, unsigned char *p, const encoding &e,
                bool scaled) {
  switch (kind) {
    case U8:
      return encode_kind<U8>(data, n, p, e, scaled);
    case U16:
      return encode_kind<U16>(data, n, p, e, scaled);
    case U32:
      return encode_kind<U32>(data, n, p, e, scaled);
    case S8:
      return encode_kind<S8>(data, n, p, e, scaled);
    case S16:
      return encode_kind<S16>(data, n, p, e, scaled);
    case S32:
      return encode_kind<S32>(data, n, p, e, scaled);
    case F32:
      return scaled ? encode_reals<true>(data, n, p, e) : encode_reals<false>(data, n, p, e);
    default:
      return encode_kind<F64>(data, n, p, e, scaled);
  }
}

// What a decode needs of the record, copied out of it.
struct decoding {
  double no_data_disk, no_data;
  long double slope, intercept;
};

// A stored number's value: the no-data value for the no-data code, else the
// number scaled (in extended precision) or as it is (adding +0 keeps what
// it did to a -0 cell).
template <bool Scaled>
inline double cell_value(double cell, const decoding &d) {
  return cell == d.no_data_disk ? d.no_data
         : Scaled               ? static_cast<double>(cell * d.slope + d.intercept)
                                : cell + 0.0;
}

#ifdef __SSE2__
// Unscaled 2-byte cells eight at a time: the big-endian words swapped,
// widened, converted, and cell_value's choice applied as the scalar
// form does (its +0 changes only a -0 cell, which a whole number never
// converts to).  Returns the number of cells decoded.
template <bool Signed>
int64_t decode_words(const unsigned char *p, int64_t n, double *out, const decoding &d) {
  const __m128d no_data_disk = _mm_set1_pd(d.no_data_disk), no_data = _mm_set1_pd(d.no_data);
  const __m128i zero_words = _mm_setzero_si128();
  auto put = [&](double *to, __m128i four) {
    const __m128d cells[2] = {_mm_cvtepi32_pd(four),
                              _mm_cvtepi32_pd(_mm_shuffle_epi32(four, 0xEE))};
    for (int k = 0; k < 2; ++k)
      _mm_storeu_pd(to + 2 * k, select_pd(_mm_cmpeq_pd(cells[k], no_data_disk), no_data, cells[k]));
  };
  int64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * c));
    words = _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
    if (Signed) {
      put(out + c, _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));
      put(out + c + 4, _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16));
    } else {
      put(out + c, _mm_unpacklo_epi16(words, zero_words));
      put(out + c + 4, _mm_unpackhi_epi16(words, zero_words));
    }
  }
  return c;
}
#endif

#ifdef ORVEN_WIDE_VECTORS
// decode_words eight cells a step with AVX2, where the processor has it:
// the same conversion and choice.
template <bool Signed>
[[gnu::target("avx2")]] int64_t decode_words_wide(const unsigned char *p, int64_t n, double *out,
                                                  const decoding &d) {
  const __m256d no_data_disk = _mm256_set1_pd(d.no_data_disk), no_data = _mm256_set1_pd(d.no_data);
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  int64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m128i words =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * c)), swap);
    const __m256i eight = Signed ? _mm256_cvtepi16_epi32(words) : _mm256_cvtepu16_epi32(words);
    for (int k = 0; k < 2; ++k) {
      const __m256d cells = _mm256_cvtepi32_pd(k == 0 ? _mm256_castsi256_si128(eight)
                                                      : _mm256_extracti128_si256(eight, 1));
      _mm256_storeu_pd(
          out + c + 4 * k,
          _mm256_blendv_pd(cells, no_data, _mm256_cmp_pd(cells, no_data_disk, _CMP_EQ_OQ)));
    }
  }
  return c;
}
#endif

// Decodes n cells; each specialised loop keeps the type test and the
// stride out of the cell loop, and the unscaled one the extended-precision
// arithmetic.
template <cell_kind K, bool Scaled>
void decode_cells(const unsigned char *p, int64_t n, double *out, const decoding &d) {
  constexpr int bytes = cell_bytes<K>();
  const decoding local = d;
  int64_t c = 0;
#ifdef __SSE2__
  if ((K == U16 || K == S16) && !Scaled) {
#ifdef ORVEN_WIDE_VECTORS
    if (wide_vectors())
      c = decode_words_wide<K == S16>(p, n, out, local);
    else
#endif
      c = decode_words<K == S16>(p, n, out, local);
  }
#endif
  for (; c < n; ++c) out[c] = cell_value<Scaled>(load_cell(K, p + c * bytes), local);
}

// Expands the runs of a packed row (cell, then a 4-byte count) into n
// values; false when a run is cut short or the counts run past the row.
template <cell_kind K, bool Scaled>
bool decode_runs(const unsigned char *p, int64_t length, int64_t n, double *out,
                 const decoding &d) {
  constexpr int64_t run_bytes = cell_bytes<K>() + 4;
  const decoding local = d;
  const unsigned char *end = p + length;
  int64_t filled = 0;
  while (filled < n) {
    if (end - p < run_bytes) return false;
    const int64_t count = load32(p + cell_bytes<K>());
    if (count > n - filled) return false;
    const double value = cell_value<Scaled>(load_cell(K, p), local);
    std::fill(out + filled, out + filled + count, value);
    filled += count;
    p += run_bytes;
  }
  return true;
}

// Packs a row of n values into runs of equal values, each stored once with
// its count.  Returns the packed length; -1 when a run's stored number
// would read back as no-data, *last then saying whether it was the row's
// last run.
template <cell_kind K>
int64_t encode_runs(const double *data, int64_t n, unsigned char *out, const encoding &e,
                    bool *last) {
  constexpr int bytes = cell_bytes<K>();
  const encoding local = e;
  unsigned char *p = out;
  int64_t c = 0;
  while (c < n) {
    const double value = data[c];
    int64_t count = 1;
    while (c + count < n && data[c + count] == value) ++count;
    double raw;
    if (value == local.no_data) {
      raw = local.no_data_disk;
    } else {
      raw = encode(K, value, local.intercept, local.slope, local.lowest, local.highest);
      if (same_stored(K, raw, local.no_data_disk)) {
        *last = c + count == n;
        return -1;
      }
    }
    store_cell(K, p, raw);
    store32(p + bytes, static_cast<uint32_t>(count));
    p += bytes + 4;
    c += count;
  }
  return p - out;
}

// The loops of every cell kind, chosen once per row.
struct row_codec {
  bool (*decode_plain)(const unsigned char *, int64_t, int64_t, double *, const decoding &);
  bool (*decode_packed)(const unsigned char *, int64_t, int64_t, double *, const decoding &);
  int64_t (*encode_packed)(const double *, int64_t, unsigned char *, const encoding &, bool *);
};

template <cell_kind K, bool Scaled>
bool decode_plain(const unsigned char *p, int64_t, int64_t n, double *out, const decoding &d) {
  decode_cells<K, Scaled>(p, n, out, d);
  return true;
}

template <cell_kind K>
row_codec codec_of(bool scaled) {
  row_codec codec;
  codec.decode_plain = scaled ? decode_plain<K, true> : decode_plain<K, false>;
  codec.decode_packed = scaled ? decode_runs<K, true> : decode_runs<K, false>;
  codec.encode_packed = encode_runs<K>;
  return codec;
}

row_codec codec_of(cell_kind kind, bool scaled) {
  switch (kind) {
    case U8:
      return codec_of<U8>(scaled);
    case U16:
      return codec_of<U16>(scaled);
    case U32:
      return codec_of<U32>(scaled);
    case S8:
      return codec_of<S8>(scaled);
    case S16:
      return codec_of<S16>(scaled);
    case S32:
      return codec_of<S32>(scaled);
    case F32:
      return codec_of<F32>(scaled);
    default:
      return codec_of<F64>(scaled);
  }
}

// What an encode needs of the record.
encoding encoding_of(const raster_header *h, cell_kind kind) {
  encoding e;
  e.no_data = h->no_data_value;
  e.no_data_disk = disk_no_data(h, kind);
  e.intercept = h->intercept;
  e.slope = h->slope;
  raster_type_range(h->data_type, h->data_bytes_per_pixel, &e.lowest, &e.highest);
  return e;
}

decoding decoding_of(const raster_header *h, double no_data_disk) {
  return {no_data_disk, h->no_data_value, h->slope, h->intercept};
}

// Process-wide state of the compressed writer: one compressed raster is
// written at a time, from row 0 in order.
int32_t compressed_last_row = 0;
int64_t compressed_next_offset = 0;

bool blank(const char *text) {
  if (text == nullptr) return true;
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// Creates a new file exclusively, mode 0664 under a cleared mask.
int create_exclusive(const char *path, int flags) {
  mode_t previous = umask(0);
  int descriptor = open(path, flags | O_CREAT | O_EXCL, 0664);
  umask(previous);
  return descriptor;
}

// Status of an existing file: 0 present, 1 reported missing or failed.
bool must_exist(const char *function, const char *path, int32_t id_missing, int32_t id_status,
                struct stat *status) {
  if (stat(path, status) == 0) return true;
  if (errno != ENOENT) return report_failure(111, path, function, id_status);
  if (check_file_directory(path)) return report_failure(117, path, function, id_missing);
  return false;
}

// Opens an existing file and takes the status of what was opened, never of
// the name again: a compression or expansion renames new files over the
// raster's own, and a size measured by name could belong to another file
// than the one read.  Only a regular file is kept: a fifo would hold every
// read of the raster, and a directory or a device reads as garbage.  The
// descriptor, or -1 after must_exist's reports, the kind of a file that is
// no regular file, or code 101 (each with id_open).
int open_existing(const char *function, const char *path, int flags, int32_t id_missing,
                  int32_t id_status, int32_t id_open, struct stat *status) {
  const int descriptor = open_regular_file_with(path, flags, status);
  if (descriptor >= 0) {
    // A write into the file stopped part way is undone before it is used.
    std::string why;
    if (in_place_journal::ready_to_read(path, descriptor, &why) && fstat(descriptor, status) == 0)
      return descriptor;
    close(descriptor);
    if (why.empty()) {
      report_failure(111, path, function, id_status);
    } else {
      report_failure_format(-1, function, id_open, "File %s is not read\n%s", path, why.c_str());
    }
    return -1;
  }
  const int open_error = errno;
  if (open_error == EISDIR || open_error == FILE_NOT_REGULAR) {
    report_failure_format(-1, function, id_open, "File %s is %s, not a regular file", path,
                          file_kind_text(status->st_mode));
    return -1;
  }
  if (!must_exist(function, path, id_missing, id_status, status)) return -1;
  errno = open_error;
  report_failure(101, path, function, id_open);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

Boolean close_raster_file(raster_header *header) {
  static const char FUNCTION[] = "close_raster_file";
  if (header == nullptr) return True;
  bool ok = true;
  if (header->data_file_desc >= 0) {
    if (close(header->data_file_desc) != 0) {
      raster_internal::report_data_failure(102, header->data_file_pathname, FUNCTION, 0);
      ok = false;
    }
  }
  if (header->nc_file_id >= 0) {
    int status = nc_close(header->nc_file_id);
    if (status != NC_NOERR && ok) {
      report_failure_format(-1, FUNCTION, 0, "Unable to close NetCDF file %s\n%s",
                            header->data_file_pathname ? header->data_file_pathname : "",
                            nc_strerror(status));
      ok = false;
    }
  }
  header->data_file_desc = -1;
  header->nc_file_id = -1;
  header->nc_data_id = -1;
  free(header->compression_table);
  free(header->row);
  free(header->data);
  header->compression_table = nullptr;
  header->row = nullptr;
  header->data = nullptr;
  return ok ? True : False;
}

namespace {

// Undo of a failed open: close, free and remove what this open created.
struct open_undo {
  raster_header *header;
  bool created_data = false;
  bool created_compression = false;
  bool armed = true;
  ~open_undo() {
    if (!armed) return;
    if (header->data_file_desc >= 0) close(header->data_file_desc);
    if (header->nc_file_id >= 0) nc_close(header->nc_file_id);
    if (created_data) unlink(header->data_file_pathname);
    if (created_compression) unlink(header->compression_file);
    header->data_file_desc = -1;
    header->nc_file_id = -1;
    header->nc_data_id = -1;
    free(header->compression_table);
    free(header->row);
    free(header->data);
    header->compression_table = nullptr;
    header->row = nullptr;
    header->data = nullptr;
  }
};

template <typename T>
bool allocate(T **buffer, int64_t count, const char *what, const char *function) {
  *buffer = static_cast<T *>(calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
  if (*buffer == nullptr) return report_failure(300, what, function, 0);
  return true;
}

}  // namespace

namespace {

// One open of a raster's files, step by step: each step reports its own
// failure and returns false, and the undo then releases (and removes) what
// the open made.
static const char FUNCTION[] = "open_raster_file";

struct raster_opening {
  unsigned int option;
  raster_header *header;
  open_undo undo;
  int flags = O_RDONLY;
  const char *data_path = nullptr;
  int64_t columns = 0, rows = 0;
  int bytes = 0;
  struct stat status;
  int64_t data_size = 0;
  bool create_netcdf = false;

  raster_opening(unsigned int option_, raster_header *header_)
      : option(option_), header(header_), undo{header_} {
    // A refused request leaves the record as it was
    undo.armed = false;
  }

  bool request();
  bool data_file();
  bool new_data_file();
  bool existing_data_file();
  bool netcdf_file();
  bool netcdf_buffers();
  bool plain_buffers();
  bool compressed_table();
  bool compressed_contents(int table_descriptor, bool plain_after_switch);
};

// Steps 1 and 2: the option, the record, the data path and the grid.
bool raster_opening::request() {
  // Step 1: the option and the header
  if (option != RASTER_OPEN_READ && option != RASTER_OPEN_UPDATE && option != RASTER_OPEN_CREATE &&
      option != RASTER_OPEN_FILL)
    return report_failure(-1, "Invalid option encountered", FUNCTION, 0);
  if (header == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  flags = option == RASTER_OPEN_READ ? O_RDONLY : O_RDWR;

  // Step 2: the data path
  if (header->data_file_pathname != nullptr) trim(header->data_file_pathname);
  if (blank(header->data_file_pathname))
    return report_failure(114, header->data_file_pathname ? header->data_file_pathname : "",
                          FUNCTION, 1);
  data_path = header->data_file_pathname;
  columns = header->number_of_columns;
  rows = header->number_of_rows;
  bytes = header->data_bytes_per_pixel;
  if (columns < 1 || rows < 1 || (!header->netcdf && kind_of(header) == NO_KIND))
    return report_failure(-1, "Invalid raster file dimensions or data type", FUNCTION, 0);
  undo.armed = true;
  return true;
}

// Steps 3 and 4, and a netCDF file made where there is none yet.
bool raster_opening::data_file() {
  if (!(option == RASTER_OPEN_CREATE ? new_data_file() : existing_data_file())) return false;
  return !create_netcdf || netcdf_file();
}

// Step 3: a new data file
bool raster_opening::new_data_file() {
  if (stat(data_path, &status) == 0) return report_failure(109, data_path, FUNCTION, 1);
  if (errno != ENOENT) return report_failure(111, data_path, FUNCTION, 1);
  if (header->netcdf) {
    create_netcdf = true;
    return true;
  }
  header->data_file_desc = create_exclusive(data_path, O_RDWR);
  if (header->data_file_desc < 0) return report_failure(103, data_path, FUNCTION, 1);
  undo.created_data = true;
  return true;
}

// Step 4: an existing data file
bool raster_opening::existing_data_file() {
  if (!header->netcdf) {
    // An empty file to fill (RASTER_OPEN_FILL) may lie in a shared scratch
    // directory: a link put in its place is not followed, and what was
    // opened must itself be the empty regular file.
    header->data_file_desc =
        open_existing(FUNCTION, data_path, option == RASTER_OPEN_FILL ? flags | O_NOFOLLOW : flags,
                      1, 2, 1, &status);
    if (header->data_file_desc < 0) return false;
    data_size = status.st_size;
    return true;
  }
  // The netCDF library opens by name and would wait on a fifo, or write a
  // new file over a device that reads as empty: what is there is looked at
  // without waiting first.
  const int looked_at = open_existing(FUNCTION, data_path, O_RDONLY, 1, 2, 1, &status);
  if (looked_at < 0) return false;
  close(looked_at);
  data_size = status.st_size;
  if (data_size == 0) {
    create_netcdf = true;
    return true;
  }
  int status_nc = netcdf_internal::open_netcdf(
      data_path, option == RASTER_OPEN_READ ? NC_NOWRITE : NC_WRITE, &header->nc_file_id);
  if (status_nc != NC_NOERR) {
    header->nc_file_id = -1;
    return report_failure_format(-1, FUNCTION, 0, "Unable to open NetCDF file %s\n%s", data_path,
                                 netcdf_internal::open_error_text(status_nc));
  }
  status_nc = nc_inq_varid(header->nc_file_id,
                           header->netcdf_variable_name ? header->netcdf_variable_name : "",
                           &header->nc_data_id);
  if (status_nc != NC_NOERR) {
    return report_failure_format(-1, FUNCTION, 0,
                                 "Unable to get variable information in NetCDF file %s\n%s",
                                 data_path, nc_strerror(status_nc));
  }
  return true;
}

bool raster_opening::netcdf_file() {
  int mode = NC_NETCDF4 | NC_CLOBBER;
  if (header->data_type != 0) mode |= NC_CLASSIC_MODEL;
  int status_nc = nc_create(data_path, mode, &header->nc_file_id);
  if (status_nc != NC_NOERR) {
    header->nc_file_id = -1;
    return report_failure_format(-1, FUNCTION, 0, "Unable to create NetCDF file %s\n%s", data_path,
                                 nc_strerror(status_nc));
  }
  undo.created_data = option == RASTER_OPEN_CREATE;
  return open_raster_file_01(header);
}

// Step 5: the row of doubles
bool raster_opening::netcdf_buffers() {
  if (!allocate(&header->data, columns, "data", FUNCTION)) return false;
  if (!allocate(reinterpret_cast<double **>(&header->row), columns, "conversion row", FUNCTION))
    return false;
  return true;
}

// Step 6: plain raster: the size is checked before any buffer is sized by
// the header, so a header's claims never set an allocation alone
bool raster_opening::plain_buffers() {
  if (option != RASTER_OPEN_CREATE) {
    const int64_t expected = option == RASTER_OPEN_FILL ? 0 : rows * columns * bytes;
    if (data_size != expected) {
      return report_failure_format(-1, FUNCTION, 2, "File %s is %lld bytes, not %lld", data_path,
                                   static_cast<long long>(data_size),
                                   static_cast<long long>(expected));
    }
  }
  if (!allocate(&header->data, columns, "data", FUNCTION)) return false;
  if (!allocate(reinterpret_cast<unsigned char **>(&header->row), columns * bytes, "row", FUNCTION))
    return false;
  return true;
}

// Step 7: compressed raster: the compression file made, or opened and
// measured
bool raster_opening::compressed_table() {
  if (header->compression_file != nullptr) trim(header->compression_file);
  const char *table_path = header->compression_file;
  const int64_t longest_row = columns * (bytes + 4);
  if (blank(table_path)) return report_failure(114, table_path ? table_path : "", FUNCTION, 2);
  if (option == RASTER_OPEN_CREATE) {
    if (stat(table_path, &status) == 0) return report_failure(109, table_path, FUNCTION, 2);
    if (errno != ENOENT) return report_failure(111, table_path, FUNCTION, 3);
    int descriptor = create_exclusive(table_path, O_RDWR);
    if (descriptor < 0) return report_failure(103, table_path, FUNCTION, 2);
    undo.created_compression = true;
    if (close(descriptor) != 0) return report_failure(102, table_path, FUNCTION, 0);
    return compressed_contents(-1, false);
  }
  if (option == RASTER_OPEN_FILL) {
    if (!must_exist(FUNCTION, table_path, 2, 4, &status)) return false;
    if (!allocate(&header->data, columns, "data", FUNCTION) ||
        !allocate(reinterpret_cast<unsigned char **>(&header->row), longest_row, "row", FUNCTION) ||
        !allocate(&header->compression_table, rows + 1, "compression table", FUNCTION))
      return false;
    return true;
  }
  // A switch between the two forms was interrupted where the header says
  // compressed and names a table that is not (or no longer) there, over
  // data of the plain size: those are the plain raster (a packed form of
  // exactly that size is never kept).
  struct stat table_status;
  const bool plain_after_switch = lstat(table_path, &table_status) != 0 && errno == ENOENT &&
                                  data_size == rows * columns * bytes;
  if (plain_after_switch) return compressed_contents(-1, true);
  // The table is read through this descriptor, of the file measured here.
  const int table_descriptor = open_existing(FUNCTION, table_path, O_RDONLY, 2, 4, 2, &status);
  if (table_descriptor < 0) return false;
  const int64_t expected = (rows + 1) * 4;
  if (status.st_size != expected) {
    close(table_descriptor);
    return report_failure_format(-1, FUNCTION, 1, "File %s is %lld bytes, not %lld", table_path,
                                 static_cast<long long>(status.st_size),
                                 static_cast<long long>(expected));
  }
  return compressed_contents(table_descriptor, false);
}

// The buffers of a compressed raster, then its table read and checked
// against the data (the descriptor is closed here).
bool raster_opening::compressed_contents(int table_descriptor, bool plain_after_switch) {
  const char *table_path = header->compression_file;
  const int64_t longest_row = columns * (bytes + 4);
  // A compressed row is never longer than its data file, which bounds the
  // row buffer by what is on disk.
  const int64_t row_bytes =
      option == RASTER_OPEN_CREATE || longest_row < data_size ? longest_row : data_size;
  if (!allocate(&header->data, columns, "data", FUNCTION) ||
      !allocate(reinterpret_cast<unsigned char **>(&header->row), row_bytes, "row", FUNCTION) ||
      !allocate(&header->compression_table, rows + 1, "compression table", FUNCTION)) {
    if (table_descriptor >= 0) close(table_descriptor);
    return false;
  }
  if (option == RASTER_OPEN_CREATE) return true;

  int32_t failed = 0;
  if (!plain_after_switch) {
    const bool got = read_fully(table_descriptor, header->compression_table, (rows + 1) * 4, 0);
    if (!got) {
      close(table_descriptor);
      return report_failure(106, table_path, FUNCTION, 0);
    }
    if (close(table_descriptor) != 0) return report_failure(102, table_path, FUNCTION, 0);
    uint32_t *table = header->compression_table;
    for (int64_t r = 0; r <= rows; ++r) {
      unsigned char bytes4[4];
      memcpy(bytes4, &table[r], 4);
      table[r] = load32(bytes4);
    }
    if (table[0] != 0) {
      failed = 1;
    } else if (table[rows] != static_cast<uint64_t>(data_size)) {
      failed = 2;
    } else {
      for (int64_t r = 1; r <= rows && failed == 0; ++r) {
        if (table[r] <= table[r - 1])
          failed = 3;
        else if (table[r] - table[r - 1] > longest_row)
          failed = 4;
      }
    }
  }
  if (plain_after_switch || (failed != 0 && data_size == rows * columns * bytes)) {
    // A switch between the two forms was interrupted while the header said
    // compressed and the data were already (or still) plain: the table does
    // not describe the data, whose size is the plain one (a packed form of
    // exactly that size is never kept).  The raster reads as plain.
    char *not_applicable = strdup("Not applicable");
    if (not_applicable == nullptr)
      return report_failure(300, "uncompressed table name string", FUNCTION, 0);
    free(header->compression_file);
    header->compression_file = not_applicable;
    free(header->compression_table);
    header->compression_table = nullptr;
    header->compressed = 0;
    return true;
  }
  if (failed != 0) {
    return report_failure_format(-1, FUNCTION, failed,
                                 "Invalid raster file compression table entry in %s", table_path);
  }
  return true;
}

}  // namespace

Boolean open_raster_file(unsigned int option, raster_header *header) {
  raster_opening opening(option, header);
  // Steps 1 to 4: the request, then the data file
  bool opened = opening.request() && opening.data_file();
  // Steps 5 to 7: the buffers of a netCDF, a plain or a compressed raster
  // (and a compressed raster's table)
  if (opened) {
    opened = header->netcdf        ? opening.netcdf_buffers()
             : !header->compressed ? opening.plain_buffers()
                                   : opening.compressed_table();
  }
  if (!opened) return False;  // the undo releases what the open made
  opening.undo.armed = false;
  return True;
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

namespace {

// The checks a row read and a row write share: the row, the slope and an
// open file of a known cell type.
bool row_access(const char *function, int32_t row, const raster_header *header, cell_kind *kind) {
  if (row < 0) return report_failure(-1, "Invalid raster file row", function, 1);
  if (row >= header->number_of_rows)
    return report_failure(-1, "Invalid raster file row", function, 2);
  if (header->slope == 0.0) return report_failure(-1, "Invalid slope encountered", function, 0);
  *kind = kind_of(header);
  if (*kind == NO_KIND || header->data == nullptr || header->row == nullptr)
    return report_failure(-1, "Raster file is not open", function, 0);
  return true;
}

}  // namespace

namespace {

// A packed row whose runs do not fill it, or run past it.
bool report_corrupt_row(const char *function, const raster_header *header, cell_kind kind) {
  return report_failure(113, header->data_file_pathname, function, static_cast<int32_t>(kind) + 1);
}

// Reads a row's bytes as they are stored: a plain row into `plain`, a
// packed one into the row buffer, its length in *packed_length.  Fails as
// read_raster_file does.
bool read_stored_row(const char *function, int32_t row, raster_header *header, cell_kind kind,
                     unsigned char *plain, int64_t *packed_length) {
  const int64_t columns = header->number_of_columns;
  const int bytes = header->data_bytes_per_pixel;
  if (!header->compressed) {
    const int64_t length = columns * bytes;
    if (!read_fully(header->data_file_desc, plain, static_cast<size_t>(length), row * length))
      return report_failure(106, header->data_file_pathname, function, 2);
    return true;
  }
  const uint32_t *table = header->compression_table;
  const int64_t start = table[row];
  const int64_t length = static_cast<int64_t>(table[row + 1]) - start;
  if (length < 0 || length > columns * (bytes + 4))
    return report_corrupt_row(function, header, kind);
  if (!read_fully(header->data_file_desc, header->row, static_cast<size_t>(length), start))
    return report_failure(106, header->data_file_pathname, function, 1);
  *packed_length = length;
  return true;
}

}  // namespace

Boolean read_raster_file(int32_t row, raster_header *header) {
  static const char FUNCTION[] = "read_raster_file";
  if (header->netcdf) return read_netcdf_raster(row, header);
  cell_kind kind = NO_KIND;
  if (!row_access(FUNCTION, row, header, &kind)) return False;
  const decoding d = decoding_of(header, disk_no_data(header, kind));
  const row_codec codec = codec_of(kind, !identity_scaling(header));
  const int64_t columns = header->number_of_columns;
  unsigned char *buffer = static_cast<unsigned char *>(header->row);
  int64_t length = 0;
  if (!read_stored_row(FUNCTION, row, header, kind, buffer, &length)) return False;
  if (!header->compressed) {
    codec.decode_plain(buffer, length, columns, header->data, d);
    return True;
  }
  // Neither the counts nor the bytes may run past the row.
  if (!codec.decode_packed(buffer, length, columns, header->data, d))
    return report_corrupt_row(FUNCTION, header, kind);
  return True;
}

namespace {

// Compressed rows go in order from row 0.
bool packed_row_in_order(const char *function, int32_t row) {
  if (row == 0) {
    compressed_last_row = 0;
    compressed_next_offset = 0;
  } else if (row != compressed_last_row + 1) {
    return report_failure(-1, "Invalid raster file row", function, 3);
  }
  return true;
}

// Appends a packed row of `length` bytes from the row buffer and notes its
// offsets.
bool append_packed_row(const char *function, int32_t row, raster_header *header, int64_t length) {
  const int64_t end = compressed_next_offset + length;
  if (end > static_cast<int64_t>(UINT32_MAX)) {
    // The table holds unsigned 32-bit offsets: a longer file could not be
    // read back, so the row is refused and the raster stays plain.
    return report_failure_format(-1, function, 4, "Compressed data file %s would exceed %lld bytes",
                                 header->data_file_pathname, static_cast<long long>(UINT32_MAX));
  }
  if (!write_fully(header->data_file_desc, header->row, static_cast<size_t>(length),
                   compressed_next_offset))
    return raster_internal::report_data_failure(107, header->data_file_pathname, function, 1);
  header->compression_table[row] = static_cast<uint32_t>(compressed_next_offset);
  header->compression_table[row + 1] = static_cast<uint32_t>(end);
  compressed_next_offset = end;
  compressed_last_row = row;
  return true;
}

}  // namespace

Boolean write_raster_file(int32_t row, raster_header *header) {
  static const char FUNCTION[] = "write_raster_file";
  if (header->netcdf) return write_netcdf_raster(row, header);
  cell_kind kind = NO_KIND;
  if (!row_access(FUNCTION, row, header, &kind)) return False;
  const encoding e = encoding_of(header, kind);
  const int64_t columns = header->number_of_columns;
  const int bytes = header->data_bytes_per_pixel;
  unsigned char *buffer = static_cast<unsigned char *>(header->row);

  if (!header->compressed) {
    if (!encode_row(kind, header->data, columns, buffer, e, !identity_scaling(header)))
      return report_failure(-1, "Invalid slope or intercept", FUNCTION,
                            17 + static_cast<int32_t>(kind));
    const int64_t length = columns * bytes;
    if (!write_fully(header->data_file_desc, buffer, static_cast<size_t>(length), row * length))
      return raster_internal::report_data_failure(107, header->data_file_pathname, FUNCTION, 2);
    return True;
  }

  // Step 5: compressed rows go in order from row 0
  if (!packed_row_in_order(FUNCTION, row)) return False;
  // Step 6: the row packed into runs
  bool last = false;
  const int64_t length =
      codec_of(kind, false).encode_packed(header->data, columns, buffer, e, &last);
  if (length < 0)
    return report_failure(-1, "Invalid slope or intercept", FUNCTION,
                          2 * static_cast<int32_t>(kind) + (last ? 2 : 1));
  // Step 7: append the row and note its offsets
  return append_packed_row(FUNCTION, row, header, length) ? True : False;
}

// ---------------------------------------------------------------------------
// Row windows
// ---------------------------------------------------------------------------

namespace {

// A window of columns inside a row.
bool window_inside(const char *function, int32_t first_column, int32_t last_column,
                   const raster_header *header) {
  if (first_column < 0 || last_column >= header->number_of_columns || first_column > last_column)
    return report_failure(-1, "Invalid raster file column", function, 3);
  return true;
}

// The stored bytes of a plain row's columns first_column..last_column
// into the row buffer, with the row's cell kind.
bool read_stored_columns(const char *function, int32_t row, int32_t first_column,
                         int32_t last_column, raster_header *header, cell_kind *kind) {
  if (!row_access(function, row, header, kind)) return false;
  const int bytes = header->data_bytes_per_pixel;
  const int64_t count = static_cast<int64_t>(last_column) - first_column + 1;
  const int64_t offset =
      (static_cast<int64_t>(row) * header->number_of_columns + first_column) * bytes;
  if (!read_fully(header->data_file_desc, header->row, static_cast<size_t>(count * bytes), offset))
    return report_failure(106, header->data_file_pathname, function, 2);
  return true;
}

}  // namespace

Boolean read_raster_columns(int32_t row, int32_t first_column, int32_t last_column,
                            raster_header *header) {
  static const char FUNCTION[] = "read_raster_columns";
  // Packed and netCDF rows have no byte range per column: they are read
  // whole, which leaves the window as a plain read would.
  if (!window_inside(FUNCTION, first_column, last_column, header)) return False;
  if (header->netcdf || header->compressed) return read_raster_file(row, header);
  cell_kind kind = NO_KIND;
  if (!read_stored_columns(FUNCTION, row, first_column, last_column, header, &kind)) return False;
  const decoding d = decoding_of(header, disk_no_data(header, kind));
  const row_codec codec = codec_of(kind, !identity_scaling(header));
  const int64_t count = static_cast<int64_t>(last_column) - first_column + 1;
  codec.decode_plain(static_cast<unsigned char *>(header->row),
                     count * header->data_bytes_per_pixel, count, header->data + first_column, d);
  return True;
}

namespace {

// The one-byte cells among n stored cells that are above `above` (a cell
// value, whole) and are not `no_data` (outside the type when no stored
// number is).  Sixteen at a time where the processor compares sixteen
// bytes at once: each lane's count is kept in a byte for up to 255 steps
// and then summed.
int64_t count_bytes_above(const unsigned char *cells, int64_t n, bool is_signed, int above,
                          int no_data) {
  const int lowest = is_signed ? -128 : 0, highest = is_signed ? 127 : 255;
  int64_t counted = 0, c = 0;
#if defined(__SSE2__)
  if (above >= lowest && above < highest) {
    // Signed compares; unsigned bytes are moved into the signed range
    const int bias = is_signed ? 0 : 128;
    const __m128i flip = _mm_set1_epi8(static_cast<char>(bias));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(above - bias));
    const bool has_no_data = no_data >= lowest && no_data <= highest;
    const __m128i code = _mm_set1_epi8(static_cast<char>(has_no_data ? no_data : 0));
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    while (c + 16 <= n) {
      __m128i lanes = zero;
      for (int step = 0; step < 255 && c + 16 <= n; ++step, c += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + c));
        __m128i hit = _mm_cmpgt_epi8(_mm_xor_si128(x, flip), limit);
        if (has_no_data) hit = _mm_andnot_si128(_mm_cmpeq_epi8(x, code), hit);
        lanes = _mm_sub_epi8(lanes, hit);
      }
      total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
    }
    int64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), total);
    counted = halves[0] + halves[1];
  }
#endif
  for (; c < n; ++c) {
    const int v = is_signed ? static_cast<int>(static_cast<signed char>(cells[c]))
                            : static_cast<int>(cells[c]);
    counted += (v > above) & (v != no_data);
  }
  return counted;
}

// The decoded cells among n that are above `above` and are not `no_data`,
// two at a time where the processor compares two doubles at once.
int64_t count_values_above(const double *values, int64_t n, double above, double no_data) {
  int64_t counted = 0, c = 0;
#if defined(__SSE2__)
  const __m128d limit = _mm_set1_pd(above), none = _mm_set1_pd(no_data);
  __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
  // A counted cell's lane is all ones, -1 as an integer
  for (; c + 4 <= n; c += 4) {
    const __m128d a = _mm_loadu_pd(values + c), b = _mm_loadu_pd(values + c + 2);
    even = _mm_sub_epi64(
        even, _mm_castpd_si128(_mm_and_pd(_mm_cmpgt_pd(a, limit), _mm_cmpneq_pd(a, none))));
    odd = _mm_sub_epi64(
        odd, _mm_castpd_si128(_mm_and_pd(_mm_cmpgt_pd(b, limit), _mm_cmpneq_pd(b, none))));
  }
  int64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), _mm_add_epi64(even, odd));
  counted = lanes[0] + lanes[1];
#endif
  for (; c < n; ++c) counted += (values[c] > above) & (values[c] != no_data);
  return counted;
}

}  // namespace

// The rows kept: their stored bytes by row, the most recently used first.
struct raster_kept_rows::store {
  size_t bytes;
  const raster_header *header = nullptr;
  int file = -1;
  std::list<std::pair<int32_t, std::vector<unsigned char>>> rows;
  std::unordered_map<int32_t, decltype(rows)::iterator> at;
};

raster_kept_rows::raster_kept_rows(size_t bytes) : kept(new store) {
  kept->bytes = bytes;
}

raster_kept_rows::~raster_kept_rows() {
  delete kept;
}

namespace {

// The stored bytes of a whole plain row, from the kept rows or read into
// them (the least recently used row given up past the budget); null after
// a report.
const unsigned char *kept_stored_row(const char *function, int32_t row, raster_header *header,
                                     raster_kept_rows::store *kept) {
  if (kept->header != header || kept->file != header->data_file_desc) {
    kept->rows.clear();
    kept->at.clear();
    kept->header = header;
    kept->file = header->data_file_desc;
  }
  const auto found = kept->at.find(row);
  if (found != kept->at.end()) {
    kept->rows.splice(kept->rows.begin(), kept->rows, found->second);
    return found->second->second.data();
  }
  const int64_t length =
      static_cast<int64_t>(header->number_of_columns) * header->data_bytes_per_pixel;
  std::vector<unsigned char> bytes;
  if (!kept->rows.empty() && static_cast<size_t>(length) * (kept->rows.size() + 1) > kept->bytes) {
    // The oldest row's buffer is taken over
    bytes.swap(kept->rows.back().second);
    kept->at.erase(kept->rows.back().first);
    kept->rows.pop_back();
  }
  try {
    bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    report_failure(300, "kept raster rows", function, 0);
    return nullptr;
  }
  if (!read_fully(header->data_file_desc, bytes.data(), static_cast<size_t>(length),
                  static_cast<int64_t>(row) * length)) {
    report_failure(106, header->data_file_pathname, function, 2);
    return nullptr;
  }
  kept->rows.emplace_front(row, std::move(bytes));
  kept->at[row] = kept->rows.begin();
  return kept->rows.front().second.data();
}

// The count of count_raster_columns_above, over the stored row read or
// kept.
Boolean count_columns_above(int32_t row, int32_t ranges, const int32_t *pairs, double above,
                            raster_header *header, raster_kept_rows::store *kept, int64_t *cells) {
  static const char FUNCTION[] = "count_raster_columns_above";
  *cells = 0;
  int32_t first = INT32_MAX, last = INT32_MIN;
  for (int32_t k = 0; k < ranges; ++k) {
    if (pairs[2 * k] > pairs[2 * k + 1]) continue;
    first = std::min(first, pairs[2 * k]);
    last = std::max(last, pairs[2 * k + 1]);
  }
  if (first > last) return True;
  if (!window_inside(FUNCTION, first, last, header)) return False;
  if (std::isnan(above)) return True;
  const cell_kind kind = kind_of(header);
  // One-byte whole numbers stored as they are: a cell's value is its
  // stored number (or the no-data value for the no-data code), so the
  // count needs no decoding
  if (!header->netcdf && !header->compressed && (kind == U8 || kind == S8) &&
      identity_scaling(header)) {
    const unsigned char *buffer = nullptr;
    int32_t origin = first;  // the column of buffer[0]
    if (kept != nullptr) {
      cell_kind checked = NO_KIND;
      if (!row_access(FUNCTION, row, header, &checked)) return False;
      buffer = kept_stored_row(FUNCTION, row, header, kept);
      if (buffer == nullptr) return False;
      origin = 0;
    } else {
      cell_kind checked = NO_KIND;
      if (!read_stored_columns(FUNCTION, row, first, last, header, &checked)) return False;
      buffer = static_cast<const unsigned char *>(header->row);
    }
    const int lowest = kind == S8 ? -128 : 0, highest = kind == S8 ? 127 : 255;
    const double code = disk_no_data(header, kind);
    const int no_data = std::isnan(code) ? lowest - 1 : static_cast<int>(code);
    // A whole number is above `above` when it is above its floor
    const int limit = above < lowest     ? lowest - 1
                      : above >= highest ? highest
                                         : static_cast<int>(std::floor(above));
    for (int32_t k = 0; k < ranges; ++k)
      if (pairs[2 * k] <= pairs[2 * k + 1])
        *cells += count_bytes_above(buffer + (pairs[2 * k] - origin),
                                    static_cast<int64_t>(pairs[2 * k + 1]) - pairs[2 * k] + 1,
                                    kind == S8, limit, no_data);
    return True;
  }
  if (!read_raster_columns(row, first, last, header)) return False;
  for (int32_t k = 0; k < ranges; ++k)
    if (pairs[2 * k] <= pairs[2 * k + 1])
      *cells += count_values_above(header->data + pairs[2 * k],
                                   static_cast<int64_t>(pairs[2 * k + 1]) - pairs[2 * k] + 1, above,
                                   header->no_data_value);
  return True;
}

}  // namespace

Boolean count_raster_columns_above(int32_t row, int32_t ranges, const int32_t *pairs, double above,
                                   raster_header *header, int64_t *cells) {
  return count_columns_above(row, ranges, pairs, above, header, nullptr, cells);
}

Boolean count_raster_columns_above(int32_t row, int32_t ranges, const int32_t *pairs, double above,
                                   raster_header *header, raster_kept_rows *kept, int64_t *cells) {
  return count_columns_above(row, ranges, pairs, above, header,
                             kept != nullptr ? kept->kept : nullptr, cells);
}

Boolean write_raster_columns(int32_t row, int32_t first_column, int32_t last_column,
                             raster_header *header) {
  static const char FUNCTION[] = "write_raster_columns";
  if (!window_inside(FUNCTION, first_column, last_column, header)) return False;
  if (header->netcdf || header->compressed) return write_raster_file(row, header);
  cell_kind kind = NO_KIND;
  if (!row_access(FUNCTION, row, header, &kind)) return False;
  const encoding e = encoding_of(header, kind);
  const int bytes = header->data_bytes_per_pixel;
  const int64_t count = static_cast<int64_t>(last_column) - first_column + 1;
  const int64_t offset =
      (static_cast<int64_t>(row) * header->number_of_columns + first_column) * bytes;
  unsigned char *buffer = static_cast<unsigned char *>(header->row);
  if (!encode_row(kind, header->data + first_column, count, buffer, e, !identity_scaling(header)))
    return report_failure(-1, "Invalid slope or intercept", FUNCTION,
                          17 + static_cast<int32_t>(kind));
  if (!write_fully(header->data_file_desc, buffer, static_cast<size_t>(count * bytes), offset))
    return raster_internal::report_data_failure(107, header->data_file_pathname, FUNCTION, 2);
  return True;
}

// ---------------------------------------------------------------------------
// Stored cells, for copies between the plain and the packed form
// ---------------------------------------------------------------------------

namespace {

template <int Bytes>
struct cell_bits;
template <>
struct cell_bits<1> {
  typedef uint8_t type;
};
template <>
struct cell_bits<2> {
  typedef uint16_t type;
};
template <>
struct cell_bits<4> {
  typedef uint32_t type;
};

// Packs n stored cells into runs of equal cells; returns the packed length.
template <int Bytes>
int64_t pack_cells(const unsigned char *cells, int64_t n, unsigned char *out) {
  typedef typename cell_bits<Bytes>::type bits;
  auto at = [cells](int64_t c) {
    bits value;
    memcpy(&value, cells + c * Bytes, Bytes);
    return value;
  };
  unsigned char *p = out;
  int64_t c = 0;
  while (c < n) {
    const bits value = at(c);
    int64_t next = c + 1;
    while (next < n && at(next) == value) ++next;
    memcpy(p, &value, Bytes);
    store32(p + Bytes, static_cast<uint32_t>(next - c));
    p += Bytes + 4;
    c = next;
  }
  return p - out;
}

// Expands a packed row into n stored cells; false as decode_runs.  On a
// varied surface nearly every run is one cell: four such runs in a row are
// found with one test of their counts and stored together, and any other
// run is expanded alone.
template <int Bytes>
bool unpack_cells(const unsigned char *p, int64_t length, int64_t n, unsigned char *cells) {
  constexpr int64_t run_bytes = Bytes + 4;
  const unsigned char *end = p + length;
  int64_t filled = 0;
  // A count of one as it is stored, read without reordering its bytes.
  static const unsigned char stored_one[4] = {0, 0, 0, 1};
  uint32_t one;
  memcpy(&one, stored_one, 4);
  auto one_run = [&]() {
    if (end - p < run_bytes) return false;
    const int64_t count = load32(p + Bytes);
    if (count > n - filled) return false;
    typename cell_bits<Bytes>::type value;
    memcpy(&value, p, Bytes);
    unsigned char *out = cells + filled * Bytes;
    for (int64_t c = 0; c < count; ++c) memcpy(out + c * Bytes, &value, Bytes);
    filled += count;
    p += run_bytes;
    return true;
  };
  while (n - filled >= 4 && end - p >= 4 * run_bytes) {
    uint32_t counts[4];
    for (int k = 0; k < 4; ++k) memcpy(&counts[k], p + k * run_bytes + Bytes, 4);
    if (((counts[0] ^ one) | (counts[1] ^ one) | (counts[2] ^ one) | (counts[3] ^ one)) != 0) {
      if (!one_run()) return false;
      continue;
    }
    unsigned char *out = cells + filled * Bytes;
    for (int k = 0; k < 4; ++k) memcpy(out + k * Bytes, p + k * run_bytes, Bytes);
    filled += 4;
    p += 4 * run_bytes;
  }
  while (filled < n)
    if (!one_run()) return false;
  return true;
}

}  // namespace

namespace raster_internal {

bool cells_copy_exactly(const raster_header *header) {
  if (header->netcdf || !identity_scaling(header) || header->slope == 0.0) return false;
  const cell_kind kind = kind_of(header);
  return kind == U8 || kind == U16 || kind == U32 || kind == S8 || kind == S16 || kind == S32;
}

bool read_raster_cells(int32_t row, raster_header *header, unsigned char *cells) {
  static const char FUNCTION[] = "read_raster_file";
  cell_kind kind = NO_KIND;
  if (!row_access(FUNCTION, row, header, &kind)) return False;
  int64_t length = 0;
  if (!read_stored_row(FUNCTION, row, header, kind, cells, &length)) return false;
  if (!header->compressed) return true;
  const unsigned char *buffer = static_cast<unsigned char *>(header->row);
  const int64_t columns = header->number_of_columns;
  const int bytes = header->data_bytes_per_pixel;
  const bool whole = bytes == 1   ? unpack_cells<1>(buffer, length, columns, cells)
                     : bytes == 2 ? unpack_cells<2>(buffer, length, columns, cells)
                                  : unpack_cells<4>(buffer, length, columns, cells);
  return whole || report_corrupt_row(FUNCTION, header, kind);
}

bool write_raster_cells(int32_t row, int32_t count, raster_header *header,
                        const unsigned char *cells) {
  static const char FUNCTION[] = "write_raster_file";
  cell_kind kind = NO_KIND;
  if (!row_access(FUNCTION, row, header, &kind)) return False;
  if (count < 1 || count > header->number_of_rows - row)
    return report_failure(-1, "Invalid raster file row", FUNCTION, 2);
  const int64_t columns = header->number_of_columns;
  const int bytes = header->data_bytes_per_pixel;
  const int64_t length = columns * bytes;
  if (!header->compressed) {
    if (!write_fully(header->data_file_desc, cells, static_cast<size_t>(length * count),
                     row * length))
      return raster_internal::report_data_failure(107, header->data_file_pathname, FUNCTION, 2);
    return True;
  }
  unsigned char *buffer = static_cast<unsigned char *>(header->row);
  for (int32_t r = row; r < row + count; ++r) {
    if (!packed_row_in_order(FUNCTION, r)) return False;
    const unsigned char *from = cells + (r - row) * length;
    const int64_t packed = bytes == 1   ? pack_cells<1>(from, columns, buffer)
                           : bytes == 2 ? pack_cells<2>(from, columns, buffer)
                                        : pack_cells<4>(from, columns, buffer);
    if (!append_packed_row(FUNCTION, r, header, packed)) return False;
  }
  return True;
}

}  // namespace raster_internal

// ---------------------------------------------------------------------------
// Filling a new raster and its data range
// ---------------------------------------------------------------------------

Boolean init_raster_file(unsigned char option, raster_header *header, char *pathname) {
  const int32_t rows = header->number_of_rows;
  const int32_t columns = header->number_of_columns;
  auto fill_no_data = [header, columns]() {
    for (int32_t c = 0; c < columns; ++c) header->data[c] = header->no_data_value;
  };
  if (option == RASTER_INIT_NO_DATA) {
    fill_no_data();
    for (int32_t r = 0; r < rows; ++r)
      if (!write_raster_file(r, header)) return False;
    return True;
  }

  raster_header existing;
  init_raster_header(&existing);
  if (!read_raster_header(pathname, &existing)) return False;
  if (!open_raster_file(RASTER_OPEN_READ, &existing)) {
    free_raster_header(&existing);
    return False;
  }
  auto finish = [&existing](Boolean result) {
    close_raster_file(&existing);
    free_raster_header(&existing);
    return result;
  };

  const bool overlap = !(header->minimum_y_axis_coordinate >= existing.maximum_y_axis_coordinate ||
                         existing.minimum_y_axis_coordinate >= header->maximum_y_axis_coordinate ||
                         header->minimum_x_axis_coordinate >= existing.maximum_x_axis_coordinate ||
                         existing.minimum_x_axis_coordinate >= header->maximum_x_axis_coordinate);
  int32_t first_out_row = 1, last_out_row = 0, first_in_row = 0;
  int32_t first_out_column = 0, last_out_column = -1, first_in_column = 0;
  if (overlap) {
    first_out_row = y_to_row(row_to_y(0, &existing), header);
    if (first_out_row < 0) first_out_row = 0;
    first_in_row = y_to_row(row_to_y(first_out_row, header), &existing);
    last_out_row = y_to_row(row_to_y(existing.number_of_rows - 1, &existing), header);
    if (last_out_row > rows - 1) last_out_row = rows - 1;
    first_out_column = x_to_column(column_to_x(0, &existing), header);
    if (first_out_column < 0) first_out_column = 0;
    first_in_column = x_to_column(column_to_x(first_out_column, header), &existing);
    last_out_column = x_to_column(column_to_x(existing.number_of_columns - 1, &existing), header);
    if (last_out_column > columns - 1) last_out_column = columns - 1;
  }

  int32_t in_row = first_in_row;
  for (int32_t r = 0; r < rows; ++r) {
    fill_no_data();
    // Grids of different resolutions can map past the existing raster's
    // edge; cells beyond it stay no-data.
    if (r >= first_out_row && r <= last_out_row && in_row >= 0 &&
        in_row < existing.number_of_rows) {
      if (!read_raster_file(in_row, &existing)) return finish(False);
      for (int32_t c = first_out_column; c <= last_out_column; ++c) {
        const int64_t in_column = first_in_column + static_cast<int64_t>(c - first_out_column);
        if (in_column >= 0 && in_column < existing.number_of_columns)
          header->data[c] = existing.data[in_column];
      }
    }
    if (r >= first_out_row && r <= last_out_row) ++in_row;
    if (!write_raster_file(r, header)) return finish(False);
  }
  return finish(True);
}

Boolean data_range(raster_header *header) {
  const double old_minimum = header->minimum_data_value;
  const double old_maximum = header->maximum_data_value;
  double minimum = DBL_MAX;
  double maximum = -DBL_MAX;
  const double no_data = header->no_data_value;
  for (int32_t r = 0; r < header->number_of_rows; ++r) {
    if (!read_raster_file(r, header)) {
      header->minimum_data_value = old_minimum;
      header->maximum_data_value = old_maximum;
      return False;
    }
    const double *data = header->data;
    for (int32_t c = 0; c < header->number_of_columns; ++c) {
      const double v = data[c];
      if (v == no_data) continue;
      if (v < minimum) minimum = v;
      if (v > maximum) maximum = v;
    }
  }
  header->minimum_data_value = minimum;
  header->maximum_data_value = maximum;
  return True;
}

// ---------------------------------------------------------------------------
// The raster's set of files
// ---------------------------------------------------------------------------

Boolean test_raster_file(unsigned char option, char *header_path, raster_header *header) {
  static const char FUNCTION[] = "test_raster_file";
  if (option > RASTER_FILES_PRESENT) return True;
  if (header_path == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  struct stat status;

  if (option == RASTER_FILES_CHECK || option == RASTER_FILES_PRESENT) {
    if (header == nullptr)
      return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
    if (option == RASTER_FILES_CHECK) {
      if (!must_exist(FUNCTION, header_path, 0, 0, &status)) return False;
      if (!read_raster_header(header_path, header)) return False;
    }
    if (header->netcdf) return True;
    const char *paths[3] = {header->data_file_pathname, header->compression_file,
                            header->histogram_file};
    const bool wanted[3] = {true, header->compressed != 0, header->histogram != 0};
    for (int i = 0; i < 3; ++i) {
      if (!wanted[i]) continue;
      if (!must_exist(FUNCTION, paths[i] ? paths[i] : "", 0, 0, &status)) return False;
    }
    if (option == RASTER_FILES_PRESENT) return True;
    char *derived[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
      if (!file_name(static_cast<signed char>(i + 1), header_path, &derived[i])) {
        for (char *d : derived) free(d);
        return False;
      }
    }
    Boolean result = True;
    if (header->data_file_pathname == nullptr ||
        strcmp(derived[0], header->data_file_pathname) != 0) {
      result = report_failure(423, derived[0], FUNCTION, 0);
    } else if (header->compressed && (header->compression_file == nullptr ||
                                      strcmp(derived[1], header->compression_file) != 0)) {
      result = report_failure_format(
          -1, FUNCTION, 0, "File %s is an invalid KARVEL raster file compression file pathname",
          derived[1]);
    } else if (header->histogram && (header->histogram_file == nullptr ||
                                     strcmp(derived[2], header->histogram_file) != 0)) {
      result = report_failure_format(
          -1, FUNCTION, 0, "File %s is an invalid KARVEL raster file histogram file pathname",
          derived[2]);
    }
    for (char *d : derived) free(d);
    return result;
  }

  // --- options 1 and 2: the names must be free, or are freed ---
  if (!check_file_directory(header_path)) return False;
  const size_t length = strlen(header_path);
  if (length < 3) return report_failure(302, header_path, FUNCTION, 0);
  char *names[4] = {header_path, nullptr, nullptr, nullptr};
  const bool netcdf = strcmp(header_path + length - 3, ".nc") == 0;
  if (!netcdf) {
    for (int i = 1; i <= 3; ++i) {
      if (!file_name(static_cast<signed char>(i), header_path, &names[i])) {
        for (int j = 1; j < 4; ++j) free(names[j]);
        return False;
      }
    }
  }
  Boolean result = True;
  for (int i = 0; i < 4 && result; ++i) {
    if (names[i] == nullptr) continue;
    if (lstat(names[i], &status) != 0) {
      if (errno == ENOENT) continue;
      result = report_failure(111, names[i], FUNCTION, 0);
    } else if (option == RASTER_FILES_UNUSED) {
      result = report_failure(109, names[i], FUNCTION, 0);
    } else {
      const int32_t level = user_msg.log_level;
      user_msg.log_level = 5;
      report_failure_format(-1, FUNCTION, 0, "Removing existing file %s", names[i]);
      user_msg.log_level = level;
      if (unlink(names[i]) != 0) result = report_failure(104, names[i], FUNCTION, 0);
    }
  }
  for (int j = 1; j < 4; ++j) free(names[j]);
  return result;
}

Boolean remove_raster_file(char *pathname, raster_header *header) {
  static const char FUNCTION[] = "remove_raster_file";
  struct entry {
    const char *path;
    int32_t id;
    bool named_by_header;
  };
  entry entries[6] = {{pathname, 1, false}, {nullptr, 2, true}, {nullptr, 3, true},
                      {nullptr, 4, true},   {nullptr, 5, true}, {nullptr, 22, true}};
  if (header != nullptr) {
    entries[1].path = header->theme_file;
    entries[2].path = header->data_file_pathname;
    entries[3].path = header->projection_file;
    entries[4].path = header->compression_file;
    entries[5].path = header->histogram_file;
  }
  // The layer's directory is the header file's, or the data file's when no
  // header path is given.
  const char *anchor = pathname != nullptr ? pathname : entries[2].path;
  if (anchor != nullptr && strcasecmp(anchor, "Not applicable") == 0) anchor = nullptr;
  for (const entry &e : entries) {
    if (e.path == nullptr || strcasecmp(e.path, "Not applicable") == 0) continue;
    struct stat status;
    if (lstat(e.path, &status) != 0) continue;
    if (e.named_by_header && !layer_file_in_place(anchor, e.path)) {
      report_failure_format(
          0, FUNCTION, e.id,
          "File %s is outside the layer directory and the data roots and is not removed", e.path);
      continue;
    }
    if (unlink(e.path) != 0 && errno != ENOENT) return report_failure(104, e.path, FUNCTION, e.id);
  }
  return True;
}

void raster_internal::use_wide_vectors(bool use) {
#ifdef ORVEN_WIDE_VECTORS
  wide_vectors_wanted = use;
#else
  (void)use;
#endif
}
