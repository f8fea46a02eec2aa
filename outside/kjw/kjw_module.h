// Stand-in of the outside codec module "kjw.dll", with real decoding: its H.263 decoder (kind 1)
// decodes H.263 and H.263+ pictures with libavcodec. The decoder object has the codec's decoder
// slot layout and reads the codec's input and picture records by their fields; the encoder entry
// points answer failure. It links nothing of ours.
#pragma once

#include <cstdint>

namespace outside::kjw {

// The decoder kind of H.263 and H.263+ pictures.
inline constexpr int32_t kDecoderH263 = 1;

// The picture's side block (24 bytes): the stream's sample aspect ratio, then the display
// aspect (unused), the range byte and the picture structure byte (1 progressive).
struct SideBlock {
  int32_t sarWidth;
  int32_t sarHeight;
  int32_t darWidth;
  int32_t darHeight;
  uint8_t range;
  uint8_t structure;
  uint8_t reserved[6];
};
static_assert(sizeof(SideBlock) == 24, "the side block is 24 bytes");

}  // namespace outside::kjw

extern "C" {
// An hvqIDecoder for the kind, or null.
void* kjwCreateDecoderInterface(int32_t kind);
void kjwDestroyDecoderInterface(void* decoder);
int32_t kjwDecoderSpecialFeature(int32_t feature, void* value, int32_t extra);
// No encoders: null and -1.
void* kjwCreateEncoderInterface(int32_t kind);
void kjwDestroyEncoderInterface(void* encoder);
int32_t kjwEncoderSpecialFeature(int32_t feature, void* value, int32_t extra);
}
