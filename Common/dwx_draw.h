// The Common library's drawing diagnostics: the statistics overlay, the composited caption and
// the dump of a GPU surface into the image folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/gdi.h"

namespace plat::gpu {
class d3d11_texture2d;
}

// Statistics overlay: only when the settings' showstat switch is on and at least one value is
// given. The values ("%d," each) and the local time are drawn in red on a white 300 x 50 bitmap,
// copied into the target at (30, 30) with white as the transparent colour. True when drawn.
bool draw_stat_overlay(plat::win::hdc target, const int32_t* values, int count);

// Draws text centred with a glow in a 160 x 30 bitmap through the visual-styles module and
// copies it to (x, y). Nothing (false) unless load_dwm_functions resolved the module.
bool draw_composited_caption(plat::win::hdc dc, const std::wstring& text, int32_t x, int32_t y);

// Maps a CPU-readable staging texture of 32-bit BGRA (format 87) through its device's immediate
// context and dumps its whole area with dump_image_rect. False when it cannot be mapped (wrong
// kind of texture, lost device) or dump_image_rect writes nothing.
bool dump_dxgi_surface(plat::gpu::d3d11_texture2d* surface, int index, const std::wstring& name);
