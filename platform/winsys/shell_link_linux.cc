// COM basics and the shell-link object of the sandbox machine (see winsys.h).
#include <atomic>
#include <cstring>

#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace plat::winsys {
namespace {

thread_local int t_com_count = 0;
thread_local uint32_t t_com_mode = 0;
std::atomic<bool> g_security_set{false};

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// A GUID in its on-disk form: the first three fields little-endian, the rest as written.
void put_guid(std::vector<uint8_t>& b, uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
  put32(b, d1);
  put16(b, d2);
  put16(b, d3);
  for (uint8_t x : d4) b.push_back(x);
}
std::u16string utf16(std::wstring_view w) {
  std::u16string out;
  for (wchar_t c : w) {
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}
void put_string_data(std::vector<uint8_t>& b, std::wstring_view w) {
  std::u16string s = utf16(w);
  put16(b, static_cast<uint32_t>(s.size()));
  for (char16_t c : s) put16(b, c);
}

}  // namespace

namespace detail {
bool com_initialized() { return t_com_count > 0; }
}  // namespace detail

hresult co_initialize_ex(uint32_t mode) {
  if (t_com_count > 0) {
    if (t_com_mode != mode) return RPC_E_CHANGED_MODE;
    ++t_com_count;
    return S_FALSE;
  }
  t_com_mode = mode;
  t_com_count = 1;
  return S_OK;
}

void co_uninitialize() {
  if (t_com_count > 0) --t_com_count;
}

hresult co_initialize_security() { return g_security_set.exchange(true) ? RPC_E_TOO_LATE : S_OK; }

hresult shell_link::SetPath(std::wstring_view path) {
  path_ = path;
  return S_OK;
}
hresult shell_link::SetArguments(std::wstring_view args) {
  args_ = args;
  has_args_ = !args.empty();
  return S_OK;
}
hresult shell_link::SetDescription(std::wstring_view text) {
  description_ = text;
  has_description_ = !text.empty();
  return S_OK;
}
hresult shell_link::SetWorkingDirectory(std::wstring_view folder) {
  folder_ = folder;
  has_folder_ = !folder.empty();
  return S_OK;
}
hresult shell_link::SetIconLocation(std::wstring_view file, int index) {
  icon_ = file;
  icon_index_ = index;
  has_icon_ = !file.empty();
  return S_OK;
}
hresult shell_link::SetShowCmd(int show) {
  show_ = show;
  return S_OK;
}
hresult shell_link::SetAppUserModelID(std::wstring_view id) {
  pending_app_id_ = id;
  return S_OK;
}
hresult shell_link::Commit() {
  app_id_ = pending_app_id_;
  return S_OK;
}

std::vector<uint8_t> shell_link::Serialize() const {
  constexpr uint32_t kHasLinkInfo = 0x2, kHasName = 0x4, kHasWorkingDir = 0x10, kHasArguments = 0x20,
                     kHasIconLocation = 0x40, kIsUnicode = 0x80;
  uint32_t flags = kIsUnicode | kHasLinkInfo;
  if (has_description_) flags |= kHasName;
  if (has_folder_) flags |= kHasWorkingDir;
  if (has_args_) flags |= kHasArguments;
  if (has_icon_) flags |= kHasIconLocation;
  std::vector<uint8_t> b;
  // ShellLinkHeader
  put32(b, 0x4C);
  put_guid(b, 0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  put32(b, flags);
  put32(b, 0x20);  // FILE_ATTRIBUTE_ARCHIVE of the target
  for (int i = 0; i < 3; ++i) {
    put32(b, 0);  // creation, access and write times: unknown
    put32(b, 0);
  }
  put32(b, 0);  // file size
  put32(b, static_cast<uint32_t>(icon_index_));
  put32(b, static_cast<uint32_t>(show_));
  put16(b, 0);  // hot key
  put16(b, 0);
  put32(b, 0);
  put32(b, 0);
  // LinkInfo: the volume and the local base path (ANSI: UTF-8 in this build).
  std::string local = text::wide_to_utf8(path_);
  size_t info = b.size();
  put32(b, 0);     // size, set below
  put32(b, 0x1C);  // header size
  put32(b, 0x1);   // VolumeIDAndLocalBasePath
  put32(b, 0x1C);  // volume id offset
  put32(b, 0);     // local base path offset, set below
  put32(b, 0);     // common network relative link offset
  put32(b, 0);     // common path suffix offset, set below
  // VolumeID: size, drive type (fixed), serial number, label offset, empty label.
  put32(b, 0x11);
  put32(b, 3);
  put32(b, 0x1A2B3C4D);
  put32(b, 0x10);
  b.push_back(0);
  set32(b, info + 16, static_cast<uint32_t>(b.size() - info));
  b.insert(b.end(), local.begin(), local.end());
  b.push_back(0);
  set32(b, info + 24, static_cast<uint32_t>(b.size() - info));
  b.push_back(0);  // empty common path suffix
  set32(b, info, static_cast<uint32_t>(b.size() - info));
  // StringData, in the format's order.
  if (has_description_) put_string_data(b, description_);
  if (has_folder_) put_string_data(b, folder_);
  if (has_args_) put_string_data(b, args_);
  if (has_icon_) put_string_data(b, icon_);
  // ExtraData: the property store with the application identity.
  if (!app_id_.empty()) {
    std::u16string id = utf16(app_id_);
    std::vector<uint8_t> value;  // one serialized property value (integer name)
    put32(value, 0);             // size, set below
    put32(value, 5);             // property id: PKEY_AppUserModel_ID
    value.push_back(0);          // reserved
    put16(value, 0x1F);          // VT_LPWSTR
    put16(value, 0);             // padding
    put32(value, static_cast<uint32_t>(id.size() + 1));
    for (char16_t c : id) put16(value, c);
    put16(value, 0);
    while (value.size() % 4) value.push_back(0);
    set32(value, 0, static_cast<uint32_t>(value.size()));
    std::vector<uint8_t> storage;
    put32(storage, 0);           // size, set below
    put32(storage, 0x53505331);  // "1SPS"
    put_guid(storage, 0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3});
    storage.insert(storage.end(), value.begin(), value.end());
    put32(storage, 0);  // end of the values
    set32(storage, 0, static_cast<uint32_t>(storage.size()));
    put32(b, static_cast<uint32_t>(8 + storage.size() + 4));
    put32(b, 0xA0000009);  // PropertyStoreDataBlock
    b.insert(b.end(), storage.begin(), storage.end());
    put32(b, 0);  // end of the stores
  }
  put32(b, 0);  // terminal block
  return b;
}

hresult shell_link::Save(std::wstring_view path, bool remember) {
  std::vector<uint8_t> bytes = Serialize();
  file_handle f = create_file_for_write(path);
  if (!f) return hresult_from_win32(last_error());
  uint32_t done = 0;
  bool ok = write_file(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
  uint32_t error = last_error();
  close_file(f);
  if (!ok) return hresult_from_win32(error);
  if (remember) current_file_ = path;
  return S_OK;
}

}  // namespace plat::winsys
