// Stands in for the outside UI kit the installer's windows are built with (namespace DuiLib):
// XML skins -> control tree -> layout -> drawing through plat::win.
#pragma once

#include "outside/uikit/builder.h"
#include "outside/uikit/controls.h"
#include "outside/uikit/ext/layout_controls.h"
#include "outside/uikit/ext/tab_bar.h"
#include "outside/uikit/ext/tile_layout.h"
#include "outside/uikit/paint_manager.h"
#include "outside/uikit/scalable.h"
#include "outside/uikit/window_wnd.h"
