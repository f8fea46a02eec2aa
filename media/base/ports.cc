/*
 * Passes pictures, screen content and sound from output ports to their connected consumers, and
 * builds, edits and checks what flows through such chains. An output holds its lock for the whole
 * of each call into its consumer. The graph routines are written once as a template: they ask a
 * producer by interface query whether it is a single output or a tee, and a macro turns them into
 * named functions for each kind of port. The validators test a frame, surface or cursor
 * description against its stated sizes, and the capture helpers write a crop or a rotation into a
 * frame.
 */
#include "media/base/ports.h"

#include <algorithm>

namespace Pelam {

// ---- extra information ----

void CopyVideoFrameExtraInfo(VideoFrameExtraInfo* dst, const VideoFrameExtraInfo* src) {
  // A null source still fills the destination, with the default rate and no flags.
  if (dst == nullptr) return;
  *dst = src != nullptr ? *src : VideoFrameExtraInfo{kDefaultFrameRate, 0};
}

uint32_t FlagsReplacingDroppedFrame(uint32_t replacing, uint32_t dropped) {
  // When a waiting frame is dropped for a newer one, the newer counts as repeated only if both
  // were repeats, since otherwise the consumer would miss that the content changed. A jump in the
  // dropped frame is carried over for the same reason.
  if ((dropped & VIDEO_EXTRA_REPEATED) == 0) replacing &= ~static_cast<uint32_t>(VIDEO_EXTRA_REPEATED);
  if ((dropped & VIDEO_EXTRA_CONTENT_JUMPED) != 0) replacing |= VIDEO_EXTRA_CONTENT_JUMPED;
  return replacing;
}

void SetVideoFrameExtraFlags(VideoFrameExtraInfo* info, uint32_t bits) {
  if (info != nullptr) info->flags |= bits;
}

void ClearVideoFrameExtraFlags(VideoFrameExtraInfo* info, uint32_t bits) {
  if (info != nullptr) info->flags &= ~bits;
}

float GetVideoFrameRate(const VideoFrameExtraInfo* info) {
  return info != nullptr ? info->frameRate : kDefaultFrameRate;
}

bool IsContentVideoFrame(const VideoFrameExtraInfo* info) {
  return info != nullptr && (info->flags & VIDEO_EXTRA_CONTENT) != 0;
}

// ---- port members ----

void CVideoOutput::Deliver(IVideoFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // The call is made under the lock, so a slow consumer holds up every other user of m_lock.
  if (m_pConsumer != nullptr) m_pConsumer->Receive(frame, timeMs, extra);
}

void CVideoOutput::QueryAccel(uint32_t* mode, uint32_t* device) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // No consumer means no preference, while a consumer that lacks the acceleration interface or
  // gives a nonzero status means no acceleration. This function does not write *device itself, so
  // its value counts only when the consumer has answered.
  if (m_pConsumer == nullptr) {
    *mode = ACCEL_TARGET_NO_PREFERENCE;
    return;
  }
  CTqnPtr<IVideoAccelInput> accel;
  if (QueryInterfaceAs(m_pConsumer, accel.Receive()) < 0 || !accel) {
    *mode = ACCEL_TARGET_NONE;
    return;
  }
  if (accel->GetAccelTarget(mode, device) != 0) *mode = ACCEL_TARGET_NONE;
}

void CVideoOutput::DeliverAccel(IVideoAccelFrame* frame, uint32_t timeMs, const VideoFrameExtraInfo* extra) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pConsumer == nullptr) return;
  CTqnPtr<IVideoAccelInput> accel;
  if (QueryInterfaceAs(m_pConsumer, accel.Receive()) >= 0 && accel) accel->ReceiveAccel(frame, timeMs, extra);
}

void CVideoOutput::QueryInputInfo(uint32_t* size) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pConsumer != nullptr) {
    CTqnPtr<IVideoInputQuery> query;
    // Only status 0 counts as an answer. No consumer, no query interface or any other status falls
    // through to "no limit" in both entries, which also overwrites whatever a failed query left
    // there.
    if (QueryInterfaceAs(m_pConsumer, query.Receive()) >= 0 && query && query->QueryInputInfo(size) == 0) return;
  }
  size[0] = kNoSizeLimit;
  size[1] = kNoSizeLimit;
}

