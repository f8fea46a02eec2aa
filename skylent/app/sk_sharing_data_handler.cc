/*
 * Hands the receiver's pictures and sound to the room application through two shared memory
 * sections, and uses the sink only for small notices: section names, geometry and "ready" records.
 * Each section is opened lazily by the first frame or chunk that needs it, and a failed opening is
 * tried again by the next one. Picture state is guarded by lock_, which the public entry points
 * take before calling the helpers; the sound path does not take it. With picture pushing off, no
 * pixels are copied and just the content's place on the screen is reported.
 */
#include "skylent/app/sk_sharing_data_handler.h"

#include <unistd.h>

#include <cstring>

#include "Common/file_mapping.h"
#include "Common/print_message.h"
#include "media/base/video_frame.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

// A macro and not a function, so that __func__ names the function that logs.
#define SHARE_LOG(...) print_message(__FILE__, __func__, 0, __VA_ARGS__)

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low byte first whatever the host's order, one byte at a time, so the odd offsets in
// the records need no alignment. 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void puti(uint8_t* p, int32_t v) { put32(p, static_cast<uint32_t>(v)); }
void put_rect(uint8_t* p, const sk_rect& r) {
  puti(p, r.left);
  puti(p + 4, r.top);
  puti(p + 8, r.right);
  puti(p + 12, r.bottom);
}

// The ring's shared words are read and written by the room application at the same time.
uint32_t load32(const uint8_t* p) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(p), __ATOMIC_ACQUIRE);
}
void store32(uint8_t* p, uint32_t v) {
  __atomic_store_n(reinterpret_cast<uint32_t*>(p), v, __ATOMIC_RELEASE);
}
uint16_t load16(const uint8_t* p) {
  return __atomic_load_n(reinterpret_cast<const uint16_t*>(p), __ATOMIC_ACQUIRE);
}
void store16(uint8_t* p, uint16_t v) {
  __atomic_store_n(reinterpret_cast<uint16_t*>(p), v, __ATOMIC_RELEASE);
}

// The section name as the messages carry it: UTF-16LE with its terminating zero.
std::string name_bytes(const std::wstring& name) {
  std::string b = plat::text::wide_to_utf16le(name);
  b.push_back('\0');
  b.push_back('\0');
  return b;
}

// Shared by the whole process, so numbering goes on when a ring is started over or a section is
// made again.
std::atomic<uint32_t> g_chunk_sequence{0};

}  // namespace

namespace sk_share {

// Fills the header in front of the pixels; d must have room for kPictureHeaderSize bytes. The
// device rectangle is stored as edges, the shared one as width and height. The returned total is
// 137 plus two bytes per device pixel: 1920 x 1080 gives 4147200 + 137 = 4147337.
uint32_t write_picture_header(uint8_t* d, const sk_rect& device, const sk_rect& shared,
                              uint32_t sequence) {
  const int32_t dw = device.right - device.left;
  const int32_t dh = device.bottom - device.top;
  const uint32_t image = static_cast<uint32_t>(dh) * static_cast<uint32_t>(dw) * 2;
  const uint32_t total = 89 + 48 + 0 + 0 + 0 + image;
  // Clears what the previous picture left, so the gaps between the fields below are zero.
  std::memset(d, 0, kPictureHeaderSize);
  put32(d + 0, total);
  put16(d + 4, 201);
  put_rect(d + 6, device);
  put16(d + 22, static_cast<uint16_t>(device.left));
  put16(d + 24, static_cast<uint16_t>(device.top));
  put32(d + 26, 40);
  puti(d + 30, shared.right - shared.left);
  puti(d + 34, shared.bottom - shared.top);
  put16(d + 38, 1);
  put16(d + 40, 16);
  put32(d + 42, 100);
  put32(d + 46, image);
  put16(d + 70, 48);
  put32(d + 80, sequence);
  put32(d + 88, 32);
  put32(d + 92, 1);
  put32(d + 96, 1);
  put_rect(d + 104, device);
  put_rect(d + 120, device);
  return total;
}

}  // namespace sk_share

using namespace sk_share;

// The process id in the names keeps two receiver processes from opening each other's sections. The
// sink is not owned and must outlive this object, because the destructor can still send the
// closing messages through it.
sk_sharing_data_handler::sk_sharing_data_handler(sk_sharing_data_sink* sink) : sink_(sink) {
  picture_name_ = L"skylentasshm" + std::to_wstring(::getpid());
  sound_name_ = L"skylentaudioshm" + std::to_wstring(::getpid());
}

