// Memory blocks behind small integer handles.  Each test ends the whole
// module so the next one starts it afresh.
#include <cstring>

#include "cpublic.h"
#include "test_support.h"

namespace {

// Checks a module that hands out resizable memory areas behind integer handles. BegMemory takes an
// element size and gives a handle, GetMemory sets the element count and returns the area, and
// EndMemory releases one handle, or the whole module for -1. The handle table is shared by the
// whole process, so the fixture empties it after each test; the exact handle numbers expected here
// depend on that. The last test bypasses handles and works directly on a tCMEMORY record.
class MemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { EndMemory(-1); }
};

TEST(MemoryBeforeStart, AnswersFailure) {
  EXPECT_EQ(GetMemory(1, 3), nullptr);
  EXPECT_EQ(EndMemory(1), -1);
  EXPECT_EQ(EndMemory(-1), -1);
  EXPECT_EQ(SetMemory(1), 0);
  EXPECT_EQ(LetMemory(1), -1);
}

// Writing every byte of the rounded area shows its size under the address
// sanitizer: 1-byte elements are not rounded, 3-byte ones take 4, 5-byte ones 8.
TEST_F(MemoryTest, ElementSizesAreRounded) {
  // The byte count is the rounded element size times the count: 9 bytes round up to 16, so two
  // elements take 32, while 2-byte elements stay at 2 and ten take 20.
  struct {
    int32_t size;
    int32_t count;
    size_t bytes;
  } cases[] = {{1, 10, 10}, {2, 10, 20}, {3, 10, 40}, {4, 10, 40}, {5, 10, 80}, {9, 2, 32}};
  for (const auto &c : cases) {
    int32_t handle = BegMemory(c.size);
    ASSERT_GT(handle, 0);
    char *area = static_cast<char *>(GetMemory(handle, c.count));
    ASSERT_NE(area, nullptr);
    memset(area, 0x5a, c.bytes);
    EXPECT_EQ(EndMemory(handle), 0);
  }
}

TEST_F(MemoryTest, ResizeKeepsContentsAndSameCountKeepsAddress) {
  int32_t handle = BegMemory(sizeof(int32_t));
  int32_t *area = static_cast<int32_t *>(GetMemory(handle, 2));
  ASSERT_NE(area, nullptr);
  area[0] = 11;
  area[1] = 22;
  // Asking again for the current count is how callers fetch the address, so it must not move the
  // area.
  EXPECT_EQ(GetMemory(handle, 2), area);
  // A changed count may move the area, so the pointer is taken anew from each call.
  area = static_cast<int32_t *>(GetMemory(handle, 5));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area[0], 11);
  EXPECT_EQ(area[1], 22);
  area = static_cast<int32_t *>(GetMemory(handle, 1));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area[0], 11);

  // Zero elements free the area; a later call allocates again.
  EXPECT_EQ(GetMemory(handle, 0), nullptr);
  // Freeing an area that is already gone is harmless and gives the same answer.
  EXPECT_EQ(GetMemory(handle, 0), nullptr);
  area = static_cast<int32_t *>(GetMemory(handle, 3));
  ASSERT_NE(area, nullptr);
  area[2] = 7;
  // A negative count is refused without touching the area, as the unchanged address on the next
  // call shows.
  EXPECT_EQ(GetMemory(handle, -1), nullptr);
  EXPECT_EQ(GetMemory(handle, 3), area);
}

TEST_F(MemoryTest, HandlesAreReusedLowestFirstAndTableGrows) {
  int32_t first = BegMemory(8);
  int32_t second = BegMemory(8);
  int32_t third = BegMemory(8);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(third, 3);
  ASSERT_NE(GetMemory(second, 4), nullptr);
  EXPECT_EQ(EndMemory(second), 0);
  EXPECT_EQ(EndMemory(second), -1);
  EXPECT_EQ(GetMemory(second, 1), nullptr);
  EXPECT_EQ(BegMemory(8), 2);

  // Many handles: the table grows one slot at a time and keeps every area.
  int32_t handles[100];
  for (int i = 0; i < 100; i++) {
    handles[i] = BegMemory(sizeof(int32_t));
    // Handles 1 to 3 are in use, so the loop gets 4 up to 103.
    ASSERT_EQ(handles[i], 4 + i);
    *static_cast<int32_t *>(GetMemory(handles[i], 1)) = i;
  }
  for (int i = 0; i < 100; i++) EXPECT_EQ(*static_cast<int32_t *>(GetMemory(handles[i], 1)), i);
  EXPECT_EQ(EndMemory(0), -1);
  EXPECT_EQ(EndMemory(500), -1);
}

