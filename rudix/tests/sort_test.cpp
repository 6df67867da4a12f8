// Sorting of value/index pairs.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpublic.h"
#include "test_support.h"

namespace {

// Checks the sorts that reorder arrays of value/index pairs, and the call that releases such
// arrays. The helpers build pairs whose index is the original position, so after a sort the index
// list tells where each value came from and whether it travelled with its value. The bubble sorts
// take a count and must be stable; the quick sort takes a first and last position and is not held
// to any order among equal texts. In all of them the order argument is 1 for ascending and -1 for
// descending.
std::vector<tSORTPAIR> double_pairs(const std::vector<double> &values) {
  std::vector<tSORTPAIR> pairs(values.size());
  for (size_t i = 0; i < values.size(); i++) {
    pairs[i].value.d = values[i];
    pairs[i].index.l = static_cast<int32_t>(i);
  }
  return pairs;
}

// Pairs whose values point at the given texts (not owned) and whose index is
// the original position.
std::vector<tSORTPAIR> text_pairs(std::vector<std::string> &texts) {
  std::vector<tSORTPAIR> pairs(texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    // The pair points into the string's own storage, so the vector must outlive the pairs and its
    // strings must not be changed meanwhile.
    pairs[i].value.t = &texts[i][0];
    pairs[i].index.l = static_cast<int32_t>(i);
  }
  return pairs;
}

std::vector<std::string> values_of(const std::vector<tSORTPAIR> &pairs) {
  std::vector<std::string> out;
  // Copying into strings makes the later comparison one of contents, not of addresses.
  for (const tSORTPAIR &pair : pairs) out.push_back(pair.value.t);
  return out;
}

std::vector<int32_t> indexes_of(const std::vector<tSORTPAIR> &pairs) {
  std::vector<int32_t> out;
  for (const tSORTPAIR &pair : pairs) out.push_back(pair.index.l);
  return out;
}

TEST(BubbleSort, ByDoubleMovesIndexWithValueAndIsStable) {
  // The expected indexes are read by new place: 1, 3, 2 sorted descending is 3, 2, 1, which came
  // from positions 1, 2 and 0. Order 0 leaves the pairs as they are.
  struct {
    std::vector<double> values;
    int32_t order;
    std::vector<int32_t> indexes;
  } cases[] = {
      {{1.0, 3.0, 2.0}, -1, {1, 2, 0}},
      {{1.0, 3.0, 2.0}, 1, {0, 2, 1}},
      {{1.0, 3.0, 2.0}, 0, {0, 1, 2}},
      // equal values keep their order in either direction
      {{2.0, 1.0, 2.0, 1.0, 2.0}, 1, {1, 3, 0, 2, 4}},
      {{2.0, 1.0, 2.0, 1.0, 2.0}, -1, {0, 2, 4, 1, 3}},
      {{5.0}, 1, {0}},
  };
  for (const auto &c : cases) {
    std::vector<tSORTPAIR> pairs = double_pairs(c.values);
    EXPECT_EQ(bsort_by_double(pairs.data(), static_cast<int32_t>(pairs.size()), c.order), 0);
    EXPECT_EQ(indexes_of(pairs), c.indexes);
    // Looks the value up at its original position, which fails if a value moved without its index.
    for (const tSORTPAIR &pair : pairs) EXPECT_EQ(pair.value.d, c.values[pair.index.l]);
  }
  EXPECT_EQ(bsort_by_double(nullptr, 0, 1), 0);
}

TEST(BubbleSort, ByLongAndByTextAreStable) {
  std::vector<tSORTPAIR> pairs(5);
  const int32_t longs[] = {3, -1, 3, 7, -1};
  for (int i = 0; i < 5; i++) {
    pairs[i].value.l = longs[i];
    pairs[i].index.l = i;
  }
  bsort_by_long(pairs.data(), 5, 1);
  EXPECT_EQ(indexes_of(pairs), (std::vector<int32_t>{1, 4, 0, 2, 3}));
  // This sorts the result of the ascending run, not the original list. The ties still come out as
  // 0, 2 and 1, 4 because both runs keep the order of equal values.
  bsort_by_long(pairs.data(), 5, -1);
  EXPECT_EQ(indexes_of(pairs), (std::vector<int32_t>{3, 0, 2, 1, 4}));

  // Case does not matter, and equal texts in different case keep their order.
  std::vector<std::string> texts = {"beta", "ALPHA", "Beta", "alpha", "gamma"};
  std::vector<tSORTPAIR> named = text_pairs(texts);
  bsort_by_text(named.data(), 5, 1);
  EXPECT_EQ(indexes_of(named), (std::vector<int32_t>{1, 3, 0, 2, 4}));
  named = text_pairs(texts);
  bsort_by_text(named.data(), 5, -1);
  EXPECT_EQ(indexes_of(named), (std::vector<int32_t>{4, 0, 2, 1, 3}));
}

TEST(QuickSort, ByTextIgnoringCaseAndNumbersByValue) {
  // Texts that are numbers compare by value, so 9 comes before 10 and 100, where a plain text
  // order would give 10, 100, 9.
  struct {
    std::vector<std::string> texts;
    int32_t order;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"b", "A", "c"}, 1, {"A", "b", "c"}},
      {{"b", "A", "c"}, -1, {"c", "b", "A"}},
      {{"10", "9", "100"}, 1, {"9", "10", "100"}},
      {{"10", "9", "100"}, -1, {"100", "10", "9"}},
      {{"2", "1.5.2", "1.4"}, 1, {"1.4", "1.5.2", "2"}},
      // -3 is a text: compared as bytes, "-" sorts before the digits
      {{"5", "-3", "40"}, 1, {"-3", "5", "40"}},
      {{"b", "A", "c"}, 0, {"b", "A", "c"}},
      {{"Nile", "amazon", "Congo", "danube", "Elbe", "rhine", "Volga", "ob"},
       1,
       {"amazon", "Congo", "danube", "Elbe", "Nile", "ob", "rhine", "Volga"}},
  };
  for (auto &c : cases) {
    std::vector<tSORTPAIR> pairs = text_pairs(c.texts);
    // The last argument is a position and is itself sorted, hence the size less one.
    qsort_by_text(pairs.data(), c.order, 0, static_cast<int32_t>(pairs.size()) - 1);
    EXPECT_EQ(values_of(pairs), c.sorted);
    for (const tSORTPAIR &pair : pairs) EXPECT_EQ(std::string(pair.value.t), c.texts[pair.index.l]);
  }
}

