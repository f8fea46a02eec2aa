// plat::win - the user's clipboard and movable memory blocks.
//
// One clipboard per user, shared by all of the user's processes: its contents live in a file of
// the per-user runtime folder (written whole and renamed into place, so a reader never sees half
// a change), and the open state is an exclusive lock on a file beside it, so one window of one
// process has the clipboard open at a time, as on Windows. Text is kept as UTF-16LE with its byte
// count; a block handed out holds exactly the bytes stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/api.h"
#include "platform/win/win.h"

PLAT_API_BEGIN

namespace plat::win {

// Clipboard formats this clipboard keeps.
constexpr uint32_t CF_TEXT = 1;
constexpr uint32_t CF_UNICODETEXT = 13;

// GlobalAlloc / GlobalLock / GlobalUnlock / GlobalSize / GlobalFree: a block of memory known by a
// handle, its size fixed at allocation. The block's bytes start zeroed.
using hglobal = void*;
constexpr uint32_t GMEM_MOVEABLE = 0x0002;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
hglobal global_alloc(uint32_t flags, size_t bytes);
void* global_lock(hglobal block);
bool global_unlock(hglobal block);
size_t global_size(hglobal block);
// Null on success, the block itself when it cannot be freed.
hglobal global_free(hglobal block);

// OpenClipboard: false while another window (of any of the user's processes) has it open.
// Opening it again from the window that holds it succeeds.
bool open_clipboard(hwnd owner);
bool close_clipboard();
// EmptyClipboard: the clipboard must be open; the contents are gone for every process.
bool empty_clipboard();
// SetClipboardData: the clipboard must be open; it takes the block (freed here, the caller no
// longer owns it) and answers it, null on failure (the caller keeps the block then). The
// contents reach the other processes at once.
hglobal set_clipboard_data(uint32_t format, hglobal data);
// GetClipboardData: the clipboard must be open; a block owned by the clipboard, valid until it
// is closed; null when the format is not there.
hglobal get_clipboard_data(uint32_t format);
// IsClipboardFormatAvailable: needs no open clipboard.
bool is_clipboard_format_available(uint32_t format);

// Test hook: the folder the clipboard keeps its files in (empty: the runtime folder's
// "tqn-clipboard"). Every process of a test must use the same folder.
void set_clipboard_folder_for_testing(const std::string& folder);

}  // namespace plat::win

PLAT_API_END
