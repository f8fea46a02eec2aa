// V4L2 cameras as devices of the capture seam: identity from the driver's card name and sysfs,
// media types and stream capabilities from the format, size and interval enumerations.
#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/capture/capture.h"

namespace plat::capture {
namespace {

// O_CLOEXEC keeps the camera from leaking into programs the process later starts.
int v4l2_sys_open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int v4l2_sys_close(int fd) { return ::close(fd); }
// A call interrupted by a signal is repeated, so callers can treat a nonzero result as a real
// failure and read errno for its cause.
int v4l2_sys_ioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ::ioctl(fd, request, arg);
  } while (rc == -1 && errno == EINTR);
  return rc;
}
// Only the first line is read, which is how sysfs attributes are laid out. A missing file and an
// empty one both give an empty string, and v4l2_describe picks its fallbacks by that.
std::string v4l2_sys_read_text(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Reads the file whole and in binary, because USB descriptors contain zero bytes and newlines; the
// string's size, not a terminator, marks the end.
std::string v4l2_sys_read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns MAP_FAILED into null so that v4l2_stream_open has a single failure value to test.
void* v4l2_sys_mmap(void* addr, size_t length, int prot, int flags, int fd, int64_t offset) {
  void* p = ::mmap(addr, length, prot, flags, fd, off_t(offset));
  return p == MAP_FAILED ? nullptr : p;
}
int v4l2_sys_munmap(void* addr, size_t length) { return ::munmap(addr, length); }
// Returns a positive number when a frame is ready, 0 on timeout and -1 on failure. After a signal
// the wait starts again with the full timeout.
int v4l2_sys_poll(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc == -1 && errno == EINTR);
  // poll reports these error bits without being asked and counts them as ready, so they are turned
  // into a failure here, before a caller tries to take a frame.
  if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) return -1;
  return rc;
}

// The entries are positional and must stay in the order of the fields of v4l2_calls.
const v4l2_calls kKernelCalls = {v4l2_sys_open,       v4l2_sys_close, v4l2_sys_ioctl, v4l2_sys_read_text,
                                 v4l2_sys_read_bytes, v4l2_sys_mmap,  v4l2_sys_munmap, v4l2_sys_poll};
// Each operation loads this pointer once and uses that table to its end, so a descriptor is closed
// through the same table that opened it even if the pointer is swapped meanwhile.
std::atomic<const v4l2_calls*> g_v4l2_calls{&kKernelCalls};

// Works byte by byte without decoding UTF-8: a two-byte character comes out as two question marks.
std::u16string v4l2_utf16(const std::string& ascii) {
  std::u16string out;
  for (unsigned char c : ascii) out.push_back(c < 0x80 ? char16_t(c) : u'?');
  return out;
}

// The subtype of a V4L2 pixel format and whether its rows run top-down as an RGB type.
bool v4l2_subtype(uint32_t pixfmt, guid* subtype) {
  // On false the output is left untouched, so callers must check the result before using the
  // subtype.
  switch (pixfmt) {
    case V4L2_PIX_FMT_YUYV: *subtype = mediasubtype_yuy2; return true;
    case V4L2_PIX_FMT_UYVY: *subtype = mediasubtype_uyvy; return true;
    case V4L2_PIX_FMT_YUV420: *subtype = mediasubtype_i420; return true;
    case V4L2_PIX_FMT_YVU420: *subtype = mediasubtype_yv12; return true;
    case V4L2_PIX_FMT_NV12: *subtype = mediasubtype_nv12; return true;
    // Two pixel formats share one subtype, so the mapping cannot simply be inverted;
    // v4l2_set_format tries only the MJPEG one on the way back.
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: *subtype = mediasubtype_mjpg; return true;
    case V4L2_PIX_FMT_BGR24: *subtype = mediasubtype_rgb24; return true;  // B, G, R bytes, top row first
    default: return false;  // formats the engine has no code for are not offered
  }
}

// Multiplies before dividing to keep precision: 1/30 s gives 10000000 / 30 = 333333. The widest
// 32-bit numerator times 10000000 still fits in 64 bits. A zero denominator yields 0, which
// v4l2_intervals treats as unusable.
int64_t v4l2_interval_100ns(const v4l2_fract& f) {
  if (f.denominator == 0) return 0;
  return int64_t(f.numerator) * 10000000 / f.denominator;
}

