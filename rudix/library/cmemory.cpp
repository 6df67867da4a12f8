// Resizable heap blocks behind small integer handles.  A handle fixes the
// size of one element when it is made; GetMemory then sets the number of
// elements, keeping the contents of those that remain.  Failures are result
// values; with ERROR on they are also reported through Error.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cpublic.h"

namespace {

const tSTRTABLE commands[] = {{emERROR, "ERROR"}, {emPAD, "PAD"}, {emTYPE, "TYPE"}, {0, nullptr}};

struct memory_state {
  tCMEMORY *mems;  // the table, slot 0 never used; lives in root.addr
  int32_t more;    // slots added when the table is full
  tCMEMORY root;   // the table's own block
  int32_t error;   // report failures through Error
  int32_t pad;     // round element sizes up
  int32_t type;    // 1 LOCAL, 2 GLOBAL, 0 unset; kept, not used
};

// Rounding is on from the outset, so that direct area calls made before any
// BegMemory size their elements as later ones will.
memory_state initial_state() {
  memory_state state;
  memset(&state, 0, sizeof state);
  state.more = 1;
  state.pad = 1;
  return state;
}
memory_state cmem = initial_state();
bool isBegMemoryCalled = false;

// Element size after rounding: 3 or 4 bytes take 4, more than 4 a multiple
// of 8, 1 or 2 bytes stay.
size_t element_size(int32_t bytes) {
  size_t size = static_cast<size_t>(bytes);
  if (!cmem.pad || size <= 2) return size;
  if (size <= 4) return 4;
  return (size + 7) / 8 * 8;
}

void report(const char *name, const char *text) {
  if (cmem.error) Error(0, name, text);
}

bool valid_handle(int32_t handle) {
  return isBegMemoryCalled && handle >= 1 && handle < cmem.root.blocs &&
         cmem.mems[handle].bytes > 0;
}

}  // namespace

int32_t CallocMemory(tCMEMORY *memory, int32_t count) {
  if (memory == nullptr || count <= 0 || memory->bytes <= 0) return -1;
  void *area = calloc(static_cast<size_t>(count), element_size(memory->bytes));
  if (area == nullptr) return -1;
  memory->addr = area;
  memory->blocs = count;
  return 0;
}

// Grows or shrinks the area; grown elements are zeroed.  A failure keeps the
// old area and count.
int32_t CrelocMemory(tCMEMORY *memory, int32_t count) {
  if (memory == nullptr || count <= 0 || memory->bytes <= 0) return -1;
  size_t size = element_size(memory->bytes);
  size_t old_bytes = static_cast<size_t>(memory->blocs) * size;
  size_t new_bytes = static_cast<size_t>(count) * size;
  void *area = realloc(memory->addr, new_bytes);
  if (area == nullptr) return -1;
  if (new_bytes > old_bytes)
    memset(static_cast<char *>(area) + old_bytes, 0, new_bytes - old_bytes);
  memory->addr = area;
  memory->blocs = count;
  return 0;
}

int32_t CdelocMemory(tCMEMORY *memory) {
  if (memory == nullptr) return -1;
  free(memory->addr);
  memory->addr = nullptr;
  memory->blocs = 0;
  return 0;
}

// A size of 0 gives a slot that is at once free again and cannot hold
// elements.
int32_t BegMemory(int32_t size) {
  static const char FUNCTION[] = "BegMemory";
  if (size < 0) {
    report(FUNCTION, "bad call");
    return 0;
  }
  if (!isBegMemoryCalled) {
    cmem = initial_state();
    cmem.root.bytes = sizeof(tCMEMORY);
    if (CallocMemory(&cmem.root, 2) != 0) {
      report(FUNCTION, "can't allocate");
      return 0;
    }
    cmem.mems = static_cast<tCMEMORY *>(cmem.root.addr);
    isBegMemoryCalled = true;
  }

  int32_t handle = 1;
  while (handle < cmem.root.blocs && cmem.mems[handle].bytes > 0) handle++;
  if (handle == cmem.root.blocs) {
    if (CrelocMemory(&cmem.root, cmem.root.blocs + cmem.more) != 0) {
      report(FUNCTION, "can't allocate");
      return 0;
    }
    cmem.mems = static_cast<tCMEMORY *>(cmem.root.addr);
  }
  tCMEMORY &slot = cmem.mems[handle];
  slot.addr = nullptr;
  slot.blocs = 0;
  slot.bytes = size;
  slot.held = 0;
  return handle;
}

void *GetMemory(int32_t handle, int32_t count) {
  static const char FUNCTION[] = "GetMemory";
  if (!valid_handle(handle) || count < 0) {
    report(FUNCTION, "bad call");
    return nullptr;
  }
  tCMEMORY &slot = cmem.mems[handle];
  if (count != slot.blocs) {
    int32_t status;
    if (slot.addr == nullptr) {
      status = CallocMemory(&slot, count);
    } else if (count > 0) {
      status = CrelocMemory(&slot, count);
    } else {
      status = CdelocMemory(&slot);
    }
    if (status != 0) {
      report(FUNCTION, "can't allocate");
      return nullptr;
    }
  }
  slot.held = 1;
  return slot.addr;
}

int32_t EndMemory(int32_t handle) {
  if (!isBegMemoryCalled) return -1;
  if (handle == -1) {
    for (int32_t h = cmem.root.blocs - 1; h >= 1; h--) {
      if (cmem.mems[h].bytes > 0) EndMemory(h);
    }
    CdelocMemory(&cmem.root);
    cmem.mems = nullptr;
    isBegMemoryCalled = false;
    return 0;
  }
  if (!valid_handle(handle)) return -1;
  tCMEMORY &slot = cmem.mems[handle];
  CdelocMemory(&slot);
  slot.bytes = 0;
  slot.held = 0;
  return 0;
}

intptr_t SetMemory(int32_t handle) {
  static const char FUNCTION[] = "SetMemmory";
  if (!valid_handle(handle)) {
    report(FUNCTION, "bad call");
    return 0;
  }
  cmem.mems[handle].held = 1;
  return reinterpret_cast<intptr_t>(cmem.mems[handle].addr);
}

int32_t LetMemory(int32_t handle) {
  if (!valid_handle(handle)) return -1;
  cmem.mems[handle].held = 0;
  return 0;
}

// Module-wide settings through a valid handle; values in any case.
int32_t SetMemInfo(int32_t handle, const char *key, const char *value) {
  if (!valid_handle(handle)) return -1;
  int32_t code = table_lookup(commands, key);
  if (code == emNULL) return 0;
  if (value == nullptr) return -1;
  switch (code) {
    case emERROR:
    case emPAD: {
      int32_t on;
      if (strcasecmp(value, "ON") == 0) {
        on = 1;
      } else if (strcasecmp(value, "OFF") == 0) {
        on = 0;
      } else {
        return -1;
      }
      (code == emERROR ? cmem.error : cmem.pad) = on;
      return 0;
    }
    case emTYPE:
      if (strcasecmp(value, "LOCAL") == 0) {
        cmem.type = 1;
      } else if (strcasecmp(value, "GLOBAL") == 0) {
        cmem.type = 2;
      } else {
        return -1;
      }
      return 0;
  }
  return 0;
}