sk_sharing_data_handler::~sk_sharing_data_handler() {
  {
    critical_section_guard g(lock_);
    stop_push_as_data();
    // stop_push_as_data returns early when no section is open, yet a frame may be held even then,
    // so its reference is dropped here as well.
    release_current_frame();
  }
  stop_push_audio_data();
}

bool sk_sharing_data_handler::send_data(const uint8_t* bytes, uint32_t length) {
  if (sink_ == nullptr) return false;
  const int32_t r = sink_->send_data(bytes, length);
  // Just these two results count as failure; other values, negative ones included, are taken as
  // delivered.
  if (r == 1 || r == -9999) {
    SHARE_LOG("sk_sharing_data_handler::send_data failed, ret=%d", r);
    return false;
  }
  return true;
}

bool sk_sharing_data_handler::send_message(int32_t message, const uint8_t* bytes, uint32_t length) {
  if (sink_ == nullptr) return false;
  const int32_t r = sink_->on_message(message, 0, bytes, length);
  if (r == 1 || r == -9999) {
    SHARE_LOG("sk_sharing_data_handler::send_message, msg=%d, ret=%d", message, r);
    return false;
  }
  return true;
}

void sk_sharing_data_handler::on_video_render_started() {
  SHARE_LOG("sk_sharing_data_handler::on_video_render_started");
}

void sk_sharing_data_handler::on_video_render_stoped() {
  critical_section_guard g(lock_);
  stop_push_as_data();
}

void sk_sharing_data_handler::on_video_render_resized() {
  critical_section_guard g(lock_);
  // With picture pushing on, the place on the screen is sent along with a changed region instead.
  if (!push_pictures_) send_content_frame();
}

void sk_sharing_data_handler::release_current_frame() {
  if (current_frame_ != nullptr) current_frame_->Release();
  current_frame_ = nullptr;
}

// Keeps its own reference to the newest frame, so that a resize or a mode change between frames
// still has something to measure or push.
void sk_sharing_data_handler::on_video_render_frame(Pelam::IVideoFrame* frame) {
  critical_section_guard g(lock_);
  release_current_frame();
  if (frame != nullptr) frame->AddRef();
  current_frame_ = frame;
  if (push_pictures_) {
    start_push_as_data();
    // Passes the parameter and not current_frame_, because a start that succeeds has just released
    // that one. The caller's reference keeps the frame alive during the call.
    push_as_data(frame);
  } else if (pictures_active_ && frame != nullptr && take_region(frame)) {
    send_content_frame();
  }
}

// Leaves pictures_active_ false on each failure, and that flag is how the caller learns the
// outcome. lock_ must be held. A section named by the room application is opened and not
// announced; one of our own is created and its name sent, and it is closed again if the name does
// not get through.
void sk_sharing_data_handler::start_push_as_data() {
  if (pictures_active_) return;
  SHARE_LOG("sk_sharing_data_handler::start_push_as_data, %d, m_use_exist_shm=%d",
            pictures_active_ ? 1 : 0, use_existing_section_ ? 1 : 0);
  CFileMapping& section = CFileMapping::instance();
  const std::string name = plat::text::wide_to_utf8(picture_name_);
  if (use_existing_section_) {
    if (!section.Initialize(picture_name_)) {
      const int e = section.LastError();
      SHARE_LOG("sk_sharing_data_handler::start_push_as_data, init shm(%s) failed, errno=%d, errmsg=%s",
                name.c_str(), e, windows_error_text(static_cast<uint32_t>(e)).c_str());
      return;
    }
  } else {
    if (!section.Initialize(kPictureSectionSize, picture_name_)) {
      const int e = section.LastError();
      SHARE_LOG("sk_sharing_data_handler::start_push_as_data, init shm failed, errno=%d, errmsg=%s",
                e, windows_error_text(static_cast<uint32_t>(e)).c_str());
      return;
    }
    const std::string n = name_bytes(picture_name_);
    if (!send_message(kMsgPictureSection, reinterpret_cast<const uint8_t*>(n.data()),
                      static_cast<uint32_t>(n.size()))) {
      SHARE_LOG("sk_sharing_data_handler::start_push_as_data, send rpc message failed");
      section.Close();
      return;
    }
  }
  // A section the room application made smaller than the view is refused here.
  if (!section.CreateBuffer(kPictureSectionSize)) {
    const int e = section.LastError();
    if (use_existing_section_) {
      SHARE_LOG("sk_sharing_data_handler::start_push_as_data, init shm(%s) failed, errno=%d, errmsg=%s",
                name.c_str(), e, windows_error_text(static_cast<uint32_t>(e)).c_str());
    } else {
      SHARE_LOG("sk_sharing_data_handler::start_push_as_data, init shm failed, errno=%d, errmsg=%s",
                e, windows_error_text(static_cast<uint32_t>(e)).c_str());
    }
    section.Close();
    return;
  }
  picture_view_ = static_cast<uint8_t*>(section.GetBuffer());
  picture_view_size_ = section.GetBufferSize();
  device_frame_ = sk_rect{};
  // An empty region makes the first real frame count as changed, so its geometry goes out before
  // its pixels.
  shared_frame_ = sk_rect{};
  picture_counter_ = 0;
  release_current_frame();
  pictures_active_ = true;
  SHARE_LOG("sk_sharing_data_handler::start_push_as_data, success, bits=%p, bufsize=%d",
            static_cast<void*>(picture_view_), static_cast<int>(picture_view_size_));
}

