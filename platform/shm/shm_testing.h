// Test hooks of plat::shm.
#pragma once

#include <string>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::shm {

// The file behind a section name ("" for a refused name).
std::string section_path_for_testing(const std::string& name);
// While set, the reservation of a new section fails as on a full file system.
void fail_reserve_for_testing(bool fail);

}  // namespace plat::shm

PLAT_API_END
