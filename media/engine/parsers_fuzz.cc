// Engine text parsers fed with arbitrary input: the camera description XML, the whitelist text,
// capture format lists, and the byte reader (the first byte picks the parser).
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/engine/byte_io.h"
#include "media/engine/camera_whitelist.h"
#include "media/engine/engine_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      Pelam::CCameraWhitelist wl;
      Pelam::ParseCameraDescription(text.c_str(), &wl);
      wl.IsPresetWhitelisted(0x046D, 0x085C);
      wl.IsFramingWhitelisted(0, 0);
      break;
    }
    case 1:
      Pelam::ParseWhitelistText(text);
      break;
    case 2:
      Pelam::ParseFormatList(text);
      break;
    default: {
      // Reads whatever the input describes: each byte picks a field width.
      Pelam::CByteReader r(data + 1, size - 1);
      uint8_t scratch[64];
      for (size_t i = 1; i < size && !r.HasError(); ++i) {
        switch (data[i] % 6) {
          case 0: r.GetU8(); break;
          case 1: r.GetU16(); break;
          case 2: r.GetU32(); break;
          case 3: r.GetU64(); break;
          case 4: r.GetBytes(data[i] % sizeof scratch, scratch); break;
          default: r.Skip(data[i] % 7); break;
        }
      }
      break;
    }
  }
  return 0;
}
