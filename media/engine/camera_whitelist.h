// Camera whitelists for two camera-control features (the standard camera preset and intelligent
// framing), read from the camera description XML.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/sync.h"

namespace Pelam {

struct CameraWhitelistEntry {
  bool vendor_specified = false;
  uint32_t vendor = 0;
  bool product_specified = false;
  uint32_t product = 0;
};

// "vvvv:pppp;vvvv:*" -> entries. An item without exactly one ':' is skipped; "*" is any.
std::vector<CameraWhitelistEntry> ParseWhitelistText(const std::string& text);

class CCameraWhitelist {
 public:
  static CCameraWhitelist& Instance();

  void Replace(std::vector<CameraWhitelistEntry> preset, std::vector<CameraWhitelistEntry> framing);
  bool IsPresetWhitelisted(uint32_t vendor, uint32_t product);
  bool IsFramingWhitelisted(uint32_t vendor, uint32_t product);

 private:
  plat::sync::critical_section lock_;
  std::vector<CameraWhitelistEntry> preset_;
  std::vector<CameraWhitelistEntry> framing_;
};

// Parses a camera description and replaces both lists of `whitelist`; a text that does not
// parse, or whose root is not <protocol name="pelam description" ver="non-zero">, changes nothing.
void ParseCameraDescription(const char* xml, CCameraWhitelist* whitelist);

}  // namespace Pelam
