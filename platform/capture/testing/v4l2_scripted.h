// A scripted V4L2 kernel for tests: one UVC-like camera at /dev/video0 (YUYV in discrete sizes
// with interval lists, Motion JPEG in a stepwise size range with a stepwise interval range, and
// an H.264 format the engine does not take) and a metadata node at /dev/video1. Installed with
// plat::capture::set_v4l2_calls_for_testing(&scripted_uvc_camera()). Test code beside the seam,
// so it lives in plat::capture::fixtures, which the one-seam check does not count as a copy.
#pragma once

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/capture.h"

namespace plat::capture::fixtures {

// Whether the scripted kernel also has an analog capture card at /dev/video2.
inline bool& scripted_with_card() {
  // The flag lives for the whole process and starts false. A test that sets it through the
  // returned reference must set it back, or later tests will find the card as well.
  static bool with = false;
  return with;
}

inline int scripted_open(const char* path, int) {
  // The returned numbers are not real descriptors. They only tell the other scripted calls which
  // device is meant: 100 is the camera, 101 its metadata node and 102 the card.
  if (std::strcmp(path, "/dev/video0") == 0) return 100;
  if (std::strcmp(path, "/dev/video1") == 0) return 101;
  if (std::strcmp(path, "/dev/video2") == 0 && scripted_with_card()) return 102;
  errno = ENOENT;
  return -1;
}
// Closing resets nothing: settings, buffers and the sequence number outlive the descriptor.
inline int scripted_close(int) { return 0; }

// What the camera was last told: format, size and frame interval.
struct scripted_settings {
  // Zero width or height means that no format was set yet; scripted_frame_bytes then falls back to
  // 640x480.
  uint32_t pixelformat = 0, width = 0, height = 0;
  v4l2_fract timeperframe{0, 0};
  // Counts every VIDIOC_S_FMT on the camera, including those answered with a substitute format.
  int s_fmt_calls = 0;
  int input = 1;  // the capture card's current input
  // Automatic focus starts on, so a focus value is refused until V4L2_CID_FOCUS_AUTO has been set
  // to 0.
  int32_t pan = 0, zoom = 100, focus = 30, focus_auto = 1;  // the camera's controls
  // Both selectors start at byte 0. Writing {9, 8} through selector 2 therefore leaves {9, 8, 3,
  // 4} for selector 1 to read.
  uint8_t xu[4] = {1, 2, 3, 4};  // unit 4, selector 1: four bytes; selector 2 is two bytes long
};

// The extension unit of the scripted camera: unit 4 with this GUID.
inline const guid& scripted_xu_guid() {
  static const guid g = make_guid("A29E7641-DE04-47E3-8B2B-F4341AFF003B");
  return g;
}
// One instance serves every file that includes this header, and nothing here resets it, so what
// one test sets is what the next one finds.
inline scripted_settings& scripted_state() {
  static scripted_settings state;
  return state;
}

// The camera's streaming: mapped buffers of the set format's size, queued and filled in turn;
// each filled buffer starts with its 32-bit sequence number and holds that number's low byte
// everywhere else.
struct scripted_stream_state {
  // Guards the fields below, which the streaming calls and the tests may reach from different
  // threads.
  std::mutex lock;
  // scripted_mmap hands out pointers into these vectors, so they must not be resized while a
  // mapping is in use.
  std::vector<std::vector<uint8_t>> buffers;
  // Indices into buffers, oldest first; the front one is filled next.
  std::deque<uint32_t> queued;
  bool on = false;
  // Keeps counting across stops, new buffer requests and tests. A test that checks numbers must
  // read the starting value before it runs the graph.
  uint32_t sequence = 0;
  // Successful scripted_mmap calls minus scripted_munmap calls; zero means that all mappings were
  // given back.
  int mapped = 0;
};
inline scripted_stream_state& scripted_stream() {
  static scripted_stream_state state;
  return state;
}
// Two bytes a pixel, as YUYV needs: 640 * 480 * 2 = 614400. Motion JPEG buffers get the same size
// for their width and height.
inline size_t scripted_frame_bytes() {
  const auto& st = scripted_state();
  const uint32_t w = st.width ? st.width : 640, h = st.height ? st.height : 480;
  return size_t(w) * h * 2;
}
// The streaming requests of the camera at /dev/video0; false for any other request.
inline bool scripted_stream_ioctl(unsigned long request, void* arg, int* rc) {
  // The lock is held for the whole request, so a buffer is taken, filled and numbered in one step
  // as seen from other threads.
  auto& s = scripted_stream();
  std::lock_guard<std::mutex> lock(s.lock);
  *rc = 0;
  if (request == VIDIOC_REQBUFS) {
    auto* r = static_cast<v4l2_requestbuffers*>(arg);
    // The comma expression sets the result and errno, then returns true: the request counts as
    // handled even though it failed.
    if (r->memory != V4L2_MEMORY_MMAP) return *rc = -1, errno = EINVAL, true;
    // The driver decides the number of buffers: any count but zero becomes 3, and zero frees them
    // all. The caller has to read the count back.
    r->count = r->count == 0 ? 0 : 3;
    // The size comes from the format set at this moment, so VIDIOC_S_FMT has to come first; a
    // later format change does not resize the buffers.
    s.buffers.assign(r->count, std::vector<uint8_t>(scripted_frame_bytes()));
    // Old indices could lie beyond the new buffers, so none may stay queued.
    s.queued.clear();
    return true;
  }
  if (request == VIDIOC_QUERYBUF) {
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (b->index >= s.buffers.size()) return *rc = -1, errno = EINVAL, true;
    b->length = uint32_t(s.buffers[b->index].size());
    // The offset is only a token that scripted_mmap divides back into the index: 0x200000 is
    // buffer 2. It doesn't matter that a 1280x720 buffer, at 1843200 bytes, is longer than the
    // 0x100000 between two tokens.
    b->m.offset = b->index * 0x100000u;
    return true;
  }
  if (request == VIDIOC_QBUF) {
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (b->index >= s.buffers.size()) return *rc = -1, errno = EINVAL, true;
    s.queued.push_back(b->index);
    return true;
  }
  if (request == VIDIOC_DQBUF) {
    auto* b = static_cast<v4l2_buffer*>(arg);
    // Never blocks: a stopped stream or an empty queue answers EAGAIN, as a descriptor opened
    // non-blocking would.
    if (!s.on || s.queued.empty()) return *rc = -1, errno = EAGAIN, true;
    b->index = s.queued.front();
    s.queued.pop_front();
    auto& bytes = s.buffers[b->index];
    // The fill must come before the number, which overwrites the first four bytes. Sequence 258
    // gives 258 as a 32-bit value at the start and the byte 2 in the rest.
    std::memset(bytes.data(), int(s.sequence & 0xFF), bytes.size());
    std::memcpy(bytes.data(), &s.sequence, sizeof s.sequence);
    // The increment comes after the copy, so the buffer's content and its sequence field carry the
    // same number.
    b->sequence = s.sequence++;
    b->bytesused = uint32_t(bytes.size());
    b->flags = 0;
    return true;
  }
  if (request == VIDIOC_STREAMON || request == VIDIOC_STREAMOFF) {
    // Only the flag changes here; the queue is emptied by VIDIOC_REQBUFS.
    s.on = request == VIDIOC_STREAMON;
    return true;
  }
  return false;
}
inline void* scripted_mmap(void*, size_t length, int, int, int fd, int64_t offset) {
  auto& s = scripted_stream();
  std::lock_guard<std::mutex> lock(s.lock);
  const size_t index = size_t(offset / 0x100000);
  // Only the camera has mappable buffers, and a mapping may not be longer than its buffer. Failure
  // is a null pointer here, not MAP_FAILED.
  if (fd != 100 || index >= s.buffers.size() || length > s.buffers[index].size()) return nullptr;
  ++s.mapped;
  return s.buffers[index].data();
}
// Memory stays owned by the buffers vector; only the count goes down, whatever address is passed.
inline int scripted_munmap(void*, size_t) {
  auto& s = scripted_stream();
  std::lock_guard<std::mutex> lock(s.lock);
  --s.mapped;
  return 0;
}
// Ready when a queued buffer waits; a short pause stands for the camera's frame time.
inline int scripted_poll(int, int) {
  // The pause comes before the lock is taken, so other threads can queue buffers or stop the
  // stream meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto& s = scripted_stream();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.on && !s.queued.empty() ? 1 : 0;
}

// Requests are sorted by device: streaming requests for the camera first, then VIDIOC_QUERYCAP for
// any descriptor, then the card's own block. What follows is for the camera alone. The order
// matters, because the card and the camera answer some of the same requests differently.
inline int scripted_ioctl(int fd, unsigned long request, void* arg) {
  if (fd == 100) {
    int rc = 0;
    if (scripted_stream_ioctl(request, arg, &rc)) return rc;
  }
  auto fail = [] {
    errno = EINVAL;
    return -1;
  };
  if (request == VIDIOC_QUERYCAP) {
    auto* c = static_cast<v4l2_capability*>(arg);
    std::memset(c, 0, sizeof *c);
    std::strcpy(reinterpret_cast<char*>(c->driver), "uvcvideo");
    std::strcpy(reinterpret_cast<char*>(c->card), fd == 100 ? "Scripted UVC Camera" : "Scripted UVC Camera");
    std::strcpy(reinterpret_cast<char*>(c->bus_info), "usb-0000:00:14.0-3");
    // These flags describe the whole device and are the same for every node, so they can't tell
    // video0 from video1. V4L2_CAP_DEVICE_CAPS says that device_caps holds the flags of the opened
    // node.
    c->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    c->device_caps = (fd == 101 ? V4L2_CAP_META_CAPTURE : V4L2_CAP_VIDEO_CAPTURE) | V4L2_CAP_STREAMING;
    if (fd == 102) {
      std::strcpy(reinterpret_cast<char*>(c->card), "Scripted Capture Card");
      std::strcpy(reinterpret_cast<char*>(c->bus_info), "PCI:0000:03:00.0");
    }
    return 0;
  }
  if (fd == 102) {  // the capture card: YUYV 720x576, inputs composite, S-Video and tuner
    static const char* const kInputs[] = {"Composite", "S-Video", "Television"};
    if (request == VIDIOC_ENUMINPUT) {
      auto* in = static_cast<v4l2_input*>(arg);
      if (in->index >= 3) return fail();
      std::strcpy(reinterpret_cast<char*>(in->name), kInputs[in->index]);
      in->type = in->index == 2 ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    if (request == VIDIOC_G_INPUT) {
      *static_cast<int*>(arg) = scripted_state().input;
      return 0;
    }
    if (request == VIDIOC_S_INPUT) {
      const int i = *static_cast<int*>(arg);
      if (i < 0 || i >= 3) return fail();
      scripted_state().input = i;
      return 0;
    }
    if (request == VIDIOC_ENUM_FMT) {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      // One format and one size: index 1 fails with EINVAL, which is how V4L2 enumerations end.
      if (f->index != 0) return fail();
      f->pixelformat = V4L2_PIX_FMT_YUYV;
      return 0;
    }
    if (request == VIDIOC_ENUM_FRAMESIZES) {
      auto* sz = static_cast<v4l2_frmsizeenum*>(arg);
      if (sz->index != 0) return fail();
      sz->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      sz->discrete = {720, 576};
      return 0;
    }
    return fail();
  }
  // The metadata node gets this far with everything but VIDIOC_QUERYCAP and is refused.
  if (fd != 100) return fail();
  if (request == VIDIOC_S_FMT) {
    auto* f = static_cast<v4l2_format*>(arg);
    auto& st = scripted_state();
    ++st.s_fmt_calls;
    // The camera takes YUYV at its two sizes and Motion JPEG on its grid; anything else becomes
    // its nearest YUYV size, as drivers answer.
    const bool yuyv = f->fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV &&
                      ((f->fmt.pix.width == 640 && f->fmt.pix.height == 480) ||
                       (f->fmt.pix.width == 1280 && f->fmt.pix.height == 720));
    // The grid starts at the minimum, not at zero. 320x240 passes, since 160 % 16 and 120 % 8 are
    // both 0; width 330 fails, since 170 % 16 is 10. The limits and steps must match what
    // VIDIOC_ENUM_FRAMESIZES reports.
    const bool mjpg = f->fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG && f->fmt.pix.width >= 160 &&
                      f->fmt.pix.width <= 1920 && (f->fmt.pix.width - 160) % 16 == 0 && f->fmt.pix.height >= 120 &&
                      f->fmt.pix.height <= 1080 && (f->fmt.pix.height - 120) % 8 == 0;
    // A substitute is still a success, so the caller learns of it only by reading the structure
    // back.
    if (!yuyv && !mjpg) {
      f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
      f->fmt.pix.width = 640;
      f->fmt.pix.height = 480;
    }
    st.pixelformat = f->fmt.pix.pixelformat;
    st.width = f->fmt.pix.width;
    st.height = f->fmt.pix.height;
    return 0;
  }
  if (request == VIDIOC_S_PARM) {
    auto* p = static_cast<v4l2_streamparm*>(arg);
    scripted_state().timeperframe = p->parm.capture.timeperframe;
    return 0;
  }
  if (request == UVCIOC_CTRL_QUERY) {
    auto* q = static_cast<uvc_xu_control_query*>(arg);
    if (q->unit != 4 || (q->selector != 1 && q->selector != 2)) return fail();
    const uint16_t len = q->selector == 1 ? 4 : 2;
    if (q->query == UVC_GET_LEN) {
      // UVC gives a control's length as a two-byte number, so the caller's buffer must be exactly
      // that long.
      if (q->size != 2) return fail();
      std::memcpy(q->data, &len, 2);
      return 0;
    }
    // Data must have exactly the length that UVC_GET_LEN reported, neither shorter nor longer.
    if (q->size != len) return fail();
    if (q->query == UVC_GET_CUR) {
      std::memcpy(q->data, scripted_state().xu, len);
      return 0;
    }
    if (q->query == UVC_SET_CUR) {
      std::memcpy(scripted_state().xu, q->data, len);
      return 0;
    }
    return fail();
  }
  if (request == VIDIOC_QUERYCTRL) {  // pan -36000..36000 step 3600, zoom 100..500, focus 0..250, auto focus
    auto* q = static_cast<v4l2_queryctrl*>(arg);
    // The id is the caller's input and sits in the structure that is cleared next, so it is saved
    // and put back. Fields not set below stay zero.
    const uint32_t id = q->id;
    std::memset(q, 0, sizeof *q);
    q->id = id;
    if (id == V4L2_CID_PAN_ABSOLUTE) { q->minimum = -36000; q->maximum = 36000; q->step = 3600; return 0; }
    if (id == V4L2_CID_ZOOM_ABSOLUTE) { q->minimum = 100; q->maximum = 500; q->step = 1; q->default_value = 100; return 0; }
    if (id == V4L2_CID_FOCUS_ABSOLUTE) { q->minimum = 0; q->maximum = 250; q->step = 5; return 0; }
    if (id == V4L2_CID_FOCUS_AUTO) { q->maximum = 1; q->step = 1; q->default_value = 1; return 0; }
    return fail();
  }
  if (request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL) {
    auto* c = static_cast<v4l2_control*>(arg);
    auto& st = scripted_state();
    // Reading and writing share this lookup; an unknown control leaves it null and fails with
    // EINVAL.
    int32_t* slot = c->id == V4L2_CID_PAN_ABSOLUTE ? &st.pan
                    : c->id == V4L2_CID_ZOOM_ABSOLUTE ? &st.zoom
                    : c->id == V4L2_CID_FOCUS_ABSOLUTE ? &st.focus
                    : c->id == V4L2_CID_FOCUS_AUTO ? &st.focus_auto : nullptr;
    if (!slot) return fail();
    if (request == VIDIOC_G_CTRL) {
      c->value = *slot;
    } else {
      // The driver refuses a focus value while automatic focus runs.
      if (c->id == V4L2_CID_FOCUS_ABSOLUTE && st.focus_auto) {
        // EBUSY rather than the EINVAL of fail(), so a caller can tell a blocked control from an
        // unknown one. Reading the focus stays allowed.
        errno = EBUSY;
        return -1;
      }
      *slot = c->value;
    }
    return 0;
  }
  // The position is the enumeration index. H.264 stands in the middle, so a caller that stopped at
  // the first format it can't use would miss Motion JPEG.
  static const uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_H264, V4L2_PIX_FMT_MJPEG};
  if (request == VIDIOC_ENUM_FMT) {
    auto* f = static_cast<v4l2_fmtdesc*>(arg);
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= 3) return fail();
    f->pixelformat = kFormats[f->index];
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMESIZES) {
    auto* s = static_cast<v4l2_frmsizeenum*>(arg);
    if (s->pixel_format == V4L2_PIX_FMT_YUYV && s->index < 2) {
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete = s->index == 0 ? v4l2_frmsize_discrete{640, 480} : v4l2_frmsize_discrete{1280, 720};
      return 0;
    }
    if (s->pixel_format == V4L2_PIX_FMT_MJPEG && s->index == 0) {
      s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
      // Minimum, maximum and step of the width, then of the height: 160, 176 and so on to 1920,
      // and 120, 128 and so on to 1080.
      s->stepwise = {160, 1920, 16, 120, 1080, 8};
      return 0;
    }
    if (s->pixel_format == V4L2_PIX_FMT_H264 && s->index == 0) {
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete = {1920, 1080};
      return 0;
    }
    return fail();
  }
  if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
    auto* iv = static_cast<v4l2_frmivalenum*>(arg);
    // Intervals are fractions of a second, so {1, 30} is 30 frames a second. The faster one comes
    // first.
    if (iv->pixel_format == V4L2_PIX_FMT_YUYV && iv->width == 640 && iv->index < 2) {
      iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      iv->discrete = {1, iv->index == 0 ? 30u : 15u};
      return 0;
    }
    if (iv->pixel_format == V4L2_PIX_FMT_YUYV && iv->width == 1280 && iv->index == 0) {
      iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      iv->discrete = {1, 10};
      return 0;
    }
    if (iv->pixel_format == V4L2_PIX_FMT_MJPEG && iv->index == 0) {
      iv->type = V4L2_FRMIVAL_TYPE_STEPWISE;
      // Minimum, maximum and step: from 1/30 s to 1/5 s in steps of 1/30 s, which makes six
      // intervals.
      iv->stepwise = {{1, 30}, {1, 5}, {1, 30}};
      return 0;
    }
    return fail();
  }
  return fail();
}

