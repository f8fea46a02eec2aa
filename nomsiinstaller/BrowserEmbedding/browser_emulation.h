// The browser control's feature keys for the room client and the signage player: browser
// emulation at the installed browser's level, SSL prompts and GPU rendering, registered and
// removed per scope, in the process's registry view.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace PrsBrowserEmulation {

using RegRoot = plat::registry::hive;

// The single-byte registry routines (UTF-8 here), each closing the key it opened.
bool ReadRegValue(RegRoot root, const char* key, const char* name, void* buffer, uint32_t* size);
bool WriteRegDword(RegRoot root, const char* key, const char* name, uint32_t value);
bool DeleteRegValue(RegRoot root, const char* key, const char* name);
bool EnsureRegKey(RegRoot root, const char* key);

unsigned GetIEMajorVersion();
uint32_t EmulationValueForIEVersion(unsigned version);

bool RegBrowserEmulation(const char* program, int mode, bool for_all_users);
bool RegFeatureSSLUX(const char* program, bool for_all_users);
bool RegFeatureGPURendering(const char* program, bool for_all_users);
void UnregFeatureSSLUX(const char* program, bool for_all_users);
void UnregFeatureGPURendering(const char* program, bool for_all_users);
bool UnregBrowserEmulation(const char* program, bool for_all_users, const char* sid);

bool RegBrowserFeatures(bool for_all_users);
void UnregBrowserFeatures(bool for_all_users, const std::wstring& sid);

}  // namespace PrsBrowserEmulation
