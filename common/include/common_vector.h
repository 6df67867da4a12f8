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
// Nulls every text and buffer, sets the descriptors to -1 and the counts and cursors to 0; frees
// nothing and leaves the other fields as they are.
void init_vector_header(vector_header *header);
// Frees every text and buffer and initialises the record again; it closes no file
// (close_vector_file first).
void free_vector_header(vector_header *header);
// Fills an initialised record from the header file (texts allocated, free_vector_header releases
// them); a missing or invalid file is reported and leaves the record freed.
Boolean read_vector_header(const char *pathname, vector_header *header);
// Writes the record (texts trimmed in place, empty ones "Not applicable") by a synced temporary
// over pathname, which if not empty must read as a vector header; failures reported, the old file
// kept.
Boolean write_vector_header(const char *pathname, vector_header *header);

// --- vector_records.cpp ---
// The identifier index is an array of (identifier, record offset) pairs of
// uint32_t, sorted by identifier then offset.

// What open_vector_file opens (the numbers are the open(2) flags callers
// have always passed: O_RDONLY, O_RDWR, O_CREAT).
enum {
  VECTOR_OPEN_READ = 0,    // existing files, read only
  VECTOR_OPEN_UPDATE = 2,  // existing files, read and write
  VECTOR_OPEN_CREATE = 64  // new files; existing ones are refused
};
// Opens the flagged arc and object files and the string file with open(2) flags option (O_CREAT:
// new files, existing refused); True for a point layer; a failure is reported, nothing left open.
Boolean open_vector_file(int option, vector_header *header);
// Closes the open files (descriptors -1), drops the layer's kept indexes and frees its vertex
// buffers; the first failed close is reported.
Boolean close_vector_file(vector_header *header);
// Options of read_arc_header and read_object_header (the last three for
// objects only).
enum {
  VECTOR_RECORD_REWIND = 0,       // the cursor back to the first record
  VECTOR_RECORD_NEXT = 1,         // the record at the cursor; the cursor moves on
  VECTOR_RECORD_FIND = 2,         // the present record of an identifier
  VECTOR_RECORD_RELEASE = 3,      // frees the record's arrays
  VECTOR_RECORD_FIND_SHARED = 4,  // the present record of a shared object identifier
  VECTOR_RECORD_INIT = 255        // nulls the record's arrays before first use
};
// Option 1 reads the record at the cursor and moves it on (after the last: the first), 2 finds the
// present record of id from the first, cursor untouched, other rewinds; failures reported.
Boolean read_arc_header(unsigned char option, uint32_t id, vector_arc_header *a_header,
                        vector_header *v_header);
// Reads up to count records from the cursor in one read, as that many NEXT calls of
// read_arc_header would, stopping before the end of the file (no wrap to the first) and before a
// record that fails its checks or cannot be read.  Returns how many it decoded and moved the cursor
// past; nothing is reported, so a caller that gets fewer than it needs calls read_arc_header(NEXT)
// for the next record, which reports what is wrong with it.
uint32_t read_next_arc_headers(vector_header *v_header, vector_arc_header *a_headers,
                               uint32_t count);
// Decodes one 53-byte record; text (128 bytes) gets the message of the last failed check, or "".
void read_arc_header_01(vector_arc_header *a_header, const unsigned char *header,
                        vector_header *v_header, char *text);
// Checks and appends the record, counts it (next_arc_identifier the count plus 1) and widens the
// layer's extent; failures reported, a failed append cut back.
Boolean write_arc_header(vector_arc_header *a_header, vector_header *v_header);
// While one lives, the layer's object and string files are read ahead in
// blocks, so that a pass reading many records and outlines costs a few reads
// of the files rather than several system calls a record.  For a pass that
// writes neither file: what it reads is the files as they were when read
// ahead, their sizes as they were when it began.  A second one while the
// first lives does nothing.
class vector_read_ahead {
 public:
  explicit vector_read_ahead(const vector_header *header);
  ~vector_read_ahead();
  vector_read_ahead(const vector_read_ahead &) = delete;
  vector_read_ahead &operator=(const vector_read_ahead &) = delete;

