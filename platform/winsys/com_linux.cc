// COM value types without a runtime (see winsys.h): the thread's error information, BSTR,
// VARIANT and SAFEARRAY.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace {

// Implements the error-information slot and the text, variant and array operations on ordinary
// malloc and new memory. Ownership is nested: a variant owns its text or array, and an array owns
// its text and variant elements, so clearing, copying and destroying call one another down through
// the levels. Copies of text and arrays are deep, built completely before the old value is
// released. The error slot belongs to one thread, and reading it empties it.
thread_local std::shared_ptr<const error_info> t_error_info;

constexpr size_t kPrefix = sizeof(uint32_t);
// A BSTR's block: 4 bytes of byte length, the text, a terminator; the prefix keeps the text aligned.
constexpr size_t kHeader = alignof(wchar_t) > kPrefix ? alignof(wchar_t) : kPrefix;

// Doubles as the list of types an array may hold: safe_array_create refuses a type whose size is
// 0.
uint32_t element_size(uint16_t vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8: return 8;
    case VT_BSTR: return sizeof(bstr);
    case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(variant);
    default: return 0;
  }
}

// A dimension without elements makes the product 0. The product cannot overflow, because
// safe_array_create has already limited it.
uint64_t element_count(const safearray* a) {
  uint64_t n = 1;
  for (const safearray_bound& b : a->bounds) n *= b.elements;
  return n;
}

// The element's offset, or false outside the bounds.
bool offset_of(const safearray* a, const int32_t* indices, uint64_t* out) {
  // The first index varies fastest. With lower bounds 0 and sizes 3 and 4, indices {2, 1} give 2 +
  // 1 * 3 = element 5, which is byte 20 for 4-byte elements.
  uint64_t offset = 0, stride = 1;
  for (size_t d = 0; d < a->bounds.size(); ++d) {
    // The subtraction is done in 64 bits, since an index of 2147483647 with a lower bound of -1
    // would overflow 32.
    const int64_t i = static_cast<int64_t>(indices[d]) - a->bounds[d].lower;
    if (i < 0 || i >= static_cast<int64_t>(a->bounds[d].elements)) return false;
    offset += static_cast<uint64_t>(i) * stride;
    stride *= a->bounds[d].elements;
  }
  *out = offset * a->element_size;
  return true;
}

void release_element(uint16_t vt, void* p) {
  if (vt == VT_BSTR) {
    sys_free_string(*static_cast<bstr*>(p));
    *static_cast<bstr*>(p) = nullptr;
  } else if (vt == VT_VARIANT) {
    variant_clear(static_cast<variant*>(p));
  }
}

// Treats `to` as raw memory: whatever it held is overwritten without being released, so a caller
// replacing a live element must release the old one itself.
hresult copy_element(uint16_t vt, void* to, const void* from, uint32_t size) {
  if (vt == VT_BSTR) {
    const bstr s = *static_cast<const bstr*>(from);
    bstr copy = s ? sys_alloc_string_len(s, sys_string_len(s)) : nullptr;
    if (s && !copy) return E_OUTOFMEMORY;
    *static_cast<bstr*>(to) = copy;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    // variant_copy clears its destination first, so raw memory must become a valid empty variant
    // before the call.
    variant_init(static_cast<variant*>(to));
    return variant_copy(static_cast<variant*>(to), static_cast<const variant*>(from));
  }
  std::memcpy(to, from, size);
  return S_OK;
}

safearray* copy_array(const safearray* a) {
  // The new array starts zeroed, so when an element fails to copy, safe_array_destroy can release
  // the finished elements and pass harmlessly over the untouched ones.
  safearray* c = safe_array_create(a->vt, a->dims, a->bounds.data());
  if (!c) return nullptr;
  const uint64_t n = element_count(a);
  for (uint64_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i * a->element_size);
    if (FAILED(copy_element(a->vt, static_cast<char*>(c->data) + at, static_cast<const char*>(a->data) + at,
                            a->element_size))) {
      safe_array_destroy(c);
      return nullptr;
    }
  }
  return c;
}

}  // namespace

hresult set_error_info(uint32_t reserved, std::shared_ptr<const error_info> info) {
  if (reserved != 0) return E_INVALIDARG;
  t_error_info = std::move(info);
  return S_OK;
}

// Hands the object over rather than sharing it: a second call without a new set_error_info returns
// S_FALSE and an empty pointer.
hresult get_error_info(uint32_t reserved, std::shared_ptr<const error_info>* out) {
  if (reserved != 0 || !out) return E_INVALIDARG;
  *out = std::move(t_error_info);
  t_error_info.reset();
  return *out ? S_OK : S_FALSE;
}

