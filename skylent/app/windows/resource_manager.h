// Texts and icons of the receiver's windows: the room product's resource module "zIzeVev.dll"
// and string library "Pondra.dll" beside the program, started for the room product's language;
// without them, the program's own English table and no icons.
#pragma once

#include <cstdint>
#include <string>

#include "platform/module/module.h"
#include "platform/win/gdi.h"

// The program's own string table (English); null for an id it does not have.
const wchar_t* sk_own_string(uint32_t id);

class res_manager {
 public:
  // The process-wide record, made (and initialised) on first use.
  static res_manager& instance();

  void init_res();
  // The text through the string library, else the program's own table: its length, 0 when none.
  int load(uint32_t id, wchar_t* buffer, int size);
  // Icon 124 of the resource module at the size; null without the module.
  plat::win::hicon icon(int32_t width, int32_t height);
  void shutdown();

  // The language the string library was started with (0: not started).
  int32_t language() const { return language_; }

  // The language the settings ask for: 1033 without an application-data folder, else
  // "com.client.langid" of the room product's ini file, defaulting to the user's language.
  static int32_t wanted_language(const std::string& app_data_root);

  // Tests: shut down and forget, so the next use initialises again.
  static void reset_for_testing();

 private:
  res_manager() = default;
  plat::module::module_handle resources_ = nullptr;
  plat::module::module_handle strings_ = nullptr;
  bool (*startup_)(void*, int32_t) = nullptr;
  void (*shutdown_)() = nullptr;
  int (*load_from_res_)(uint32_t, wchar_t*, int) = nullptr;
  int32_t language_ = 0;
};

// Sets the resource library's icons on a window: the large one (32 x 32) as ICON_BIG and, only
// when that was found, the small one (16 x 16) as ICON_SMALL. False when there was none.
bool set_window_icons(plat::win::hwnd w);
// Takes the icons off a window that is being destroyed and frees them.
void free_window_icons(plat::win::hwnd w);

// load_string: the text of `id` into buffer (at most size - 1 characters and a zero); its length.
int load_string(uint32_t id, wchar_t* buffer, int size);
