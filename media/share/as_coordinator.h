// A pass-through node of the shared-screen graph: planar 4:2:0 screen pictures larger than the
// downstream consumer accepts (its IASInputQuery) are cropped to their valid region and, when
// still too large, scaled down keeping the aspect ratio; cursors and everything else pass
// unchanged.
#pragma once

#include "media/base/tqn_unknown.h"

namespace Pelam {

// The new coordinator's ITqnUnknown; ask it for IASInput, IASOutput or IASInputGuard.
HRESULT CreateASCoordinator(ITqnUnknown** coordinator);

}  // namespace Pelam
