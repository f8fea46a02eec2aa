/*
 * Drives one screen-capture engine object and receives its callbacks. Init obtains the engine
 * through a capture module and registers this object as its sink, SelectSource and Start set it
 * running, and FinalRelease takes the parts down in dependency order. Pictures, cursors and sound
 * arrive in the on_ methods, which check the engine's records before delivering them to the
 * outputs, while state changes go to the observer. The push methods work the other way and hand
 * the caller's pictures to the engine's external source through a fill callback. Remote control
 * and the mirror server are further engine objects, fetched on request and held until stopped. The
 * public operations take m_lock; the on_ callbacks do not.
 */
#include "media/share/as_capturer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "media/engine/module_manager.h"
#include "media/engine/trace.h"

namespace Pelam {

namespace {

constexpr uint32_t kTraceCapture = 32;

// Copies the bytes because the engine's messages hold 32-bit fields at offsets such as 6, 10 and
// 18, where a direct load could be misaligned. The value is taken in the machine's own byte order.
uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The engine has two answer conventions: selections and options report success with a non-zero
// value, the other calls with 0. Using the wrong one of these two helpers would swap success and
// failure.
HRESULT OptionResult(int32_t answer) { return answer != 0 ? PELAM_OK : PELAM_E_FAIL; }
HRESULT EngineResult(int32_t answer) { return answer == 0 ? PELAM_OK : PELAM_E_FAIL; }

// UTF-8 (the code page of our texts) to UTF-16; false for malformed input.
bool Utf8ToUtf16(const char* s, std::u16string* out) {
  out->clear();
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  while (*p) {
    uint32_t c = *p++;
    int extra = 0;
    if (c >= 0xF0 && c < 0xF8) {
      c &= 0x07, extra = 3;
    } else if (c >= 0xE0) {
      // Bytes from 0xF8 up miss the first branch and land here, so they are refused before being
      // taken for a three-byte lead.
      if (c >= 0xF0) return false;
      c &= 0x0F, extra = 2;
    } else if (c >= 0xC2) {
      c &= 0x1F, extra = 1;
    } else if (c >= 0x80) {
      return false;
    }
    for (int i = 0; i < extra; ++i) {
      // A NUL fails this test, which ends a truncated sequence before the loop can step past the
      // terminator.
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    // Refuses code points written in more bytes than they need, UTF-16 surrogates written as
    // characters, and values past U+10FFFF. For example E0 80 80 decodes to 0 and fails the 0x800
    // bound.
    if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    if (c >= 0x10000) {
      // The 20 bits left are split ten and ten: U+1F600 leaves 0xF600, whose halves 0x3D and 0x200
      // give D83D DE00.
      c -= 0x10000;
      out->push_back(char16_t(0xD800 + (c >> 10)));
      out->push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(char16_t(c));
    }
    // Bounds the text so that its length still fits the 32-bit count that SelectSource puts in
    // dwx_text.
    if (out->size() > 0x3FFFFFFE) return false;
  }
  return true;
}

}  // namespace

// The converting fill's context: source, its stride, the even size and the converter.
struct CASCapturer::PushContext {
  const uint8_t* source;
  // Bytes from one source row to the next. ConvertFill reads 0 as tightly packed rows, so 640
  // pixels of 24 bits count as 1920 bytes.
  intptr_t param;
  uint32_t width;
  uint32_t height;
  // The converter is the capturer itself, seen through its CVideoProcess base; the context does
  // not own it.
  CVideoProcess* process;
  int which;  // 0 packed 24-bit, 1 RGB565, 2 RGBA4444, 3 packed 32-bit
  // The copy fill's bytes.
  const uint8_t* data;
  uint32_t count;
};

// The lambda carries the arguments to Init, where the steps that can fail are done; the
// constructor just selects the annotator's presenter form.
HRESULT CreateASCapturer(bool flagA, bool flagB, IASCapturerObserver_RealTime* observer, IASCapturer** out) {
  return CreateInstance<CASCapturer>(
      IASCapturer::kIID, reinterpret_cast<void**>(out),
      [&](CASCapturer* c) { return c->Init(flagA, flagB, observer); });
}

// The presenter form makes the annotator treat its accessor as a dwx_capturer, which matches the
// m_pEngine that Init passes to it.
CASCapturer::CASCapturer() : CASAnnoter(true) {}

CASCapturer::~CASCapturer() = default;

HRESULT CASCapturer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IASCapturerWin::kIID) return GetInterface(static_cast<IASCapturerWin*>(this), ppv);
  if (iid == IASCapturer_Misc::kIID) {
    // This face is offered only if the engine had a misc object at Init, so a caller can learn
    // from the query whether the feature exists.
    if (m_pMisc == nullptr) {
      *ppv = nullptr;
      return PELAM_E_NOINTERFACE;
    }
    return GetInterface(static_cast<IASCapturer_Misc*>(this), ppv);
  }
  if (iid == IASCapturer::kIID) return GetInterface(static_cast<IASCapturer*>(this), ppv);
  if (iid == IASCapturer_ExternalSource::kIID) return GetInterface(static_cast<IASCapturer_ExternalSource*>(this), ppv);
  if (iid == IASControlPlayer::kIID) return GetInterface(static_cast<IASControlPlayer*>(this), ppv);
  if (iid == IASAnnoter::kIID) return GetInterface(static_cast<IASAnnoter*>(this), ppv);
  if (iid == IASCapturer_MirrorServer::kIID) return GetInterface(static_cast<IASCapturer_MirrorServer*>(this), ppv);
  // The cast goes by way of IASCapturer, so the caller gets the IASOutput that belongs to that
  // face.
  if (iid == IASOutput::kIID) return GetInterface(static_cast<IASOutput*>(static_cast<IASCapturer*>(this)), ppv);
  // Audio output is a separate member object, not a base of this class, so its address is handed
  // out instead of a cast of this.
  if (iid == IAudioOutput::kIID) return GetInterface(static_cast<IAudioOutput*>(&m_audioFace), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Builds the chain of module, engine and sinks, and stops at the first failure. What has been
// acquired by then stays in the members, and FinalRelease copes with such a partial state by
// testing them for null.
bool CASCapturer::Init(bool flagA, bool flagB, IASCapturerObserver_RealTime* observer) {
  m_pModule = CModuleManager::Instance().AcquireCapture();
  if (m_pModule == nullptr || m_pModule->dwx_create_capturer == nullptr) return false;
  auto create = reinterpret_cast<dwx_create_capturer_fn>(m_pModule->dwx_create_capturer);
  if (create(&m_pEngine) != 0 || m_pEngine == nullptr) return false;
  // Cleared before initialize gives the engine its sink: an event coming from inside that call may
  // set the flag, and a later reset would lose it.
  m_bRemoteAvailable = 0;
  const dwx_init_record init{20, static_cast<dwx_sharing_sink*>(this), 0,
                             uint32_t((flagA ? 1 : 0) + (flagB ? 2 : 0)), kDwxEngineTag};
  if (m_pEngine->initialize(&init) != 0) return false;
  void* data = nullptr;
  if (m_pEngine->query(kDwxQueryCapturedData, &data) != 0 || data == nullptr) return false;
  auto* captured = static_cast<dwx_captured_data*>(data);
  captured->set_sink(static_cast<dwx_captured_data_sink*>(this));
  // The engine's log lines come through the same object (our engine's way to reach the logger).
  captured->set_logger(static_cast<dwx_logger_delegate*>(this));
  // The reference was needed only to register the two receivers. FinalRelease queries the object
  // again to take them off.
  captured->release();
  void* misc = nullptr;
  // This object is optional: a refusal leaves m_pMisc unset and does not fail Init, which is why
  // its users test it.
  if (m_pEngine->query(kDwxQueryMisc, &misc) == 0) m_pMisc = static_cast<dwx_misc*>(misc);
  m_pObserver = observer;
  // The annotator shares this object's lock and borrows the engine pointer without a reference, so
  // FinalRelease has to drop it before the engine goes.
  CASAnnoter::Init(&m_lock, m_pEngine);
  m_bStarted = 0;
  m_pExternal = nullptr;
  m_pRemote = nullptr;
  m_pMirror = nullptr;
  m_pControlSink = nullptr;
  m_pMirrorSink = nullptr;
  m_pRects = nullptr;
  m_nRectCapacity = 0;
  m_external.configured = false;
  return true;
}

// Destruction in the engine's order; also what a failed initialisation leaves behind.
void CASCapturer::FinalRelease() {
  // The annotation, remote-control, external-source and mirror objects all came from the engine
  // and are released before it. This function takes no lock, so no other call may still be running
  // on the object.
  Drop();
  if (m_pRemote != nullptr) {
    m_pRemote->shutdown();
    m_pRemote->release();
    m_pRemote = nullptr;
  }
  DropExternalSource();
  if (m_pEngine != nullptr && m_bStarted) m_pEngine->stop();
  m_bStarted = 0;
  if (m_pMirror != nullptr) {
    m_pMirror->op15();
    m_pMirror->stop();
    m_pMirror->release();
    m_pMirror = nullptr;
  }
  if (m_pMisc != nullptr) {
    m_pMisc->release();
    m_pMisc = nullptr;
  }
  if (m_pEngine != nullptr) {
    void* data = nullptr;
    if (m_pEngine->query(kDwxQueryCapturedData, &data) == 0 && data != nullptr) {
      auto* captured = static_cast<dwx_captured_data*>(data);
      // Both receivers are detached before the engine is taken down, so that it keeps no pointer
      // to this object for pictures or log lines.
      captured->set_sink(nullptr);
      captured->set_logger(nullptr);
      captured->release();
    }
    m_pEngine->uninitialize();
    m_pEngine->release();
    m_pEngine = nullptr;
  }
  if (m_pModule != nullptr) {
    // The module is given back after the engine object is released, because the engine was created
    // by a function of that module.
    CModuleManager::Instance().ReleaseCapture(m_pModule);
    m_pModule = nullptr;
  }
  Reset();
  std::free(m_pRects);
  m_pRects = nullptr;
  m_nRectCapacity = 0;
  m_mask.clear();
  m_color.clear();
  m_pObserver = nullptr;
  m_pControlSink = nullptr;
  m_pMirrorSink = nullptr;
}

// ---- IASCapturer ----

void CASCapturer::DropExternalSource() {
  if (m_pExternal != nullptr) {
    m_pExternal->release();
    m_pExternal = nullptr;
  }
  // Forgetting the configuration makes Push configure the next source afresh; otherwise an equal
  // picture size would skip that step on a new object. SelectSource and Stop call this with the
  // lock held.
  m_external.configured = false;
}

HRESULT CASCapturer::SelectSource(const ASCaptureSource* source) {
  if (source == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // Choosing another kind ends external pushing. It happens before the rest of the selection is
  // checked, so a choice that then fails has already released the external source.
  if (source->kind != 4) DropExternalSource();
  int32_t answer = 0;
  switch (source->kind) {
    case 0: {
      // The first value carries the address of the window's name as an integer; for the other
      // kinds the values are plain numbers.
      const auto* text = reinterpret_cast<const char*>(source->values[0]);
      if (text == nullptr) return PELAM_E_INVALIDARG;
      std::u16string wide;
      if (!Utf8ToUtf16(text, &wide)) return PELAM_E_FAIL;
      const dwx_text name{wide.c_str(), uint32_t(wide.size())};
      answer = m_pEngine->select_window_name(&name);
      break;
    }
    case 1:
      answer = m_pEngine->select_window(uintptr_t(source->values[0]));
      break;
    case 2: {
      const auto x = int32_t(source->values[0]), y = int32_t(source->values[1]);
      const auto w = int32_t(source->values[2]), h = int32_t(source->values[3]);
      // Turns position and size into edges: (100, 50, 640, 480) becomes {100, 50, 740, 530}. The
      // sums are made in 64 bits because signed 32-bit overflow is undefined. Four zeros stand for
      // the whole screen.
      dwx_edges edges{x, y, int32_t(int64_t(x) + w), int32_t(int64_t(y) + h)};
      if (x == 0 && y == 0 && w == 0 && h == 0)
        edges = {kDwxWholeScreen, kDwxWholeScreen, kDwxWholeScreen, kDwxWholeScreen};
      answer = m_pEngine->select_region(&edges);
      break;
    }
    case 3:
      answer = m_pEngine->select_display(uint32_t(source->values[0]), uint32_t(source->values[1]));
      break;
    case 4:
      if (m_pExternal != nullptr) return PELAM_OK;
      m_pExternal = m_pEngine->external_source();
      // The pointer is turned into 1 or 0 to suit OptionResult below, which takes non-zero as
      // success.
      answer = m_pExternal != nullptr ? 1 : 0;
      break;
    case 5:
      // Kind 5 selects mirroring with no server object and is refused while StartMirrorServer's
      // object exists; kind 6 is the opposite and needs that object.
      if (m_pMirror != nullptr) return PELAM_E_FAIL;
      answer = m_pEngine->select_mirror(nullptr);
      break;
    case 6:
      if (m_pMirror == nullptr) return PELAM_E_FAIL;
      answer = m_pEngine->select_mirror(m_pMirror);
      break;
    case 7:
      answer = m_pEngine->op14();
      break;
    default:
      return PELAM_E_INVALIDARG;
  }
  return OptionResult(answer);
}

HRESULT CASCapturer::Start(uint32_t first, uint32_t second, uint8_t flag) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // A second Start succeeds without looking at its arguments; new values take effect only after a
  // Stop.
  if (m_bStarted) return PELAM_OK;
  const dwx_start_record record{16, first, second, uint8_t(flag ? 1 : 0), {0, 0, 0}};
  const int32_t answer = m_pEngine->start(&record);
  // Three engine failures get result codes of their own so that callers can tell them apart; other
  // failures become PELAM_E_FAIL. m_bStarted is set on success alone.
  switch (answer) {
    case 0:
      m_bStarted = 1;
      return PELAM_OK;
    case -4:
      return static_cast<HRESULT>(0x80010003u);
    case -3:
      return static_cast<HRESULT>(0x80010002u);
    case -1:
      return static_cast<HRESULT>(0x80010001u);
    default:
      return PELAM_E_FAIL;
  }
}

HRESULT CASCapturer::Stop() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (!m_bStarted) return PELAM_OK;
  DropExternalSource();
  // If the engine refuses to stop, m_bStarted stays set and Stop can be tried again, but the
  // external source has already been released.
  if (m_pEngine->stop() != 0) return PELAM_E_FAIL;
  m_bStarted = 0;
  return PELAM_OK;
}

HRESULT CASCapturer::EngineOperation15() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return OptionResult(m_pEngine->op15());
}