void CASOutput::DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                              const PelamPoint* position, uint32_t timeMs) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pConsumer != nullptr) m_pConsumer->DeliverCursor(cursorId, image, drawnSize, position, timeMs);
}

void CASOutput::Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                        const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                        const PelamPoint* cursorSpace, uint32_t timeMs) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pConsumer != nullptr)
    m_pConsumer->Deliver(frameId, data, length, format, visible, changed, changedCount, cursorSpace, timeMs);
}

void CASOutput::QueryMaxSize(uint32_t* width, uint32_t* height) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pConsumer != nullptr) {
    CTqnPtr<IASInputQuery> query;
    // As with the video query, anything but status 0 ends in no limit for both sides.
    if (QueryInterfaceAs(m_pConsumer, query.Receive()) >= 0 && query && query->GetMaxSize(width, height) == 0) return;
  }
  *width = kNoSizeLimit;
  *height = kNoSizeLimit;
}

void CAudioOutput::Deliver(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t timeMs) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pConsumer != nullptr) m_pConsumer->Receive(data, length, info, timeMs);
}

HRESULT CInputGuardBase::OnConnect() {
  int32_t expected = 0;
  // The exchange from 0 to 1 succeeds for one caller only. A second connection is refused before
  // OnConnected runs, so the hook does not see it.
  if (!m_claimed.compare_exchange_strong(expected, 1)) return PELAM_E_ALREADY_CONNECTED;
  OnConnected();
  return PELAM_OK;
}

HRESULT CInputGuardBase::OnDisconnect() {
  // The claim is given back last: until then OnConnect refuses a new connection, so OnConnected
  // cannot overlap with this hook.
  OnDisconnected();
  m_claimed.store(0);
  return PELAM_OK;
}

// ---- graph routines ----

bool IsSameObject(ITqnUnknown* a, ITqnUnknown* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // Two interface pointers of one object may differ, so both are taken back to ITqnUnknown, the
  // one pointer that serves as the object's identity. A failed query counts as "not the same".
  CTqnPtr<ITqnUnknown> ua, ub;
  if (a->QueryInterface(IID_ITqnUnknown, ua.ReceiveVoid()) < 0) return false;
  if (b->QueryInterface(IID_ITqnUnknown, ub.ReceiveVoid()) < 0) return false;
  return ua.get() == ub.get();
}

namespace {

// One set of routines for the three kinds of port.
template <class Output, class TeeOutput, class Input>
struct Graph {
  // True with a null *consumer means a single output with nothing connected; false means that
  // there is no such output or that it gave an error. A producer that offers only the tee
  // interface gives false, which is why the routines built on this one work along single outputs.
  static bool GetConsumer(ITqnUnknown* producer, Input** consumer) {
    *consumer = nullptr;
    if (producer == nullptr) return false;
    CTqnPtr<Output> out;
    if (QueryInterfaceAs(producer, out.Receive()) < 0 || !out) return false;
    return out->GetConnected(consumer) >= 0;
  }

  static bool Connect(ITqnUnknown* producer, ITqnUnknown* consumer) {
    if (producer == nullptr || consumer == nullptr) return false;
    CTqnPtr<Output> out;
    CTqnPtr<TeeOutput> tee;
    CTqnPtr<Input> in;
    // The single output is asked for first, so an object offering both interfaces is handled as a
    // single output here and in the routines below. The consumer's input is looked up before
    // anything is connected.
    if (QueryInterfaceAs(producer, out.Receive()) >= 0 && out) {
      if (QueryInterfaceAs(consumer, in.Receive()) < 0 || !in) return false;
      return out->Connect(in.get()) >= 0;
    }
    if (QueryInterfaceAs(producer, tee.Receive()) >= 0 && tee) {
      if (QueryInterfaceAs(consumer, in.Receive()) < 0 || !in) return false;
      return tee->Add(in.get()) >= 0;
    }
    return false;
  }

  static bool DisconnectAll(ITqnUnknown* producer) {
    if (producer == nullptr) return false;
    CTqnPtr<Output> out;
    CTqnPtr<TeeOutput> tee;
    if (QueryInterfaceAs(producer, out.Receive()) >= 0 && out) {
      out->Disconnect();
      return true;
    }
    if (QueryInterfaceAs(producer, tee.Receive()) >= 0 && tee) {
      for (;;) {
        // Takes entry 0 anew on each pass, so no index has to follow the shrinking list. The loop
        // ends when the tee has no first entry to give.
        CTqnPtr<Input> first;
        if (tee->GetAt(0, first.Receive()) != 0 || !first) break;
        tee->Remove(first.get());
      }
      return true;
    }
    return false;
  }