// The fastest and slowest frame intervals offered at one size; 333333 both when none is listed.
void v4l2_intervals(const v4l2_calls& k, int fd, uint32_t pixfmt, uint32_t w, uint32_t h, int64_t* fastest,
                    int64_t* slowest) {
  *fastest = *slowest = 0;
  v4l2_frmivalenum iv{};
  iv.pixel_format = pixfmt;
  iv.width = w;
  iv.height = h;
  // The driver ends the list by failing the call; the limit of 256 bounds the loop if it never
  // does.
  for (iv.index = 0; iv.index < 256 && k.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      const int64_t t = v4l2_interval_100ns(iv.discrete);
      // Skipped because 0 also means "nothing found yet" in the next line.
      if (t <= 0) continue;
      if (*fastest == 0 || t < *fastest) *fastest = t;
      if (t > *slowest) *slowest = t;
    } else {
      *fastest = v4l2_interval_100ns(iv.stepwise.min);
      *slowest = v4l2_interval_100ns(iv.stepwise.max);
      // A stepwise or continuous answer describes the full range in one entry, so there is nothing
      // further to ask.
      break;
    }
  }
  // One unusable end replaces both, so the pair stays consistent. 333333 is about 30 frames a
  // second.
  if (*fastest <= 0 || *slowest <= 0) *fastest = *slowest = 333333;
}

// The default interval is the fastest one, and the default size is the largest. A discrete size
// passes the same value as min and max with steps of 0; a range passes its real limits and steps.
test_media_type v4l2_type(const guid& subtype, int32_t w, int32_t h, int64_t fastest, int64_t slowest, size32 min,
                          size32 max, int32_t step_x, int32_t step_y) {
  video_stream_config_caps c{};
  c.guid_format = format_videoinfo;
  c.input_size = max;
  c.min_cropping_size = c.max_cropping_size = max;
  c.min_output_size = min;
  c.max_output_size = max;
  c.output_granularity_x = step_x;
  c.output_granularity_y = step_y;
  c.min_frame_interval = fastest;
  c.max_frame_interval = slowest;
  // A positive height means bottom-up rows for RGB, but V4L2 delivers the top row first, so 640 by
  // 480 is described with a height of -480.
  const bool rgb = subtype == mediasubtype_rgb24;
  return {subtype, w, rgb ? -h : h, fastest, false, 0, c};
}

// Camera-control properties and the V4L2 controls behind them (roll has none).
struct v4l2_camera_control {
  // The number by which the capture side names the property; several places below test it
  // directly, 6 and 16 being absolute and relative focus.
  int32_t property;
  uint32_t id;
};
// Relative properties are numbered from 10 up, and v4l2_controls depends on that to set the
// relative flag.
constexpr v4l2_camera_control kV4l2CameraControls[] = {
    {0, V4L2_CID_PAN_ABSOLUTE},  {1, V4L2_CID_TILT_ABSOLUTE},  {3, V4L2_CID_ZOOM_ABSOLUTE},
    {6, V4L2_CID_FOCUS_ABSOLUTE}, {10, V4L2_CID_PAN_RELATIVE}, {11, V4L2_CID_TILT_RELATIVE},
    {13, V4L2_CID_ZOOM_RELATIVE}, {16, V4L2_CID_FOCUS_RELATIVE},
};
// Returns 0 for a property without a V4L2 control, which the get and set functions answer with
// e_invalidarg before opening the device.
uint32_t v4l2_control_id(int32_t property) {
  for (const auto& c : kV4l2CameraControls) {
    if (c.property == property) return c.id;
  }
  return 0;
}

// The output is written only on success, so a caller that ignores the result has to preset it, as
// v4l2_controls does with 0.
bool v4l2_get_ctrl(const v4l2_calls& k, int fd, uint32_t id, int32_t* value) {
  v4l2_control c{};
  c.id = id;
  if (k.ioctl(fd, VIDIOC_G_CTRL, &c) != 0) return false;
  *value = c.value;
  return true;
}

// Focus runs itself while the driver's automatic focus is on.
bool v4l2_focus_auto(const v4l2_calls& k, int fd) {
  // A driver without this control fails the read, and that counts as manual focus.
  int32_t on = 0;
  return v4l2_get_ctrl(k, fd, V4L2_CID_FOCUS_AUTO, &on) && on != 0;
}

