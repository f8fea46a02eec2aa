// The room application's side of Skylent's hand-off: reading a picture from the picture
// section after its picture-ready block, and taking sound chunks out of the sound ring as a
// room must (the slot at the read offset in state 1 is copied, set to 0, and the read offset
// advanced with the wrap). Every field is read by offset and checked against the section's
// size: a section is outside input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace outside::room {

struct section_rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

struct skylent_picture {
  uint32_t total = 0;       // offset 0: 137 + image size
  uint32_t image_size = 0;  // offset 46: width x height x 2
  uint32_t compression = 0; // offset 42: 100 (I420)
  uint32_t sequence = 0;    // offset 80
  section_rect device;      // offset 6
  int32_t shared_width = 0, shared_height = 0;  // offsets 30 and 34 (where it lies comes with
                                                // the device-info block 200)
  int32_t width = 0, height = 0;  // the device frame's size
  std::vector<uint8_t> i420;      // width x height x 3 / 2 bytes from offset 136
};

// Reads the picture in the section; false with *error set when a field is out of its range or
// the pixels pass the section's end.
bool read_picture(const uint8_t* section, size_t size, skylent_picture* out, std::string* error);

// The shared region of a device-info block (type 200, 58 bytes): false when it is not one.
bool read_device_info(const uint8_t* block, size_t size, section_rect* shared);

// The picture cut to the shared region (even-aligned, kept inside the picture; an empty region
// is the whole picture), as I420.
bool crop_picture(const skylent_picture& in, const section_rect& shared, int32_t* width, int32_t* height,
                  std::vector<uint8_t>* i420);

// PNG of an I420 picture (BT.601 limited range to RGB).
bool write_png(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& i420);

struct sound_format {
  uint32_t sample_rate = 0, channels = 0, bits = 0;
};

// Takes every chunk that waits at the read offset (state 1) out of the ring: appended to *pcm;
// the format of the last chunk into *format. The number of chunks taken; -1 for a header or
// slot that makes no sense (the reader then stops reading that section).
int read_sound(uint8_t* section, size_t size, std::vector<uint8_t>* pcm, sound_format* format);

// A RIFF/WAVE file of 16-bit (or the given bits) PCM.
bool write_wav(const std::string& path, const sound_format& format, const std::vector<uint8_t>& pcm);

}  // namespace outside::room