HRESULT CASCapturer::EngineOperation16(uint32_t word) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return OptionResult(m_pEngine->op16(word));
}

// The value is pointer-sized because some options pass the address of a record, as SetIdList does.
// Such a record has to stay alive until this call returns.
HRESULT CASCapturer::Option(uint32_t id, uintptr_t value) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return OptionResult(m_pEngine->set_option(id, value));
}

HRESULT CASCapturer::SetOption114(uint32_t value) {
  if (value > 1) return PELAM_E_INVALIDARG;
  return Option(114, value);
}

HRESULT CASCapturer::SetIdList(uint32_t a, uint32_t b, const uint32_t* ids, uint32_t count) {
  if (a > 1 || b > 1) return PELAM_E_INVALIDARG;
  if (count != 0 && ids == nullptr) return PELAM_E_INVALIDARG;
  // Room for at least four ids; a longer list goes on the heap for the call.
  const size_t n = std::max<size_t>(count, 4);
  // Sized in 32-bit words: the record without its built-in ids, then n ids. Two ids still get four
  // places, the last two zero, and six ids get six. The vector owns the memory until Option has
  // returned.
  std::vector<uint32_t> words((sizeof(dwx_id_list) - sizeof(uint32_t) * 4) / 4 + n, 0);
  auto* record = reinterpret_cast<dwx_id_list*>(words.data());
  record->size = count <= 4 ? 28 : 28 + 4 * count;
  // The two switches are sent plus one, so 0 and 1 reach the engine as 1 and 2.
  record->a = uint16_t(a + 1);
  record->b = uint16_t(b + 1);
  record->count = count;
  // The ids run on past the record's four-entry array: write them from the record's address.
  if (count) std::memcpy(reinterpret_cast<unsigned char*>(record) + offsetof(dwx_id_list, ids), ids, size_t(count) * 4);
  return Option(107, reinterpret_cast<uintptr_t>(record));
}