bstr sys_alloc_string(const wchar_t* text) {
  if (!text) return nullptr;
  return sys_alloc_string_len(text, static_cast<uint32_t>(std::wcslen(text)));
}

bstr sys_alloc_string_len(const wchar_t* text, uint32_t length) {
  // Keeps header, text and terminator within 32 bits. With a 4-byte header and 4-byte characters
  // the longest accepted text has 1073741821 characters.
  if (length > (std::numeric_limits<uint32_t>::max() - kHeader) / sizeof(wchar_t) - 1) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kHeader + (size_t(length) + 1) * sizeof(wchar_t)));
  if (!block) return nullptr;
  const uint32_t bytes = static_cast<uint32_t>(length * sizeof(wchar_t));
  // The length lies directly before the text, even where kHeader is larger, and counts bytes
  // without the terminator: three 4-byte characters store 12.
  std::memcpy(block + kHeader - kPrefix, &bytes, kPrefix);
  auto* s = reinterpret_cast<wchar_t*>(block + kHeader);
  // Null text is a request for a zero-filled buffer of this length, which the caller can fill
  // afterwards.
  if (text) {
    std::memcpy(s, text, length * sizeof(wchar_t));
  } else {
    std::memset(s, 0, length * sizeof(wchar_t));
  }
  s[length] = 0;
  return s;
}

// The allocation begins kHeader bytes before the text, so this accepts only pointers made by
// sys_alloc_string_len, directly or through sys_alloc_string.
void sys_free_string(bstr s) {
  if (s) std::free(reinterpret_cast<char*>(s) - kHeader);
}

uint32_t sys_string_byte_len(bstr s) {
  if (!s) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const char*>(s) - kPrefix, kPrefix);
  return bytes;
}

// The length comes from the prefix and not from a search for the terminator, so null characters
// inside the text are counted.
uint32_t sys_string_len(bstr s) { return sys_string_byte_len(s) / sizeof(wchar_t); }

// Overwrites without releasing anything. It is meant for fresh memory; a variant that already
// holds a value goes through variant_clear.
void variant_init(variant* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->reserved1 = v->reserved2 = v->reserved3 = 0;
  v->ullVal = 0;
}

hresult variant_clear(variant* v) {
  if (!v) return E_INVALIDARG;
  // The array flag is tested first because it lifts vt above VT_UINT, where the last branch would
  // reject it as an unknown type.
  if (v->vt & VT_ARRAY) {
    if (v->parray) {
      // A locked array makes this fail, and the variant then keeps its type and its array.
      const hresult hr = safe_array_destroy(v->parray);
      if (FAILED(hr)) return hr;
    }
  } else if (v->vt == VT_BSTR) {
    sys_free_string(v->bstrVal);
  } else if (v->vt > VT_UINT) {
    return DISP_E_BADVARTYPE;
  }
  variant_init(v);
  return S_OK;
}

