// The C-level node interface over property-list values that request handlers use. A node owns
// one value; nodes from the constructors and plist_parse are the caller's until handed to
// plist_dict_set / plist_array_append (which consume them) or freed. Pointers from
// plist_dict_get / plist_array_get point into their container.
//
// Handlers read values that senders chose, so every function takes any node: a null node or a
// node of another kind is no error here; getters then zero their outs (null for pointers) and
// container functions do nothing (the value node they would consume is freed). Buffers handed
// out are the caller's to free with free().
#pragma once

#include <cstddef>
#include <cstdint>

struct plist_opaque_t;
typedef plist_opaque_t* plist_t;

enum plist_kind_t {
  PLIST_BOOLEAN = 0,
  PLIST_UINT = 1,
  PLIST_REAL = 2,
  PLIST_STRING = 3,
  PLIST_ARRAY = 4,
  PLIST_DICT = 5,
  PLIST_DATE = 6,
  PLIST_DATA = 7,
  PLIST_NONE = 8,
};

// The parsed tree in a new node, or null when the bytes do not parse.
void plist_parse(const char* data, uint32_t length, plist_t* out);
void plist_free(plist_t node);
int plist_kind(plist_t node);

plist_t plist_dict_get(plist_t dict, const char* key);
plist_t plist_array_get(plist_t array, uint32_t index);

void plist_get_integer(plist_t node, int64_t* out);
void plist_get_bool(plist_t node, uint8_t* out);
void plist_get_real(plist_t node, double* out);
void plist_get_string(plist_t node, char** out);
void plist_get_data(plist_t node, char** out, uint64_t* length);
// Seconds since 2001-01-01 UTC (truncated) and a fraction of 0.
void plist_get_date(plist_t node, int32_t* seconds, float* fraction);

plist_t plist_new_dict();
plist_t plist_new_array();
plist_t plist_new_integer(uint32_t low, uint32_t high);
plist_t plist_new_bool(int value);
plist_t plist_new_real(double value);
plist_t plist_new_string(const char* text);
// Null when data is null or length is 0.
plist_t plist_new_data(const char* data, uint64_t length);

void plist_dict_set(plist_t dict, const char* key, plist_t value);
void plist_array_append(plist_t array, plist_t value);

// The binary form in a new buffer; nothing when an out pointer is null (null and 0 when the
// tree cannot be written).
void plist_to_binary(plist_t node, char** out, uint32_t* length);

// A new buffer with the decoded bytes (null for a null text).
unsigned char* base64_decode_alloc(const char* text, size_t* length);
// A new zero-terminated buffer with the text and its length in *length; null when the input is
// null or empty.
char* base64_encode_alloc(const unsigned char* data, size_t* length);