void v4l2_controls(const v4l2_calls& k, int fd, test_device* out) {
  for (const auto& cc : kV4l2CameraControls) {
    v4l2_queryctrl q{};
    q.id = cc.id;
    // Controls the driver lacks or has disabled are left out entirely, so the list holds only
    // those that can be offered.
    if (k.ioctl(fd, VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) continue;
    int32_t value = 0;
    v4l2_get_ctrl(k, fd, cc.id, &value);
    const bool focus = cc.property == 6 || cc.property == 16;
    // A second query structure is needed because q still holds the range that is stored below.
    v4l2_queryctrl autoq{};
    autoq.id = V4L2_CID_FOCUS_AUTO;
    const bool has_auto = focus && k.ioctl(fd, VIDIOC_QUERYCTRL, &autoq) == 0;
    // These are the modes the control supports, while flags below is the mode it is in now.
    // Absolute focus with an automatic control gets manual and auto; relative focus gets the
    // relative flag as well.
    const int32_t caps = camera_control_flags_manual | (has_auto ? camera_control_flags_auto : 0) |
                         (cc.property >= 10 ? camera_control_flags_relative : 0);
    const int32_t flags = focus && v4l2_focus_auto(k, fd) ? camera_control_flags_auto : camera_control_flags_manual;
    out->camera_controls.push_back({cc.property, q.minimum, q.maximum, q.step, q.default_value, caps, value, flags});
  }
}

// The extension units of the camera's USB descriptors (class-specific interface descriptors of
// subtype 6), each a device-specific topology node with its unit's GUID as its property set.
void v4l2_extension_units(const v4l2_calls& k, const std::string& sys, test_device* out) {
  // sys ends in the device directory, which for a USB camera is the interface, so the descriptors
  // lie one level up. A card without that file gives an empty string, and the loop does not run.
  const std::string d = k.read_bytes(sys + "../descriptors");
  size_t at = 0;
  while (at + 2 <= d.size()) {
    // The cast matters where char is signed: a length byte of 200 would otherwise turn into a huge
    // size.
    const size_t len = uint8_t(d[at]);
    // A length of 0 would keep the walk on the same spot forever, and one past the end would read
    // beyond the string.
    if (len < 2 || at + len > d.size()) break;  // a broken list ends the walk
    // 20 bytes are the 4 before the GUID plus its 16, so the copy below stays within the
    // descriptor.
    if (len >= 20 && uint8_t(d[at + 1]) == 0x24 && uint8_t(d[at + 2]) == 0x06) {
      test_device::node n;
      n.type = ksnodetype_dev_specific;
      guid unit;
      std::memcpy(&unit, d.data() + at + 4, sizeof unit);  // stored in the GUID's own byte order
      n.unit = unit;
      n.uvc_unit = uint8_t(d[at + 3]);
      out->nodes.push_back(n);
    }
    at += len;
  }
  // Both flags stay as they were when no unit was found, so a camera without units does not gain a
  // topology here.
  if (!out->nodes.empty()) out->ks_control = out->topology = true;
}

// The connector type of a V4L2 input, as a crossbar names it.
int32_t v4l2_connector(const v4l2_input& in) {
  // The declared type comes before the name, so a tuner is reported as one whatever it is called.
  if (in.type == V4L2_INPUT_TYPE_TUNER) return 1;  // video tuner
  // The name field may fill its array without a terminator, hence the bounded length.
  std::string name(reinterpret_cast<const char*>(in.name), strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The first match wins, so the order of these tests decides names that mention two connectors:
  // "S-Video/Composite" becomes 3, not 2.
  if (name.find("s-video") != std::string::npos || name.find("svideo") != std::string::npos) return 3;
  if (name.find("composite") != std::string::npos) return 2;
  if (name.find("component") != std::string::npos) return 5;
  if (name.find("hdmi") != std::string::npos || name.find("sdi") != std::string::npos) return 6;
  if (name.find("usb") != std::string::npos) return 11;
  return 9;  // auxiliary
}

// A card with several inputs gets a crossbar: every input routable to the one decoder output,
// the current input first so that it is the one routed.
void v4l2_inputs(const v4l2_calls& k, int fd, test_device* out) {
  std::vector<int32_t> types;
  v4l2_input in{};
  for (in.index = 0; in.index < 32 && k.ioctl(fd, VIDIOC_ENUMINPUT, &in) == 0; ++in.index) types.push_back(v4l2_connector(in));
  // With one input or none there is nothing to switch, and the device is left without a crossbar.
  if (types.size() < 2) return;
  int current = 0;
  // A driver that cannot tell its input, or names one outside the list, is taken to be on the
  // first; this keeps the route below within the list.
  if (k.ioctl(fd, VIDIOC_G_INPUT, &current) != 0 || current < 0 || size_t(current) >= types.size()) current = 0;
  out->crossbar_inputs = types;
  out->crossbar_outputs = {12};  // video decoder
  // With three inputs and input 1 current, the routes come out as 1, 0, 2, all to output 0.
  out->crossbar_routes.push_back({0, current});
  for (int32_t i = 0; i < int32_t(types.size()); ++i) {
    if (i != current) out->crossbar_routes.push_back({0, i});
  }
  out->crossbar_feed = 0;
}

// Fills the device from an open descriptor. Both refusals come before out is touched, and the
// descriptor stays the caller's to close.
bool v4l2_describe(const v4l2_calls& k, int fd, int index, test_device* out) {
  v4l2_capability cap{};
  if (k.ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  // capabilities covers the physical device as a whole, device_caps just this node. Without the
  // choice, a camera's metadata node would pass as a second camera.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return false;  // metadata and output nodes are no cameras

  const std::string card(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
  const std::string bus(reinterpret_cast<const char*>(cap.bus_info),
                        strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
  // A nameless card is called after its node, for example "video3".
  out->friendly_name = v4l2_utf16(card.empty() ? "video" + std::to_string(index) : card);
  const std::string sys = "/sys/class/video4linux/video" + std::to_string(index) + "/device/";
  const std::string vid = k.read_text(sys + "../idVendor");
  const std::string pid = k.read_text(sys + "../idProduct");
  const std::string mi = k.read_text(sys + "bInterfaceNumber");
  std::string bus_part;
  // '#' separates the parts of the device path built below, so it must not occur inside one;
  // slashes and backslashes are replaced too.
  for (char c : bus) bus_part.push_back((c == '#' || c == '\\' || c == '/') ? '_' : c);
  char path[256];
  // Both ids must have been read as four digits for the USB form; anything else, such as a card
  // that is not on USB, gets a path made from its node number.
  if (vid.size() == 4 && pid.size() == 4) {
    std::snprintf(path, sizeof path, "\\\\?\\usb#vid_%s&pid_%s&mi_%s#%s#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                  vid.c_str(), pid.c_str(), mi.empty() ? "00" : mi.c_str(), bus_part.c_str());
  } else {
    std::snprintf(path, sizeof path, "\\\\?\\v4l2#video%d#%s#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", index,
                  bus_part.c_str());
  }
  out->device_path = v4l2_utf16(path);
  out->display_name = u"@device:pnp:" + *out->device_path;
  out->v4l2_node = "/dev/video" + std::to_string(index);
  v4l2_inputs(k, fd, out);
  v4l2_controls(k, fd, out);
  v4l2_extension_units(k, sys, out);

  v4l2_fmtdesc fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (fmt.index = 0; fmt.index < 64 && k.ioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
    guid subtype;
    // A format without a subtype is skipped, but the loop goes on, since later entries may be
    // usable.
    if (!v4l2_subtype(fmt.pixelformat, &subtype)) continue;
    v4l2_frmsizeenum size{};
    size.pixel_format = fmt.pixelformat;
    for (size.index = 0; size.index < 256 && k.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      int64_t fastest = 0, slowest = 0;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        const auto w = int32_t(size.discrete.width), h = int32_t(size.discrete.height);
        // Sizes are unsigned in V4L2, so one beyond the signed range arrives here as negative and
        // is dropped along with zero.
        if (w <= 0 || h <= 0) continue;
        v4l2_intervals(k, fd, fmt.pixelformat, size.discrete.width, size.discrete.height, &fastest, &slowest);
        out->media_types.push_back(v4l2_type(subtype, w, h, fastest, slowest, {w, h}, {w, h}, 0, 0));
      } else {
        const auto& sw = size.stepwise;
        // A malformed range gives no entry and ends the sizes of this format only.
        if (sw.min_width == 0 || sw.min_height == 0 || sw.max_width < sw.min_width || sw.max_height < sw.min_height)
          break;
        const auto w = int32_t(sw.max_width), h = int32_t(sw.max_height);
        // Intervals depend on the size, and a range has just one entry, so they are asked for its
        // largest size.
        v4l2_intervals(k, fd, fmt.pixelformat, sw.max_width, sw.max_height, &fastest, &slowest);
        // A continuous range moves in single pixels, and a reported step of 0 is raised to 1, so a
        // range never carries the 0 that marks a fixed size.
        const int32_t step_x = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : int32_t(std::max(1u, sw.step_width));
        const int32_t step_y = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS ? 1 : int32_t(std::max(1u, sw.step_height));
        out->media_types.push_back(v4l2_type(subtype, w, h, fastest, slowest,
                                             {int32_t(sw.min_width), int32_t(sw.min_height)}, {w, h}, step_x, step_y));
        break;  // a stepwise range is the only entry
      }
    }
  }
  // A capture node counts as a camera even when none of its formats was usable; its media types
  // are then empty.
  return true;
}

}  // namespace

// The capture pin's set_format on a V4L2 camera: the pixel format and size, then the frame rate.
hresult v4l2_set_format(const std::string& node, const am_media_type& type) {
  if (type.majortype != mediatype_video || type.pb_format == nullptr) return vfw_e_type_not_accepted;
  const bitmap_info_header* bih = nullptr;
  int64_t interval = 0;
  // The block's size is checked before the cast, so a short one is refused rather than read past
  // its end. Both header kinds yield the same two values, the bitmap header and the interval.
  if (type.formattype == format_videoinfo && type.cb_format >= sizeof(video_info_header)) {
    const auto* v = reinterpret_cast<const video_info_header*>(type.pb_format);
    bih = &v->bmi_header;
    interval = v->avg_time_per_frame;
  } else if (type.formattype == format_videoinfo2 && type.cb_format >= sizeof(video_info_header2)) {
    const auto* v = reinterpret_cast<const video_info_header2*>(type.pb_format);
    bih = &v->bmi_header;
    interval = v->avg_time_per_frame;
  } else {
    return vfw_e_type_not_accepted;
  }
  uint32_t pixfmt = 0;
  // Finds the pixel format by running candidates through v4l2_subtype, so scanning and setting
  // share one mapping. A format added there must be listed here too, or it is offered but cannot
  // be set.
  for (uint32_t candidate : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420,
                             V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_BGR24}) {
    guid subtype;
    if (v4l2_subtype(candidate, &subtype) && subtype == type.subtype) pixfmt = candidate;
  }
  // A negative height is allowed because it only marks top-down rows; its magnitude is used below.
  if (pixfmt == 0 || bih->bi_width <= 0 || bih->bi_height == 0) return vfw_e_type_not_accepted;
  const v4l2_calls& k = *g_v4l2_calls.load();
  const int fd = k.open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return e_fail;
  hresult result = s_ok;
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = uint32_t(bih->bi_width);
  f.fmt.pix.height = uint32_t(bih->bi_height < 0 ? -bih->bi_height : bih->bi_height);
  f.fmt.pix.pixelformat = pixfmt;
  f.fmt.pix.field = V4L2_FIELD_ANY;
  // Kept aside because the driver overwrites f with what it actually chose.
  const uint32_t want_w = f.fmt.pix.width, want_h = f.fmt.pix.height;
  // The driver answers the size it took: anything else is a type the camera does not take.
  if (k.ioctl(fd, VIDIOC_S_FMT, &f) != 0 || f.fmt.pix.width != want_w || f.fmt.pix.height != want_h ||
      f.fmt.pix.pixelformat != pixfmt) {
    result = vfw_e_type_not_accepted;
  } else if (interval > 0) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interval is passed on as a fraction over 10000000 without rounding: 666667 becomes
    // 666667/10000000 s, about 15 frames a second. The numerator has 32 bits, so longer intervals
    // are clamped.
    p.parm.capture.timeperframe = {uint32_t(std::min<int64_t>(interval, UINT32_MAX)), 10000000};
    if (k.ioctl(fd, VIDIOC_S_PARM, &p) != 0) result = e_fail;  // a driver without rate control keeps its own
    // ENOTTY says the driver does not know the call, which is no failure of the format. errno has
    // to be read before the close below, which may change it.
    if (result == e_fail && errno == ENOTTY) result = s_ok;
  }
  k.close(fd);
  return result;
}

// The crossbar's route on a V4L2 card: the driver's input.
hresult v4l2_select_input(const std::string& node, int32_t input) {
  const v4l2_calls& k = *g_v4l2_calls.load();
  const int fd = k.open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return e_fail;
  // The request takes a pointer to int, and the driver may write to it, so a local copy is passed.
  int index = input;
  const hresult result = k.ioctl(fd, VIDIOC_S_INPUT, &index) == 0 ? s_ok : e_fail;
  k.close(fd);
  return result;
}

// A camera control of a V4L2 camera, read from or written to the driver.
hresult v4l2_get_control(const std::string& node, int32_t property, int32_t* value, int32_t* flags) {
  const uint32_t id = v4l2_control_id(property);
  if (id == 0) return e_invalidarg;
  const v4l2_calls& k = *g_v4l2_calls.load();
  const int fd = k.open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return e_fail;
  // The flags are filled in even when this read fails; only the returned result tells whether the
  // value is valid.
  const bool ok = v4l2_get_ctrl(k, fd, id, value);
  *flags = (property == 6 || property == 16) && v4l2_focus_auto(k, fd) ? camera_control_flags_auto
                                                                      : camera_control_flags_manual;
  k.close(fd);
  return ok ? s_ok : e_fail;
}

// Writes the automatic focus switch first where there is one, then the value. With the auto flag
// set, the value is not sent at all.
hresult v4l2_set_control(const std::string& node, int32_t property, int32_t value, int32_t flags) {
  const uint32_t id = v4l2_control_id(property);
  if (id == 0) return e_invalidarg;
  const v4l2_calls& k = *g_v4l2_calls.load();
  const int fd = k.open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return e_fail;
  bool ok = true;
  if (property == 6 || property == 16) {  // a manual focus value turns automatic focus off first
    v4l2_control off{V4L2_CID_FOCUS_AUTO, (flags & camera_control_flags_auto) ? 1 : 0};
    v4l2_queryctrl q{};
    q.id = V4L2_CID_FOCUS_AUTO;
    // A camera without automatic focus skips the switch and still takes the value. If the switch
    // exists but fails, ok becomes false and the value is not written.
    if (k.ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) ok = k.ioctl(fd, VIDIOC_S_CTRL, &off) == 0;
  }
  if (ok && !(flags & camera_control_flags_auto)) {
    v4l2_control c{id, value};
    ok = k.ioctl(fd, VIDIOC_S_CTRL, &c) == 0;
  }
  k.close(fd);
  return ok ? s_ok : e_fail;
}

// One extension-unit request of a V4L2 camera: the control's length first, then the value.
hresult v4l2_xu_query(const std::string& node, uint8_t unit, uint8_t selector, bool set, void* data, uint32_t size,
                      uint32_t* returned) {
  *returned = 0;
  // The query structure has a 16-bit size field, so a larger request could not be expressed.
  if (size == 0 || size > 0xFFFF || data == nullptr) return e_invalidarg;
  const v4l2_calls& k = *g_v4l2_calls.load();
  const int fd = k.open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return e_fail;
  uint16_t length = 0;
  // The first query only asks for the control's length, because the second must state it exactly.
  uvc_xu_control_query q{unit, selector, UVC_GET_LEN, sizeof length, reinterpret_cast<uint8_t*>(&length)};
  hresult result = e_fail;
  // A write has to match the length, while a read needs only enough room. For a control of 4 bytes
  // and a buffer of 8, a read succeeds and returns 4, but a write is refused.
  if (k.ioctl(fd, UVCIOC_CTRL_QUERY, &q) == 0 && length > 0 && (set ? length == size : length <= size)) {
    // A control shorter than asked is read whole and reported as such.
    q = {unit, selector, uint8_t(set ? UVC_SET_CUR : UVC_GET_CUR), length, static_cast<uint8_t*>(data)};
    if (k.ioctl(fd, UVCIOC_CTRL_QUERY, &q) == 0) {
      *returned = set ? 0 : length;
      result = s_ok;
    }
  }
  k.close(fd);
  return result;
}

// Null restores the kernel table. Only the pointer is kept, so the table must outlive its use,
// including by streams that are still open.
void set_v4l2_calls_for_testing(const v4l2_calls* calls) { g_v4l2_calls.store(calls ? calls : &kKernelCalls); }

std::vector<test_device> scan_v4l2_cameras() {
  const v4l2_calls& k = *g_v4l2_calls.load();
  std::vector<test_device> out;
  // Node numbers may have gaps, so a failed open moves on instead of ending the scan. The result
  // is in order of node number.
  for (int i = 0; i < 64; ++i) {
    const std::string node = "/dev/video" + std::to_string(i);
    const int fd = k.open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    test_device d;
    if (v4l2_describe(k, fd, i, &d)) out.push_back(std::move(d));
    k.close(fd);
  }
  return out;
}

// ---- streaming ----

struct v4l2_stream {
  // Fixed at opening, so the stream keeps to one table for its whole life.
  const v4l2_calls* k = nullptr;
  int fd = -1;
  // Address and length of each mapped buffer; the position equals the driver's buffer index, which
  // v4l2_stream_read relies on.
  std::vector<std::pair<void*, size_t>> maps;
  bool on = false;
};

// Also cleans up a half-opened stream, so each step checks what was reached. The order is stop,
// unmap, free the driver's buffers, close: a driver may refuse to free buffers that are still
// mapped.
void v4l2_stream_close(v4l2_stream* s) {
  if (!s) return;
  if (s->on) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    s->k->ioctl(s->fd, VIDIOC_STREAMOFF, &type);
  }
  for (auto& [addr, length] : s->maps) s->k->munmap(addr, length);
  if (s->fd >= 0) {
    // The count stays 0, which asks the driver to release its buffers.
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    s->k->ioctl(s->fd, VIDIOC_REQBUFS, &none);
    s->k->close(s->fd);
  }
  delete s;
}

// Returns null on failure with everything undone; otherwise the caller owns the stream and ends it
// with v4l2_stream_close. The format is not set here, so v4l2_set_format has to come before.
v4l2_stream* v4l2_stream_open(const std::string& node) {
  auto* s = new v4l2_stream;
  s->k = g_v4l2_calls.load();
  // A call table may leave out the streaming entries, in which case there is no stream to open.
  if (!s->k->mmap || !s->k->munmap || !s->k->poll) {
    delete s;
    return nullptr;
  }
  s->fd = s->k->open(node.c_str(), O_RDWR | O_NONBLOCK);
  v4l2_requestbuffers req{};
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  bool ok = s->fd >= 0 && s->k->ioctl(s->fd, VIDIOC_REQBUFS, &req) == 0 && req.count > 0;
  // The driver may grant another number than the four requested, so the loop follows the count it
  // wrote back.
  for (uint32_t i = 0; ok && i < req.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    ok = s->k->ioctl(s->fd, VIDIOC_QUERYBUF, &b) == 0;
    void* addr = ok ? s->k->mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd, b.m.offset) : nullptr;
    ok = addr != nullptr;
    // Recorded before the buffer is queued, so that closing unmaps it even if queueing fails.
    if (ok) s->maps.emplace_back(addr, b.length);
    ok = ok && s->k->ioctl(s->fd, VIDIOC_QBUF, &b) == 0;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  ok = ok && s->k->ioctl(s->fd, VIDIOC_STREAMON, &type) == 0;
  s->on = ok;
  if (!ok) {
    v4l2_stream_close(s);
    return nullptr;
  }
  return s;
}

// Returns the number of bytes copied, 0 when there is no frame to deliver and a negative value on
// failure. A skipped frame also gives 0, so a caller cannot tell it from a timeout.
int32_t v4l2_stream_read(v4l2_stream* s, uint8_t* out, int32_t size, int timeout_ms) {
  const int ready = s->k->poll(s->fd, timeout_ms);
  if (ready <= 0) return ready;
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  // With a non-blocking descriptor EAGAIN means that no filled buffer is there after all, which is
  // no error.
  if (s->k->ioctl(s->fd, VIDIOC_DQBUF, &b) != 0) return errno == EAGAIN ? 0 : -1;
  int32_t copied = 0;
  // A buffer the driver marks as damaged, or one larger than the sample, is skipped.
  if (b.index < s->maps.size() && !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused <= s->maps[b.index].second &&
      b.bytesused <= uint32_t(size)) {
    std::memcpy(out, s->maps[b.index].first, b.bytesused);
    copied = int32_t(b.bytesused);
  }
  // The buffer goes back whether or not it was copied. Otherwise each skipped frame would take one
  // out of circulation until the driver had none left to fill.
  if (s->k->ioctl(s->fd, VIDIOC_QBUF, &b) != 0) return -1;
  return copied;
}

}  // namespace plat::capture