HRESULT CASCapturer::SetMiscRect(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  const int32_t copy[4] = {rect->x, rect->y, rect->width, rect->height};
  // Without a misc object the rectangle is ignored and the call still succeeds.
  if (m_pMisc != nullptr) m_pMisc->set_rect(copy);
  return PELAM_OK;
}

// ---- the engine's sinks ----

int32_t CASCapturer::query(uint32_t number, void** out) {
  if (out == nullptr) return -1;
  // Each sink is a different base of this object at its own address, so the cast has to match the
  // number asked for; a plain this would give the engine the wrong function table. No reference is
  // added here.
  switch (number) {
    case kDwxSinkSharing:
    case kDwxSinkSharing2:
      *out = static_cast<dwx_sharing_sink*>(this);
      return 0;
    case kDwxSinkCapturedData:
      *out = static_cast<dwx_captured_data_sink*>(this);
      return 0;
    case kDwxSinkRemoteControl:
      *out = static_cast<dwx_remote_control_sink*>(this);
      return 0;
    case kDwxSinkAnnotation:
      *out = static_cast<dwx_annotation_sink*>(this);
      return 0;
    case kDwxSinkMirror:
      *out = static_cast<dwx_ms_sink*>(this);
      return 0;
    default:
      *out = nullptr;
      return -1;
  }
}

