// String tables and menus of the sandbox machine's modules (see winsys.h): both are read from
// the module's registered resources in the layouts the resource compiler writes.
#include <cstring>
#include <memory>
#include <vector>

#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace detail {
void set_last_error(uint32_t code);  // winsys_linux.cc
}  // namespace detail

// A popup item owns its submenu, so deleting the top menu frees the whole tree below it.
struct menu_item_t {
  uint32_t flags = 0;
  uint32_t id = 0;
  std::wstring text;
  std::unique_ptr<menu_t> popup;
};
struct menu_t {
  std::vector<menu_item_t> items;
};

namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One level of a menu template from `at`; false when the bytes end before its last item.
bool parse_level(const uint8_t* data, size_t size, size_t* at, menu_t* out, int depth) {
  // The bytes decide how deep the recursion goes, so nesting is capped to protect the stack. The
  // top level is depth 0.
  if (depth > 32) return false;
  for (;;) {
    // `at` is one cursor shared by the nested calls, and each read checks the remaining bytes
    // first. A plain item with id 5 and text "A" takes 8 bytes: flags, id, 'A' and the closing
    // zero, two each.
    if (*at + 2 > size) return false;
    menu_item_t item;
    item.flags = u16(data + *at);
    *at += 2;
    if (!(item.flags & MF_POPUP)) {
      if (*at + 2 > size) return false;
      item.id = u16(data + *at);
      *at += 2;
    } else {
      // The template stores no id for a popup; this is the value get_menu_item_id reports for one.
      item.id = 0xFFFFFFFFu;
    }
    for (;;) {
      if (*at + 2 > size) return false;
      uint16_t c = u16(data + *at);
      *at += 2;
      if (!c) break;
      item.text.push_back(static_cast<wchar_t>(c));
    }
    // Noted before the recursion because a popup's children follow its text directly. The flag
    // ends this level only after they have been read, and it is not kept in the item.
    bool last = item.flags & MF_END;
    if (item.flags & MF_POPUP) {
      item.popup = std::make_unique<menu_t>();
      if (!parse_level(data, size, at, item.popup.get(), depth + 1)) return false;
    }
    item.flags &= ~MF_END;
    out->items.push_back(std::move(item));
    if (last) return true;
  }
}

// The 64-bit position takes both kinds of caller: an int of -1 stays negative, and a uint32_t of
// 0xFFFFFFFF stays a large number past the end. Both give null.
menu_item_t* item_at(hmenu menu, int64_t position) {
  if (!menu || position < 0 || position >= static_cast<int64_t>(menu->items.size())) return nullptr;
  return &menu->items[static_cast<size_t>(position)];
}

}  // namespace

bool load_string(const void* module, uint32_t id, std::wstring* out) {
  if (out) out->clear();
  if (id > 0xFFFF) {
    detail::set_last_error(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  // Strings are stored in blocks of 16, numbered from 1. Id 37 is in block 37 / 16 + 1 = 3, at
  // index 37 % 16 = 5.
  hrsrc r = find_resource(module, static_cast<uint16_t>(id / 16 + 1), RT_STRING);
  if (!r) return false;
  const uint8_t* p = r->data;
  size_t size = r->size, at = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (at + 2 > size) break;
    // Each string is a count of 16-bit units followed by the units, with no terminator, so the
    // earlier ones have to be stepped over. A count of 0 marks an id without a string and is
    // reported as not found.
    size_t n = u16(p + at);
    at += 2;
    if (at + 2 * n > size) break;
    if (i == id % 16) {
      if (n == 0) break;
      if (out) {
        out->resize(n);
        for (size_t k = 0; k < n; ++k) (*out)[k] = static_cast<wchar_t>(u16(p + at + 2 * k));
      }
      return true;
    }
    at += 2 * n;
  }
  detail::set_last_error(ERROR_RESOURCE_NAME_NOT_FOUND);
  return false;
}

hmenu load_menu(const void* module, res_name name) {
  hrsrc r = find_resource(module, name, RT_MENU);
  if (!r) return nullptr;
  // MENUHEADER: version 0 and the offset of the items after the header.
  if (r->size < 4 || u16(r->data) != 0) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // An offset past the end needs no check here, since parse_level refuses to read there.
  size_t at = 4 + u16(r->data + 2);
  auto menu = std::make_unique<menu_t>();
  if (!parse_level(r->data, r->size, &at, menu.get(), 0)) {
    detail::set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The caller now owns the menu and gives it back through destroy_menu.
  return menu.release();
}

bool destroy_menu(hmenu menu) {
  if (!menu) {
    detail::set_last_error(1401);  // ERROR_INVALID_MENU_HANDLE
    return false;
  }
  // Frees the submenus as well, so handles from get_sub_menu end here. Those belong to their
  // parent and must not be passed in themselves.
  delete menu;
  return true;
}

int get_menu_item_count(hmenu menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

uint32_t get_menu_item_id(hmenu menu, int position) {
  menu_item_t* item = item_at(menu, position);
  if (!item || item->popup) return 0xFFFFFFFFu;
  return item->id;
}

hmenu get_sub_menu(hmenu menu, int position) {
  menu_item_t* item = item_at(menu, position);
  return item ? item->popup.get() : nullptr;
}

bool modify_menu(hmenu menu, uint32_t position, uint32_t flags, uintptr_t id, const wchar_t* text) {
  // Items are found by position only; without MF_BYPOSITION the call fails as if the item did not
  // exist.
  menu_item_t* item = (flags & MF_BYPOSITION) ? item_at(menu, position) : nullptr;
  if (!item) {
    detail::set_last_error(1456);  // ERROR_MENU_ITEM_NOT_FOUND
    return false;
  }
  if (flags & MF_POPUP) {
    // The popup's own menu may be named again; another menu is not taken over here.
    if (!item->popup || reinterpret_cast<uintptr_t>(item->popup.get()) != id) {
      detail::set_last_error(ERROR_INVALID_PARAMETER);
      return false;
    }
  } else {
    // Turning a popup into a plain item destroys its submenu, and handles to that submenu become
    // invalid.
    item->popup.reset();
    item->id = static_cast<uint32_t>(id);
  }
  item->text = text ? text : L"";
  return true;
}

bool get_menu_string(hmenu menu, uint32_t position, std::wstring* out) {
  menu_item_t* item = item_at(menu, position);
  if (!item) return false;
  if (out) *out = item->text;
  return true;
}

}  // namespace plat::winsys