// Stores the frame's region and reports whether it differs from the last one. Position and size
// become edges: x 10, y 20, width 640, height 360 gives 10, 20, 650, 380. A zero width or height
// stands for the whole picture, so a 1280 x 720 format gives 0, 0, 1280, 720.
bool sk_sharing_data_handler::take_region(Pelam::IVideoFrame* frame) {
  Pelam::VideoFormat f{};
  Pelam::PelamRect r{};
  frame->GetFormat(&f);
  frame->GetRect(&r);
  sk_rect region{r.x, r.y, r.x + r.width, r.y + r.height};
  if (r.width == 0 || r.height == 0) {
    region = sk_rect{0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)};
  }
  if (region == shared_frame_) return false;
  shared_frame_ = region;
  device_frame_ = sk_rect{0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)};
  return true;
}

void sk_sharing_data_handler::push_as_data(Pelam::IVideoFrame* frame) {
  // enable_push_as_data calls this without testing anything first, so a closed section, pushing
  // switched off and a missing frame all end here.
  if (!pictures_active_ || !push_pictures_ || frame == nullptr) return;
  Pelam::VideoFormat f{};
  frame->GetFormat(&f);
  if (f.format != Pelam::VIDEO_FORMAT_I420) {
    SHARE_LOG("sk_sharing_data_handler::push_as_data, not i420 video frame, video format:%d, width:%d, height:%d",
              static_cast<int>(f.format), static_cast<int>(f.width), static_cast<int>(f.height));
    return;
  }
  if (take_region(frame)) {
    SHARE_LOG("sk_sharing_data_handler::generate_device_info, new frame");
    // Both records begin with their own size in bytes, then a 16-bit number. The size must match
    // the fields: 4 + 2 + 3 * 4 = 18 here, and 4 + 2 + 4 + 3 * 16 = 58 for the next one.
    uint8_t mouse[18];
    put32(mouse, 18);
    put16(mouse + 4, 203);
    puti(mouse + 6, -32000);
    puti(mouse + 10, -32000);
    put32(mouse + 14, 12345678);
    send_data(mouse, sizeof mouse);
    uint8_t info[58];
    put32(info, 58);
    put16(info + 4, 200);
    const float one = 1.0f;
    uint32_t one_bits = 0;
    // Copies the float's bits, since a cast to an integer would send the number 1 instead.
    std::memcpy(&one_bits, &one, 4);
    put32(info + 6, one_bits);
    put_rect(info + 10, device_frame_);
    put_rect(info + 26, device_frame_);
    puti(info + 42, shared_frame_.left);
    puti(info + 46, shared_frame_.top);
    puti(info + 50, shared_frame_.right - shared_frame_.left);
    puti(info + 54, shared_frame_.bottom - shared_frame_.top);
    // The content frame follows only if the new geometry was delivered. The pixels are written
    // below in either case.
    if (send_data(info, sizeof info)) send_content_frame();
  }
  generate_image_block(frame);
}