int32_t CASCapturer::on_sharing_event(int32_t event, int32_t flags, const void* data) {
  // Recorded even when there is no observer, because StartControl relies on it. A flags value of 0
  // means that remote control is available.
  if (event == kDwxEventStarted) m_bRemoteAvailable = flags == 0 ? 1 : 0;
  IASCapturerObserver_RealTime* o = m_pObserver;
  if (o == nullptr) return 0;
  switch (event) {
    case 250: o->OnRemoteControlAvailable(flags == 0); break;
    case 251: o->OnSharingState(flags); break;
    // Only the low six bits are passed on: 0x47 arrives as 7.
    case 253: o->OnSharingEvent253(flags & 0x3F); break;
    case 254: o->OnSharingEvent254(flags & 0x3F); break;
    case 256: o->OnSharingEvent256(); break;
    case 257: o->OnSharingEvent257(); break;
    // This event carries its second value behind the data pointer; a null pointer is reported as
    // 0.
    case 259: o->OnSharingEvent259(flags, data != nullptr ? Read32(static_cast<const uint8_t*>(data)) : 0); break;
    case 261: o->OnSharingEvent261(flags != 0); break;
    case 262: o->OnSharingEvent262(flags != 0); break;
    case 263:
      if (flags >= 0 && flags <= 2) o->OnSharingEvent263(flags);
      break;
    default: break;
  }
  return 0;
}

// Translates the engine's level to a trace mask bit: 1 gives 2, 2 gives 4, 3 and 4 give 8, and
// other levels give 1. A negative length is dropped before the cast, which would turn it into a
// huge count.
int32_t CASCapturer::on_log(int32_t level, const char* data, int32_t length) {
  uint32_t mask = 1;
  switch (level) {
    case 1: mask = 2; break;
    case 2: mask = 4; break;
    case 3:
    case 4: mask = 8; break;
    default: break;
  }
  if (data == nullptr || length < 0) return 0;
  TraceRecord(kTraceCapture, mask, data, uint32_t(length));
  return 0;
}

int32_t CASCapturer::on_window_message(const uint8_t* message) {
  if (message == nullptr) return 0;
  // The message's size word must cover both rectangles before they are read.
  if (Read32(message) < 42 || Read16(message + 4) != kDwxWindowMessage) return 0;
  IASCapturerObserver_RealTime* o = m_pObserver;
  if (o == nullptr) return 0;
  // The message stores edges, the observer wants sizes: left 10 and right 110 give width 100. The
  // rectangles start at bytes 10 and 26 and take 16 bytes each, so the last one ends at 42, the
  // minimum size tested above.
  auto rect = [&](size_t at) {
    const auto l = int32_t(Read32(message + at)), t = int32_t(Read32(message + at + 4));
    const auto r = int32_t(Read32(message + at + 8)), b = int32_t(Read32(message + at + 12));
    return PelamRect{l, t, r - l, b - t};
  };
  const PelamRect first = rect(10), second = rect(26);
  o->OnWindowRects(&first, &second);
  return 0;
}

int32_t CASCapturer::on_screen_data(const uint8_t* data, uint32_t length, const dwx_frame_desc* d, uint32_t last) {
  if (data == nullptr || length == 0 || d == nullptr) return 0;
  if (d->rects == nullptr && d->count != 0) return 0;
  if (d->count < 0 || d->region_x < 0 || d->region_y < 0 || d->region_width < 0 || d->region_height < 0 ||
      d->extra[0] < 0 || d->extra[1] < 0)
    return 0;
  // The captured region must lie inside the picture. The sums use 64 bits so that large offsets
  // cannot wrap and pass the test.
  if (d->width <= 0 || d->height <= 0 || int64_t(d->region_x) + d->region_width > d->width ||
      int64_t(d->region_y) + d->region_height > d->height)
    return 0;
  VideoFormat format{0, 0, uint32_t(d->width), uint32_t(d->height)};
  // Each engine format becomes a format number, with colorSpace telling the two variants of 1 and
  // of 7 apart. An unknown format, or a BGRA picture not of 32 bits, is dropped without an error.
  switch (d->format) {
    case kDwxFormatBgra:
      if (d->bits != 32) return 0;
      format.format = 2;
      break;
    case kDwxFormatI420: format.format = 1, format.colorSpace = 0; break;
    case kDwxFormatI420Alt: format.format = 1, format.colorSpace = 1; break;
    case kDwxFormat7: format.format = 7, format.colorSpace = 0; break;
    case kDwxFormat7Alt: format.format = 7, format.colorSpace = 1; break;
    default: return 0;
  }
  if (uint32_t(d->count) > m_nRectCapacity) {
    // The result goes to a local first: when realloc fails, m_pRects still owns the old block and
    // this frame is skipped. The array is kept between frames and does not shrink.
    auto* grown = static_cast<PelamRect*>(std::realloc(m_pRects, sizeof(PelamRect) * size_t(d->count)));
    if (grown == nullptr) return 0;
    m_pRects = grown;
    m_nRectCapacity = uint32_t(d->count);
  }
  uint32_t kept = 0;
  for (int32_t i = 0; i < d->count; ++i) {
    const int32_t* r = d->rects + 4 * size_t(i);
    // Clips a changed rectangle to the region, whose corner is its origin. In a 100 by 100 region
    // {-10, 20, 30, 200} has edges 0, 20, 20, 100 after clipping and becomes {0, 20, 20, 80}.
    const int64_t l = std::max<int64_t>(r[0], 0), t = std::max<int64_t>(r[1], 0);
    const int64_t rr = std::min<int64_t>(int64_t(r[0]) + r[2], d->region_width);
    const int64_t b = std::min<int64_t>(int64_t(r[1]) + r[3], d->region_height);
    // Rectangles that are empty or lie wholly outside are left out, so kept can be smaller than
    // the engine's count.
    if (rr <= l || b <= t) continue;
    m_pRects[kept++] = PelamRect{int32_t(l), int32_t(t), int32_t(rr - l), int32_t(b - t)};
  }
  // The counter moves only when something visible changed. A frame with no rectangle left is still
  // delivered, with the previous number and a null list.
  if (kept > 0) ++m_frameCounter;
  const PelamRect region{d->region_x, d->region_y, d->region_width, d->region_height};
  const PelamPoint space{d->extra[0], d->extra[1]};
  CASOutput::Deliver(m_frameCounter, data, length, &format, &region, kept ? m_pRects : nullptr, kept, &space, last);
  return 0;
}