inline std::string scripted_read_text(const std::string& path) {
  // Paths are compared as text, so the "../" must be written just this way. Any other path reads
  // as empty.
  const std::string base = "/sys/class/video4linux/video0/device/";
  if (path == base + "../idVendor") return "046d";
  if (path == base + "../idProduct") return "0825";
  if (path == base + "bInterfaceNumber") return "00";
  return {};
}

// The camera's USB descriptors: a device descriptor, an input terminal and extension unit 4.
inline std::string scripted_read_bytes(const std::string& path) {
  if (path != "/sys/class/video4linux/video0/device/../descriptors") return {};
  std::string d = {18, 1};
  // Each descriptor begins with its own length, which lets a reader step from one to the next: 18
  // + 8 + 26 = 52 bytes in all.
  d.resize(18, '\0');
  const char terminal[] = {8, 0x24, 0x02, 1, 1, 2, 0, 0};
  // The length is passed because the data contains zero bytes, at which a plain C string would
  // end.
  d.append(terminal, sizeof terminal);
  // The length byte covers the whole unit: 4 bytes here, 16 of the GUID and 6 of the tail make 26.
  std::string xu = {26, 0x24, 0x06, 4};
  xu.append(reinterpret_cast<const char*>(&scripted_xu_guid()), 16);
  const char tail[] = {2, 1, 1, 1, 3, 0};
  xu.append(tail, sizeof tail);
  d += xu;
  return d;
}

inline const v4l2_calls& scripted_uvc_camera() {
  // The entries are matched by position, so they must follow the member order of v4l2_calls. The
  // table is static because callers install its address.
  static const v4l2_calls calls = {scripted_open,       scripted_close, scripted_ioctl,  scripted_read_text,
                                   scripted_read_bytes, scripted_mmap,  scripted_munmap, scripted_poll};
  return calls;
}

// A kernel without cameras.
inline int no_camera_open(const char*, int) {
  errno = ENOENT;
  return -1;
}
// Differs from scripted_uvc_camera only in the open call, which fails for every path.
inline const v4l2_calls& no_cameras() {
  static const v4l2_calls calls = {no_camera_open,      scripted_close, scripted_ioctl,  scripted_read_text,
                                   scripted_read_bytes, scripted_mmap,  scripted_munmap, scripted_poll};
  return calls;
}

}  // namespace plat::capture::fixtures