TEST(QuickSort, SortsOnlyTheGivenPositions) {
  std::vector<std::string> texts = {"z", "c", "b", "a", "y"};
  std::vector<tSORTPAIR> pairs = text_pairs(texts);
  // Positions 1 to 3 hold c, b, a and are sorted; z and y lie outside the range and must stay,
  // though they are out of order.
  qsort_by_text(pairs.data(), 1, 1, 3);
  EXPECT_EQ(values_of(pairs), (std::vector<std::string>{"z", "a", "b", "c", "y"}));
  qsort_by_text(pairs.data(), 1, 2, 2);  // one position: unchanged
  qsort_by_text(pairs.data(), 1, 3, 1);  // empty range: unchanged
  EXPECT_EQ(values_of(pairs), (std::vector<std::string>{"z", "a", "b", "c", "y"}));
}

// A list already in order (each pivot the smallest of its range, the deepest
// split) and a list of many equal texts sort correctly.
TEST(QuickSort, LongSortedAndEqualLists) {
  const int count = 5000;
  std::vector<std::string> texts(count);
  for (int i = 0; i < count; i++) {
    char name[16];
    // The zero padding makes text order equal to number order, so the index expected at place i is
    // simply i.
    snprintf(name, sizeof name, "basin%07d", i);
    texts[i] = name;
  }
  std::vector<tSORTPAIR> pairs = text_pairs(texts);
  qsort_by_text(pairs.data(), 1, 0, count - 1);
  for (int i = 0; i < count; i++) ASSERT_EQ(pairs[i].index.l, i);
  // The list is now ascending, so the descending sort has to reverse it completely: place 0 ends
  // with index 4999.
  qsort_by_text(pairs.data(), -1, 0, count - 1);
  for (int i = 0; i < count; i++) ASSERT_EQ(pairs[i].index.l, count - 1 - i);

  std::vector<std::string> same(1000, "same");
  std::vector<tSORTPAIR> equal = text_pairs(same);
  qsort_by_text(equal.data(), 1, 0, 999);
  // Equal texts may end in any order, so the check is that no pair was lost or doubled: 1000 pairs
  // that cover all 1000 indexes hold each exactly once.
  std::vector<bool> seen(1000, false);
  for (const tSORTPAIR &pair : equal) seen[pair.index.l] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(QuickSort, RandomListsMatchAnIndependentOrder) {
  // A fixed seed repeats the same lists on every run with the same C library.
  srand(7);
  for (int round = 0; round < 50; round++) {
    int count = 1 + rand() % 60;
    std::vector<std::string> texts(count);
    for (int i = 0; i < count; i++) {
      int length = 1 + rand() % 3;
      // One to three letters out of four allow 84 different texts at most, so repeated texts and
      // mixed case are common.
      for (int k = 0; k < length; k++) texts[i] += static_cast<char>("aBcD"[rand() % 4]);
    }
    std::vector<tSORTPAIR> pairs = text_pairs(texts);
    qsort_by_text(pairs.data(), round % 2 ? -1 : 1, 0, count - 1);
    // Neighbours in order prove the whole list in order. Equality is allowed because texts repeat;
    // odd rounds sort descending.
    for (int i = 1; i < count; i++) {
      int cmp = strcasecmp(pairs[i - 1].value.t, pairs[i].value.t);
      if (round % 2) {
        ASSERT_GE(cmp, 0);
      } else {
        ASSERT_LE(cmp, 0);
      }
    }
  }
}

TEST(FreeSortPairs, ReleasesTheChosenTexts) {
  // Under the leak checker a text left behind or freed twice fails the test.
  const int count = 3;
  // The option is a pair of bits: 2 frees the value texts and 1 the index texts, so 0 frees
  // neither and 3 both.
  for (int option = 0; option <= 3; option++) {
    // The array comes from calloc and the test never frees it itself, because free_sortpairs takes
    // it over whatever the option.
    tSORTPAIR *pairs = static_cast<tSORTPAIR *>(calloc(count + 1, sizeof(tSORTPAIR)));
    std::vector<char *> kept;
    for (int i = 0; i < count; i++) {
      pairs[i].value.t = str_new("value");
      pairs[i].index.t = str_new("index");
      // Texts the call must leave alone are noted beforehand, since the pairs cannot be read once
      // the array is released.
      if (!(option & 2)) kept.push_back(pairs[i].value.t);
      if (!(option & 1)) kept.push_back(pairs[i].index.t);
    }
    EXPECT_EQ(free_sortpairs(pairs, count, option), 0);
    for (char *text : kept) {
      // Reading the first letter touches the text, so one freed by mistake shows under the address
      // sanitizer.
      EXPECT_EQ(text[0] == 'v' || text[0] == 'i', true);
      str_free(text);
    }
  }
  // A null array is accepted even with a count of 3.
  EXPECT_EQ(free_sortpairs(nullptr, 3, 3), 0);
}

}  // namespace