 private:
  bool owner_;
};
// Option 1 reads at the cursor as read_arc_header, 2 finds id from it on (4: by shared identifier,
// True if absent), others rewind; 3 frees the arrays it allocates, 255 nulls them.  Reports.
Boolean read_object_header(unsigned char option, uint32_t id, vector_object_header *o_header,
                           vector_header *v_header);
// Decodes one record into arrays the caller sized, sorting them; text (128 bytes) gets the last
// failed check's message or ""; user_msg.id advances by the number of checks (15 or 19).
void read_object_header_01(vector_object_header *o_header, const unsigned char *header_1,
                           const unsigned char *header_2, vector_header *v_header, char *text);
// Checks and appends the record from the caller's arrays, counts it (next_object_identifier the
// count plus 1) and widens the layer's extent; failures reported, a failed append cut back.
Boolean write_object_header(vector_object_header *o_header, vector_header *v_header);
// Appends string_vertices (repeats dropped in place, the count updated) to the string file; *offset
// gets its byte offset; under two vertices left, or a failed append (cut back), is reported.
Boolean write_string(vector_header *v_header, uint32_t *offset);
// Options of index_vector
enum {
  VECTOR_INDEX_INIT = 0,   // *array null
  VECTOR_INDEX_BUILD = 1,  // the index of the layer's records into *array
  VECTOR_INDEX_SEEK = 2,   // the layer's cursor to an identifier's record
  VECTOR_INDEX_FREE = 3    // frees *array
};
// Option 0 nulls *array; 1 indexes the arcs (line layers) or objects into *array (malloc); 2 puts
// the cursor at identifier's record; others free *array.  Failures are reported.
Boolean index_vector(unsigned char option, vector_header *header, uint32_t **array,
                     uint32_t identifier);

// --- vector_geometry_readers.cpp ---
// arc_vertices (freed first, then allocated; the record owns them) gets the arc's vertices and
// arc_number_of_vertices their count; failures reported.
Boolean read_arc(vector_arc_header *a_header, vector_header *v_header);
// object_vertices gets the object's strings chained into one outline (an area's closed), its count
// in object_number_of_vertices[0], number_shared_objects 1; the old result freed; reports failures.
Boolean read_object(vector_object_header *o_header, vector_header *v_header);
// object_vertices gets the object's polygon set (shared object's ring first) found by array (an
// index_vector index, null: one kept per layer); a deleted object leaves it; reports failures.
Boolean read_objects(vector_object_header *o_header, vector_header *v_header, uint32_t *array);

// --- point_layers.cpp ---
// points gets the x, y of each row of the header's point table (null values SQL_NULL_FLOAT8),
// number_of_points their count; through the open session; failures reported, points freed.
Boolean read_points(vector_header *header);

// --- vector_file_sets.cpp ---
// Sets the layer's extent from its present records (points read into the record), the whole
// globe without any; arc and object extents must agree; moves the cursors; failures reported.
Boolean string_limits(vector_header *header);
// Options of test_vector_file
enum {
  VECTOR_FILES_CHECK = 0,   // an existing layer whose files have their derived names
  VECTOR_FILES_UNUSED = 1,  // no file of the set exists
  VECTOR_FILES_CLEAR = 2,   // the existing files of the set removed
  VECTOR_FILES_PRESENT = 3  // the files the header names exist
};
// Option 0: header_path reads into header (if given; caller frees) and names existing binary files
// by their derived names; 1: no file of the set exists; 2: removes them; 3: header's files exist.
Boolean test_vector_file(unsigned char option, const char *header_path, vector_header *header);
// Unlinks the header file (if named) and the files the header names, keeping (logged) files named
// outside the layer directory and data roots; missing files skipped; a failed unlink is reported.
Boolean remove_vector_file(const char *pathname, vector_header *header);
// Options of cache_vector_file
enum { VECTOR_SCRATCH_RELEASE = 0, VECTOR_SCRATCH_COPY = 1 };
// As cache_raster_file, for the string file and the flagged arc and object files (the name
// arguments, each optional, receive the layer's own paths).
Boolean cache_vector_file(unsigned char option, vector_header *header, unsigned char *remove_temp,
                          char **temp_str_name, char **temp_arc_name, char **temp_obj_name);

#endif
