// Plain rules of the layer dialogs: list upkeep by name, the in-use rule and
// the archived layer product file.
#include "KARVEL_systems_lists.h"

#include <strings.h>

#include <cstring>

#include "common_external.h"

// Keeps a sorted list of layer names and its selected position in step as names leave, arrive or
// change, compares the choices of several dialogs, and splits the first line of a product text
// into fixed-size fields. The three upkeep functions reach the list only through layer_list_view,
// so the same arithmetic serves every list type. parse_product_file passes one cursor through
// successive next_field calls and stops at the first error.
void layer_list_removed(layer_list_view *list, int32_t *selected, const char *name) {
  const int32_t position = list->find(name);
  if (position == 0) return;
  list->delete_at(position);
  // With item 2 deleted, a selection of 4 becomes 3, 2 becomes 0 and 1 stays.
  if (*selected == position)
    *selected = 0;
  else if (*selected > position)
    --*selected;
}

void layer_list_added(layer_list_view *list, int32_t *selected, const char *name) {
  if (list->find(name) != 0) return;
  int32_t position = list->sorted_position(name);
  // An empty vector_layer_list answers 0; the selection test below needs the real position, 1.
  if (position <= 0) position = 1;
  list->insert_at(name, position);
  if (*selected != 0 && *selected >= position) ++*selected;
}

void layer_list_renamed(layer_list_view *list, int32_t *selected, const char *old_name,
                        const char *new_name) {
  const int32_t old_position = list->find(old_name);
  // Must be noted before the deletion, after which the old position belongs to the next item.
  const bool was_selected = old_position != 0 && *selected == old_position;
  if (old_position != 0) {
    list->delete_at(old_position);
    if (*selected > old_position) --*selected;
  }
  // The new name may already be listed; no second item is made, and a selected renamed layer moves
  // to the existing one.
  if (list->find(new_name) != 0) {
    if (was_selected) *selected = list->find(new_name);
    return;
  }
  int32_t position = list->sorted_position(new_name);
  if (position <= 0) position = 1;
  list->insert_at(new_name, position);
  // In a, c, e with e selected (3), renaming c to f first lowers the selection to 2; f then enters
  // at 3, so e stays selected.
  if (was_selected)
    *selected = position;
  else if (*selected != 0 && *selected >= position)
    ++*selected;
}

bool layer_in_use(const layer_choice &mine, const std::vector<layer_choice> &others) {
  if (mine.layer.empty()) return false;
  for (const layer_choice &other : others)
    if (!other.layer.empty() && other.group == mine.group && other.layer == mine.layer) return true;
  return false;
}

int32_t vector_layer_list::find(const char *name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == name) return static_cast<int32_t>(i + 1);
  return 0;
}

int32_t vector_layer_list::sorted_position(const char *name) const {
  if (items_.empty()) return 0;
  size_t low = 0, high = items_.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    // Equal items count as before the name, so it lands after them: c in a, c, e gives 3.
    if (sorted_list_compare(items_[middle].c_str(), name) <= 0)
      low = middle + 1;
    else
      high = middle;
  }
  return static_cast<int32_t>(low + 1);
}

void vector_layer_list::delete_at(int32_t position) {
  if (position >= 1 && static_cast<size_t>(position) <= items_.size())
    items_.erase(items_.begin() + (position - 1));
}

void vector_layer_list::insert_at(const char *name, int32_t position) {
  // Zero or less appends, and a position past the end is cut back to the end.
  size_t index = position <= 0 ? items_.size() : static_cast<size_t>(position - 1);
  if (index > items_.size()) index = items_.size();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), name);
}

// ---------------------------------------------------------------------------
// The product file
// ---------------------------------------------------------------------------
namespace {

// The next field of the line, up to its "|", trimmed into out (size bytes);
// 0, or missing_id / too_long_id.
int32_t next_field(const char **cursor, const char *end, char *out, size_t size, int32_t missing_id,
                   int32_t too_long_id) {
  const char *start = *cursor;
  // The search is bounded by the line's end, so the text needs no terminator.
  const char *bar = static_cast<const char *>(memchr(start, '|', static_cast<size_t>(end - start)));
  if (bar == nullptr) return missing_id;
  while (start < bar && (*start == ' ' || *start == '\t')) ++start;
  const char *stop = bar;
  while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
  const size_t length = static_cast<size_t>(stop - start);
  // One byte is kept for the terminator: a 65-byte field takes at most 64 characters.
  if (length >= size) return too_long_id;
  memcpy(out, start, length);
  out[length] = '\0';
  *cursor = bar + 1;
  return 0;
}

}  // namespace

int32_t parse_product_file(const char *text, size_t length, product_file_fields *fields) {
  // After an error, the fields not reached are empty strings.
  memset(fields, 0, sizeof *fields);
  const char *end = static_cast<const char *>(memchr(text, '\n', length));
  if (end == nullptr) return 1;
  const char *cursor = text;
  int32_t id = next_field(&cursor, end, fields->type, sizeof fields->type, 2, 3);
  if (id != 0) return id;
  if (product_file_kind(fields->type) == 0) return 4;
  if ((id = next_field(&cursor, end, fields->table, sizeof fields->table, 5, 6)) != 0) return id;
  if ((id = next_field(&cursor, end, fields->layer, sizeof fields->layer, 7, 8)) != 0) return id;
  if ((id = next_field(&cursor, end, fields->filter, sizeof fields->filter, 9, 10)) != 0) return id;
  // The header path also needs a closing "|"; whatever follows it on the line is ignored.
  return next_field(&cursor, end, fields->header, sizeof fields->header, 11, 12);
}

unsigned char product_file_kind(const char *type) {
  if (strcasecmp(type, "raster") == 0 || strcasecmp(type, "raster tile") == 0) return 1;
  if (strcasecmp(type, "vector") == 0) return 255;
  return 0;
}