int32_t CASCapturer::on_cursor(const uint8_t* m, int32_t kind, uint32_t last) {
  if (m == nullptr || kind == 6) return 0;
  const uint32_t size = Read32(m);
  if (size < 6) return 0;
  const uint16_t type = Read16(m + 4);
  if (type == kDwxCursorPosition) {
    if (size < 14) return 0;
    // Position and shape arrive in separate messages, so each is stored with a valid flag and
    // joined at the end of the function.
    m_cursorPos = PelamPoint{int32_t(Read32(m + 6)), int32_t(Read32(m + 10))};
    m_bPosValid = 1;
  } else if (type == kDwxCursorShape) {
    if (size < kDwxCursorHeader) return 0;
    const uint32_t width = Read32(m + 18), height = Read32(m + 22), stride = Read32(m + 26);
    const uint8_t depth = m[31];
    // Bounding both sides keeps the byte counts below small enough for 64-bit arithmetic and the
    // later casts to signed values in range.
    if (width > 0x10000 || height > 0x10000) return 0;
    // Mask rows hold one bit per pixel, padded to whole 32-bit words: 33 pixels need 8 bytes a
    // row, and a 32 by 32 shape needs 128 bytes.
    const uint64_t maskLength = uint64_t((width + 31) / 32) * 4 * height;
    if (uint64_t(size) < kDwxCursorHeader + maskLength) return 0;
    const uint64_t rest = size - kDwxCursorHeader - maskLength;
    // The mask is followed by a second block. At depth 1 it must be at least as long as the mask;
    // at depth 32 it must hold height rows of stride bytes, with a row no shorter than the pixels.
    // A 32 by 32 shape with stride 128 needs 4096 bytes.
    if (depth == 1) {
      if (rest < maskLength) return 0;
    } else if (depth == 32) {
      if (uint64_t(stride) < uint64_t(width) * 4 || rest < uint64_t(height) * stride) return 0;
    } else {
      return 0;
    }
    // The shape is copied because a later position message delivers it again, long after this
    // message is gone. All checks come first, so a refused shape leaves the previous one intact.
    m_mask.assign(m + kDwxCursorHeader, m + kDwxCursorHeader + maskLength);
    m_color.assign(m + kDwxCursorHeader + maskLength, m + size);
    if (depth == 32) {
      // A shape whose colour pixels carry no alpha at all is made transparent where the AND
      // mask says so (and inverted where it also has colour), opaque elsewhere.
      const uint32_t maskRow = (width + 31) / 32 * 4;
      bool noAlpha = true;
      // One non-zero alpha byte ends the search, and the shape is then used as it came.
      for (uint32_t y = 0; y < height && noAlpha; ++y)
        for (uint32_t x = 0; x < width && noAlpha; ++x) noAlpha = m_color[size_t(y) * stride + 4 * x + 3] == 0;
      if (noAlpha) {
        for (uint32_t y = 0; y < height; ++y) {
          for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = &m_color[size_t(y) * stride + 4 * x];
            uint32_t v;
            std::memcpy(&v, px, 4);
            // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under the mask 0x20.
            const bool andBit = (m_mask[size_t(y) * maskRow + x / 8] & (0x80 >> (x % 8))) != 0;
            // With the AND bit set, 0 stays fully transparent and 0x00FFFFFF becomes opaque black,
            // 0xFF000000. With the bit clear, 0x00112233 becomes 0xFF112233.
            if (andBit)
              v = v != 0 ? ((~v) | 0xFF000000u) : 0;
            else
              v |= 0xFF000000u;
            std::memcpy(px, &v, 4);
          }
        }
      }
    }
    m_cursor.hotX = int32_t(Read32(m + 10));
    m_cursor.hotY = int32_t(Read32(m + 14));
    m_cursor.width = int32_t(width);
    m_cursor.height = int32_t(height);
    m_cursor.stride = int32_t(stride);
    m_cursor.reserved = m[30];
    m_cursor.bitsPerPixel = depth;
    // Taken after assign, which may move the vectors' storage. The pointers hold until the next
    // shape message or FinalRelease.
    m_cursor.mask = m_mask.data();
    m_cursor.maskLength = uint32_t(maskLength);
    m_cursor.color = m_color.data();
    m_cursor.colorLength = uint32_t(m_color.size());
    // Counts shapes, not movements, so deliveries that differ only in position carry the same
    // number. It starts again from 0 after reaching 0xFFFF0000.
    m_cursorCounter = m_cursorCounter >= 0xFFFF0000u ? 0 : m_cursorCounter + 1;
    m_bShapeValid = 1;
  } else {
    return 0;
  }
  // Nothing goes out until both a shape and a position have been seen; from then on a message of
  // either type delivers the pair.
  if (m_bShapeValid && m_bPosValid) {
    const PelamSize drawn{m_cursor.width, m_cursor.height};
    CASOutput::DeliverCursor(m_cursorCounter, &m_cursor, &drawn, &m_cursorPos, last);
  }
  return 0;
}

