// Vector layer files and point layers.
//
// A vector layer is a text header file (".hdr") beside up to three binary
// files: an arc file of 53-byte line records (".arc"), an object file of
// variable-size area records (".obj") and a string file of vertex strings
// (".str").  Every number in the binary files is big-endian.  A point layer
// has no binary files: its points are rows of a database table.
#ifndef ORVEN_COMMON_VECTOR_H
#define ORVEN_COMMON_VECTOR_H

#include "common_base.h"

// Object types of a vector layer
enum { VECTOR_POINT = 1, VECTOR_LINE = 2, VECTOR_AREA = 3 };

// Status of a deleted arc or object record; other values mean present.
#define VECTOR_DELETED 2

// On-disk record sizes
#define VECTOR_ARC_RECORD_SIZE 53
#define VECTOR_OBJECT_FIXED_SIZE 57
#define VECTOR_VERTEX_SIZE 16

// ---------------------------------------------------------------------------
// One vector layer: the 60 records of its header file, the state of its open
// binary files and the vertex buffers that the readers and writers fill.
// Texts are owned, separately allocated, NUL-terminated strings or null.
// Flags hold 0 (no) or 1 (yes).  The record owns every text and the five
// buffers; free_vector_header releases them.
// ---------------------------------------------------------------------------
typedef struct vector_header_structure {
  char *format_version;                    // 1
  char *data_source;                       // 2
  char *created_by_module;                 // 3
  char *created_by_module_comment;         // 4
  uint16_t created_year;                   // 5
  uint8_t created_month;                   // 6
  uint8_t created_day;                     // 7
  uint8_t created_hour;                    // 8
  uint8_t created_minute;                  // 9
  uint8_t created_second;                  // 10
  char *last_modified_by_module;           // 11
  char *last_modified_by_module_comment;   // 12
  uint16_t last_modified_year;             // 13
  uint8_t last_modified_month;             // 14
  uint8_t last_modified_day;               // 15
  uint8_t last_modified_hour;              // 16
  uint8_t last_modified_minute;            // 17
  uint8_t last_modified_second;            // 18
  char *description;                       // 19
  uint8_t object_type;                     // 20: 1 point, 2 line, 3 area
  char *arc_attribute_file;                // 21
  char *object_attribute_file;             // 22
  uint32_t product_code;                   // 23
  unsigned char arc_file;                  // 24
  unsigned char object_file;               // 25
  char *arc_attribute_table;               // 26
  char *object_attribute_table;            // 27: point layers: the points' table
  char *arc_file_pathname;                 // 28
  char *object_file_pathname;              // 29
  char *string_file_pathname;              // 30: point layers: "x_axis_field X y_axis_field Y"
  uint32_t number_of_arcs;                 // 31: deleted records included
  uint32_t number_of_objects;              // 32: deleted records included
  uint32_t next_arc_identifier;            // 33
  uint32_t next_object_identifier;         // 34
  unsigned char geographically_corrected;  // 35
  unsigned char projected;                 // 36
  char *projection_file;                   // 37
  char *horizontal_datum;                  // 38
  double horizontal_precision;             // 39
  double minimum_x_axis_coordinate;        // 40
  double maximum_x_axis_coordinate;        // 41
  double minimum_y_axis_coordinate;        // 42
  double maximum_y_axis_coordinate;        // 43
  uint16_t start_year;                     // 44
  uint8_t start_month;                     // 45
  uint8_t start_day;                       // 46
  uint8_t start_hour;                      // 47
  uint8_t start_minute;                    // 48
  uint8_t start_second;                    // 49
  uint16_t stop_year;                      // 50
  uint8_t stop_month;                      // 51
  uint8_t stop_day;                        // 52
  uint8_t stop_hour;                       // 53
  uint8_t stop_minute;                     // 54
  uint8_t stop_second;                     // 55
  uint8_t layer_color_red;                 // 56
  uint8_t layer_color_green;               // 57
  uint8_t layer_color_blue;                // 58
  unsigned char drawing_attributes;        // 59
  char *drawing_attributes_file;           // 60

  // Open binary files, -1 when none
  int arc_file_desc;
  int object_file_desc;
  int string_file_desc;
  int drawing_file_desc;  // never opened by the layer file functions

  // Vertex buffers, x, y pairs in machine byte order
  double *arc_vertices;                // the arc last read (read_arc)
  double *object_vertices;             // polygon set: polygon after polygon (read_object(s))
  double *string_vertices;             // the string to append next (write_string)
  double *points;                      // point layer (read_points)
  int32_t arc_number_of_vertices;      // vertices in arc_vertices
  int32_t *object_number_of_vertices;  // vertex count of each polygon in object_vertices
  int32_t string_number_of_vertices;   // vertices in string_vertices
  int32_t number_of_points;            // points in points
  int32_t number_shared_objects;       // polygons in object_vertices

  // Sequential cursors: ordinal and byte offset of the next record read
  uint32_t next_arc_number;
  uint32_t next_object_number;
  uint32_t next_arc_offset;
  uint32_t next_object_offset;
} vector_header;