  static bool Disconnect(ITqnUnknown* producer, ITqnUnknown* consumer) {
    if (producer == nullptr || consumer == nullptr) return false;
    CTqnPtr<Output> out;
    CTqnPtr<TeeOutput> tee;
    if (QueryInterfaceAs(producer, out.Receive()) >= 0 && out) {
      CTqnPtr<Input> connected;
      if (out->GetConnected(connected.Receive()) < 0) return false;
      // Cuts the link only if it leads to the given consumer; a producer connected to something
      // else stays as it is and the answer is false. The comparison goes by object identity,
      // because the caller may hold the consumer through another interface.
      if (!connected || !IsSameObject(connected.get(), consumer)) return false;
      out->Disconnect();
      return true;
    }
    if (QueryInterfaceAs(producer, tee.Receive()) >= 0 && tee) {
      CTqnPtr<Input> in;
      if (QueryInterfaceAs(consumer, in.Receive()) < 0 || !in) return false;
      return tee->Remove(in.get()) >= 0;
    }
    return false;
  }

  static bool IsConnected(ITqnUnknown* producer, ITqnUnknown* consumer) {
    if (producer == nullptr || consumer == nullptr) return false;
    CTqnPtr<Input> in;
    // The consumer is brought to its input interface first, the form in which outputs and tees
    // hold their connections.
    if (QueryInterfaceAs(consumer, in.Receive()) < 0 || !in) return false;
    CTqnPtr<Output> out;
    CTqnPtr<TeeOutput> tee;
    if (QueryInterfaceAs(producer, out.Receive()) >= 0 && out) {
      CTqnPtr<Input> connected;
      return out->GetConnected(connected.Receive()) >= 0 && connected.get() == in.get();
    }
    // A tee says yes with status 0 alone; other success codes count as no.
    if (QueryInterfaceAs(producer, tee.Receive()) >= 0 && tee) return tee->IsConnected(in.get()) == 0;
    return false;
  }

  static bool IsOutputFree(ITqnUnknown* producer) {
    if (producer == nullptr) return false;
    CTqnPtr<Output> out;
    CTqnPtr<TeeOutput> tee;
    if (QueryInterfaceAs(producer, out.Receive()) >= 0 && out) {
      CTqnPtr<Input> connected;
      return out->GetConnected(connected.Receive()) >= 0 && !connected;
    }
    // A tee counts as free however many consumers it has, since it can take another. A single
    // output is free only while nothing is connected.
    return QueryInterfaceAs(producer, tee.Receive()) >= 0 && tee;
  }

  static bool InsertNode(ITqnUnknown* producer, ITqnUnknown* node) {
    if (producer == nullptr || node == nullptr) return false;
    CTqnPtr<Input> old;
    if (!GetConsumer(producer, old.Receive())) return false;
    // Turns P -> C into P -> N -> C. P lets go of C first, because an input that guards its
    // connection refuses a second one while the first stands. Then N is joined to C, and P to N
    // last, so that nothing flows into N before its far side is in place. The reference in old
    // holds C while it is connected to neither. With nothing behind P only the last step is done.
    if (old) {
      if (!DisconnectAll(producer)) return false;
      if (!Connect(node, old.get())) return false;
    }
    return Connect(producer, node);
  }

  static bool FindPredecessor(ITqnUnknown* head, ITqnUnknown* node, ITqnUnknown** predecessor) {
    *predecessor = nullptr;
    if (head == nullptr || node == nullptr) return false;
    CTqnPtr<ITqnUnknown> current;
    // Attach takes over a reference without adding one, so the reference is added here; current
    // can then release it or hand it on like those of later steps.
    head->AddRef();
    current.Attach(head);
    for (;;) {
      CTqnPtr<Input> next;
      // The walk ends without a result at the end of the chain, and also at a tee or a sink that
      // has no single output.
      if (!GetConsumer(current.get(), next.Receive()) || !next) return false;
      // In A -> B -> C a search from A for C gives B, and the caller takes over the reference held
      // in current. The head itself is not compared before the first step, as it has no
      // predecessor in this walk.
      if (IsSameObject(next.get(), node)) {
        *predecessor = current.Detach();
        return true;
      }
      CTqnPtr<ITqnUnknown> nextUnknown;
      // The consumer was reached through its input; the next round needs the same object in
      // general form to ask it for an output.
      if (next->QueryInterface(IID_ITqnUnknown, nextUnknown.ReceiveVoid()) < 0) return false;
      current = std::move(nextUnknown);
    }
  }

