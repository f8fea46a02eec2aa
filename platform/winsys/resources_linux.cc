// Resources of the sandbox machine's modules (see winsys.h): tables of generated arrays
// registered under the module's handle.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/text/text.h"
#include "platform/win/gdi.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace detail {
void set_last_error(uint32_t code);  // winsys_linux.cc
}  // namespace detail
namespace {

struct tables_t {
  std::mutex mu;
  // Holds pointers to the registered arrays, not copies, so an array must stay in place as long as
  // its module can be asked for resources.
  std::map<const void*, std::pair<const resource_t*, size_t>> by_module;
  // Icons are shared, as LoadIconW's are: one per group for the life of the process.
  std::map<hrsrc, win::hicon> icons;
};

tables_t& tables() {
  // Never deleted, so the tables still work for code that runs while the process exits.
  static auto* t = new tables_t;
  return *t;
}

char g_executable;  // its address is the executable's handle

const void* module_key(const void* module) { return module ? module : &g_executable; }

// A name is either text or a number, and the two never match each other. Text compares without
// regard to case.
bool same(const res_name& a, const res_name& b) {
  if (!a.text || !b.text) return !a.text && !b.text && a.id == b.id;
  return text::equal_nocase(a.text, b.text);
}

uint16_t res_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// An RT_ICON image (BITMAPINFOHEADER, 32-bit bottom-up colour, 1-bit bottom-up mask with rows
// padded to 32 bits) as plat::win's CreateIcon takes it: top-down, mask rows padded to 16 bits.
win::hicon icon_from_image(const uint8_t* p, uint32_t size) {
  if (size < 40 || u32(p) != 40) return nullptr;
  int32_t width = static_cast<int32_t>(u32(p + 4));
  int32_t height2 = static_cast<int32_t>(u32(p + 8));
  if (res_u16(p + 12) != 1 || res_u16(p + 14) != 32 || width <= 0 || width > 256 || height2 <= 0 || height2 % 2 ||
      height2 / 2 > 256) {
    return nullptr;
  }
  // The header's height counts the colour rows and the mask rows together, so a 32-pixel icon says
  // 64.
  int32_t height = height2 / 2;
  const size_t colour_row = size_t(width) * 4;
  const size_t in_mask_row = ((size_t(width) + 31) / 32) * 4;
  // For a width of 48 the stored mask row is 8 bytes and the wanted one 6. The wanted row is never
  // longer, so copying its length from the start of the stored row drops only padding.
  const size_t out_mask_row = ((size_t(width) + 15) / 16) * 2;
  if (size < 40 + colour_row * height + in_mask_row * height) return nullptr;
  const uint8_t* colour = p + 40;
  const uint8_t* mask = colour + colour_row * height;
  std::vector<uint8_t> xor_bits(colour_row * height), and_bits(out_mask_row * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    int32_t from = height - 1 - y;
    std::memcpy(&xor_bits[colour_row * y], colour + colour_row * from, colour_row);
    std::memcpy(&and_bits[out_mask_row * y], mask + in_mask_row * from, out_mask_row);
  }
  return win::create_icon(nullptr, width, height, 1, 32, and_bits.data(), xor_bits.data());
}

}  // namespace

void* module_handle() { return &g_executable; }

// Registering a module again replaces its table; a null module means the executable.
void register_resources(const void* module, const resource_t* table, size_t count) {
  std::lock_guard<std::mutex> lk(tables().mu);
  tables().by_module[module_key(module)] = {table, count};
}

hrsrc find_resource(const void* module, res_name name, res_name type) {
  std::pair<const resource_t*, size_t> t{nullptr, 0};
  {
    // The lock covers only the map lookup. The scan below reads the array itself, which therefore
    // must not change once registered.
    std::lock_guard<std::mutex> lk(tables().mu);
    auto it = tables().by_module.find(module_key(module));
    if (it == tables().by_module.end()) {
      detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    t = it->second;
  }
  // Tells the two failures apart: no entry of this type at all, or the type without this name.
  bool type_seen = false;
  for (size_t i = 0; i < t.second; ++i) {
    const resource_t& r = t.first[i];
    if (!same(r.type, type)) continue;
    type_seen = true;
    if (same(r.name, name)) return &r;
  }
  detail::set_last_error(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

const void* load_resource(const void*, hrsrc r) {
  if (!r) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return r->data;
}

// The data already lies in memory, so locking has nothing to do and there is no matching release.
const void* lock_resource(const void* loaded) { return loaded; }

uint32_t sizeof_resource(const void*, hrsrc r) {
  if (!r) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return r->size;
}

// Returns one shared icon per group, which callers must not destroy. The size is chosen at the
// first load and later calls get the same icon.
win::hicon load_icon(const void* module, res_name name) {
  hrsrc group = find_resource(module, name, RT_GROUP_ICON);
  if (!group) return nullptr;
  {
    // The lock is let go before the image is looked up, because find_resource takes the same mutex
    // and would deadlock if it were still held.
    std::lock_guard<std::mutex> lk(tables().mu);
    auto it = tables().icons.find(group);
    if (it != tables().icons.end()) return it->second;
  }
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries (width, height, colours,
  // reserved, planes, bit count, bytes, id), a width of 0 meaning 256.
  const uint8_t* g = group->data;
  if (group->size < 6 || res_u16(g + 2) != 1) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  size_t count = res_u16(g + 4);
  if (group->size < 6 + 14 * count || count == 0) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const int32_t want = system_icon_size();
  int best = -1;
  int32_t best_size = 0;
  // An exact size wins, then the smallest one above it, then the largest one below. Wanting 32
  // from 16, 48 and 64: 16 is taken first, 48 replaces it, and 64 loses to 48.
  auto better = [&](int32_t s) {
    if (best < 0) return true;
    if (best_size == want) return false;
    if (s == want) return true;
    if (s > want) return best_size < want || s < best_size;
    return best_size < want && s > best_size;
  };
  for (size_t i = 0; i < count; ++i) {
    int32_t s = g[6 + 14 * i] ? g[6 + 14 * i] : 256;
    if (better(s)) {
      best = static_cast<int>(i);
      best_size = s;
    }
  }
  // The group entry holds only the id of its image, in its last two bytes; the image is a resource
  // of its own in the same module.
  uint16_t id = res_u16(g + 6 + 14 * best + 12);
  hrsrc image = find_resource(module, id, RT_ICON);
  if (!image) return nullptr;
  win::hicon icon = icon_from_image(image->data, image->size);
  if (!icon) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(tables().mu);
  auto [it, added] = tables().icons.emplace(group, icon);
  if (!added) win::destroy_icon(icon);  // another thread made it first
  return it->second;
}

}  // namespace plat::winsys
