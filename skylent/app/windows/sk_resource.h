// sk_resource: the texts the instruction and password windows draw. The receiver instance
// writes the passcode, network and receiver names from its RPC and server threads while the
// windows paint on the main thread, so every text field is read and written under one small
// lock and copied out whole. Copies are bounded by the fields' sizes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/gdi.h"
#include "platform/win/gdiplus.h"

class sk_resource {
 public:
  static sk_resource& instance();

  static constexpr size_t kPasscodeChars = 16;    // narrow, with the terminator
  static constexpr size_t kWifiChars = 64;        // narrow, with the terminator
  static constexpr size_t kServiceChars = 64;     // wide, with the terminator

  // Null leaves the field as it was; longer texts are cut (whole UTF-8 characters).
  void set_passcode(const char* text);
  void set_wifi_name(const char* text);
  void set_service_name(const wchar_t* text);

  std::string passcode();
  std::string wifi_name();
  // The network name for drawing: its bytes read as the system code page (UTF-8), invalid
  // sequences drawn as U+FFFD.
  std::wstring wifi_name_wide();
  std::wstring service_name();

  // Colours of the texts (COLORREF): main, emphasis and note.
  static constexpr uint32_t kMainColour = 0x3A3026;
  static constexpr uint32_t kEmphasisColour = 0;
  static constexpr uint32_t kNoteColour = 0x808080;

  // The pictures and texts of a window mode (32 or 33), loaded and released on the main thread
  // (the windows' thread), which also paints with them.
  void loadres(int32_t mode);
  void free();
  int32_t mode() const { return mode_.load(); }
  plat::win::hbitmap background() const { return background_; }
  plat::win::gdiplus::Bitmap* background_image() const { return background_image_.get(); }

  // The mode's texts (copies, so a paint keeps whole texts whatever changes meanwhile).
  struct texts {
    std::wstring title;
    std::array<std::wstring, 5> steps;
    std::wstring hint, airplay, mirroring, restart;
  };
  texts mode_texts();

  void reset_for_testing();

 private:
  sk_resource() = default;
  std::mutex lock_;
  std::string passcode_, wifi_name_;
  std::wstring service_name_;
  std::atomic<int32_t> mode_{0};
  plat::win::hbitmap background_ = nullptr;
  std::unique_ptr<plat::win::gdiplus::Bitmap> background_image_;
  texts texts_;
};

// The program's "PNG" resources (201, 204, 205): the PNG file's bytes; false for another id.
bool sk_png_resource(uint32_t id, const uint8_t** data, size_t* size);
// A resource as a top-down, premultiplied 32-bit DIB section, or null.
plat::win::hbitmap load_png_bitmap(uint32_t id);
// A resource as a GDI+ picture, or null.
std::unique_ptr<plat::win::gdiplus::Bitmap> load_png_image(uint32_t id);

// The first `max_bytes` bytes of a UTF-8 text at most, never cutting a character in two (a
// broken sequence at the cut is dropped whole).
std::string sk_cut_utf8(const std::string& text, size_t max_bytes);