void sk_sharing_data_handler::generate_image_block(Pelam::IVideoFrame* frame) {
  if (picture_view_ == nullptr) return;
  uint32_t length = 0;
  uint8_t* data = nullptr;
  frame->GetLength(&length);
  frame->GetData(&data);
  if (length == 0) {
    SHARE_LOG("sk_sharing_data_handler::generate_image_block, len == 0");
    return;
  }
  if (data == nullptr) {
    SHARE_LOG("sk_sharing_data_handler::generate_image_block, pData == NULL");
    return;
  }
  // The header and the pixels must fit the view; a larger picture would write past it.
  if (static_cast<uint64_t>(kPictureHeaderSize) + length > picture_view_size_) {
    SHARE_LOG("sk_sharing_data_handler::generate_image_block, picture too large: %u",
              static_cast<unsigned>(length));
    return;
  }
  const uint32_t total =
      write_picture_header(picture_view_, device_frame_, shared_frame_, picture_counter_++);
  // Header and pixels are in place before the notice is sent, because the notice tells the other
  // side to read. The view holds one picture, so the next frame overwrites this one even if its
  // notice failed.
  std::memcpy(picture_view_ + kPictureHeaderSize, data, length);
  uint8_t ready[4];
  put32(ready, total);
  if (!send_data(ready, sizeof ready)) {
    SHARE_LOG("sk_sharing_data_handler::generate_image_block, send rpc data failed");
  }
}

// Reports where the content appears on the screen: scaled to fit the window with its proportions
// kept, and centred. For a window from (100, 50) to (900, 650) and content of 1600 x 900, the
// scales are 0.5 and 0.67; the smaller gives 800 x 450 at left 100, top 50 + (600 - 450) / 2 =
// 125. Without a window nothing is sent.
void sk_sharing_data_handler::send_content_frame() {
  // The fallback matters for the first pushed frame: the start has released the held frame, but
  // take_region has already stored its region.
  sk_rect content = shared_frame_;
  if (current_frame_ != nullptr) {
    Pelam::VideoFormat f{};
    Pelam::PelamRect r{};
    current_frame_->GetFormat(&f);
    current_frame_->GetRect(&r);
    content = sk_rect{r.x, r.y, r.x + r.width, r.y + r.height};
    if (r.width == 0 || r.height == 0) {
      content = sk_rect{0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)};
    }
  }
  plat::win::rect window;
  const uintptr_t hwnd = main_window_.load();
  if (hwnd == 0 || !plat::win::window_rect(hwnd, &window)) return;
  const int32_t ww = window.right - window.left;
  const int32_t wh = window.bottom - window.top;
  const int32_t cw0 = content.right - content.left;
  const int32_t ch0 = content.bottom - content.top;
  // Content without a size is reported as filling the whole window, which also avoids dividing by
  // zero.
  int32_t cw = ww;
  int32_t ch = wh;
  if (cw0 > 0 && ch0 > 0) {
    const float sx = static_cast<float>(ww) / static_cast<float>(cw0);
    const float sy = static_cast<float>(wh) / static_cast<float>(ch0);
    const float scale = sx < sy ? sx : sy;
    cw = static_cast<int32_t>(static_cast<float>(cw0) * scale);
    ch = static_cast<int32_t>(static_cast<float>(ch0) * scale);
  }
  const int32_t left = window.left + (ww - cw) / 2;
  const int32_t top = window.top + (wh - ch) / 2;
  SHARE_LOG("sk_sharing_data_handler::send_content_frame, shared_rect(%d, %d, %d, %d)", left, top,
            cw, ch);
  uint8_t data[16];
  puti(data, left);
  puti(data + 4, top);
  puti(data + 8, cw);
  puti(data + 12, ch);
  send_message(kMsgContentFrame, data, sizeof data);
}

void sk_sharing_data_handler::enable_push_as_data(bool enable) {
  critical_section_guard g(lock_);
  if (push_pictures_ == enable) return;
  // Must come before shared_frame_ is cleared, as the rectangle is taken from there when no frame
  // is held.
  if (!enable) send_content_frame();
  push_pictures_ = enable;
  // Forces the next frame to count as changed, so the receiver of the notices gets the geometry
  // afresh in the new mode.
  shared_frame_ = sk_rect{};
  // When switching on with the section already open, the held frame is pushed at once, so a still
  // picture does not wait for the next frame. Otherwise this returns without doing anything.
  push_as_data(current_frame_);
}

// Needs lock_ held and does nothing when no section is open. The view pointer is cleared before
// the section is closed, so nothing can write through it afterwards. The closing message is sent
// only for a section this side created.
void sk_sharing_data_handler::stop_push_as_data() {
  if (!pictures_active_) return;
  pictures_active_ = false;
  picture_view_ = nullptr;
  picture_view_size_ = 0;
  picture_counter_ = 0;
  release_current_frame();
  if (!use_existing_section_) send_message(kMsgPictureSectionClosed, nullptr, 0);
  CFileMapping::instance().Close();
}

