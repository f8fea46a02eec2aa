// Small file-name helpers over the host library's file seam: deleting a file by name, the log
// folder, and a file-name object made from a text.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class CFileName;
}  // namespace Jvt

// 0 for a null name; otherwise the file is deleted and the answer is non-zero when it was.
int32_t DeleteFileByName(const wchar_t* name);
// The folder of the log files: the host's log home, then "\logs\" (Windows form: the host
// library's file calls split it, so names built on it land in the "logs" subfolder).
void GetLogHomePath(Jvt::CStringW* out);
// *out becomes a file name holding a copy of the text.
void MakeFileName(Jvt::CFileName* out, const wchar_t* text);
