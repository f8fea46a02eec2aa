/*
 * Passes plain wide texts to the host library's file classes, after dealing with null names, null
 * texts and null outputs itself.
 */
#include "kestrinptappmodule/calendar/FileNameHelpers.h"

#include "outside/jvt/services.h"

int32_t DeleteFileByName(const wchar_t* name) {
  if (name == nullptr) return 0;
  return Jvt::CFile::Delete(name) ? 1 : 0;
}

void GetLogHomePath(Jvt::CStringW* out) {
  if (out == nullptr) return;
  *out = Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kLogHome);
  *out += L"\\logs\\";
}

void MakeFileName(Jvt::CFileName* out, const wchar_t* text) {
  if (out == nullptr) return;
  *out = Jvt::CFileName(text != nullptr ? text : L"");
}
