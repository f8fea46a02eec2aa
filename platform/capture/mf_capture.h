// simulation of Media Foundation camera capture over the seam's device list
//
// plat::capture's Media Foundation face: the three modules "mfplat.dll", "mf.dll" and
// "mfreadwrite.dll" as built-in modules whose entry points (plat::mf's calling forms) list the
// seam's cameras as device sources, open them as media sources with one video stream whose
// media types are the camera's, read their pictures through a source reader (synchronous, or
// asynchronous with a callback on a thread of the reader) and offer a Motion JPEG to YUY2
// decoder transform over TurboJPEG. The objects, keys and entry points are plat::mf's.
//
// Every camera of the seam that has a device path appears under both faces with the same
// identity: its Media Foundation symbolic link is the DirectShow path with the video-camera
// interface class in place of the capture class. Software sources (no path) are not listed,
// as Media Foundation lists hardware cameras only.
//
// The modules are registered on demand (register_media_foundation), not at start-up: the
// codec's hardware encoder looks for "mfplat.dll" encoder transforms, and this face lists none.
#pragma once

#include <string>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::capture {

// Registers the three modules (again after a test replaced entries of "mfplat.dll").
void register_media_foundation();

// The Media Foundation symbolic link of a DirectShow device path.
std::u16string media_foundation_link(const std::u16string& directshow_path);

// Test hook: "MFTEnumEx" finds no Motion JPEG decoder while set.
void hide_system_mjpeg_decoder_for_testing(bool hidden);

// Camera arrivals and removals as the seam sees them (a test-pattern camera added or removed,
// a V4L2 node created or deleted in the watched folder): the listener runs on the thread that
// saw the change. plat::win turns them into device-change messages.
using camera_change_listener = void (*)(const std::u16string& path, bool removed);
void set_camera_change_listener(camera_change_listener listener);

// The folder whose video nodes are watched for arrivals and removals ("/dev" unless a test sets
// another); the watch runs while a listener is set.
void set_camera_watch_folder_for_testing(const std::string& folder);

}  // namespace plat::capture

PLAT_API_END
