// Graph windows: the scale of an axis from its requested range, with tick
// steps of powers of ten, halved or doubled, so that an axis has a few ticks,
// and the conversion between values and canvas pixels.
#include <cmath>

#include "xinternal.h"

namespace {

const double kSteps[] = {100000, 10000, 1000, 100, 10, 1};

}  // namespace

bool xscale_compute(double low, double high, int extent, int margin, int axis, xscale_axis *out) {
  *out = xscale_axis();
  double range = high - low;
  out->origin = axis == eCX ? margin + 30 : extent - margin - 27;
  // A flat curve, a single point or an inverted request has no tick interval.
  if (!(range > 0) || !std::isfinite(range)) {
    out->first = out->last = low;
    return false;
  }
  // 2. the largest step not above the range
  double step = 0.1;
  for (double candidate : kSteps)
    if (candidate <= range) {
      step = candidate;
      break;
    }
  // 3-5. intervals: a few, neither too many nor too few
  double whole = std::trunc(range / step);
  if (whole > 1e9) whole = 1e9;
  long n = static_cast<long>(whole);
  if (range > n * step) ++n;
  if (n <= 2) {
    n *= 2;
    step /= 2;
  }
  if (n > 8) {
    n /= 2;
    step *= 2;
  }
  if (range > n * step) ++n;
  if (n * step > range + step) --n;
  // 6. the base, truncated toward zero
  double base = step * std::trunc(low / step);
  out->step = step;
  out->first = base;
  // 7. pixels per interval; a canvas too small (or not sized yet) for one
  // pixel per interval draws nothing
  int room = axis == eCX ? extent - 2 * margin - 60 : extent - 2 * margin - 54;
  int pixel_step = n > 0 && room > 0 && n <= room ? room / static_cast<int>(n) : 0;
  if (pixel_step < 1) {
    out->last = base;
    return false;
  }
  out->pieces = static_cast<int>(n);
  out->last = base + n * step;
  out->pixel_step = pixel_step;
  // 8. conversion; the half pixel in the corner makes truncation the nearest pixel
  double ratio = step / pixel_step;
  out->pix_to_val = ratio;
  out->val_to_pix = 1.0 / ratio;
  if (axis == eCX) {
    out->center = base - out->origin * ratio;
    out->corner = out->center - ratio / 2;
  } else {
    out->center = base + out->origin * ratio;
    out->corner = out->center + ratio / 2;
  }
  return true;
}

int xscale_pixel(const xscale_axis &axis, int which, double value) {
  double pixel = which == eCX ? (value - axis.corner) * axis.val_to_pix
                              : (axis.corner - value) * axis.val_to_pix;
  return static_cast<int>(pixel);
}
