#include "skylent/server/plist/plist_c.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "skylent/server/plist/plist.h"

namespace {

boost::any* as_any(plist_t node) { return reinterpret_cast<boost::any*>(node); }
plist_t as_node(boost::any* value) { return reinterpret_cast<plist_t>(value); }

template <class T>
T* get(plist_t node) {
  return node ? boost::any_cast<T>(as_any(node)) : nullptr;
}

plist_t make(boost::any value) {
  return as_node(new (std::nothrow) boost::any(std::move(value)));
}

char* copy_out(const char* data, size_t length, bool terminate) {
  char* out = static_cast<char*>(std::malloc(length + (terminate ? 1 : 0) + (length == 0 ? 1 : 0)));
  if (!out) return nullptr;
  if (length) std::memcpy(out, data, length);
  if (terminate) out[length] = '\0';
  return out;
}

}  // namespace

void plist_parse(const char* data, uint32_t length, plist_t* out) {
  if (!out) return;
  *out = nullptr;
  try {
    *out = make(Plist::parse(data, length));
  } catch (...) {
    *out = nullptr;
  }
}

void plist_free(plist_t node) { delete as_any(node); }

int plist_kind(plist_t node) {
  if (!node) return PLIST_NONE;
  const std::type_info& t = as_any(node)->type();
  if (t == typeid(bool)) return PLIST_BOOLEAN;
  if (t == typeid(int64_t) || t == typeid(int32_t) || t == typeid(int16_t)) return PLIST_UINT;
  if (t == typeid(double) || t == typeid(float)) return PLIST_REAL;
  if (t == typeid(std::string)) return PLIST_STRING;
  if (t == typeid(Plist::Array)) return PLIST_ARRAY;
  if (t == typeid(Plist::Dictionary)) return PLIST_DICT;
  if (t == typeid(Plist::Date)) return PLIST_DATE;
  if (t == typeid(Plist::Data)) return PLIST_DATA;
  return PLIST_NONE;
}

plist_t plist_dict_get(plist_t dict, const char* key) {
  Plist::Dictionary* d = get<Plist::Dictionary>(dict);
  if (!d || !key) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : as_node(&it->second);
}

plist_t plist_array_get(plist_t array, uint32_t index) {
  Plist::Array* a = get<Plist::Array>(array);
  if (!a || index >= a->size()) return nullptr;
  return as_node(&(*a)[index]);
}

void plist_get_integer(plist_t node, int64_t* out) {
  if (!out) return;
  *out = 0;
  if (const int64_t* v = get<int64_t>(node)) *out = *v;
  else if (const int32_t* v32 = get<int32_t>(node)) *out = *v32;
  else if (const int16_t* v16 = get<int16_t>(node)) *out = *v16;
}

void plist_get_bool(plist_t node, uint8_t* out) {
  if (!out) return;
  const bool* v = get<bool>(node);
  *out = v && *v ? 1 : 0;
}

void plist_get_real(plist_t node, double* out) {
  if (!out) return;
  *out = 0;
  if (const double* v = get<double>(node)) *out = *v;
  else if (const float* f = get<float>(node)) *out = *f;
}

void plist_get_string(plist_t node, char** out) {
  if (!out) return;
  *out = nullptr;
  if (const std::string* s = get<std::string>(node)) *out = copy_out(s->data(), s->size(), true);
}

void plist_get_data(plist_t node, char** out, uint64_t* length) {
  if (out) *out = nullptr;
  if (length) *length = 0;
  const Plist::Data* d = get<Plist::Data>(node);
  if (!d || !out) return;
  *out = copy_out(d->data(), d->size(), false);
  if (*out && length) *length = d->size();
}

void plist_get_date(plist_t node, int32_t* seconds, float* fraction) {
  if (seconds) *seconds = 0;
  if (fraction) *fraction = 0;
  const Plist::Date* d = get<Plist::Date>(node);
  if (!d || !seconds) return;
  *seconds = static_cast<int32_t>(d->time_as_epoch() - Plist::Date::kAppleEpoch);
}

plist_t plist_new_dict() { return make(Plist::Dictionary()); }
plist_t plist_new_array() { return make(Plist::Array()); }
plist_t plist_new_integer(uint32_t low, uint32_t high) {
  return make(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low));
}
plist_t plist_new_bool(int value) { return make(value != 0); }
plist_t plist_new_real(double value) { return make(value); }
plist_t plist_new_string(const char* text) { return make(std::string(text ? text : "")); }
plist_t plist_new_data(const char* data, uint64_t length) {
  if (!data || length == 0) return nullptr;
  return make(Plist::Data(data, data + length));
}

void plist_dict_set(plist_t dict, const char* key, plist_t value) {
  if (!value) return;
  Plist::Dictionary* d = get<Plist::Dictionary>(dict);
  if (d && key) (*d)[key] = std::move(*as_any(value));
  plist_free(value);
}

void plist_array_append(plist_t array, plist_t value) {
  if (!value) return;
  if (Plist::Array* a = get<Plist::Array>(array)) a->push_back(std::move(*as_any(value)));
  plist_free(value);
}

void plist_to_binary(plist_t node, char** out, uint32_t* length) {
  if (!out || !length) return;
  *out = nullptr;
  *length = 0;
  if (!node) return;
  try {
    std::vector<char> bytes;
    Plist::serialize_binary(*as_any(node), bytes);
    *out = copy_out(bytes.data(), bytes.size(), false);
    if (*out) *length = static_cast<uint32_t>(bytes.size());
  } catch (...) {
  }
}

unsigned char* base64_decode_alloc(const char* text, size_t* length) {
  if (length) *length = 0;
  if (!text) return nullptr;
  const std::vector<char> bytes = Plist::base64_decode(text, std::strlen(text));
  char* out = copy_out(bytes.data(), bytes.size(), false);
  if (out && length) *length = bytes.size();
  return reinterpret_cast<unsigned char*>(out);
}

char* base64_encode_alloc(const unsigned char* data, size_t* length) {
  if (!data || !length || *length == 0) {
    if (length) *length = 0;
    return nullptr;
  }
  const std::string text = Plist::base64_encode(data, *length);
  char* out = copy_out(text.data(), text.size(), true);
  *length = out ? text.size() : 0;
  return out;
}