int32_t CASCapturer::on_audio(const uint8_t* data, uint32_t length, const uint32_t* format, uint32_t last) {
  if (data == nullptr || length == 0 || format == nullptr) return 0;
  // The first two words change places on the way into AudioSampleInfo; keep that order when
  // touching this line.
  const AudioSampleInfo info{format[1], format[0], format[2]};
  m_audio.Deliver(data, length, &info, last);
  return 0;
}

int32_t CASCapturer::on_notify(uint32_t a, uint32_t b) {
  if (IASCapturerObserver_RealTime* o = m_pObserver) o->OnEngineNotify(a, b);
  return 0;
}

int32_t CASCapturer::on_input(uint32_t a, uint32_t b, uint32_t) {
  if (IASControlPlayerSink* s = m_pControlSink) s->OnControlInput(a, b);
  return 0;
}

int32_t CASCapturer::on_state(uint32_t, uint32_t) { return 0; }

int32_t CASCapturer::on_ms_event(int32_t event, const void* data, int32_t value) {
  IASCapturer_MirrorServerSink* s = m_pMirrorSink;
  if (s == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  switch (event) {
    case 20: s->OnMirrorEvent20(); break;
    case 21:
      // Only a block of exactly 256 bytes is accepted, and it is passed on as two halves of 128
      // bytes.
      if (value == 256 && p != nullptr) s->OnMirrorKeys(p, 128, p + 128, 128);
      break;
    case 22: s->OnMirrorEvent22(data, value); break;
    case 23:
      // Values outside the range the receiver expects are dropped here: 1 or 2 for this event, 0
      // to 2 for the next.
      if (p != nullptr && (Read32(p) == 1 || Read32(p) == 2)) s->OnMirrorEvent23(Read32(p));
      break;
    case 24:
      if (p != nullptr && Read32(p) <= 2) s->OnMirrorEvent24(Read32(p));
      break;
    case 25: s->OnMirrorEvent25(); break;
    case 26: s->OnMirrorEvent26(); break;
    default: break;
  }
  return 0;
}

// ---- IASCapturer_ExternalSource ----

bool CASCapturer::CopyFill(uint8_t* buffer, uint32_t size, void* context) {
  const auto* c = static_cast<const PushContext*>(context);
  // A buffer that is too small is refused rather than partly filled. The context lives on the
  // stack of PushI420, so the engine has to run this callback before push returns.
  if (buffer == nullptr || size < c->count) return false;
  std::memcpy(buffer, c->data, c->count);
  return true;
}

bool CASCapturer::ConvertFill(uint8_t* buffer, uint32_t size, void* context) {
  const auto* c = static_cast<const PushContext*>(context);
  const uint64_t area = uint64_t(c->width) * c->height;
  // The I420 result is a full-size Y plane followed by U and V planes of a quarter each. For 640
  // by 480 that is 307200 + 76800 + 76800 = 460800 bytes, with U at 307200 and V at 384000.
  // ConvertingPush passes even sizes, so the quarters are exact.
  if (buffer == nullptr || size < area * 3 / 2) return false;
  uint8_t* y = buffer;
  uint8_t* u = buffer + area;
  uint8_t* v = u + area / 4;
  const int w = int(c->width), h = int(c->height);
  const int ys = w, cs = w / 2;
  switch (c->which) {
    case 0: return c->process->ConvertBgr888ToI420(1, c->source, int(c->param ? c->param : w * 3), y, u, v, ys, cs, w, h);
    case 1: return c->process->ConvertRgb565ToI420(c->source, int(c->param ? c->param : w * 2), y, u, v, ys, cs, w, h);
    case 2: return c->process->ConvertRgba4444ToI420(c->source, int(c->param ? c->param : w * 2), y, u, v, ys, cs, w, h);
    default: return c->process->ConvertRgb32ToI420(1, c->source, int(c->param ? c->param : w * 4), y, u, v, ys, cs, w, h);
  }
}

// The common end of both push paths. It configures the external source only when size, region or
// sub-format differ from the last accepted configuration, then has the engine collect the bytes
// through fill. Without a prior SelectSource of kind 4 it fails.
HRESULT CASCapturer::Push(const PelamRect& region, uint32_t width, uint32_t height, dwx_fill_fn fill, void* context,
                          uint32_t subFormat) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pExternal == nullptr) return PELAM_E_FAIL;
  const bool same = m_external.configured && m_external.subFormat == subFormat && m_external.width == width &&
                    m_external.height == height && m_external.region == region;
  if (!same) {
    const dwx_external_config config{width, height, width, uint32_t(region.x), uint32_t(region.y),
                                     uint32_t(region.width), uint32_t(region.height), subFormat ? 515u : 514u};
    if (m_pExternal->configure(&config) != 0) return PELAM_E_FAIL;
    // The new values are remembered only after the engine has accepted them, so a refused
    // configuration is not taken for the current one.
    m_external.configured = true;
    m_external.subFormat = subFormat;
    m_external.width = width;
    m_external.height = height;
    m_external.region = region;
  }
  return EngineResult(m_pExternal->push(fill, context));
}

