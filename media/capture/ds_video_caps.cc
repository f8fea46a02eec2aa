/*
 * Turns the media types a DirectShow camera offers into a list of capture capabilities, and turns
 * a requested capability back into one concrete media type. CDSVideoCapDevice::EnsureCapabilities
 * reads the types from the camera's pin, keeps their format blocks in m_mediaTypes, expands each
 * into sizes and rates, and thins the result before caching it in m_capabilities.
 * ChooseCaptureMediaType works from both lists, so they must have been filled first. It checks the
 * request against the thinned capabilities, then searches the unthinned media types for the
 * closest frame interval. Intervals are in units of 100 ns throughout, so 10000000 divided by one
 * gives frames per second.
 */
#include "media/capture/ds_video_caps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/capture/ds_guarded.h"
#include "media/engine/engine_settings.h"
#include "media/engine/module_manager.h"
#include "platform/text/text.h"

namespace Pelam {

namespace {

// The tolerance merges rates that differ only by interval rounding: 10000000 / 333333 gives
// 30.00003, which equals 30. It still keeps 29.97 and 30 apart, as they differ by 0.03.
bool CapRatesNear(float a, float b) { return std::fabs(static_cast<double>(a - b)) < 0.01; }

// A zero interval counts as 333333, about 30 fps, which also avoids dividing by zero.
float CapFpsOf(int64_t interval) { return static_cast<float>(10000000.0 / static_cast<double>(interval ? interval : 333333)); }

// Keeps the first of two equal entries and the order of arrival. The order matters because
// ChooseCaptureMediaType takes the front entry when a special rule applies and no format is given.
void CapAddUnique(std::vector<VideoCapFormat>* list, const VideoCapFormat& f) {
  for (const auto& c : *list) {
    if (c.format == f.format && c.reserved == f.reserved && c.width == f.width && c.height == f.height &&
        CapRatesNear(c.maxFps, f.maxFps) && CapRatesNear(c.minFps, f.minFps))
      return;
  }
  list->push_back(f);
}

// One dimension of a standard size snapped to the output grid; false drops the size.
bool CapSnap(int32_t value, int32_t min, int32_t max, int32_t granularity, int32_t* out) {
  // The maximum is accepted as it stands, even when it is not a whole number of steps above the
  // minimum.
  if (value == max) {
    *out = value;
  } else if (value > min) {
    // A step of zero or less gives no grid to snap to, and this test also guards the division
    // below.
    if (granularity <= 0) return false;
    // Rounds up to the next grid point. With min 160 and granularity 16, a value of 170 gives (10
    // + 15) / 16 = 1 step, so 176; a value of 176 also gives 1 step and stays 176.
    const int64_t steps = (int64_t(value) - min + granularity - 1) / granularity;
    *out = static_cast<int32_t>(min + steps * granularity);
  } else {
    *out = min;
  }
  return true;
}

// The reverse of CapFormatFromSubtype. Both RGB24 codes accept the same subtype, because the row
// order lives in the sign of the height and ChooseCaptureMediaType writes that sign itself.
bool CapSubtypeMatchesCode(const cap::guid& subtype, int code) {
  switch (code) {
    case kCapFormatI420:
      return subtype == cap::mediasubtype_i420 || subtype == cap::mediasubtype_iyuv;
    case kCapFormatYV12:
      return subtype == cap::mediasubtype_yv12;
    case kCapFormatYUY2:
      return subtype == cap::mediasubtype_yuy2;
    case kCapFormatUYVY:
      return subtype == cap::mediasubtype_uyvy;
    case kCapFormatRGB24TopDown:
    case kCapFormatRGB24BottomUp:
      return subtype == cap::mediasubtype_rgb24;
    case kCapFormatNV12:
      return subtype == cap::mediasubtype_nv12;
    case kCapFormatMJPG:
      return subtype == cap::mediasubtype_mjpg;
    default:
      return false;
  }
}

// Used only to order candidates for kCapFormatOther, where types outside this set are tried first.
bool CapIsCommonSubtype(const cap::guid& s) {
  return s == cap::mediasubtype_rgb24 || s == cap::mediasubtype_i420 || s == cap::mediasubtype_yv12 ||
         s == cap::mediasubtype_yuy2 || s == cap::mediasubtype_uyvy || s == cap::mediasubtype_mjpg;
}

// Tells whether a media type can deliver the size of f. With usable stream capabilities the size
// may lie anywhere on their grid; without them only the type's own size fits.
bool CapSizeAdmits(const DSMediaTypeEntry& entry, const VideoCapFormat& f) {
  const cap::bitmap_info_header* bih = CapBitmapHeader(entry.type);
  if (bih == nullptr) return true;
  if (entry.caps && CapStreamCapsUsable(*entry.caps)) {
    const auto& c = *entry.caps;
    if (f.width < c.min_output_size.cx || f.width > c.max_output_size.cx || f.height < c.min_output_size.cy ||
        f.height > c.max_output_size.cy)
      return false;
    // The two corner sizes pass before the grid test, since the maximum may lie off the grid and
    // AddCapabilitiesOfType lists it anyway.
    if ((f.width == c.max_output_size.cx && f.height == c.max_output_size.cy) ||
        (f.width == c.min_output_size.cx && f.height == c.min_output_size.cy))
      return true;
    // The grid is counted from the minimum, not from zero: with min 160 and step 16, 176 is on it
    // and 170 is not. A step of zero or less admits the minimum alone.
    auto on_grid = [](int32_t v, int32_t min, int32_t g) {
      if (v == min) return true;
      return g > 0 && (v - min) % g == 0;
    };
    return on_grid(f.width, c.min_output_size.cx, c.output_granularity_x) &&
           on_grid(f.height, c.min_output_size.cy, c.output_granularity_y);
  }
  return f.width == bih->bi_width && f.height == std::abs(bih->bi_height);
}

}  // namespace

// Only RGB24 looks at the height: a negative one means rows stored top-down. I420 and IYUV are two
// names for one layout and share a code.
int CapFormatFromSubtype(const cap::guid& subtype, int32_t biHeight) {
  if (subtype == cap::mediasubtype_rgb24) return biHeight < 0 ? kCapFormatRGB24TopDown : kCapFormatRGB24BottomUp;
  if (subtype == cap::mediasubtype_i420 || subtype == cap::mediasubtype_iyuv) return kCapFormatI420;
  if (subtype == cap::mediasubtype_yv12) return kCapFormatYV12;
  if (subtype == cap::mediasubtype_yuy2) return kCapFormatYUY2;
  if (subtype == cap::mediasubtype_uyvy) return kCapFormatUYVY;
  if (subtype == cap::mediasubtype_nv12) return kCapFormatNV12;
  if (subtype == cap::mediasubtype_mjpg) return kCapFormatMJPG;
  return kCapFormatOther;
}

// The returned pointer points into the type's own format block, so it is valid only as long as
// that block. The length is checked before the cast so that a short block is not read past its
// end.
const cap::bitmap_info_header* CapBitmapHeader(const cap::am_media_type& type) {
  if (type.pb_format == nullptr) return nullptr;
  if (type.formattype == cap::format_videoinfo && type.cb_format >= sizeof(cap::video_info_header))
    return &reinterpret_cast<const cap::video_info_header*>(type.pb_format)->bmi_header;
  if (type.formattype == cap::format_videoinfo2 && type.cb_format >= sizeof(cap::video_info_header2))
    return &reinterpret_cast<const cap::video_info_header2*>(type.pb_format)->bmi_header;
  return nullptr;
}

// A result of 0 can mean either no readable header or a header that gives no rate; CapFpsOf treats
// both as about 30 fps.
int64_t CapAvgTimePerFrame(const cap::am_media_type& type) {
  if (type.pb_format == nullptr) return 0;
  if (type.formattype == cap::format_videoinfo && type.cb_format >= sizeof(cap::video_info_header))
    return reinterpret_cast<const cap::video_info_header*>(type.pb_format)->avg_time_per_frame;
  if (type.formattype == cap::format_videoinfo2 && type.cb_format >= sizeof(cap::video_info_header2))
    return reinterpret_cast<const cap::video_info_header2*>(type.pb_format)->avg_time_per_frame;
  return 0;
}

// The positive intervals let AddCapabilitiesOfType divide by them. The granularities are not
// tested here, which is why CapSnap and CapSizeAdmits each deal with a step of zero or less.
bool CapStreamCapsUsable(const cap::video_stream_config_caps& c) {
  return c.min_frame_interval > 0 && c.max_frame_interval > 0 && c.min_output_size.cx > 0 &&
         c.min_output_size.cy > 0 && c.max_output_size.cx > 0 && c.max_output_size.cy > 0 &&
         c.max_output_size.cx >= c.min_output_size.cx && c.max_output_size.cy >= c.min_output_size.cy;
}

// EnsureCapabilities keeps only types that pass this test and frees the others at once.
bool CapUsableVideoType(const cap::am_media_type& type) {
  if (type.majortype != cap::mediatype_video || type.pb_format == nullptr) return false;
  return (type.formattype == cap::format_videoinfo && type.cb_format > 87) ||
         (type.formattype == cap::format_videoinfo2 && type.cb_format >= 112);
}

void AddCapabilitiesOfType(const cap::am_media_type& type, const std::optional<cap::video_stream_config_caps>& caps,
                           std::vector<VideoCapFormat>* list) {
  const cap::bitmap_info_header* bih = CapBitmapHeader(type);
  if (bih == nullptr) return;
  const int code = CapFormatFromSubtype(type.subtype, bih->bi_height);
  const int32_t ownWidth = bih->bi_width;
  const int32_t ownHeight = std::abs(bih->bi_height);
  // Without a usable range the type stands for one fixed size at one fixed rate, so the maximum
  // and minimum rates are equal.
  if (!caps || !CapStreamCapsUsable(*caps)) {
    const float fps = CapFpsOf(CapAvgTimePerFrame(type));
    CapAddUnique(list, {code, 0, ownWidth, ownHeight, fps, fps});
    return;
  }
  const auto& c = *caps;
  // The shortest interval gives the highest rate: intervals from 333333 to 2000000 become about 30
  // down to 5 fps. A maximum of INT64_MAX means no real lower limit, and 1 fps is listed in its
  // place.
  const float maxFps = static_cast<float>(10000000.0 / static_cast<double>(c.min_frame_interval));
  const float minFps = c.max_frame_interval == INT64_MAX
                           ? 1.0f
                           : static_cast<float>(10000000.0 / static_cast<double>(c.max_frame_interval));
  // The type's own size comes first and so stays ahead of the minimum, the maximum and the
  // standard sizes in the list.
  std::vector<std::pair<int32_t, int32_t>> sizes = {{ownWidth, ownHeight},
                                                   {c.min_output_size.cx, c.min_output_size.cy},
                                                   {c.max_output_size.cx, c.max_output_size.cy}};
  static constexpr std::pair<int32_t, int32_t> kStandard[] = {{160, 120}, {320, 240}, {640, 480}, {176, 144},
                                                             {352, 288}, {704, 576}, {160, 90},  {320, 180},
                                                             {640, 360}, {1280, 720}};
  for (auto [w, h] : kStandard) {
    // Sizes above the maximum are dropped, while those below the minimum are raised to it. For a
    // range of 320x240 to 640x480, 704x576 is skipped and 160x120 becomes 320x240, a duplicate
    // removed below.
    if (w > c.max_output_size.cx || h > c.max_output_size.cy) continue;
    int32_t sw = 0, sh = 0;
    if (!CapSnap(w, c.min_output_size.cx, c.max_output_size.cx, c.output_granularity_x, &sw) ||
        !CapSnap(h, c.min_output_size.cy, c.max_output_size.cy, c.output_granularity_y, &sh))
      continue;
    sizes.emplace_back(sw, sh);
  }
  // Duplicates within this type go here; CapAddUnique then removes those already listed by earlier
  // types.
  std::vector<std::pair<int32_t, int32_t>> once;
  for (const auto& s : sizes) {
    if (std::find(once.begin(), once.end(), s) == once.end()) once.push_back(s);
  }
  for (auto [w, h] : once) CapAddUnique(list, {code, 0, w, h, maxFps, minFps});
}

void FilterCapabilitiesBySettings(const std::string& friendlyName, const CEngineSettings& settings,
                                  std::vector<VideoCapFormat>* list, uint32_t method) {
  // Finds the first list whose key equals the camera's name, compared byte by byte without regard
  // to case. The casts to unsigned char are needed because UTF-8 bytes above 127 may be negative
  // as char, which std::tolower does not accept.
  auto find = [&](const std::vector<CaptureFormatList>& lists) -> const CaptureFormatList* {
    for (const auto& l : lists) {
      if (l.device_key.size() == friendlyName.size() &&
          std::equal(l.device_key.begin(), l.device_key.end(), friendlyName.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return &l;
    }
    return nullptr;
  };
  // An entry matches when each of its four fields is either a wildcard or equal, so an entry with
  // only a width set matches that width in every format and height.
  auto matches = [method](const CaptureFormatEntry& e, const VideoCapFormat& f) {
    return (e.any_method || e.method == method) && (e.any_format || int32_t(e.format) == f.format) &&
           (e.any_width || int32_t(e.width) == f.width) && (e.any_height || int32_t(e.height) == f.height);
  };
  auto matchesAny = [&](const CaptureFormatList& l, const VideoCapFormat& f) {
    return std::any_of(l.entries.begin(), l.entries.end(), [&](const CaptureFormatEntry& e) { return matches(e, f); });
  };
  // A camera with no white list, or with an empty one, keeps everything. The black list runs
  // second, so a format named by both is dropped.
  if (const CaptureFormatList* white = find(settings.format_white_list); white && !white->entries.empty()) {
    std::erase_if(*list, [&](const VideoCapFormat& f) { return !matchesAny(*white, f); });
  }
  if (const CaptureFormatList* black = find(settings.format_black_list); black && !black->entries.empty()) {
    std::erase_if(*list, [&](const VideoCapFormat& f) { return matchesAny(*black, f); });
  }
}

bool ChooseCaptureMediaType(const std::vector<DSMediaTypeEntry>& mediaTypes, const std::vector<VideoCapFormat>& capabilities,
                            bool specialRule, int deviceKind, const VideoCapFormat* format, float fps,
                            CapMediaTypeChoice* out) {
  out->chosen = false;
  // With neither a format nor a special rule there is nothing to set, and success without a choice
  // leaves the camera's own type in place.
  if (format == nullptr && !specialRule) return true;
  VideoCapFormat f{};
  float rate = fps;
  if (format != nullptr) {
    // The rates are left out of this comparison; fps only steers the choice among the candidates
    // further down.
    const bool listed = std::any_of(capabilities.begin(), capabilities.end(), [&](const VideoCapFormat& c) {
      return c.format == format->format && c.reserved == format->reserved && c.width == format->width &&
             c.height == format->height;
    });
    if (!listed) return false;
    // For these two kinds the format is checked against the list, but no media type is produced.
    if (deviceKind == 1 || deviceKind == 2) return true;
    f = *format;
  } else {
    if (capabilities.empty()) return true;
    f = capabilities.front();
    rate = f.maxFps;
  }
  std::vector<const DSMediaTypeEntry*> candidates;
  for (const auto& entry : mediaTypes) {
    if (!CapSizeAdmits(entry, f)) continue;
    // kCapFormatOther has no subtype to compare with, so every type of a fitting size stays a
    // candidate.
    if (f.format != kCapFormatOther && !CapSubtypeMatchesCode(entry.type.subtype, f.format)) continue;
    candidates.push_back(&entry);
  }
  if (candidates.empty()) return false;
  // Types outside the common set move to the front, and the stable sort keeps the camera's order
  // within each group. The search below favours the earlier of two equally near candidates.
  if (f.format == kCapFormatOther) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const DSMediaTypeEntry* a, const DSMediaTypeEntry* b) {
      return !CapIsCommonSubtype(a->type.subtype) && CapIsCommonSubtype(b->type.subtype);
    });
  }
  // Adding 0.5 rounds to the nearest unit: 15 fps gives 666666.67, stored as 666667. A rate of
  // zero or less asks for about 30 fps.
  const int64_t target = rate > 0 ? static_cast<int64_t>(10000000.0 / static_cast<double>(rate) + 0.5) : 333333;
  const DSMediaTypeEntry* best = nullptr;
  int64_t bestInterval = 0;
  for (const DSMediaTypeEntry* c : candidates) {
    int64_t interval;
    // A type with a range can move towards the target, a fixed one cannot. With target 333333, a
    // range of 400000 to 2000000 offers 400000, which is 66667 away, so a fixed type at 333333
    // wins.
    if (c->caps && CapStreamCapsUsable(*c->caps))
      interval = std::clamp(target, c->caps->min_frame_interval, c->caps->max_frame_interval);
    else
      interval = CapAvgTimePerFrame(c->type);
    if (best == nullptr || std::llabs(interval - target) < std::llabs(bestInterval - target)) {
      best = c;
      bestInterval = interval;
    }
    if (interval == target) break;
  }
  // The choice is a copy, so the edits below leave the entry in m_mediaTypes as the camera gave
  // it. The const_cast is sound because the block belongs to this copy.
  if (cap::failed(cap::copy_media_type(&out->type, &best->type))) return false;
  cap::bitmap_info_header* bih = const_cast<cap::bitmap_info_header*>(CapBitmapHeader(out->type));
  if (bih != nullptr) {
    if (out->type.formattype == cap::format_videoinfo)
      reinterpret_cast<cap::video_info_header*>(out->type.pb_format)->avg_time_per_frame = bestInterval;
    else
      reinterpret_cast<cap::video_info_header2*>(out->type.pb_format)->avg_time_per_frame = bestInterval;
    // A type with a size range carries only one size in its header, so the requested one is
    // written over it.
    bih->bi_width = f.width;
    // A top-down picture keeps its negative height: the grabber asks for exactly that type.
    bih->bi_height = f.format == kCapFormatRGB24TopDown ? -f.height : f.height;
    // Each row is rounded up to 4 bytes. At 24 bits, a width of 641 needs 1923 bytes and takes
    // 1924, so 480 rows make 923520. The 64-bit product keeps wide pictures from overflowing.
    bih->bi_size_image = static_cast<uint32_t>(((int64_t(bih->bi_bit_count) * f.width + 31) / 32) * 4 * f.height);
    out->type.sample_size = bih->bi_size_image;
  }
  out->chosen = true;
  return true;
}