hresult variant_copy(variant* dest, const variant* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!(src->vt & VT_ARRAY) && src->vt > VT_UINT) return DISP_E_BADVARTYPE;
  // The copy is completed in a local variant first, so running out of memory leaves `dest`
  // unchanged.
  variant copy;
  copy.vt = src->vt;
  if (src->vt & VT_ARRAY) {
    copy.parray = src->parray ? copy_array(src->parray) : nullptr;
    if (src->parray && !copy.parray) return E_OUTOFMEMORY;
  } else if (src->vt == VT_BSTR) {
    copy.bstrVal = src->bstrVal ? sys_alloc_string_len(src->bstrVal, sys_string_len(src->bstrVal)) : nullptr;
    if (src->bstrVal && !copy.bstrVal) return E_OUTOFMEMORY;
  } else {
    copy.ullVal = src->ullVal;
  }
  // `dest` may hold a locked array that cannot be released. The finished copy is then thrown away
  // and `dest` stays as it was.
  const hresult hr = variant_clear(dest);
  if (FAILED(hr)) {
    variant_clear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

safearray* safe_array_create(uint16_t vt, uint32_t dims, const safearray_bound* bounds) {
  const uint32_t size = element_size(vt);
  if (!size || dims == 0 || dims > 64 || !bounds) return nullptr;
  auto* a = new (std::nothrow) safearray;
  if (!a) return nullptr;
  a->dims = static_cast<uint16_t>(dims);
  a->vt = vt;
  a->element_size = size;
  a->features = vt == VT_BSTR ? 0x0100 : vt == VT_VARIANT ? 0x0800 : vt == VT_UNKNOWN ? 0x0200 : 0;
  a->bounds.assign(bounds, bounds + dims);
  uint64_t n = 1;
  for (const safearray_bound& b : a->bounds) {
    n *= b.elements;
    // Limits the data to 2^31 bytes, for example 268435456 elements of 8 bytes. Testing after each
    // factor also keeps the 64-bit product from wrapping, as no factor reaches 2^32.
    if (n > (uint64_t(1) << 31) / size) {
      delete a;
      return nullptr;
    }
  }
  // An array without elements still gets room for one, so a null pointer here always means that
  // memory ran out.
  a->data = std::calloc(n ? static_cast<size_t>(n) : 1, size);
  if (!a->data) {
    delete a;
    return nullptr;
  }
  // Zeroed memory is an empty VARIANT and a null BSTR.
  return a;
}

safearray* safe_array_create_vector(uint16_t vt, int32_t lower, uint32_t elements) {
  const safearray_bound b{elements, lower};
  return safe_array_create(vt, 1, &b);
}

hresult safe_array_destroy(safearray* a) {
  if (!a) return S_OK;
  // A count left by safe_array_access_data blocks destruction, because the caller still holds the
  // raw data pointer.
  if (a->locks) return DISP_E_ARRAYISLOCKED;
  const uint64_t n = element_count(a);
  for (uint64_t i = 0; i < n; ++i) release_element(a->vt, static_cast<char*>(a->data) + i * a->element_size);
  std::free(a->data);
  delete a;
  return S_OK;
}

hresult safe_array_get_vartype(const safearray* a, uint16_t* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = a->vt;
  return S_OK;
}

uint32_t safe_array_get_dim(const safearray* a) { return a ? a->dims : 0; }

// Dimensions are numbered from 1 here, while `bounds` starts at 0.
hresult safe_array_get_lbound(const safearray* a, uint32_t dim, int32_t* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim < 1 || dim > a->dims) return DISP_E_BADINDEX;
  *out = a->bounds[dim - 1].lower;
  return S_OK;
}

// The upper bound is inclusive: lower bound 0 with 5 elements gives 4, and a dimension without
// elements gives one less than its lower bound.
hresult safe_array_get_ubound(const safearray* a, uint32_t dim, int32_t* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim < 1 || dim > a->dims) return DISP_E_BADINDEX;
  *out = static_cast<int32_t>(static_cast<int64_t>(a->bounds[dim - 1].lower) + a->bounds[dim - 1].elements - 1);
  return S_OK;
}

hresult safe_array_put_element(safearray* a, const int32_t* indices, const void* value) {
  // A BSTR element is passed as the BSTR itself, where null is the empty text.
  if (!a || !indices || (!value && a->vt != VT_BSTR)) return E_INVALIDARG;
  uint64_t at = 0;
  if (!offset_of(a, indices, &at)) return DISP_E_BADINDEX;
  char* slot = static_cast<char*>(a->data) + at;
  if (a->vt == VT_BSTR || a->vt == VT_VARIANT) {
    // The new value is copied before the old one goes, so a failure leaves the element as it was.
    alignas(variant) char fresh[sizeof(variant)];
    // For a BSTR array `value` is the text pointer itself, so its address is passed, since
    // copy_element expects the address of an element.
    const hresult hr = copy_element(a->vt, fresh, a->vt == VT_BSTR ? &value : value, a->element_size);
    if (FAILED(hr)) return hr;
    release_element(a->vt, slot);
    // The bytes move ownership from `fresh` to the slot, which is why `fresh` is not released
    // afterwards.
    std::memcpy(slot, fresh, a->element_size);
    return S_OK;
  }
  std::memcpy(slot, value, a->element_size);
  return S_OK;
}

// The caller receives its own copy and must free a BSTR or clear a VARIANT. Whatever `out` held
// before is overwritten without being released.
hresult safe_array_get_element(const safearray* a, const int32_t* indices, void* out) {
  if (!a || !indices || !out) return E_INVALIDARG;
  uint64_t at = 0;
  if (!offset_of(a, indices, &at)) return DISP_E_BADINDEX;
  return copy_element(a->vt, out, static_cast<const char*>(a->data) + at, a->element_size);
}

// Each successful call adds a lock that needs one safe_array_unaccess_data; until the count is
// back to 0 safe_array_destroy refuses the array.
hresult safe_array_access_data(safearray* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  ++a->locks;
  *data = a->data;
  return S_OK;
}

hresult safe_array_unaccess_data(safearray* a) {
  if (!a) return E_INVALIDARG;
  if (a->locks == 0) return E_UNEXPECTED;
  --a->locks;
  return S_OK;
}

}  // namespace plat::winsys
