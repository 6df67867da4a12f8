// Internal helpers shared by the vector layer sources: big-endian fields at
// named offsets, positioned reads and appends that cut a failed write back.
#ifndef ORVEN_VECTOR_RECORDS_INTERNAL_H
#define ORVEN_VECTOR_RECORDS_INTERNAL_H

#include "common_vector.h"

uint32_t vector_get_u32(const unsigned char *p);
int32_t vector_get_i32(const unsigned char *p);
double vector_get_double(const unsigned char *p);
void vector_put_u32(unsigned char *p, uint32_t value);
void vector_put_i32(unsigned char *p, int32_t value);
void vector_put_double(unsigned char *p, double value);

// Reads size bytes at offset: 0, or 105 (seek) or 106 (read, short count).
int vector_read_at(int fd, uint64_t offset, void *buffer, uint64_t size);
// The size of a file a vector_read_ahead holds, taken when it began; false
// for any other descriptor.
bool vector_ahead_size(int fd, int64_t *size);
// Appends at the end of the file: 0, or 111, 105, 107 or 113 (the file would
// pass the 32-bit offsets).  A failed write leaves the file at its old size.
int vector_append(int fd, const void *buffer, uint64_t size, uint32_t *offset);

// Record checks: the last failing message into text / as the result, or "".
void vector_check_arc(const vector_arc_header *a, const vector_header *v, char *text);
const char *vector_check_object(const vector_object_header *o, const vector_header *v);

// read_vector_header of the file open for reading on `descriptor` (taken
// over and closed): a caller that opened the header to know which file it
// is reads it without opening it again.  On success *holds_nul (when
// given) says whether the text holds a NUL byte, which cuts the value it
// stands in.
bool read_vector_header_at(int descriptor, const char *pathname, vector_header *header,
                           bool *holds_nul = nullptr);
// The files named by the header open on `descriptor` (taken over and
// closed) that the reader refuses for a value: the arc and object attribute
// files, the arc, object and string files, the projection and drawing
// attributes files, and the creating module and last modification comment
// (a basin layer's companion raster header), each as the reader takes it.
// Only where the reader locates every record, takes the format version and
// finds no carriage return in any value and no NUL byte in the text; false
// otherwise, the record then
// back in its initial state.
bool read_vector_header_names_at(int descriptor, const char *pathname, vector_header *header);

// Drops the identifier index that read_objects keeps for the layer.
void vector_forget_index(const vector_header *header);

// Frees the vertex and point arrays and clears the counts and the read
// position that go with them (vector_header.cpp).
void vector_release_arrays(vector_header *header);

#endif
