// How a DirectShow camera's media types become capture capabilities, how the settings' white
// and black lists thin them, and how a capture format is matched back to one media type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/capture/cap_device.h"

namespace Pelam {

struct CEngineSettings;

// The capture format code of a subtype (RGB24 by the sign of the height); 0 for others.
int CapFormatFromSubtype(const plat::capture::guid& subtype, int32_t biHeight);
// The bitmap header of a video-info or video-info-2 type, or null for any other format kind or a
// block too short.
const plat::capture::bitmap_info_header* CapBitmapHeader(const plat::capture::am_media_type& type);
// The average time per frame of a video-info kind (0 for others).
int64_t CapAvgTimePerFrame(const plat::capture::am_media_type& type);
// True when the stream capabilities give frame intervals and a consistent size range.
bool CapStreamCapsUsable(const plat::capture::video_stream_config_caps& caps);
// True for a video type with a usable format block.
bool CapUsableVideoType(const plat::capture::am_media_type& type);

// Appends the capabilities of one media type, skipping those already listed.
void AddCapabilitiesOfType(const plat::capture::am_media_type& type,
                           const std::optional<plat::capture::video_stream_config_caps>& caps,
                           std::vector<VideoCapFormat>* list);

// Drops the capabilities that the white list (when it names the camera) does not keep and those
// that the black list names. `friendlyName` is UTF-8.
// Entries count when their method is "*" or `method` (0 DirectShow, 1 Media Foundation).
void FilterCapabilitiesBySettings(const std::string& friendlyName, const CEngineSettings& settings,
                                  std::vector<VideoCapFormat>* list, uint32_t method = 0);

// The media type that captures `format` (or, without one, the first capability when a
// special-format rule applies) nearest to `fps`. False on failure; true with *chosen false when
// no type is to be set (the camera keeps its format).
struct CapMediaTypeChoice {
  bool chosen = false;
  plat::capture::am_media_type type{};  // owned by the caller when chosen: free_media_type
};
bool ChooseCaptureMediaType(const std::vector<DSMediaTypeEntry>& mediaTypes, const std::vector<VideoCapFormat>& capabilities,
                            bool specialRule, int deviceKind, const VideoCapFormat* format, float fps,
                            CapMediaTypeChoice* out);

}  // namespace Pelam
