// Sorting of value/index pairs.  Every exchange moves a whole pair, so an
// index always travels with its value.  The bubble sorts exchange only pairs
// that are strictly out of order, which keeps them stable.
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cpublic.h"

namespace {

// Byte comparison of the upper-cased texts (a NULL text reads as empty).
int compare_upper(const char *a, const char *b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;; a++, b++) {
    int ca = toupper(static_cast<unsigned char>(*a));
    int cb = toupper(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Bubble sort with `out_of_order(first, second)` telling whether the
// neighbours must change places; passes run from the last two pairs down to
// the first two until one makes no exchange.
template <typename OutOfOrder>
void bubble_sort(tSORTPAIR *pairs, int32_t count, OutOfOrder out_of_order) {
  if (pairs == nullptr || count < 2) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int32_t k = count - 2; k >= 0; k--) {
      if (out_of_order(pairs[k], pairs[k + 1])) {
        std::swap(pairs[k], pairs[k + 1]);
        exchanged = true;
      }
    }
  }
}

// A text is numeric when it begins with a digit and holds only digits,
// blanks and dots; "1.5.2" is numeric and reads as 1.5.
bool is_numeric(const char *text) {
  if (text == nullptr || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (const char *p = text; *p != '\0'; p++) {
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != ' ' && *p != '.') return false;
  }
  return true;
}

struct sort_pivot {
  const char *text;
  bool numeric;
  double number;
};

// A text against the pivot: by value when both are numeric, otherwise by the
// upper-cased bytes.
int compare_to_pivot(const char *text, const sort_pivot &pivot) {
  if (pivot.numeric && is_numeric(text)) {
    double number = strtod(text, nullptr);
    return number < pivot.number ? -1 : (number > pivot.number ? 1 : 0);
  }
  return compare_upper(text, pivot.text);
}

// Partitions the positions left to right around the pair at left and
// returns the pivot's final position.
int32_t partition(tSORTPAIR *pairs, int32_t order, int32_t left, int32_t right) {
  sort_pivot pivot;
  pivot.text = pairs[left].value.t;
  pivot.numeric = is_numeric(pivot.text);
  pivot.number = pivot.numeric ? strtod(pivot.text, nullptr) : 0.0;
  // Ascending: the i scan stops at a text after the pivot, the j scan at one
  // before it; descending swaps the two roles.
  int after = order > 0 ? 1 : -1;

  int32_t i = left + 1;
  int32_t j = right;
  for (;;) {
    while (i < right && compare_to_pivot(pairs[i].value.t, pivot) * after <= 0) i++;
    while (j > left && compare_to_pivot(pairs[j].value.t, pivot) * after >= 0) j--;
    if (i >= j) break;
    std::swap(pairs[i], pairs[j]);
  }
  std::swap(pairs[left], pairs[j]);
  return j;
}

}  // namespace

int32_t bsort_by_double(tSORTPAIR *pairs, int32_t count, int32_t order) {
  if (order > 0) {
    bubble_sort(pairs, count,
                [](const tSORTPAIR &a, const tSORTPAIR &b) { return a.value.d > b.value.d; });
  } else if (order < 0) {
    bubble_sort(pairs, count,
                [](const tSORTPAIR &a, const tSORTPAIR &b) { return a.value.d < b.value.d; });
  }
  return 0;
}

int32_t bsort_by_long(tSORTPAIR *pairs, int32_t count, int32_t order) {
  if (order > 0) {
    bubble_sort(pairs, count,
                [](const tSORTPAIR &a, const tSORTPAIR &b) { return a.value.l > b.value.l; });
  } else if (order < 0) {
    bubble_sort(pairs, count,
                [](const tSORTPAIR &a, const tSORTPAIR &b) { return a.value.l < b.value.l; });
  }
  return 0;
}

int32_t bsort_by_text(tSORTPAIR *pairs, int32_t count, int32_t order) {
  if (order > 0) {
    bubble_sort(pairs, count, [](const tSORTPAIR &a, const tSORTPAIR &b) {
      return compare_upper(a.value.t, b.value.t) > 0;
    });
  } else if (order < 0) {
    bubble_sort(pairs, count, [](const tSORTPAIR &a, const tSORTPAIR &b) {
      return compare_upper(a.value.t, b.value.t) < 0;
    });
  }
  return 0;
}

// Quick sort of the positions first to last (inclusive) with the pivot at
// the left end of each range.  The ranges are kept on a stack of their own,
// the smaller one sorted first, so an already sorted list of many thousand
// rows cannot exhaust the call stack; the order of the result is the same as
// sorting each range in turn.
void qsort_by_text(tSORTPAIR *pairs, int32_t order, int32_t first, int32_t last) {
  if (pairs == nullptr || order == 0 || first >= last) return;
  std::vector<std::pair<int32_t, int32_t>> ranges;
  ranges.emplace_back(first, last);
  while (!ranges.empty()) {
    int32_t left = ranges.back().first;
    int32_t right = ranges.back().second;
    ranges.pop_back();
    while (left < right) {
      int32_t middle = partition(pairs, order, left, right);
      if (middle - left < right - middle) {
        ranges.emplace_back(middle + 1, right);
        right = middle - 1;
      } else {
        ranges.emplace_back(left, middle - 1);
        left = middle + 1;
      }
    }
  }
}

int32_t free_sortpairs(tSORTPAIR *pairs, int32_t count, int32_t option) {
  if (pairs == nullptr) return 0;
  for (int32_t k = 0; k < count; k++) {
    if (option & 1) pairs[k].index.t = str_free(pairs[k].index.t);
    if (option & 2) pairs[k].value.t = str_free(pairs[k].value.t);
  }
  free(pairs);
  return 0;
}