// The length is in bytes, and an odd last byte is dropped: 7 bytes are read as 3 UTF-16 units.
// Null or fewer than 2 bytes goes back to our own name. An open section is not switched; the name
// is used at the next start.
void sk_sharing_data_handler::set_as_shmname(const uint8_t* name, int32_t length) {
  critical_section_guard g(lock_);
  if (name == nullptr || length < 2) {
    picture_name_ = L"skylentasshm" + std::to_wstring(::getpid());
    use_existing_section_ = false;
  } else {
    std::wstring n = plat::text::utf16le_to_wide(
        std::string_view(reinterpret_cast<const char*>(name), static_cast<size_t>(length / 2) * 2));
    while (!n.empty() && n.back() == L'\0') n.pop_back();
    picture_name_ = n;
    use_existing_section_ = true;
  }
  SHARE_LOG("sk_sharing_data_handler::set_shmname, shmname: %s, use_exist_shm: %d",
            plat::text::wide_to_utf8(picture_name_).c_str(), use_existing_section_ ? 1 : 0);
}

void sk_sharing_data_handler::on_audio_chunk(uint32_t sample_rate, uint32_t channels,
                                             uint32_t bits_per_sample, uint32_t length,
                                             const uint8_t* data) {
  liveplay_sound_chunk_t c;
  c.sample_rate = sample_rate;
  c.channels = channels;
  c.bits_per_sample = bits_per_sample;
  c.length = length;
  // The chunk borrows the caller's samples, which is enough because they are copied into the ring
  // before this call returns.
  c.data = data;
  on_sound_chunk(c);
}

void sk_sharing_data_handler::on_sound_chunk(const liveplay_sound_chunk_t& chunk) {
  if (!push_sound_.load()) return;
  start_push_audio_data();
  if (sound_active_) generate_audio_block(chunk);
}

void sk_sharing_data_handler::start_push_audio_data() {
  if (sound_active_) return;
  // The section stays in a local pointer until every step has succeeded, so an early return frees
  // it and sound_active_ implies a usable sound_section_.
  auto section = std::make_unique<CFileMapping>();
  if (!section->Initialize(kSoundSectionSize, sound_name_)) {
    const int e = section->LastError();
    SHARE_LOG("sk_sharing_data_handler::start_push_audio_data, init shm failed, errno=%d, errmsg=%s",
              e, windows_error_text(static_cast<uint32_t>(e)).c_str());
    return;
  }
  const std::string n = name_bytes(sound_name_);
  if (!send_message(kMsgSoundSection, reinterpret_cast<const uint8_t*>(n.data()),
                    static_cast<uint32_t>(n.size()))) {
    SHARE_LOG("sk_sharing_data_handler::start_push_audio_data, send rpc message failed");
    return;
  }
  if (!section->CreateBuffer(kSoundSectionSize)) {
    const int e = section->LastError();
    SHARE_LOG("sk_sharing_data_handler::start_push_audio_data, init shm failed, errno=%d, errmsg=%s",
              e, windows_error_text(static_cast<uint32_t>(e)).c_str());
    return;
  }
  sound_section_ = std::move(section);
  sound_active_ = true;
  sound_first_ = true;
  SHARE_LOG("sk_sharing_data_handler::start_push_audio_data, success, bits=%p, bufsize=%d",
            sound_section_->GetBuffer(), static_cast<int>(sound_section_->GetBufferSize()));
}

// Lays out an empty ring: the write offset at 0 and the read offset at 4 both point to the first
// slot. The word at 8 is the chunk's duration in milliseconds: at 44100 Hz, 2 channels and 16 bits
// a second takes 176400 bytes, so 7056 bytes last 40 ms. A format with a zero in it gives 0
// instead of a division by zero.
void sk_sharing_data_handler::init_audio_buffer(const liveplay_sound_chunk_t& c) {
  if (!sound_section_ || c.length == 0 || c.data == nullptr) return;
  auto* base = static_cast<uint8_t*>(sound_section_->GetBuffer());
  std::memset(base, 0, sound_section_->GetBufferSize());
  const uint64_t per_second =
      static_cast<uint64_t>(c.sample_rate) * c.channels * c.bits_per_sample / 8;
  const uint32_t duration =
      per_second == 0 ? 0 : static_cast<uint32_t>(uint64_t{c.length} * 1000 / per_second);
  store32(base + 0, kRingHeader);
  store32(base + 4, kRingHeader);
  store32(base + 8, duration);
  store32(base + 12, kRingHeader);
  SHARE_LOG("sk_audio_cache::init, %d, %d, %d, %d", static_cast<int>(c.sample_rate),
            static_cast<int>(c.channels), static_cast<int>(c.bits_per_sample),
            static_cast<int>(c.length));
  SHARE_LOG("sk_audio_cache::init, %d, %d, %d, %d", static_cast<int>(kRingHeader),
            static_cast<int>(kRingHeader), static_cast<int>(duration),
            static_cast<int>(kRingHeader));
}

