/*
 * Keeps two kinds of data: names that any thread may set, and the pictures and texts of one window
 * mode. Names are cut to their field size and copied in and out under the lock. loadres() fetches
 * texts through load_string() and pictures from the PNG resources; the atomic mode number also
 * marks what is loaded, and free() sets it back to 0. The picture handles are not under the lock,
 * so they belong to the windows' thread.
 */
#include "skylent/app/windows/sk_resource.h"

#include "Common/print_message.h"
#include "platform/text/text.h"
#include "skylent/app/windows/resource_manager.h"

#define RES_LOG(fn, ...) print_message("..\\..\\app\\windows\\MainDlg", fn, 1, __VA_ARGS__)

// Looks at the first byte that would be dropped. If it continues a character, the cut moves back
// to that character's start: "aé" is 61 C3 A9, and a limit of 2 lands on A9, steps back to C3 and
// returns "a". Four steps without finding a start mean the text is not UTF-8, and it is cut at the
// limit.
std::string sk_cut_utf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character the cut falls in.
  size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) return text.substr(0, end);  // not UTF-8 here
  return text.substr(0, start);
}

sk_resource& sk_resource::instance() {
  static sk_resource* r = new sk_resource;  // read by windows of other threads until the end
  return *r;
}

void sk_resource::set_passcode(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(lock_);
  passcode_ = sk_cut_utf8(text, kPasscodeChars - 1);
}

void sk_resource::set_wifi_name(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(lock_);
  wifi_name_ = sk_cut_utf8(text, kWifiChars - 1);
}

void sk_resource::set_service_name(const wchar_t* text) {
  if (!text) return;
  std::wstring s(text);
  if (s.size() > kServiceChars - 1) s.resize(kServiceChars - 1);
  std::lock_guard<std::mutex> g(lock_);
  service_name_ = std::move(s);
}

std::string sk_resource::passcode() {
  std::lock_guard<std::mutex> g(lock_);
  return passcode_;
}

std::string sk_resource::wifi_name() {
  std::lock_guard<std::mutex> g(lock_);
  return wifi_name_;
}

// Takes no lock itself: wifi_name() does, and the mutex is not recursive.
std::wstring sk_resource::wifi_name_wide() { return plat::text::utf8_to_wide(wifi_name()); }

std::wstring sk_resource::service_name() {
  std::lock_guard<std::mutex> g(lock_);
  return service_name_;
}

namespace {
// A string of the table, cut to the field's characters (with the terminator).
std::wstring text_of(uint32_t id, int chars) {
  std::wstring buffer(size_t(chars), L'\0');
  const int n = load_string(id, buffer.data(), chars);
  buffer.resize(size_t(n > 0 ? std::min(n, chars - 1) : 0));
  return buffer;
}
}  // namespace

plat::win::hbitmap load_png_bitmap(uint32_t id) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!sk_png_resource(id, &data, &size)) return nullptr;
  return plat::win::create_png_bitmap(data, size);
}

std::unique_ptr<plat::win::gdiplus::Bitmap> load_png_image(uint32_t id) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!sk_png_resource(id, &data, &size)) return nullptr;
  return plat::win::gdiplus::Bitmap::FromPng(data, size);
}

void sk_resource::free() {
  if (background_) plat::win::delete_object(background_);
  background_ = nullptr;
  background_image_.reset();
  mode_.store(0);
}

// Asking for the loaded mode again does nothing; any other value first releases the current
// pictures. If the bitmap cannot be made, the mode stays 0, so the next call tries again. Only
// mode 33 has a GDI+ picture besides the bitmap.
void sk_resource::loadres(int32_t mode) {
  RES_LOG("sk_resource::loadres", "load res: %d, %d", mode_.load(), mode);
  if (mode_.load() == mode) return;
  free();
  texts t;
  if (mode == 32) {
    background_ = load_png_bitmap(201);
    t.title = text_of(60060, 64);
    t.hint = text_of(60054, 256);
  } else if (mode == 33) {
    background_ = load_png_bitmap(205);
    background_image_ = load_png_image(205);
    t.title = text_of(60066, 64);
    t.hint = text_of(60067, 256);
  }
  RES_LOG("sk_resource::loadres", "load resource: %x, %x",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(background_image_.get())),
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(background_)));
  if (!background_ || (mode != 32 && mode != 33)) return;
  for (int i = 0; i < 5; ++i) t.steps[size_t(i)] = text_of(60061 + uint32_t(i), 32);
  t.airplay = text_of(60055, 32);
  t.mirroring = text_of(60056, 32);
  t.restart = text_of(60057, 64);
  {
    // The texts are gathered without the lock and moved in together, so a concurrent mode_texts()
    // gets either the old set or the new one, never a mix.
    std::lock_guard<std::mutex> g(lock_);
    texts_ = std::move(t);
  }
  mode_.store(mode);
}

sk_resource::texts sk_resource::mode_texts() {
  std::lock_guard<std::mutex> g(lock_);
  return texts_;
}

void sk_resource::reset_for_testing() {
  free();
  std::lock_guard<std::mutex> g(lock_);
  passcode_.clear();
  wifi_name_.clear();
  service_name_.clear();
  texts_ = texts{};
}
