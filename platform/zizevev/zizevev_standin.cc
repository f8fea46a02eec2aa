// The resource module's stand-in: texts by language and id, and icon 124 drawn in code (a
// light-blue disc with a white screen outline), as 32-bit premultiplied BGRA rows, top first.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct text_entry {
  int32_t language;
  uint32_t id;
  const wchar_t* text;
};

const text_entry kTexts[] = {
    {1033, 60050, L"Share iPad/iPhone"},
    {1033, 60051, L"zUziru/vUvo Ridud failed to start because TCP port 7100 is in use. Close other applications and try again."},
    {1033, 60052, L"There is no sound. zUziru/vUvo Ridud failed to initialize PC audio device. Select another audio device and try again."},
    {1033, 60053, L"zUziru/vUvo Ridud failed due to rendering. Stop share and try again."},
    {1033, 60054, L"Please connect to the same network as this PC."},
    {1033, 60055, L"AirPlay"},
    {1033, 60056, L"Mirroring"},
    {1033, 60057, L"(Can't see it? Restart iPhone/iPad)"},
    {1033, 60058, L"OOPS..."},
    {1033, 60059, L"Content is not supported."},
    {1033, 60060, L"Follow the instructions below on your iPhone/iPad."},
    {1033, 60061, L"Choose Wi-Fi network"},
    {1033, 60062, L"Select"},
    {1033, 60063, L"Choose"},
    {1033, 60064, L"Enable"},
    {1033, 60065, L"Password"},
    {1033, 60066, L"Share iPhone/iPad/Mac Screen"},
    {1033, 60067, L"Connect to the same network as this room"},
    {1031, 60050, L"iPad/iPhone teilen"},
    {1031, 60053, L"zUziru/vUvo Ridud ist bei der Darstellung gescheitert. Beenden Sie die Freigabe und versuchen Sie es erneut."},
    {1031, 60054, L"Verbinden Sie sich mit demselben Netzwerk wie dieser PC."},
    {1031, 60055, L"AirPlay"},
    {1031, 60056, L"Bildschirmsynchronisierung"},
    {1031, 60057, L"(Nicht zu sehen? iPhone/iPad neu starten)"},
    {1031, 60058, L"HOPPLA..."},
    {1031, 60060, L"Folgen Sie den Schritten unten auf Ihrem iPhone/iPad."},
    {1031, 60061, L"WLAN-Netzwerk w\u00e4hlen"},
    {1031, 60062, L"Tippen"},
    {1031, 60063, L"W\u00e4hlen"},
    {1031, 60064, L"Aktivieren"},
    {1031, 60065, L"Passwort"},
    // 60051, 60052, 60059, 60066 and 60067 have no German text: the program's own table answers.
};

}  // namespace

extern "C" {

// The text of `id` in `language`, or null.
__attribute__((visibility("default"))) const wchar_t* ZizevevText(int32_t language, uint32_t id) {
  for (const auto& e : kTexts)
    if (e.language == language && e.id == id) return e.text;
  return nullptr;
}

// Whether the module has texts of the language.
__attribute__((visibility("default"))) int ZizevevHasLanguage(int32_t language) {
  for (const auto& e : kTexts)
    if (e.language == language) return 1;
  return 0;
}

// Icon `id` at the asked size (1..256): pixels into `out` (width * height words); 0 when there
// is no such icon or size.
__attribute__((visibility("default"))) int ZizevevIcon(int32_t id, int32_t width, int32_t height, uint32_t* out) {
  if (id != 124 || width <= 0 || height <= 0 || width > 256 || height > 256 || !out) return 0;
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, r = (width < height ? width : height) / 2.0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x - cx, dy = y - cy;
      uint32_t px = 0;
      if (dx * dx + dy * dy <= r * r) {
        const bool frame = (std::abs(dx) <= r * 0.5 && std::abs(dy) <= r * 0.35) &&
                           (std::abs(dx) >= r * 0.5 - 1.5 || std::abs(dy) >= r * 0.35 - 1.5);
        px = frame ? 0xFFFFFFFFu : 0xFFFFE1A0u;  // white, or RGB (160, 225, 255)
      }
      out[size_t(y) * size_t(width) + size_t(x)] = px;
    }
  return 1;
}

}  // extern "C"
