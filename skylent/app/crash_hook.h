// The crash-report hook: hands the process's crashes to the outside crash reporter
// "qCrashReport.dll" (its exports "#7" install with cr_install_info, "#9" uninstall, and
// "crAddFile2W"). A test switch in the user's settings and an unwritable log folder both leave
// it uninstalled.
#pragma once

#include <string>

#include "platform/crashreport/qcrashreport.h"

namespace crash_hook {
// Installs the hook; the installed flag.
bool install();
void uninstall();
bool installed();
// "crAddFile2W" of the loaded reporter with (folder, name, "skylent log file", 3); false when
// the reporter or the export is missing.
bool add_log_folder(const std::wstring& folder, const std::wstring& file_name);
}  // namespace crash_hook
