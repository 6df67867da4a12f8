// Plain rules of the layer dialogs, without a display: how one dialog's
// layer list follows a removal, copy or rename done in another, whether a
// layer is in use by another dialog, and the archived layer product file.
#ifndef ORVEN_KARVEL_SYSTEMS_LISTS_H
#define ORVEN_KARVEL_SYSTEMS_LISTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A dialog's layer list as the upkeep sees it: sorted items, 1-based
// positions.  The dialogs' Motif lists and the tests' vectors both take it.
class layer_list_view {
 public:
  virtual ~layer_list_view() = default;
  // The position of the item that is exactly `name`, 0 when none.
  virtual int32_t find(const char *name) const = 0;
  // Where `name` belongs in the sorted list (sorted_list_position's order).
  virtual int32_t sorted_position(const char *name) const = 0;
  virtual void delete_at(int32_t position) = 0;
  virtual void insert_at(const char *name, int32_t position) = 0;
};

// The other dialogs are kept in step by name, never by position: after
// another program has changed the catalogue between two fills, equal
// positions may name different layers.  Where the lists agree the results
// are those of position arithmetic.  *selected is the dialog's selected
// layer position (0 none) and is moved with the items.
//
// The layer `name` has gone: its item, when the list holds it, is deleted;
// a selected layer after it moves up one; the selected item itself (only
// possible when the lists disagreed) leaves nothing selected.
void layer_list_removed(layer_list_view *list, int32_t *selected, const char *name);
// A layer `name` has come: inserted at its sorted position unless the list
// holds it already; a selected layer at or after it moves down one.
void layer_list_added(layer_list_view *list, int32_t *selected, const char *name);
// `old_name` is now `new_name`: the old item goes, the new comes, and the
// selection follows both steps (a selected renamed item stays on it).
void layer_list_renamed(layer_list_view *list, int32_t *selected, const char *old_name,
                        const char *new_name);

// A layer dialog's choice as the in-use rule compares it: the description
// of the selected group and the name of the selected layer ("" none).
struct layer_choice {
  std::string group;
  std::string layer;
};
// Whether another dialog has chosen the same layer of the same group.
bool layer_in_use(const layer_choice &mine, const std::vector<layer_choice> &others);

// The tests' list: a vector of texts.
class vector_layer_list : public layer_list_view {
 public:
  explicit vector_layer_list(std::vector<std::string> items) : items_(std::move(items)) {}
  int32_t find(const char *name) const override;
  int32_t sorted_position(const char *name) const override;
  void delete_at(int32_t position) override;
  void insert_at(const char *name, int32_t position) override;
  const std::vector<std::string> &items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

// The five fields of the first line of an archived layer's "product" file,
// trimmed: type, group table, layer name, filter, header path.
struct product_file_fields {
  char type[256];
  char table[65];
  char layer[256];
  char filter[65];
  char header[257];
};
// Parses the first line of a product file's text.  0 on success; otherwise
// the step id of the format error: 1 no line break, 2 no "|" after the
// type, 3 type too long, 4 a type other than "raster", "raster tile" and
// "vector" (any case), 5 and 6 the table, 7 and 8 the layer, 9 and 10 the
// filter, 11 and 12 the header path (missing "|", too long).
int32_t parse_product_file(const char *text, size_t length, product_file_fields *fields);
// What the restore dialog records for a product file's type: 1 raster
// ("raster", "raster tile"), 255 vector.
unsigned char product_file_kind(const char *type);

#endif