// ---- the device's capability list ----

HRESULT CDSVideoCapDevice::EnsureCapabilities() {
  // Only a non-empty list counts as cached. When the camera or the filters leave nothing, the next
  // call reads the camera again.
  if (!m_capabilities.empty()) return PELAM_OK;
  cap::base_filter* filter = BindFilter();
  if (filter == nullptr) return PELAM_E_FAIL;
  int fault = 0;
  const int kind = GetDeviceKind(filter);
  DSCapturePinGraph g;
  bool ok = kind != 0 && g.Open(filter, CapFriendlyName(), cap::mediatype_video);
  cap::pin* pin = g.pin;

  std::vector<DSMediaTypeEntry> found;
  // Takes over the type it is given. The format block moves into the entry by a plain pointer
  // copy, and clearing the source pointer stops delete_media_type from freeing that block.
  auto keep = [&](cap::am_media_type* type, const std::optional<cap::video_stream_config_caps>& caps) {
    if (CapUsableVideoType(*type)) {
      found.push_back({*type, caps});
      type->pb_format = nullptr;  // the entry owns the block now
      type->cb_format = 0;
    }
    cap::delete_media_type(type);
  };
  // Fails only when no enumerator is available; a pin that lists no types still counts as a
  // success.
  auto enumTypes = [&]() {
    cap::enum_media_types* types = nullptr;
    if (cap::failed(pin->enum_media_types(&types)) || types == nullptr) return false;
    cap::am_media_type* t = nullptr;
    uint32_t got = 0;
    while (types->next(1, &t, &got) == cap::s_ok && got == 1) keep(t, std::nullopt);
    SehRelease(types, &fault);
    return true;
  };
  if (ok) {
    // Kinds 1 and 2 are read through the pin's plain enumeration, without size or rate ranges.
    // Other kinds must offer the stream configuration interface, or the call fails.
    if (kind == 1 || kind == 2) {
      ok = enumTypes();
    } else {
      cap::am_stream_config* config = nullptr;
      ok = cap::succeeded(pin->query_interface(cap::iid_am_stream_config, reinterpret_cast<void**>(&config)));
      if (ok) {
        int32_t count = 0, size = 0;
        // get_stream_caps writes into the local structure c, so its reported size must match
        // exactly. Otherwise the plain enumeration is used instead.
        if (cap::succeeded(config->get_number_of_capabilities(&count, &size)) && count > 0 &&
            size == int32_t(sizeof(cap::video_stream_config_caps))) {
          for (int32_t i = 0; i < count; ++i) {
            cap::am_media_type* t = nullptr;
            cap::video_stream_config_caps c{};
            // An index that fails is passed over and the remaining ones are still read.
            if (cap::succeeded(config->get_stream_caps(i, &t, reinterpret_cast<uint8_t*>(&c))) && t) keep(t, c);
          }
        } else {
          ok = enumTypes();
        }
        SehRelease(config, &fault);
      }
    }
  }
  SehRelease(filter, &fault);
  // The old lists are untouched on failure; only the blocks gathered in this call are freed.
  if (!ok) {
    for (auto& e : found) cap::free_media_type(&e.type);
    return PELAM_E_FAIL;
  }
  // Each entry owns its format block, so the old blocks are freed before the vector is replaced.
  for (auto& e : m_mediaTypes) cap::free_media_type(&e.type);
  m_mediaTypes = std::move(found);
  std::vector<VideoCapFormat> list;
  for (const auto& e : m_mediaTypes) AddCapabilitiesOfType(e.type, e.caps, &list);
  // The filters act on the capabilities only. m_mediaTypes keeps types whose formats were removed,
  // which is why ChooseCaptureMediaType tests the request against the capabilities first.
  std::erase_if(list, [this](const VideoCapFormat& f) { return !KeepsFormat(f); });
  FilterCapabilitiesBySettings(plat::text::utf16_to_utf8(CapFriendlyName()), CModuleManager::Instance().Settings(),
                               &list);
  m_capabilities = std::move(list);
  return PELAM_OK;
}

}  // namespace Pelam