HRESULT CASCapturer::PushI420(const uint8_t* data, uint32_t count, uint32_t width, uint32_t height,
                              const PelamRect* region, uint32_t subFormat) {
  if (data == nullptr || count == 0 || region == nullptr || subFormat > 1 || width == 0 || height == 0)
    return PELAM_E_INVALIDARG;
  if (region->x < 0 || region->y < 0 || region->width <= 0 || region->height <= 0) return PELAM_E_INVALIDARG;
  // The region must lie inside the picture and the bytes must hold the whole picture.
  if (uint64_t(region->x) + uint64_t(region->width) > width || uint64_t(region->y) + uint64_t(region->height) > height)
    return PELAM_E_INVALIDARG;
  // For 640 by 480 at least 460800 bytes are required; a longer buffer is accepted and its full
  // count is what CopyFill copies.
  if (uint64_t(count) < uint64_t(width) * height * 3 / 2) return PELAM_E_INVALIDARG;
  PushContext context{};
  context.data = data;
  context.count = count;
  return Push(*region, width, height, &CopyFill, &context, subFormat);
}

// Checks the picture and region, rounds the size down to even and lets ConvertFill write I420
// straight into the engine's buffer. The argument nonZero is only tested against 0 and does not
// limit how much of src is read.
HRESULT CASCapturer::ConvertingPush(int which, const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                                    uint32_t height, const PelamRect* region) {
  if (src == nullptr || nonZero == 0 || region == nullptr || width == 0 || height == 0) return PELAM_E_INVALIDARG;
  if (region->x < 0 || region->y < 0 || region->width <= 0 || region->height <= 0 || uint32_t(region->x) > width ||
      uint32_t(region->y) > height || uint32_t(region->width) > width || uint32_t(region->height) > height)
    return PELAM_E_INVALIDARG;
  // The chroma planes have half the width and height, so an odd last column or row is left out:
  // 641 by 481 is pushed as 640 by 480.
  const uint32_t w = width & ~1u, h = height & ~1u;
  if (width <= 1 || height <= 1) return PELAM_E_INVALIDARG;
  PelamRect r = *region;
  // A region reaching over the edge is shortened here, whereas PushI420 refuses it. At width 640,
  // x 600 with width 100 is cut to 40; at width 641, a region covering just column 640 shrinks to
  // 0 and is refused below.
  if (uint32_t(r.x) + uint32_t(r.width) > w) r.width = int32_t(w) - r.x;
  if (uint32_t(r.y) + uint32_t(r.height) > h) r.height = int32_t(h) - r.y;
  if (r.width <= 0 || r.height <= 0) return PELAM_E_INVALIDARG;
  PushContext context{src, param, w, h, static_cast<CVideoProcess*>(this), which, nullptr, 0};
  return Push(r, w, h, &ConvertFill, &context, 0);
}

// The four converting pushes differ only in the number they pass, which selects the converter and
// the packed row length in ConvertFill: 3, 2, 2 or 4 bytes a pixel.
HRESULT CASCapturer::PushRgb24(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width, uint32_t height,
                               const PelamRect* region) {
  return ConvertingPush(0, src, nonZero, param, width, height, region);
}
HRESULT CASCapturer::PushFormat7(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                                 uint32_t height, const PelamRect* region) {
  return ConvertingPush(1, src, nonZero, param, width, height, region);
}
HRESULT CASCapturer::PushFormat12(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width,
                                  uint32_t height, const PelamRect* region) {
  return ConvertingPush(2, src, nonZero, param, width, height, region);
}
HRESULT CASCapturer::PushRgb32(const uint8_t* src, uint32_t nonZero, intptr_t param, uint32_t width, uint32_t height,
                               const PelamRect* region) {
  return ConvertingPush(3, src, nonZero, param, width, height, region);
}

// ---- IASControlPlayer ----

HRESULT CASCapturer::StartControl(IASControlPlayerSink* sink) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // Control can be started once at a time, and only after the engine has reported it available
  // through on_sharing_event.
  if (m_pRemote != nullptr || !m_bRemoteAvailable) return PELAM_E_FAIL;
  dwx_remote_control* remote = m_pEngine->remote_control();
  if (remote == nullptr) return PELAM_E_FAIL;
  // The sink is in place before the engine may call it.
  m_pControlSink = sink;
  // enable is reached only if the sink was accepted. If either step fails, the object and the sink
  // are given up together and m_pRemote stays null, so StartControl can be called again.
  if (remote->set_sink(0, static_cast<dwx_remote_control_sink*>(this), 0) != 0 || remote->enable(1) != 0) {
    remote->release();
    m_pControlSink = nullptr;
    return PELAM_E_FAIL;
  }
  m_pRemote = remote;
  return PELAM_OK;
}

HRESULT CASCapturer::StopControl() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // Stopping when nothing runs is a success here, unlike StopMirrorServer, which then answers
  // PELAM_E_FAIL.
  if (m_pRemote != nullptr) {
    m_pRemote->shutdown();
    m_pRemote->release();
    m_pRemote = nullptr;
  }
  return PELAM_OK;
}

HRESULT CASCapturer::ControlOperation5() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return m_pRemote ? EngineResult(m_pRemote->op5()) : PELAM_E_FAIL;
}
HRESULT CASCapturer::ControlOperation6() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return m_pRemote ? EngineResult(m_pRemote->op6()) : PELAM_E_FAIL;
}
HRESULT CASCapturer::ControlOperation7(uint32_t a, uint32_t b) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  return m_pRemote ? EngineResult(m_pRemote->op7(a, b)) : PELAM_E_FAIL;
}

// ---- IASCapturer_MirrorServer ----