TEST_F(MemoryTest, SizeZeroHandleIsFreeAtOnce) {
  // The call answers 1 but leaves that slot free, so the next BegMemory gives out the same number.
  int32_t handle = BegMemory(0);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(GetMemory(handle, 3), nullptr);
  EXPECT_EQ(BegMemory(4), 1);
}

TEST_F(MemoryTest, EndAllStopsTheModule) {
  int32_t handle = BegMemory(4);
  ASSERT_NE(GetMemory(handle, 10), nullptr);
  // This handle never gets an area, so ending the module also meets an entry with nothing to free.
  BegMemory(2);
  EXPECT_EQ(EndMemory(-1), 0);
  EXPECT_EQ(GetMemory(handle, 1), nullptr);
  EXPECT_EQ(EndMemory(-1), -1);
  EXPECT_EQ(BegMemory(4), 1);
}

TEST_F(MemoryTest, MarkAndSettings) {
  int32_t handle = BegMemory(1);
  void *area = GetMemory(handle, 4);
  EXPECT_EQ(SetMemory(handle), reinterpret_cast<intptr_t>(area));
  EXPECT_EQ(LetMemory(handle), 0);
  EXPECT_EQ(SetMemory(99), 0);

  // Values are matched whatever their case. A known key with an unknown value gives -1, while an
  // unknown key such as COLOUR is ignored and gives 0.
  struct {
    const char *key;
    const char *value;
    int32_t status;
  } cases[] = {{"PAD", "off", 0},   {"PAD", "On", 0},      {"PAD", "maybe", -1},
               {"ERROR", "OFF", 0}, {"TYPE", "global", 0}, {"TYPE", "LOCAL", 0},
               {"TYPE", "far", -1}, {"COLOUR", "x", 0}};
  for (const auto &c : cases) EXPECT_EQ(SetMemInfo(handle, c.key, c.value), c.status) << c.key;
  EXPECT_EQ(SetMemInfo(42, "PAD", "ON"), -1);

  // With padding off a 5-byte element takes 5 bytes.
  ASSERT_EQ(SetMemInfo(handle, "PAD", "OFF"), 0);
  int32_t five = BegMemory(5);
  char *bytes = static_cast<char *>(GetMemory(five, 3));
  ASSERT_NE(bytes, nullptr);
  memset(bytes, 1, 15);
  SetMemInfo(handle, "PAD", "ON");
}

TEST_F(MemoryTest, ReportsBadCallsOnlyWithErrorOn) {
  int32_t handle = BegMemory(1);
  // Reporting is switched on through one handle yet covers calls on handle 77, so the setting
  // belongs to the module.
  ASSERT_EQ(SetMemInfo(handle, "ERROR", "ON"), 0);
  fflush(stderr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetMemory(77, 1), nullptr);
  EXPECT_EQ(SetMemory(77), 0);
  std::string reported = testing::internal::GetCapturedStderr();
  // The text is compared byte for byte, line feeds and the spelling SetMemmory included.
  EXPECT_EQ(reported,
            "\n ERROR in GetMemory\n       bad call\n\n ERROR in SetMemmory\n       bad call\n");
  SetMemInfo(handle, "ERROR", "OFF");
  testing::internal::CaptureStderr();
  GetMemory(77, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EndError();
}

TEST(MemoryCalls, DirectAreaCalls) {
  tCMEMORY memory = {nullptr, 0, 3, 0};
  ASSERT_EQ(CallocMemory(&memory, 4), 0);
  EXPECT_EQ(memory.blocs, 4);
  // Four 3-byte elements are rounded to 4 bytes each, which makes 16. Growing to eight gives 32
  // bytes: byte 15 keeps its 7 and byte 31, in the new part, reads as zero.
  memset(memory.addr, 7, 16);
  ASSERT_EQ(CrelocMemory(&memory, 8), 0);
  EXPECT_EQ(static_cast<char *>(memory.addr)[15], 7);
  EXPECT_EQ(static_cast<char *>(memory.addr)[31], 0);
  EXPECT_EQ(CdelocMemory(&memory), 0);
  EXPECT_EQ(memory.addr, nullptr);
  // A zero count is an error here, unlike in GetMemory, where it frees the area.
  EXPECT_EQ(CallocMemory(&memory, 0), -1);
  EXPECT_EQ(CallocMemory(nullptr, 1), -1);
}

}  // namespace
