/*
 * Keeps two whitelists of cameras, by vendor and product id, and answers whether a camera is on
 * either. An XML description is checked, its two whitelist texts are collected and parsed into
 * entries, and Replace installs both lists together. Parsing happens before the lock is taken, so
 * lookups on other threads wait just for the exchange of the lists.
 */
#include "media/engine/camera_whitelist.h"

#include <tinyxml2.h>

#include <mutex>
#include <sstream>

#include "media/engine/text_util.h"

namespace Pelam {
namespace {

// Ids are hexadecimal, so "1a" gives 26. Reading stops at the first character that is not a hex
// digit, and such text still counts as specified: "zz" stands for id 0, not for any id.
void parse_id(const std::string& part, bool* specified, uint32_t* value) {
  if (part == "*") {
    *specified = false;
    *value = 0;
    return;
  }
  *specified = true;
  std::istringstream in(part);
  uint32_t v = 0;
  in >> std::hex >> v;
  *value = v;  // a text that is not hexadecimal keeps what the extraction left (0)
}

// An unspecified id matches any value, so an entry with both unspecified admits every camera,
// while an empty list admits none.
bool matches(const std::vector<CameraWhitelistEntry>& list, uint32_t vendor, uint32_t product) {
  for (const auto& e : list) {
    if ((!e.vendor_specified || e.vendor == vendor) &&
        (!e.product_specified || e.product == product)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<CameraWhitelistEntry> ParseWhitelistText(const std::string& text) {
  std::vector<CameraWhitelistEntry> out;
  for (const std::string& item : SplitText(text, ';')) {
    std::vector<std::string> parts = SplitText(item, ':');
    // An item without exactly one vendor and one product part is skipped and the rest still count.
    // "1a:*" yields vendor 0x1a with any product.
    if (parts.size() != 2) continue;
    CameraWhitelistEntry e;
    parse_id(parts[0], &e.vendor_specified, &e.vendor);
    parse_id(parts[1], &e.product_specified, &e.product);
    out.push_back(e);
  }
  return out;
}

CCameraWhitelist& CCameraWhitelist::Instance() {
  static CCameraWhitelist* instance = new CCameraWhitelist;  // read by threads until exit
  return *instance;
}

void CCameraWhitelist::Replace(std::vector<CameraWhitelistEntry> preset,
                               std::vector<CameraWhitelistEntry> framing) {
  std::lock_guard<plat::sync::critical_section> guard(lock_);
  preset_ = std::move(preset);
  framing_ = std::move(framing);
}

bool CCameraWhitelist::IsPresetWhitelisted(uint32_t vendor, uint32_t product) {
  std::lock_guard<plat::sync::critical_section> guard(lock_);
  return matches(preset_, vendor, product);
}

bool CCameraWhitelist::IsFramingWhitelisted(uint32_t vendor, uint32_t product) {
  std::lock_guard<plat::sync::critical_section> guard(lock_);
  return matches(framing_, vendor, product);
}

// Each early return leaves the current lists untouched. Once the root is accepted, both lists are
// replaced, so a description lacking one of the nodes empties that list.
void ParseCameraDescription(const char* xml, CCameraWhitelist* whitelist) {
  if (xml == nullptr || whitelist == nullptr) return;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml) != tinyxml2::XML_SUCCESS) return;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr || std::string(root->Name()) != "protocol") return;
  const char* name = root->Attribute("name");
  if (name == nullptr || std::string(name) != "pelam description") return;
  int ver = 0;
  if (root->QueryIntAttribute("ver", &ver) != tinyxml2::XML_SUCCESS || ver == 0) return;

  std::string preset_text;
  std::string framing_text;
  for (const tinyxml2::XMLElement* node = root->FirstChildElement("node"); node != nullptr;
       node = node->NextSiblingElement("node")) {
    const char* node_name = node->Attribute("name");
    // Attribute returns null when it is absent, and building a std::string from null is undefined,
    // hence the test before each comparison.
    if (node_name == nullptr) continue;
    std::string* target = nullptr;
    if (std::string(node_name) == "camera preset") {
      target = &preset_text;
    } else if (std::string(node_name) == "camera intelligent orva") {
      target = &framing_text;
    } else {
      continue;
    }
    for (const tinyxml2::XMLElement* ele = node->FirstChildElement("ele"); ele != nullptr;
         ele = ele->NextSiblingElement("ele")) {
      const char* ele_name = ele->Attribute("name");
      // Matching elements overwrite one another, so the last one wins, and one without a value
      // clears the text found before it.
      if (ele_name == nullptr || std::string(ele_name) != "pelam standard whitelist") continue;
      const char* value = ele->Attribute("value");
      *target = value ? value : "";
    }
  }
  whitelist->Replace(ParseWhitelistText(preset_text), ParseWhitelistText(framing_text));
}

}  // namespace Pelam