// Copies one chunk into the slot at the write offset and moves the offset on. It returns 0 if the
// slot cannot be taken, and 31 plus the length otherwise, so success is never 0. The caller must
// have checked the length, since the copy has no bound of its own.
uint32_t sk_sharing_data_handler::write_to_audio_buffer(const liveplay_sound_chunk_t& c) {
  auto* base = static_cast<uint8_t*>(sound_section_->GetBuffer());
  const uint32_t size = sound_section_->GetBufferSize();
  uint32_t write = load32(base + 0);
  // The header lies in memory the room application can write: a write offset that is not a
  // slot of this ring starts the ring over instead of writing outside it.
  if (write < kRingHeader || write > size - kSlotSize || (write - kRingHeader) % kSlotSize != 0) {
    write = kRingHeader;
  }
  const uint32_t read = load32(base + 4);
  uint8_t* slot = base + write;
  const uint16_t state = load16(slot + 18);
  // Equal offsets mean either an empty or a full ring, and the slot's state decides: 0 is a slot
  // not written since the ring was cleared, 2 one whose writing had begun. With another state the
  // chunk is dropped, so unread sound is not overwritten.
  if (write == read && state != 0 && state != 2) {
    SHARE_LOG("fail to write audio buffer: %d, %d, %d", static_cast<int>(write),
              static_cast<int>(read), static_cast<int>(state));
    return 0;
  }
  store16(slot + 18, 2);
  uint32_t block = 31;
  put16(slot + 28, 204);
  put32(slot + 30, 1);
  put32(slot + 34, c.sample_rate);
  put32(slot + 38, c.channels);
  put32(slot + 42, c.bits_per_sample);
  put32(slot + 46, 0);
  put32(slot + 50, 0);
  std::memcpy(slot + kSlotPayload, c.data, c.length);
  block += c.length;
  put32(slot + 24, block);
  put32(slot + 20, g_chunk_sequence.fetch_add(1));
  store16(slot + 18, 1);
  put16(slot + 16, static_cast<uint16_t>(c.length + 40));
  SHARE_LOG("get audio chunk: %d", static_cast<int>(c.length));
  write += kSlotSize;
  // Goes back to the first slot when no whole slot is left before the end.
  if (write > size - kSlotSize) write = kRingHeader;
  // The release store comes after the slot's fields and samples, so a reader that loads the new
  // offset with acquire sees them complete.
  store32(base + 0, write);
  store16(slot + 18, 1);
  return block;
}

void sk_sharing_data_handler::generate_audio_block(const liveplay_sound_chunk_t& c) {
  // This limit is what keeps the copy inside its slot.
  if (c.length > kMaxChunk) {
    SHARE_LOG("sk_sharing_data_handler::generate_audio_block, chunk too large: %u",
              static_cast<unsigned>(c.length));
    return;
  }
  if (c.data == nullptr || c.length == 0) return;
  // sound_first_ stays set until the ready notice is delivered, so until then each chunk clears
  // the ring and lands in the first slot again. Afterwards the chunks follow one another without
  // further notices.
  if (sound_first_) init_audio_buffer(c);
  const uint32_t r = write_to_audio_buffer(c);
  if (r > 0 && sound_first_) {
    const uint8_t ready[3] = {0x00, 0x00, 0x10};
    if (send_data(ready, sizeof ready)) {
      sound_first_ = false;
    } else {
      SHARE_LOG("sk_sharing_data_handler::generate_audio_block, send rpc data failed");
    }
  }
}

// Does nothing if no sound section is open. The other side is told before the section is released,
// and a later chunk makes a new one while push_sound_ is set.
void sk_sharing_data_handler::stop_push_audio_data() {
  if (!sound_active_) return;
  sound_active_ = false;
  send_message(kMsgSoundSectionClosed, nullptr, 0);
  sound_section_.reset();
}
