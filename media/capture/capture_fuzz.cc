// Outside input of camera capture fed with arbitrary bytes: Motion JPEG pictures through the
// decoder (the first two bytes give the expected size), and settings-file values of the format
// white and black lists through the capability filtering.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/capture/ds_video_caps.h"
#include "media/capture/mjpg_decoder.h"
#include "media/engine/engine_settings.h"

namespace {

void FuzzMjpg(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  // One handle across pictures, as a capturer keeps it; never destroyed, so it outlives the module
  // manager at exit.
  static auto* decoder = new Pelam::CMjpgToI420Decoder;
  std::vector<uint8_t> frame(size_t(width) * height * 3 + 64);
  decoder->Decode(data + 2, uint32_t(size - 2), width, height, frame.data(), uint32_t(frame.size()));
}

void FuzzLists(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  Pelam::CEngineSettings settings;
  settings.format_white_list.push_back({"Cam", Pelam::ParseFormatList(text.substr(0, cut))});
  if (cut != std::string::npos) settings.format_black_list.push_back({"cam", Pelam::ParseFormatList(text.substr(cut + 1))});
  std::vector<Pelam::VideoCapFormat> list = {{3, 0, 640, 480, 30, 30}, {13, 0, 1280, 720, 30, 5}, {1, 0, 320, 240, 15, 15}};
  Pelam::FilterCapabilitiesBySettings("CAM", settings, &list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    FuzzMjpg(data + 1, size - 1);
  else
    FuzzLists(data + 1, size - 1);
  return 0;
}