  static bool RemoveNode(ITqnUnknown* head, ITqnUnknown* node) {
    CTqnPtr<ITqnUnknown> predecessor;
    if (!FindPredecessor(head, node, predecessor.Receive())) return false;
    // Turns P -> N -> C into P -> C. Both links are cut before the new one is made, since P's
    // output and C's input each have to be free. The reference in after holds C in between. If N's
    // output leads nowhere, cutting the first link is all there is to do.
    if (!DisconnectAll(predecessor.get())) return false;
    CTqnPtr<Input> after;
    if (!GetConsumer(node, after.Receive())) return false;
    if (!after) return true;
    if (!DisconnectAll(node)) return false;
    return Connect(predecessor.get(), after.get());
  }

  static bool RemoveConsumer(ITqnUnknown* producer) {
    CTqnPtr<Input> consumer;
    if (!GetConsumer(producer, consumer.Receive())) return false;
    // Nothing connected counts as success. Otherwise only the nearest node is taken out, and what
    // followed it is joined to the producer.
    if (!consumer) return true;
    return RemoveNode(producer, consumer.get());
  }

  static bool QueryConsumer(ITqnUnknown* producer, ITqnUnknown** consumer) {
    if (consumer == nullptr) return false;
    *consumer = nullptr;
    CTqnPtr<Input> in;
    // Unlike GetConsumer, an output with nothing connected gives false here, so true means that
    // *consumer holds an object. The caller owns that reference.
    if (!GetConsumer(producer, in.Receive()) || !in) return false;
    return in->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(consumer)) >= 0;
  }
};

using VideoGraph = Graph<IVideoOutput, IVideoTeeOutput, IVideoInput>;
using ASGraph = Graph<IASOutput, IASTeeOutput, IASInput>;
using AudioGraph = Graph<IAudioOutput, IAudioTeeOutput, IAudioInput>;

}  // namespace

// Kind is pasted into the names and G picks the template instance: Video makes ConnectVideo,
// IsVideoOutputFree, InsertVideoNode and so on. A change to a signature here has to be matched by
// the declarations of all three kinds.
#define PELAM_GRAPH_ROUTINES(Kind, G)                                                                          \
  bool Connect##Kind(ITqnUnknown* p, ITqnUnknown* c) { return G::Connect(p, c); }                              \
  bool DisconnectAll##Kind(ITqnUnknown* p) { return G::DisconnectAll(p); }                                     \
  bool Disconnect##Kind(ITqnUnknown* p, ITqnUnknown* c) { return G::Disconnect(p, c); }                        \
  bool Is##Kind##Connected(ITqnUnknown* p, ITqnUnknown* c) { return G::IsConnected(p, c); }                    \
  bool Is##Kind##OutputFree(ITqnUnknown* p) { return G::IsOutputFree(p); }                                     \
  bool Insert##Kind##Node(ITqnUnknown* p, ITqnUnknown* n) { return G::InsertNode(p, n); }                      \
  bool Remove##Kind##Node(ITqnUnknown* h, ITqnUnknown* n) { return G::RemoveNode(h, n); }                      \
  bool Remove##Kind##Consumer(ITqnUnknown* p) { return G::RemoveConsumer(p); }                                 \
  bool Query##Kind##Consumer(ITqnUnknown* p, ITqnUnknown** c) { return G::QueryConsumer(p, c); }

PELAM_GRAPH_ROUTINES(Video, VideoGraph)
PELAM_GRAPH_ROUTINES(AS, ASGraph)
PELAM_GRAPH_ROUTINES(Audio, AudioGraph)
#undef PELAM_GRAPH_ROUTINES

bool GetVideoConsumer(ITqnUnknown* producer, IVideoInput** consumer) {
  // Tested here because the template clears *consumer before it looks at anything else.
  if (consumer == nullptr) return false;
  return VideoGraph::GetConsumer(producer, consumer);
}

