// Two helpers of the plug-in code: a string value of an open registry key and the product
// version of an executable file.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "platform/registry/registry.h"

// Reads the named value (whatever its type) into a zeroed 1040-byte buffer and, on success,
// stores its text up to the first terminator (at most 520 characters) in *out. Answers the
// registry's result: 0, 2 for a missing value, 234 for a longer one (then *out is unchanged).
long ReadRegistryString(const Jvt::CStringW& name, const plat::registry::key_t& key,
                        Jvt::CStringW* out);

// Stores the four 16-bit parts of the file's product version (major, minor, build, revision);
// leaves them unchanged when the file has no readable version resource.
void GetFileProductVersion(const Jvt::CStringW& path, int32_t* major, int32_t* minor,
                           int32_t* build, int32_t* revision);
