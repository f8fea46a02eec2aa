/*
 * Turns received application-share units into packed planar pictures through a codec taken from a
 * shared library, and decides from frame numbers whether a unit's references were decoded.
 * CDSDecoder lends its own memory to the codec, checks what comes back and exposes a separate
 * frame history that its caller consults. CASDecoder puts a three-layer tracker in front of that
 * decode path: a unit is judged, decoded, then recorded, and recovery requests go to the sink on
 * the way. CASParseDecoder runs the same tracker but reports just the picture size. Init must
 * succeed before units are decoded.
 */
#include "media/receive/share_decoders.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/engine/module_manager.h"
#include "media/receive/unit_input.h"

namespace Pelam {
namespace {

using Lock = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kShareFormatPlanar = 1;

}  // namespace

// Bytes 0-1 take the frame number and bytes 12-15 a 32-bit one, in host byte order; the rest stays
// zero. memcpy is used because a byte array need not be aligned for wider stores.
void BuildUnitSideInfo(uint8_t side[20], uint16_t frameNumber) {
  std::memset(side, 0, 20);
  std::memcpy(side, &frameNumber, 2);
  const uint32_t one = 1;
  std::memcpy(side + 12, &one, 4);
}

bool OpenReceiveCodec(int usage, int initMode, hvqIBufferCallBack* pool, hvqIEventCallBack* events,
                      hvqIDecoder** codec, CHvqWrapper** lib) {
  if (*lib == nullptr) *lib = CModuleManager::Instance().AcquireCodecLib();
  if (*lib == nullptr) return false;
  // An existing decoder is kept as it is: the usage, mode, pool and events of this call are not
  // applied to it.
  if (*codec != nullptr) return true;
  if (hvqCreateDecoder(codec, usage) != 0 || *codec == nullptr) {
    *codec = nullptr;
    // The library stays in *lib, so a retry does not acquire it twice and ReleaseReceiveCodec can
    // still give it back.
    return false;
  }
  hvqInitRecord params{0, pool, events, 0, 0};
  return (*codec)->Init(&params, initMode) == 0;
}

// The decoder goes before the library it came from. Null pointers are skipped and both end up
// null, so a second call does nothing.
void ReleaseReceiveCodec(hvqIDecoder** codec, CHvqWrapper** lib) {
  if (*codec != nullptr) {
    (*codec)->Uninit();
    hvqRelease(*codec);
    *codec = nullptr;
  }
  if (*lib != nullptr) CModuleManager::Instance().ReleaseCodecLib(*lib);
  *lib = nullptr;
}

// ---- frame history ----

bool VideoRefTracker::CanAccept(const FrameDecodeInfo& f) const {
  // A self-contained unit passes even if its number is already listed, because Record empties the
  // list for it.
  if (f.SelfContained()) return true;
  for (const Entry& e : entries_) {
    if (e.frameNumber == f.frameNumber) return false;
  }
  return true;
}

// Entries are walked newest first, so the search stops at the first one older than the reference.
// With entries 12, 11, 9 and reference 10, the walk ends at 9 and the unit is refused.
bool VideoRefTracker::Check(const FrameDecodeInfo& f) const {
  if (f.data == nullptr || f.length == 0) return false;
  if (f.SelfContained()) return true;
  for (const Entry& e : entries_) {
    if (e.frameNumber == f.refFrameNumber) return e.decoded != 0;
    if (FrameNumberOlder(e.frameNumber, f.refFrameNumber)) return false;
  }
  return false;
}

// Failed units are listed too, so that Check refuses whatever refers to them. A self-contained
// unit drops the older entries, while the last good number outlives that clearing.
void VideoRefTracker::Record(const FrameDecodeInfo& f, bool decoded) {
  if (f.SelfContained()) entries_.clear();
  entries_.push_front(Entry{f.frameNumber, static_cast<uint8_t>(decoded ? 1 : 0)});
  if (entries_.size() > kMaxEntries) entries_.pop_back();
  if (decoded) {
    hasLastGood_ = 1;
    lastGood_ = f.frameNumber;
  }
}

void VideoRefTracker::Clear() {
  entries_.clear();
  hasLastGood_ = 0;
  lastGood_ = 0;
}

// ---- DS decoder ----

void CDSDecoder::BuildConfig(uint8_t block[24]) {
  std::memset(block, 0, 24);
  const uint16_t connect = 1024, codecMode = 1;
  const uint32_t output = 1;
  std::memcpy(block + 0, &connect, 2);
  std::memcpy(block + 8, &codecMode, 2);
  std::memcpy(block + 20, &output, 4);
}

bool CDSDecoder::Init(uint32_t mode, IDSDecoderSink* sink) {
  Lock g(lock_);
  // Must be read before OpenReceiveCodec fills codec_. The configuration goes to a newly created
  // codec; a repeated Init just resets the sink and the state below.
  const bool fresh = codec_ == nullptr;
  // Mode 1 takes the odd usage of each pair: 3 instead of 2 for kASVideo, 5 instead of 4
  // otherwise.
  const int usage = member_ == Member::kASVideo ? (mode == 1 ? 3 : 2) : (mode == 1 ? 5 : 4);
  if (!OpenReceiveCodec(usage, 0, this, this, &codec_, &codecLib_)) return false;
  if (fresh) {
    if (member_ != Member::kASVideo) {
      uint8_t config[24];
      if (member_ == Member::kAS) {
        CASDecoder::BuildASConfig(config);
      } else {
        BuildConfig(config);
      }
      if (codec_->SetParam(7, config) != 0) return false;
    }
  }
  sink_ = sink;
  waitingForKey_ = 0;
  hasDecoded_ = 0;
  lastResult_ = 0;
  return true;
}

void CDSDecoder::Uninit() {
  Lock g(lock_);
  waitingForKey_ = 0;
  // The codec has to go before output_ is freed below, since GetBuffer lent it that memory.
  ReleaseReceiveCodec(&codec_, &codecLib_);
  sink_ = nullptr;
  hasDecoded_ = 0;
  history_.Clear();
  output_.Free();
  packed_.Free();
}

// Describes the codec's picture in out without owning it: out->data points into output_ or
// packed_, so a later Decode or Uninit can overwrite or free it.
bool CDSDecoder::TakePicture(const hvqPictureRecord& rec, Picture* out) {
  const uint8_t* start = output_.Data();
  const uint64_t size = output_.Size();
  if (start == nullptr || rec.plane[0] == nullptr) return false;
  const int64_t w = rec.width, h = rec.height;
  // Odd sizes are refused because the chroma planes are exactly half as wide and half as high.
  if (w <= 0 || h <= 0 || (w & 1) != 0 || (h & 1) != 0) return false;
  // Every plane, strides times rows, must lie in the lent memory before a byte is read.
  const int64_t rows[3] = {h, h / 2, h / 2};
  const int64_t cols[3] = {w, w / 2, w / 2};
  for (int i = 0; i < 3; ++i) {
    const int64_t stride = rec.stride[i];
    // cols is positive, so this also refuses zero and negative strides.
    if (rec.plane[i] == nullptr || stride < cols[i]) return false;
    if (rec.plane[i] < start) return false;
    const uint64_t offset = static_cast<uint64_t>(rec.plane[i] - start);
    // The last row needs its visible bytes, not a full stride: 640 x 480 with stride 704 spans 704
    // * 479 + 640 = 337856 bytes.
    const uint64_t extent = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows[i] - 1) + static_cast<uint64_t>(cols[i]);
    // Comparing with size - offset, after offset is known to fit, avoids a sum that could wrap.
    if (offset > size || extent > size - offset) return false;
  }
  const uint64_t lumaBytes = static_cast<uint64_t>(w * h);
  const uint32_t length = static_cast<uint32_t>(lumaBytes * 3 / 2);
  const bool contiguous = rec.stride[0] == w && rec.stride[1] == w / 2 && rec.stride[2] == w / 2 &&
                          rec.plane[1] == rec.plane[0] + lumaBytes && rec.plane[2] == rec.plane[1] + lumaBytes / 4;
  if (contiguous) {
    out->data = rec.plane[0];
  } else {
    // The consumer reads a packed picture: the planes are gathered behind one another.
    if (!packed_.SetSize(length)) return false;
    uint8_t* dst = packed_.Data();
    for (int i = 0; i < 3; ++i) {
      for (int64_t r = 0; r < rows[i]; ++r) {
        std::memcpy(dst, rec.plane[i] + r * rec.stride[i], static_cast<size_t>(cols[i]));
        dst += cols[i];
      }
    }
    out->data = packed_.Data();
  }
  out->length = length;
  out->format = VideoFormat{kShareFormatPlanar, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  int32_t rx = rec.regionX, ry = rec.regionY, rw = rec.regionWidth, rh = rec.regionHeight;
  // An empty region, or one reaching outside the picture, is replaced by the whole picture.
  if (rw <= 0 || rh <= 0 || rx < 0 || ry < 0 || rx + rw > w || ry + rh > h) {
    rx = 0;
    ry = 0;
    rw = static_cast<int32_t>(w);
    rh = static_cast<int32_t>(h);
  }
  out->rect = PelamRect{rx, ry, rw, rh};
  // Partly covered 16 x 16 blocks count as whole: a 100 x 20 region gives 7 * 2 = 14.
  out->macroblocks = static_cast<uint32_t>(((rh + 15) / 16) * ((rw + 15) / 16));
  return true;
}

bool CDSDecoder::Decode(const FrameDecodeInfo& f, Picture* out, bool* waitingForKey, bool* noPicture) {
  Lock g(lock_);
  if (waitingForKey != nullptr) *waitingForKey = false;
  if (noPicture != nullptr) *noPicture = false;
  if (out != nullptr) *out = Picture{};
  if (codec_ == nullptr || out == nullptr || f.data == nullptr || f.length == 0) return false;
  // After a severe error, units that are not key frames are turned away here without reaching the
  // codec. A key frame lifts the wait before its own result is known; another severe error sets it
  // again.
  if (waitingForKey_ != 0) {
    if (f.keyFrame == 0) {
      if (waitingForKey != nullptr) *waitingForKey = true;
      return false;
    }
    waitingForKey_ = 0;
  }
  // Set before the codec runs, because OnEvent appends lastFrameNumber_ to its text.
  // GetLastDecoded therefore names the last unit submitted, even one that failed.
  hasDecoded_ = 1;
  lastLayer_ = f.layer;
  lastFrameNumber_ = f.frameNumber;

  // The DS configuration switches hardware decoding on; its pictures are taken in memory only.
  UnitInput call(f, false);
  const int32_t r = static_cast<int32_t>(codec_->Decode(&call.input, &call.rec));
  const hvqPictureRecord& rec = call.rec;
  lastResult_ = r;
  if (r != 0) {
    if (r <= kKeyFrameError) {
      waitingForKey_ = 1;
      if (waitingForKey != nullptr) *waitingForKey = true;
    }
    return false;
  }
  // A unit that completes no picture (parameter sets, SEI) answers success without one.
  if (rec.plane[0] == nullptr) {
    if (noPicture != nullptr) *noPicture = true;
    return false;
  }
  if (!TakePicture(rec, out)) {
    *out = Picture{};
    return false;
  }
  // Counts delivered pictures; failed units and those without a picture leave it unchanged.
  out->frameCounter = ++frameCounter_;
  const uint8_t* qp = nullptr;
  if (codec_->GetParam(16, &qp) == 0) out->qpInfo = qp;
  return true;
}

// Records the outcome of the reference check, not of a decode. If unit 5 is refused, unit 6
// referring to 5 is refused as well. Ask IsNewFrame first, since afterwards the number is already
// in the history.
bool CDSDecoder::CheckReference(const FrameDecodeInfo& f) {
  Lock g(lock_);
  const bool ok = history_.Check(f);
  history_.Record(f, ok);
  return ok;
}

bool CDSDecoder::IsNewFrame(const FrameDecodeInfo& f) {
  Lock g(lock_);
  return history_.CanAccept(f);
}

// The number is written even when the result is false, and then means nothing.
bool CDSDecoder::GetLastGood(uint16_t* frameNumber) {
  Lock g(lock_);
  if (frameNumber != nullptr) *frameNumber = history_.LastGood();
  return history_.HasLastGood();
}

bool CDSDecoder::GetLastDecoded(uint8_t* layer, uint16_t* frameNumber) {
  Lock g(lock_);
  if (layer != nullptr) *layer = lastLayer_;
  if (frameNumber != nullptr) *frameNumber = lastFrameNumber_;
  return hasDecoded_ != 0;
}

bool CDSDecoder::GetParam10(uint32_t* value) {
  Lock g(lock_);
  if (codec_ == nullptr || value == nullptr) return false;
  int32_t words[8] = {};
  if (codec_->GetParam(10, words) != 0) return false;
  *value = static_cast<uint32_t>(words[0]);
  return true;
}

void CDSDecoder::SetDumpOption(uint32_t value) {
  Lock g(lock_);
  if (codec_ != nullptr) codec_->SetParam(15, &value);
}

int32_t CDSDecoder::OnEvent(int type, void* data) {
  Lock g(lock_);
  if (type != kEventTypeText || sink_ == nullptr || data == nullptr) return 0;
  const auto* record = static_cast<const hvqEventRecord*>(data);
  // One extra byte guarantees a terminator even when the record's text fills its array.
  char text[sizeof record->text + 1];
  std::memcpy(text, record->text, sizeof record->text);
  text[sizeof record->text] = 0;
  char buffer[1024];
  const int n = std::snprintf(buffer, sizeof buffer, "%s_%d", text, static_cast<int>(lastFrameNumber_));
  // The length includes the terminator: "abc" at frame 7 becomes "abc_7", length 6. snprintf
  // returns the untruncated length, so a cut text is reported as the full buffer size.
  const uint32_t length = n < 0 || n >= static_cast<int>(sizeof buffer) ? sizeof buffer : static_cast<uint32_t>(n) + 1;
  sink_->OnDecoderEvent(buffer, length);
  return 0;
}

// One block serves all requests, so a new request can replace or reuse memory lent earlier. If the
// codec calls back on the thread inside Decode, lock_ is already held and must allow re-entry by
// its owner.
hvq::Result CDSDecoder::GetBuffer(uintptr_t* handle, int size, int) {
  Lock g(lock_);
  if (handle == nullptr) return static_cast<hvq::Result>(-16);
  if (size <= 0 || !output_.SetSize(static_cast<uint32_t>(size))) {
    *handle = 0;
    return static_cast<hvq::Result>(-16);
  }
  *handle = reinterpret_cast<uintptr_t>(output_.Data());
  return 0;
}

// ---- three-layer tracker ----

const ASLayerTracker::Entry* ASLayerTracker::Find(int layer, uint16_t r) const {
  // Callers must pass a layer from 0 to 2. As in VideoRefTracker::Check, the newest-first order
  // lets an older entry end the search.
  for (const Entry& e : lists_[layer]) {
    if (e.frameNumber == r) return &e;
    if (FrameNumberOlder(e.frameNumber, r)) return nullptr;
  }
  return nullptr;
}

ASRecoveryRequest ASLayerTracker::RequestFor(const ASFrameInfo& f) const {
  return ASRecoveryRequest{1, 0, f.layer, f.frameNumber, lastGood_, hasLastGood_, keyFrame_, keySeen_};
}

// Judges a frame without changing any state; Record commits the outcome.
ASLayerTracker::Decision ASLayerTracker::Check(const ASFrameInfo& f) const {
  Decision d;
  const int L = f.layer;
  // 1. repeats (a key frame of all layers, or a self-contained key frame of layer 0, is never one)
  const bool fresh = f.kind == 2 || (f.kind == 1 && f.frameNumber == f.refFrameNumber && L == 0);
  if (!fresh && L < 3) {
    for (const Entry& e : lists_[L]) {
      if (e.frameNumber == f.frameNumber) {
        d.verdict = Verdict::kSkip;
        return d;
      }
    }
  }
  // 2.
  if (L >= 3) {
    // Lists exist for layers 0 to 2, so this return also guards the indexing below.
    d.verdict = Verdict::kNotTracked;
    return d;
  }
  // 3. and 4.
  if (f.data == nullptr || f.length == 0 || (f.kind == 0 && (keySeen_ == 0 || f.keyRefNumber != keyFrame_))) {
    // A frame of kind 0 must name the current key frame: with keyFrame_ 40, one whose keyRefNumber
    // is 30 is refused and recovery is requested.
    d.verdict = Verdict::kRefused;
    d.request = true;
    d.recovery = RequestFor(f);
    return d;
  }
  // 5.
  bool decodable = true;
  // Every lower layer must be usable: layer 2 needs 0 and 1, layer 0 needs none. Reference frames
  // test the stricter usableRef_ flags.
  for (int l = 0; l < L && decodable; ++l) decodable = (f.referenceFlag != 0 ? usableRef_[l] : usableOther_[l]) != 0;
  const Entry* ref = nullptr;
  // A frame that names itself as reference needs no earlier frame in its own layer.
  if (decodable && f.frameNumber != f.refFrameNumber) {
    ref = Find(L, f.refFrameNumber);
    decodable = ref != nullptr && ref->good != 0;
  }
  if (decodable) {
    d.verdict = Verdict::kDecode;
    return d;
  }
  // 6.
  if (f.kind == 0) {
    d.verdict = Verdict::kRefused;
    d.request = true;
    d.recovery = RequestFor(f);
    return d;
  }
  // A key frame lacking its reference or a lower layer is decoded anyway. Recovery is requested
  // too, except on layer 0 before any key frame has been seen.
  d.verdict = Verdict::kForced;
  if (!(keySeen_ == 0 && L == 0)) {
    // The lookup was skipped if a lower layer was unusable, so it is made up for here.
    if (ref == nullptr && f.frameNumber != f.refFrameNumber) ref = Find(L, f.refFrameNumber);
    d.request = true;
    d.recovery = RequestFor(f);
    d.recovery.referenceFlag = ref != nullptr ? ref->referenceFlag : 1;
    // The request names the reference frame, not the frame in hand; its flag defaults to 1 when
    // the reference is not listed.
    d.recovery.frameNumber = f.refFrameNumber;
  }
  return d;
}

// Needs the Decision that Check gave for this same frame, because forced frames are booked
// differently.
void ASLayerTracker::Record(const ASFrameInfo& f, const Decision& d, bool good) {
  const int L = f.layer;
  if (L >= 3 || d.verdict == Verdict::kSkip || d.verdict == Verdict::kNotTracked) return;
  const bool forced = d.verdict == Verdict::kForced;
  if (f.kind == 2) {
    for (auto& list : lists_) list.clear();
  } else if (f.kind == 1 && f.frameNumber == f.refFrameNumber) {
    lists_[L].clear();
  }
  lists_[L].push_front(Entry{f.frameNumber, f.referenceFlag, static_cast<uint8_t>(good ? 1 : 0),
                             static_cast<uint8_t>(forced ? 1 : 0)});
  if (lists_[L].size() > kMaxEntries) lists_[L].pop_back();
  if (good && !forced) {
    usableOther_[L] = 1;
    if (f.referenceFlag != 0) usableRef_[L] = 1;
  } else if (forced) {
    // A forced frame lacked something it builds on, so its layer and those above stop being usable
    // even if the codec succeeded.
    for (int l = L; l < 3; ++l) usableRef_[l] = usableOther_[l] = 0;
  }
  if (!good) {
    // A failure spreads upwards: a failed reference frame on layer 1 clears both flags for layers
    // 1 and 2 and leaves layer 0. Without the reference flag, usableRef_ survives.
    for (int l = L; l < 3; ++l) {
      usableOther_[l] = 0;
      if (f.referenceFlag != 0) usableRef_[l] = 0;
    }
  }
  if (good && L == 0) {
    hasLastGood_ = 1;
    lastGood_ = f.frameNumber;
    // A forced key frame becomes the current one just when none was seen before; otherwise the
    // older key frame stays in force.
    if (f.kind != 0 && (!forced || keySeen_ == 0)) {
      keySeen_ = 1;
      keyFrame_ = f.frameNumber;
    }
  }
}

// Refused frames are recorded here as failed. When this returns true, the caller must call Record
// itself once the codec has answered.
bool ASLayerTracker::Admit(const ASFrameInfo& f, Decision* d) {
  *d = Check(f);
  if (d->verdict == Verdict::kDecode || d->verdict == Verdict::kForced) return true;
  if (d->verdict == Verdict::kRefused) Record(f, *d, false);
  return false;
}

FrameDecodeInfo UnitOf(const ASFrameInfo& f) {
  FrameDecodeInfo unit;
  unit.data = f.data;
  unit.length = f.length;
  unit.referenceFrame = f.referenceFlag;
  // Kinds 1 and 2 both become a plain key frame; the data pointer is borrowed from f.
  unit.keyFrame = f.kind != 0 ? 1 : 0;
  unit.layer = f.layer;
  unit.frameNumber = f.frameNumber;
  unit.refFrameNumber = f.refFrameNumber;
  return unit;
}

void ASLayerTracker::Clear() {
  for (auto& list : lists_) list.clear();
  for (int l = 0; l < 3; ++l) usableRef_[l] = usableOther_[l] = 0;
  hasLastGood_ = keySeen_ = 0;
  lastGood_ = keyFrame_ = 0;
}

// ---- AS decoder ----

void CASDecoder::BuildASConfig(uint8_t block[24]) {
  std::memset(block, 0, 24);
  const uint16_t connect = 2;
  std::memcpy(block, &connect, 2);
}

// Uninit has to run while relay_ still exists, because the base class holds it as its sink.
CASDecoder::~CASDecoder() { Uninit(); }

void CASDecoder::EventRelay::OnDecoderEvent(const char* text, uint32_t length) {
  if (owner_->asSink_ != nullptr) owner_->asSink_->OnDecoderEvent(text, length);
}

bool CASDecoder::Init(uint32_t mode, bool convert, IASDecoderSink* sink) {
  asSink_ = sink;
  convert_ = convert ? 1 : 0;
  pathReported_ = 0;
  // Even when the codec is kept, frames of kind 0 are refused from here until a new key frame is
  // recorded.
  tracker_.Clear();
  return CDSDecoder::Init(mode, &relay_);
}

void CASDecoder::Uninit() {
  // The base shuts the codec down first, so events raised meanwhile still find asSink_.
  CDSDecoder::Uninit();
  asSink_ = nullptr;
  pathReported_ = 0;
  tracker_.Clear();
  converted_.Free();
}

bool CASDecoder::Decode(const ASFrameInfo& f, Picture* out, bool* waitingForKey) {
  if (waitingForKey != nullptr) *waitingForKey = false;
  if (out != nullptr) *out = Picture{};
  if (out == nullptr) return false;
  ASLayerTracker::Decision d;
  const bool admitted = tracker_.Admit(f, &d);
  // Sent before the admission test, since a forced frame is decoded and still asks for recovery.
  if (d.request && asSink_ != nullptr) asSink_->OnRecoveryRequest(d.recovery);
  if (!admitted) return false;
  const FrameDecodeInfo unit = UnitOf(f);
  const bool decoded = CDSDecoder::Decode(unit, out, waitingForKey);
  // A unit without a picture (parameter sets) still decoded well.
  const bool good = decoded || LastCodecResult() == 0;
  tracker_.Record(f, d, good);
  // Follows Record, so the request carries the tracker state with this failure included.
  if (LastCodecResult() == -128 && asSink_ != nullptr) asSink_->OnRecoveryRequest(tracker_.RequestFor(f));
  if (!decoded) return false;
  int32_t path = 0;
  // The path is reported with the first picture and afterwards when it changes.
  if (Codec()->GetParam(18, &path) == 0 && (pathReported_ == 0 || path != lastPath_)) {
    lastPath_ = path;
    pathReported_ = 1;
    if (asSink_ != nullptr) asSink_->OnDecoderPath(path);
  }
  if (convert_ != 0) Convert(out);
  return true;
}

void CASDecoder::Convert(Picture* out) {
  int32_t level = 0;
  if (!GetChromaUpsampleParam(&level)) return;
  // Level 2 converts every picture, level 1 just those for which word 1 of codec parameter 10 is
  // set; at other levels the picture stays as it was.
  if (level != 2) {
    int32_t words[16] = {};
    if (level != 1 || Codec()->GetParam(10, words) != 0 || words[1] == 0) return;
  }
  const int w = static_cast<int>(out->format.width), h = static_cast<int>(out->format.height);
  const uint64_t plane = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  // The result has three full-size planes: 640 x 480 grows from 460800 to 921600 bytes.
  if (plane == 0 || plane * 3 > UINT32_MAX || !converted_.SetSize(static_cast<uint32_t>(plane * 3))) return;
  const uint8_t* y = out->data;
  uint8_t* dst = converted_.Data();
  // The chroma offsets rely on the packed layout from TakePicture. On failure out still describes
  // the unconverted picture.
  if (!ChromaUpsampleI420(y, y + plane, y + plane + plane / 4, w, w / 2, dst, dst + plane, dst + 2 * plane, w, w, h)) {
    return;
  }
  out->data = dst;
  out->length = static_cast<uint32_t>(plane * 3);
  out->format.format = kFormatConverted;
}

// ---- AS parse decoder ----

bool CASParseDecoder::Init(CASDecoder::IASDecoderSink* sink) {
  // Unlike CDSDecoder::Init, this starts over with a new codec and an empty tracker each time.
  Uninit();
  if (!OpenReceiveCodec(4, 2, nullptr, nullptr, &codec_, &codecLib_)) return false;
  sink_ = sink;
  return true;
}

void CASParseDecoder::Uninit() {
  ReleaseReceiveCodec(&codec_, &codecLib_);
  sink_ = nullptr;
  tracker_.Clear();
}

void CASParseDecoder::SetDumpOption(uint32_t value) {
  if (codec_ != nullptr) codec_->SetParam(15, &value);
}

// Follows the admit, decode, record order of CASDecoder::Decode but returns just the size, zero on
// failure. This class takes no lock, so calls must not overlap.
bool CASParseDecoder::Decode(const ASFrameInfo& f, int32_t* width, int32_t* height) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (codec_ == nullptr) return false;
  ASLayerTracker::Decision d;
  const bool admitted = tracker_.Admit(f, &d);
  if (d.request && sink_ != nullptr) sink_->OnRecoveryRequest(d.recovery);
  if (!admitted) return false;
  UnitInput call(UnitOf(f), false);
  const int32_t r = static_cast<int32_t>(codec_->DecodeFrame(&call.input, &call.rec));
  tracker_.Record(f, d, r == 0);
  if (r == -128 && sink_ != nullptr) sink_->OnRecoveryRequest(tracker_.RequestFor(f));
  if (r != 0) return false;
  if (width != nullptr) *width = call.rec.width;
  if (height != nullptr) *height = call.rec.height;
  return true;
}

}  // namespace Pelam
