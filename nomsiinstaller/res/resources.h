// The installer executable's resources: generated arrays (make_resources.py) registered under
// the executable's module handle, where FindResourceW and LoadIconW find them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/winsys/winsys.h"

namespace installer {

// Icon groups: the engine window's large and small icons.
inline constexpr uint16_t kIconLarge = 201;
inline constexpr uint16_t kIconSmall = 207;

// The generated table.
const plat::winsys::resource_t* ResourceTable(size_t* count);

// Registers the table under the instance handle (null: the executable).
void RegisterResources(void* instance);

}  // namespace installer
