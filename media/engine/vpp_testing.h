// Test hook of the module manager: the processing objects the engine makes (CreateVppObject)
// come from a test's factory while one is set (null: the library's own again). Tests only.
#pragma once

#include <cstdint>

class hvqIVpp;

namespace Pelam {

using VppFactoryForTesting = int32_t (*)(hvqIVpp** out);
void SetVppFactoryForTesting(VppFactoryForTesting factory);

}  // namespace Pelam
