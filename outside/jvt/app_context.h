// Application contexts: settings files in the profile format (plat::profile), read and written
// by key and section. The default context is "Larkel.ini" in "Larkel\data" under the app-data
// root (the file whose section "AS" the Common library's settings write). Values are texts,
// 32- and 64-bit numbers (written as decimal text); reads answer whether the key was found.
// Lock/Unlock hold a process-local recursive critical section of the context around a group of
// writes (each write is atomic on its own, see plat::profile).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace Jvt {

class IAppContext {
 public:
  virtual ~IAppContext() = default;
  virtual bool ReadString(const wchar_t* key, CStringW* value, const wchar_t* section) = 0;
  virtual bool WriteString(const wchar_t* key, const wchar_t* value, const wchar_t* section) = 0;
  virtual bool ReadInt32(const wchar_t* key, int32_t* value, const wchar_t* section) = 0;
  virtual bool WriteInt32(const wchar_t* key, int32_t value, const wchar_t* section) = 0;
  virtual bool ReadInt64(const wchar_t* key, int64_t* value, const wchar_t* section) = 0;
  virtual bool WriteInt64(const wchar_t* key, int64_t value, const wchar_t* section) = 0;
  virtual bool RemoveKey(const wchar_t* key, const wchar_t* section) = 0;
  virtual bool RemoveSection(const wchar_t* section) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // The file behind the context.
  virtual const char* GetPath() const = 0;
  // Deletes the context's file, but only when it lies under this library's data folder or the
  // temporary folder; false otherwise.
  virtual bool RemoveContext() = 0;
};

// The default context; null when its folder cannot be made.
IAppContext* GetAppContext();
// A context for the file at `path` (Windows or native form; a relative path is taken under
// the library's data folder). The file may be missing: it is created at the first write. Null
// when the folder is missing or unreadable, or the path holds a ".." component. The two
// reserved arguments must be 0. The context lives until the process ends (the same object for
// the same path).
IAppContext* CreateAppContext(const wchar_t* path, int reserved1, int reserved2);

// The library's folders: "<app-data>/Larkel/data" (made owner-only on first use).
std::string JvtDataFolder();

}  // namespace Jvt