// One arc record (53 bytes on disk); header_offset is not stored.
typedef struct vector_arc_header_structure {
  uint8_t status_flag;  // 2 deleted
  uint32_t arc_identifier;
  uint32_t vector_string_offset;
  int32_t number_of_string_vertices;
  uint32_t object_1_identifier;
  uint32_t object_2_identifier;
  double minimum_x_axis_coordinate;
  double maximum_x_axis_coordinate;
  double minimum_y_axis_coordinate;
  double maximum_y_axis_coordinate;
  uint32_t header_offset;  // set by the readers
} vector_arc_header;

// One object record (57 bytes plus 8S + 4I + 4A + 4B on disk).  The readers
// own the five arrays (read_object_header options 3 and 255); for writing
// the caller provides and keeps them.  header_offset is not stored.
typedef struct vector_object_header_structure {
  uint8_t status_flag;  // 2 deleted
  uint32_t object_identifier;
  uint32_t shared_object_identifier;  // 0 for none
  double minimum_x_axis_coordinate;
  double maximum_x_axis_coordinate;
  double minimum_y_axis_coordinate;
  double maximum_y_axis_coordinate;
  int32_t number_of_vertices_strings;  // S
  int32_t number_of_island_objects;    // I
  int32_t number_of_above_objects;     // A
  int32_t number_of_below_objects;     // B
  uint32_t *vector_string_offset;      // S entries
  int32_t *number_of_string_vertices;  // S entries
  uint32_t *island_object_identifier;  // I entries
  uint32_t *above_object_identifier;   // A entries
  uint32_t *below_object_identifier;   // B entries
  uint32_t header_offset;              // set by the readers
} vector_object_header;

// --- vector_header.cpp ---
void init_vector_header(vector_header *header);
void free_vector_header(vector_header *header);
Boolean read_vector_header(const char *pathname, vector_header *header);
Boolean write_vector_header(const char *pathname, vector_header *header);

// --- vector_records.cpp ---
// The identifier index is an array of (identifier, record offset) pairs of
// uint32_t, sorted by identifier then offset.
Boolean open_vector_file(int option, vector_header *header);
Boolean close_vector_file(vector_header *header);
Boolean read_arc_header(unsigned char option, uint32_t id, vector_arc_header *a_header,
                        vector_header *v_header);
void read_arc_header_01(vector_arc_header *a_header, const unsigned char *header,
                        vector_header *v_header, char *text);
Boolean write_arc_header(vector_arc_header *a_header, vector_header *v_header);
Boolean read_object_header(unsigned char option, uint32_t id, vector_object_header *o_header,
                           vector_header *v_header);
void read_object_header_01(vector_object_header *o_header, const unsigned char *header_1,
                           const unsigned char *header_2, vector_header *v_header, char *text);
Boolean write_object_header(vector_object_header *o_header, vector_header *v_header);
Boolean write_string(vector_header *v_header, uint32_t *offset);
Boolean index_vector(unsigned char option, vector_header *header, uint32_t **array,
                     uint32_t identifier);

// --- vector_geometry_readers.cpp ---
Boolean read_arc(vector_arc_header *a_header, vector_header *v_header);
Boolean read_object(vector_object_header *o_header, vector_header *v_header);
Boolean read_objects(vector_object_header *o_header, vector_header *v_header, uint32_t *array);

// --- point_layers.cpp ---
Boolean read_points(vector_header *header);

// --- vector_file_sets.cpp ---
Boolean string_limits(vector_header *header);
Boolean test_vector_file(unsigned char option, const char *header_path, vector_header *header);
Boolean remove_vector_file(const char *pathname, vector_header *header);
Boolean cache_vector_file(unsigned char option, vector_header *header, unsigned char *remove_temp,
                          char **temp_str_name, char **temp_arc_name, char **temp_obj_name);

#endif