bool FindVideoPredecessor(ITqnUnknown* head, ITqnUnknown* node, ITqnUnknown** predecessor) {
  // The template writes *predecessor at once, so null has to be caught first.
  if (predecessor == nullptr) return false;
  return VideoGraph::FindPredecessor(head, node, predecessor);
}

// ---- validators ----

namespace {
bool ValidRotation(int32_t r) { return r == 0 || r == 90 || r == 180 || r == 270; }

bool Even(int64_t v) { return (v & 1) == 0; }

// Format-independent checks of a picture's description; the caller restricts the format.
bool ValidLayout(const VideoFormat& f, const PelamRect& r, int32_t rotation) {
  const int64_t W = f.width, H = f.height;
  if (W == 0 || H == 0) return false;
  // An empty rectangle passes; CVideoCapCropping::Apply takes one to mean the whole picture.
  if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) return false;
  // The rectangle lies inside the picture (computed in 64 bits).
  if (int64_t{r.x} + r.width > W || int64_t{r.y} + r.height > H) return false;
  if (!ValidRotation(rotation)) return false;
  if (f.colorSpace > 1) return false;
  if (IsVideoFormat420(f.format)) {
    // 4:2:0 shares a chroma sample among two columns and two rows, so an odd edge on either axis
    // would cut through one. The packed formats below share it between neighbouring columns only,
    // so their y and height may be odd.
    if (!Even(r.x) || !Even(r.y) || !Even(r.width) || !Even(r.height) || !Even(W) || !Even(H)) return false;
  } else if (f.format == VIDEO_FORMAT_YUY2 || f.format == VIDEO_FORMAT_UYVY) {
    if (!Even(r.x) || !Even(r.width) || !Even(W)) return false;
  }
  return true;
}
}  // namespace

bool IsValidVideoLayout(const VideoFormat& format, const PelamRect& rect, int32_t rotation) {
  // Goes by the order of the format values: everything numbered from I420 through NV21 is let in,
  // so a new format placed between them would be accepted too.
  return format.format >= VIDEO_FORMAT_I420 && format.format <= VIDEO_FORMAT_NV21 &&
         ValidLayout(format, rect, rotation);
}

bool IsValidVideoFrame(IVideoFrame* frame) {
  if (frame == nullptr) return false;
  VideoFormat f{};
  PelamRect r{};
  int32_t rotation = 0;
  uint8_t* data = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t length = 0, size = 0;
  if (frame->GetFormat(&f) < 0 || frame->GetData(&data) < 0 || frame->GetLength(&length) < 0 ||
      frame->GetRect(&r) < 0 || frame->GetRotation(&rotation) < 0 || frame->GetBuffer(&buffer) < 0 ||
      frame->GetSize(&size) < 0) {
    return false;
  }
  if (data == nullptr || length == 0 || buffer == nullptr) return false;
  // The data lies inside the frame's buffer.
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer), p = reinterpret_cast<uintptr_t>(data);
  // Testing p against start first keeps the difference from wrapping, and the sum is made in 64
  // bits. Data at offset 60 with length 50 in a buffer of 100 ends at 110 and is refused.
  if (p < start || uint64_t{p - start} + length > size) return false;
  if (!IsValidVideoLayout(f, r, rotation)) return false;
  // The data has to cover the whole picture, not just the visible rectangle. The layout test
  // stands before this so that the size is computed for a known format.
  return uint64_t{length} >= VideoFormatFrameBytes(f.format, f.width, f.height);
}

bool IsValidAccelFrame(IVideoAccelFrame* frame) {
  if (frame == nullptr) return false;
  uint32_t handle = 0;
  VideoFormat f{};
  PelamRect r{};
  int32_t rotation = 0;
  frame->GetSurface(&handle);
  frame->GetFormat(&f);
  frame->GetRect(&r);
  frame->GetRotation(&rotation);
  // The locals start at zero, so a getter that writes no surface handle or no picture size leads
  // to a refusal here or in ValidLayout.
  if (handle == 0) return false;
  if (f.format != VIDEO_FORMAT_BGRA32 && f.format != VIDEO_FORMAT_NV12) return false;
  return ValidLayout(f, r, rotation);
}

