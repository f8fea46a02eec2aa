#include "skylent/server/device_info.h"

#include <cstdlib>

#include "skylent/server/plist/plist.h"

namespace device_info {

// clang-format off
const uint8_t kEdid[256] = {
    0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x52, 0x2e, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x1e, 0x01, 0x04, 0xa5, 0x35, 0x1e, 0x78, 0x06, 0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26,
    0x0f, 0x50, 0x54, 0x20, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58, 0x2c,
    0x45, 0x00, 0x0f, 0x28, 0x21, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0xfd, 0x00, 0x38, 0x4c, 0x1e,
    0x53, 0x11, 0x01, 0x0a, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xfc, 0x00, 0x54,
    0x51, 0x4e, 0x20, 0x4d, 0x6f, 0x6e, 0x69, 0x74, 0x6f, 0x72, 0x0a, 0x20, 0x00, 0x00, 0x00, 0xff,
    0x00, 0x54, 0x51, 0x4e, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x0a, 0x20, 0x20, 0x01, 0xe1,
    0x02, 0x03, 0x0b, 0x81, 0x43, 0x10, 0x04, 0x01, 0xe2, 0x00, 0x4a, 0x02, 0x3a, 0x80, 0x18, 0x71,
    0x38, 0x2d, 0x40, 0x58, 0x2c, 0x45, 0x00, 0x0f, 0x28, 0x21, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc2};
// clang-format on

namespace {

const char kXmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kDoctype[] =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

Plist::Data data_of(const std::string& s) { return Plist::Data(s.begin(), s.end()); }

const std::string* find(const std::map<std::string, std::string>* txt, const char* key) {
  if (!txt) return nullptr;
  auto it = txt->find(key);
  return it == txt->end() ? nullptr : &it->second;
}

}  // namespace

int32_t hex_value(const std::string& text) {
  const char* s = text.c_str();
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  const unsigned long long v = std::strtoull(s, nullptr, 16);
  return v > 0x7FFFFFFFull ? 2147483647 : static_cast<int32_t>(v);
}

std::vector<char> info_plist(const info_input& in) {
  Plist::Dictionary audio100{{"audioInputFormats", int64_t{67108860}},
                             {"audioOutputFormats", int64_t{67108860}},
                             {"type", int64_t{100}}};
  Plist::Dictionary audio101 = audio100;
  audio101["type"] = int64_t{101};
  Plist::Dictionary display{
      {"edid", data_of(Plist::base64_encode(kEdid, sizeof kEdid))},
      {"features", int64_t{14}},
      {"height", int64_t{in.height}},
      {"heightPhysical", int64_t{0}},
      {"heightPixels", int64_t{in.height}},
      {"overscanned", true},
      {"refreshRate", 1.0 / 30.0},
      {"rotation", false},
      {"uuid", std::string("e5f7a68d-7b0f-4305-984b-974f677a150b")},
      {"width", int64_t{in.width}},
      {"widthPhysical", int64_t{0}},
      {"widthPixels", int64_t{in.width}},
  };
  Plist::Dictionary info{
      {"audioFormats", Plist::Array{audio100, audio101}},
      {"displays", Plist::Array{display}},
      {"pk", data_of(Plist::base64_encode(in.public_key, 32))},
  };
  if (auto v = find(in.txt, "deviceid")) info["deviceID"] = *v;
  if (auto v = find(in.txt, "features")) info["features"] = int64_t{hex_value(*v)};
  if (auto v = find(in.txt, "model")) info["model"] = *v;
  if (auto v = find(in.txt, "srvname")) info["name"] = *v;
  if (auto v = find(in.txt, "srcvers")) info["sourceVersion"] = *v;
  if (auto v = find(in.txt, "flags")) info["statusFlags"] = int64_t{hex_value(*v)};
  if (auto v = find(in.txt, "vv")) info["vv"] = *v;
  std::vector<char> out;
  Plist::serialize_binary(boost::any(info), out);
  return out;
}

std::string server_info_body(const std::string& deviceid) {
  return std::string(kXmlHead) + kDoctype +
         "<plist version=\"1.0\"><dict><key>deviceid</key><string>" + deviceid +
         "</string><key>features</key><integer>10743</integer><key>model</key><string>AppleTV3,1"
         "</string><key>protovers</key><string>1.0</string><key>srcvers</key><string>200.54"
         "</string></dict></plist>";
}

std::string stream_xml_body(int32_t width, int32_t height) {
  return std::string(kXmlHead) + "\n" + kDoctype + "\n<plist version=\"1.0\">\n<dict>\n" +
         "\t<key>width</key>\n\t<integer>" + std::to_string(width) + "</integer>\n" +
         "\t<key>height</key>\n\t<integer>" + std::to_string(height) + "</integer>\n" +
         "\t<key>overscanned</key>\n\t<false/>\n" +
         "\t<key>refreshRate</key>\n\t<real>59.999999</real>\n" +
         "\t<key>version</key>\n\t<string>200.54</string>\n" + "</dict>\n</plist>\n";
}

}  // namespace device_info
