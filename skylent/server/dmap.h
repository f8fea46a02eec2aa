// DMAP tagged trees (track metadata of RAOP senders): a small event parser that walks the items,
// types each from the content-code table (or guesses the type of an unknown code from its
// bytes) and reports containers and values to optional callbacks. Numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Every callback is optional; ctx is passed back first. code is the item's four bytes as a
// NUL-terminated text; name the table's dotted name, or the code itself for an unknown code.
struct dmap_callbacks_t {
  void* ctx = nullptr;
  void (*on_container_start)(void* ctx, const char* code, const char* name) = nullptr;
  void (*on_container_end)(void* ctx, const char* code, const char* name) = nullptr;
  void (*on_int32)(void* ctx, const char* code, const char* name, int32_t value) = nullptr;
  void (*on_int64)(void* ctx, const char* code, const char* name, int64_t value) = nullptr;
  void (*on_uint32)(void* ctx, const char* code, const char* name, uint32_t value) = nullptr;
  void (*on_uint64)(void* ctx, const char* code, const char* name, uint64_t value) = nullptr;
  void (*on_date)(void* ctx, const char* code, const char* name, uint32_t value) = nullptr;
  void (*on_string)(void* ctx, const char* code, const char* name, const char* text, size_t length) = nullptr;
  void (*on_data)(void* ctx, const char* code, const char* name, const char* bytes, size_t length) = nullptr;
};

// Containers nest at most this deep; a deeper tree is refused (-1), so hostile input cannot
// exhaust the stack.
constexpr int kDmapMaxDepth = 64;

// 0 when the items exactly fill data[0, length); -1 for null arguments, an item running past
// the end, a container whose content fails, nesting past kDmapMaxDepth, or trailing bytes. Every
// complete item before the failure has been reported.
int dmap_parse(const dmap_callbacks_t* callbacks, const void* data, size_t length);

// Table probes for tests: the number of entries, and the name and value type (0 unsigned,
// 1 signed, 2 string, 3 data, 4 date, 5 version, 6 container, 7 list item) of entry i in table
// order; false past the end.
size_t dmap_table_size();
bool dmap_table_entry(size_t i, char code[5], const char** name, int* type);