bool IsValidCursorImage(const CursorImage* c) {
  if (c == nullptr) return false;
  // These tests come before the casts below, which would turn a negative side or stride into a
  // huge unsigned one.
  if (c->width <= 0 || c->height <= 0 || c->stride <= 0) return false;
  if (c->bitsPerPixel != 1 && c->bitsPerPixel != 32) return false;
  if (c->mask == nullptr || c->color == nullptr) return false;
  const uint64_t w = static_cast<uint64_t>(c->width), h = static_cast<uint64_t>(c->height);
  const uint64_t stride = static_cast<uint64_t>(c->stride);
  if (c->bitsPerPixel == 32 && stride < 4 * w) return false;
  if (c->maskLength < h || c->colorLength < h) return false;
  // Consumers allocate width x height x 4 bytes for a converted cursor.
  if (w > kMaxCursorSide || h > kMaxCursorSide) return false;
  // Mask rows are padded to whole 32-bit words: width 32 takes 4 bytes, width 33 takes 8. A 32-bit
  // colour row is as long as its stride instead.
  const uint64_t maskRow = (w + 31) / 32 * 4;
  const uint64_t colorRow = c->bitsPerPixel == 32 ? stride : maskRow;
  if (c->maskLength < maskRow * h || c->colorLength < colorRow * h) return false;
  // 1-bit rows are read stepping by the stride: the last row ends (h - 1) x stride + w / 8 in.
  if (c->bitsPerPixel == 1) {
    // A stride wider than the padded row needs more than the test above asked for: width 33,
    // height 2 and stride 16 reach 16 + 5 = 21 bytes, against 8 x 2 = 16.
    const uint64_t extent = (h - 1) * stride + (w + 7) / 8;
    if (c->maskLength < extent || c->colorLength < extent) return false;
  }
  return true;
}

// ---- capture helpers ----

bool CVideoCapCropping::ComputeCrop(uint32_t mode, const PelamRect& source, PelamRect* crop) {
  int32_t bw, bh;
  if (mode == VIDEO_CROP_4_3) {
    bw = 8;
    bh = 6;
  } else if (mode == VIDEO_CROP_16_9) {
    bw = 32;
    bh = 18;
  } else {
    return false;
  }
  if (source.width < bw || source.height < bh) return false;
  // The crop is a whole number of base blocks, which keeps the ratio exact and both sides even.
  // For 16:9 in 1920 x 1200, n is min(60, 66) = 60, giving 1920 x 1080 at y = 60.
  const int32_t n = std::min(source.width / bw, source.height / bh);
  const int32_t cw = n * bw, ch = n * bh;
  // Centred, then rounded down to an even position (101 becomes 100), as the subsampled layouts
  // require.
  crop->x = (source.x + (source.width - cw) / 2) & ~1;
  crop->y = (source.y + (source.height - ch) / 2) & ~1;
  crop->width = cw;
  crop->height = ch;
  return true;
}

void CVideoCapCropping::SetMode(uint32_t mode) {
  m_mode = mode;
  // Forces a new computation even if the next frame has the same source rectangle.
  m_dirty = 1;
}

void CVideoCapCropping::Apply(IVideoFrame* frame) {
  if (frame == nullptr || (m_mode != VIDEO_CROP_4_3 && m_mode != VIDEO_CROP_16_9)) return;
  PelamRect source{};
  if (frame->GetRect(&source) < 0) return;
  if (source.width == 0 || source.height == 0) {
    VideoFormat f{};
    if (frame->GetFormat(&f) < 0) return;
    source = PelamRect{0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)};
  }
  // The crop is kept between frames and computed again only after a mode change or for a different
  // source. A failed result is kept as well, so frames too small for one block pass with their
  // rectangle unchanged and without a new attempt each time.
  if (m_dirty || !(source == m_source)) {
    m_source = source;
    m_valid = ComputeCrop(m_mode, source, &m_crop) ? 1 : 0;
    m_dirty = 0;
  }
  if (m_valid) frame->SetRect(&m_crop);
}

void CVideoCapRotation::Apply(IVideoFrame* frame) {
  if (frame == nullptr) return;
  static constexpr int32_t kDegrees[] = {0, 90, 180, 270};
  // The mode counts quarter turns, and values above 3 give 0 instead of reading past the table.
  // The rotation is written for mode 0 too, replacing whatever the frame carried.
  frame->SetRotation(m_mode <= 3 ? kDegrees[m_mode] : 0);
}

}  // namespace Pelam