HRESULT CASCapturer::StartMirrorServer(IASCapturer_MirrorServerSink* sink) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  // A running server is left as it is: the call succeeds, but the new sink is not taken over.
  if (m_pMirror != nullptr) return PELAM_OK;
  m_pMirrorSink = sink;
  dwx_mirror* mirror = m_pEngine->mirror();
  if (mirror == nullptr) {
    m_pMirrorSink = nullptr;
    return PELAM_E_FAIL;
  }
  if (mirror->set_sink(static_cast<dwx_ms_sink*>(this)) != 0) {
    mirror->release();
    m_pMirrorSink = nullptr;
    return PELAM_E_FAIL;
  }
  // The three settings are made in order and the first refusal ends the setup. By now the server
  // has its sink, so it is stopped before being released.
  if (mirror->set_property(30, 2, nullptr, 0) != 0 || mirror->set_pair(10, 33) != 0 || mirror->set_pair(11, 48) != 0) {
    mirror->stop();
    mirror->release();
    m_pMirrorSink = nullptr;
    return PELAM_E_FAIL;
  }
  m_pMirror = mirror;
  return PELAM_OK;
}

HRESULT CASCapturer::StopMirrorServer() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pMirror == nullptr) return PELAM_E_FAIL;
  m_pMirror->stop();
  m_pMirror->release();
  m_pMirror = nullptr;
  return PELAM_OK;
}

// Takes the lock, requires a running mirror server and returns the engine's answer with 0 as
// success. It declares a variable and returns, so it has to be the last statement of a function,
// after the argument checks.
#define PELAM_MIRROR_CALL(expr)                                  \
  std::lock_guard<plat::sync::critical_section> lock(m_lock);     \
  if (m_pMirror == nullptr) return PELAM_E_FAIL;                  \
  return EngineResult(m_pMirror->expr)

HRESULT CASCapturer::MirrorSetFlag12(bool flag) { PELAM_MIRROR_CALL(op12(flag ? 1 : 0)); }
HRESULT CASCapturer::MirrorOperation15() { PELAM_MIRROR_CALL(op15()); }
HRESULT CASCapturer::MirrorSetWord13(uint32_t word) { PELAM_MIRROR_CALL(op13(word)); }
HRESULT CASCapturer::MirrorSetMode14(uint32_t value) {
  if (value > 2) return PELAM_E_INVALIDARG;
  // The engine counts these modes from 1, so 0, 1 and 2 are sent as 1, 2 and 3.
  PELAM_MIRROR_CALL(op14(value + 1));
}
HRESULT CASCapturer::MirrorSetRect6(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  const int32_t copy[4] = {rect->x, rect->y, rect->width, rect->height};
  PELAM_MIRROR_CALL(op6(copy));
}
HRESULT CASCapturer::MirrorGetValue7(uintptr_t* out, const PelamRect* rect) {
  if (out == nullptr || rect == nullptr) return PELAM_E_INVALIDARG;
  const int32_t copy[4] = {rect->x, rect->y, rect->width, rect->height};
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  if (m_pMirror == nullptr) return PELAM_E_FAIL;
  // The engine writes to a local, and the caller's variable is changed only on success. The macro
  // cannot be used because the result has to be stored before returning.
  uintptr_t local = 0;
  if (m_pMirror->op7(&local, copy) != 0) return PELAM_E_FAIL;
  *out = local;
  return PELAM_OK;
}
HRESULT CASCapturer::MirrorSetWord8(uint32_t word) { PELAM_MIRROR_CALL(op8(word)); }
HRESULT CASCapturer::MirrorSetWord9(uint32_t word) { PELAM_MIRROR_CALL(op9(word)); }
HRESULT CASCapturer::MirrorSetWord10(uint32_t word) { PELAM_MIRROR_CALL(op10(word)); }
HRESULT CASCapturer::MirrorSetRect11(uint32_t word, const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  const int32_t copy[4] = {rect->x, rect->y, rect->width, rect->height};
  PELAM_MIRROR_CALL(op11(word, copy));
}

// The common path for the numbered properties below: a simple setting travels in value with no
// data, while texts and records travel as data and size with value 0.
HRESULT CASCapturer::MirrorProperty(uint32_t id, uint32_t value, const void* data, uint32_t size) {
  PELAM_MIRROR_CALL(set_property(id, value, data, size));
}
#undef PELAM_MIRROR_CALL

HRESULT CASCapturer::SetProperty31(bool flag) { return MirrorProperty(31, flag ? 1 : 0, nullptr, 0); }
HRESULT CASCapturer::SetProperty32(const char* text) {
  if (text == nullptr) return PELAM_E_INVALIDARG;
  // The length counts the terminating NUL, so "abc" is sent as 4 bytes.
  return MirrorProperty(32, 0, text, uint32_t(std::strlen(text) + 1));
}
HRESULT CASCapturer::SetProperty33(const uint8_t* data, uint32_t count) { return MirrorProperty(33, 0, data, count); }
HRESULT CASCapturer::SetProperty34(uint32_t word) { return MirrorProperty(34, word, nullptr, 0); }
HRESULT CASCapturer::SetProperty35(bool flag) { return MirrorProperty(35, flag ? 1 : 0, nullptr, 0); }
HRESULT CASCapturer::SetProperty36(const char* text) {
  if (text == nullptr) return PELAM_E_INVALIDARG;
  return MirrorProperty(36, 0, text, uint32_t(std::strlen(text) + 1));
}
HRESULT CASCapturer::SetProperty38(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint8_t record[16];
  const uint32_t words[4] = {a, b, c, d};
  // The four words are sent as 16 bytes in argument order and in the machine's own byte order. The
  // record is on the stack, so it is valid only during the call.
  std::memcpy(record, words, 16);
  return MirrorProperty(38, 0, record, 16);
}

}  // namespace Pelam
