/*
 * Checks and translates annotation requests, then runs them on one engine object, m_pAnnotation,
 * under the host's critical section. Init stores the lock and the engine object; Start then
 * fetches the annotation object, and until that has worked the calls that need it answer
 * PELAM_E_FAIL. Most requests go through Call, which takes the lock, checks the object and turns
 * the engine's 0 into PELAM_OK. Events come back through on_annotation_event and
 * on_annotation_notify, which take no lock and read the atomic m_pSink. The m_presenter flag,
 * fixed at construction, decides how the object is fetched and which requests are answered without
 * reaching the engine.
 */
#include "media/share/as_annoter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "media/base/ports.h"
#include "platform/sync/sync.h"

namespace Pelam {

namespace {

constexpr uint32_t kMaxTool = 35;

// Maps a number above kMaxTool to 0 instead of failing, in both directions: SetTool(36) selects
// tool 0, and an engine answer of 36 is reported as 0.
uint32_t Tool(uint32_t tool) { return tool <= kMaxTool ? tool : 0; }

HRESULT Result(int32_t answer) { return answer == 0 ? PELAM_OK : PELAM_E_FAIL; }

// UTF-8 to NUL-terminated UTF-16; false for malformed text.
bool ToUtf16(const char* s, std::u16string* out) {
  out->clear();
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  while (*p) {
    uint32_t c = *p++;
    int extra = 0;
    // A continuation byte cannot start a character, 0xC0 and 0xC1 could start only overlong forms,
    // and no sequence starts at 0xF8 or above.
    if (c >= 0xF8 || (c >= 0x80 && c < 0xC2)) return false;
    if (c >= 0xF0) {
      c &= 0x07, extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F, extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F, extra = 1;
    }
    for (int i = 0; i < extra; ++i) {
      // The terminating NUL fails this test too, so a sequence cut short at the end of the text
      // stops here and the loop does not run past the string.
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c >= 0x10000) {
      if (c > 0x10FFFF) return false;
      // Code points above the 16-bit range become a surrogate pair: U+10000 leaves 0 and gives
      // D800 DC00, U+10FFFF leaves 0xFFFFF and gives DBFF DFFF.
      c -= 0x10000;
      out->push_back(char16_t(0xD800 + (c >> 10)));
      out->push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(char16_t(c));
    }
  }
  return true;
}

// Undoes the plus-one coding of ToEngineStyle, where a nibble of 0 means no value. With max 5, a
// nibble of 6 gives 5, while 0 and 7 both give 0.
uint32_t StyleNibble(uint32_t flags, int shift, uint32_t max) {
  const uint32_t n = (flags >> shift) & 0xF;
  return n >= 1 && n <= max + 1 ? n - 1 : 0;
}

}  // namespace

// The fourth byte becomes an opacity from 0 to 1 and the other three keep their order and value,
// so {10, 20, 30, 255} gives opacity 1.0 with 10, 20, 30.
dwx_anno_color ToEngineColor(const uint8_t color[4]) {
  return dwx_anno_color{float(color[3]) / 255.0f, color[0], color[1], color[2]};
}

void FromEngineColor(const dwx_anno_color& engine, uint8_t color[4]) {
  color[0] = uint8_t(engine.c0);
  color[1] = uint8_t(engine.c1);
  color[2] = uint8_t(engine.c2);
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127. The comparisons keep the
  // conversion to a byte in range, and a NaN fails both and ends as 0.
  const float alpha = engine.opacity * 255.0f;
  color[3] = alpha >= 255.0f ? 255 : alpha > 0.0f ? uint8_t(alpha) : 0;
}

// Splits one user style over the engine's three records. Out-of-range choices are replaced by 0
// rather than refused, so the caller gets no error for them. The records are zeroed first so that
// no stack contents reach the engine in fields left unset here.
void ToEngineStyle(const ASAnnoToolStyle& s, dwx_anno_style_a* a, dwx_anno_style_b* b, dwx_anno_style_c* c) {
  std::memset(a, 0, sizeof *a);
  std::memset(b, 0, sizeof *b);
  std::memset(c, 0, sizeof *c);
  a->kind = s.kind1 <= 1 ? s.kind1 : 0;
  // Three choices share one word, a nibble each, stored plus one. Style 3, mode1 0 and mode2 2
  // give 4 | 0x10 | 0x300 = 0x314; an out-of-range choice leaves its nibble 0.
  a->flags = (s.style <= 5 ? s.style + 1 : 0) | (s.mode1 <= 2 ? (s.mode1 + 1) << 4 : 0) |
             (s.mode2 <= 2 ? (s.mode2 + 1) << 8 : 0);
  a->value = s.value;
  a->color = ToEngineColor(s.color1);
  b->kind = s.kind2 <= 1 ? s.kind2 : 0;
  b->color = ToEngineColor(s.color2);
  c->kind = s.kind3 <= 1 ? s.kind3 : 0;
  c->bits = s.bits & 0xFF;
  c->color = ToEngineColor(s.color3);
  std::memcpy(c->data, s.data, sizeof c->data);
  c->factor = s.factor == 0.0f || s.factor == 0.4f ? s.factor : 0.0f;
  c->size = s.size;
}

// Rebuilds the user style from the three records. Only the packed nibbles are range-checked;
// kinds, value, bits and factor are passed on as the engine gave them, and size is narrowed to a
// byte.
void FromEngineStyle(const dwx_anno_style_a& a, const dwx_anno_style_b& b, const dwx_anno_style_c& c,
                     ASAnnoToolStyle* s) {
  std::memset(s, 0, sizeof *s);
  s->kind1 = a.kind;
  s->style = StyleNibble(a.flags, 0, 5);
  s->mode1 = StyleNibble(a.flags, 4, 2);
  s->mode2 = StyleNibble(a.flags, 8, 2);
  s->value = a.value;
  FromEngineColor(a.color, s->color1);
  s->kind2 = b.kind;
  FromEngineColor(b.color, s->color2);
  s->kind3 = c.kind;
  s->bits = c.bits;
  FromEngineColor(c.color, s->color3);
  std::memcpy(s->data, c.data, sizeof s->data);
  s->factor = c.factor;
  s->size = uint8_t(c.size);
}

CASAnnoter::~CASAnnoter() = default;

// Keeps both pointers without taking a reference, so the host must keep the lock and the engine
// object alive until Drop. The accessor's real type must match m_presenter, because Start casts it
// on that basis.
void CASAnnoter::Init(plat::sync::critical_section* lock, dwx_unknown* accessor) {
  m_pLock = lock;
  m_pAccessor = accessor;
  m_pSink = nullptr;
}

void CASAnnoter::Drop() {
  if (m_pAnnotation != nullptr) {
    // The object is shut down before its reference goes. No lock is taken here, so the host must
    // make sure that no other call is using the object.
    m_pAnnotation->shutdown();
    m_pAnnotation->release();
    m_pAnnotation = nullptr;
  }
  m_pSink = nullptr;
}

// Runs f on the annotation object under the host's lock.
template <class F>
HRESULT CASAnnoter::Call(F&& f) {
  if (m_pLock == nullptr) return PELAM_E_FAIL;
  std::lock_guard<plat::sync::critical_section> lock(*m_pLock);
  // Checked with the lock held, since Start can replace the object on another thread. f runs under
  // the lock as well and must return the engine's answer, where 0 is success.
  if (m_pAnnotation == nullptr) return PELAM_E_FAIL;
  return Result(f(m_pAnnotation));
}

HRESULT CASAnnoter::Start(bool second, uint32_t first, uint32_t secondParam, const char* name, uint32_t option,
                          IASAnnoSink* sink) {
  if (m_pLock == nullptr || m_pAccessor == nullptr) return PELAM_E_FAIL;
  std::lock_guard<plat::sync::critical_section> lock(*m_pLock);
  if (m_presenter) {
    // The presenter keeps its annotation object until the capturer goes.
    if (m_pAnnotation == nullptr) {
      m_pAnnotation = static_cast<dwx_capturer*>(m_pAccessor)->annotation();
      // An object that fails its own check is released at once and treated as if the engine had
      // given none, so the test below covers both cases.
      if (m_pAnnotation != nullptr && m_pAnnotation->check() != 0) {
        m_pAnnotation->release();
        m_pAnnotation = nullptr;
      }
    }
  } else {
    // A held object is let go before the viewer asks for the next one.
    if (m_pAnnotation != nullptr) {
      m_pAnnotation->release();
      m_pAnnotation = nullptr;
    }
    m_pAnnotation = static_cast<dwx_viewer*>(m_pAccessor)->annotation();
    if (m_pAnnotation != nullptr && m_pAnnotation->check() != 0) {
      m_pAnnotation->release();
      m_pAnnotation = nullptr;
    }
  }
  if (m_pAnnotation == nullptr) return PELAM_E_FAIL;
  // Set before the engine is started, so that events raised during the start call already find
  // their receiver.
  m_pSink = sink;
  std::u16string wide;
  if (name != nullptr && !ToUtf16(name, &wide)) {
    m_pAnnotation->release();
    m_pAnnotation = nullptr;
    return PELAM_E_FAIL;
  }
  dwx_anno_start record{};
  record.size = 28;
  record.role = m_presenter ? 1 : 0;
  record.version = 10;
  record.first = first;
  // Points into wide, which lives until this function returns and therefore outlasts the start
  // call below.
  record.name = name != nullptr ? wide.c_str() : nullptr;
  record.second = secondParam;
  record.sink = static_cast<dwx_annotation_sink*>(this);
  const int32_t answer = second ? m_pAnnotation->start2(&record, option) : m_pAnnotation->start(&record, option);
  if (answer != 0) return PELAM_E_FAIL;
  // The host's lock is still held here. An override that calls SetViewportFromRects enters the
  // same lock again on this thread, so it depends on the lock allowing that.
  if (!m_presenter) RefreshViewport();
  return PELAM_OK;
}

HRESULT CASAnnoter::StartAnnotation(uint32_t first, uint32_t second, const char* name, uint32_t, uint32_t option,
                                    IASAnnoSink* sink) {
  return Start(false, first, second, name, option, sink);
}

HRESULT CASAnnoter::StopAnnotation() {
  if (m_pLock == nullptr) return PELAM_E_FAIL;
  std::lock_guard<plat::sync::critical_section> lock(*m_pLock);
  if (m_pAnnotation == nullptr) return PELAM_E_FAIL;
  const int32_t answer = m_pAnnotation->stop();
  // Cleared after the engine's stop, so events raised while stopping are still delivered, and
  // cleared even when stop fails. The annotation object itself is kept.
  m_pSink = nullptr;
  return Result(answer);
}

HRESULT CASAnnoter::Annotation22(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op22(w); });
}
HRESULT CASAnnoter::SetTool(uint32_t tool) {
  return Call([&](dwx_annotation* a) { return a->set_tool(Tool(tool)); });
}
HRESULT CASAnnoter::GetTool(uint32_t* tool) {
  if (tool == nullptr) return PELAM_E_INVALIDARG;
  return Call([&](dwx_annotation* a) {
    uint32_t value = 0;
    const int32_t answer = a->get_tool(&value);
    // The engine writes to a local first; on failure the caller's variable keeps its old value.
    if (answer == 0) *tool = Tool(value);
    return answer;
  });
}
HRESULT CASAnnoter::GetToolMode(uint32_t tool, uint32_t* mode) {
  if (mode == nullptr) return PELAM_E_INVALIDARG;
  return Call([&](dwx_annotation* a) {
    uint32_t value = 0;
    const int32_t answer = a->get_tool_mode(Tool(tool), &value);
    if (answer == 0) *mode = value >= 1 && value <= 3 ? value : 0;
    return answer;
  });
}
// The engine takes the target as a bit: 0, 1 and 2 become 1, 2 and 4.
HRESULT CASAnnoter::SetToolColor(uint32_t target, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  if (target > 2) return PELAM_E_INVALIDARG;
  return Call([&](dwx_annotation* a) { return a->set_tool_color(1u << target, b0, b1, b2, b3); });
}
HRESULT CASAnnoter::GetToolColor(uint32_t target, uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) {
  if (target > 2 || !b0 || !b1 || !b2 || !b3) return PELAM_E_INVALIDARG;
  return Call([&](dwx_annotation* a) { return a->get_tool_color(1u << target, b0, b1, b2, b3); });
}
HRESULT CASAnnoter::Annotation23(uint32_t x, uint32_t y) {
  return Call([&](dwx_annotation* a) { return a->op23(x, y); });
}
HRESULT CASAnnoter::Annotation24() {
  return Call([&](dwx_annotation* a) { return a->op24(); });
}
HRESULT CASAnnoter::Annotation25() {
  return Call([&](dwx_annotation* a) { return a->op25(); });
}
HRESULT CASAnnoter::Annotation26() {
  return Call([&](dwx_annotation* a) { return a->op26(); });
}
HRESULT CASAnnoter::Annotation27(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op27(w); });
}
HRESULT CASAnnoter::Annotation28(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op28(w); });
}
HRESULT CASAnnoter::SetViewport(uint32_t word, const PelamRect* rect, float scale, const PelamPoint* point) {
  if (rect == nullptr || point == nullptr) return PELAM_E_INVALIDARG;
  return Call([&](dwx_annotation* a) {
    return a->set_viewport(word, rect->x, rect->y, rect->width, rect->height, scale, point->x, point->y);
  });
}
HRESULT CASAnnoter::SetColors(const uint8_t (*colors)[4]) {
  if (colors == nullptr) return PELAM_E_INVALIDARG;
  uint32_t w[9];
  for (int i = 0; i < 3; ++i) {
    const dwx_anno_color c = ToEngineColor(colors[i]);
    // Packs one colour into three words: the opacity's four bytes, three 16-bit components and two
    // zero bytes. On a little-endian machine {10, 20, 30, 255} becomes 0x3F800000, 0x0014000A,
    // 0x0000001E. The engine takes three colours as nine such words.
    uint8_t bytes[12] = {};
    std::memcpy(bytes, &c.opacity, 4);
    std::memcpy(bytes + 4, &c.c0, 2);
    std::memcpy(bytes + 6, &c.c1, 2);
    std::memcpy(bytes + 8, &c.c2, 2);
    std::memcpy(&w[3 * i], bytes, 12);
  }
  return Call([&](dwx_annotation* a) { return a->set_colors(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]); });
}
HRESULT CASAnnoter::GetColors(uint8_t* b, uint32_t* w1, uint32_t* w2, uint8_t* alpha) {
  return Call([&](dwx_annotation* a) {
    uint8_t byte = 0;
    uint32_t x = 0, y = 0;
    float opacity = 0;
    const int32_t answer = a->get_colors(&byte, &x, &y, &opacity);
    if (answer == 0) {
      // Each output is optional, and none is written when the engine reports a failure.
      if (b) *b = byte;
      if (w1) *w1 = x;
      if (w2) *w2 = y;
      if (alpha) {
        const dwx_anno_color c{opacity, 0, 0, 0};
        uint8_t color[4];
        FromEngineColor(c, color);
        *alpha = color[3];
      }
    }
    return answer;
  });
}
HRESULT CASAnnoter::SetToolStyle(uint32_t tool, const PelamRect* rect, const ASAnnoToolStyle* style) {
  if (style == nullptr) return PELAM_E_INVALIDARG;
  dwx_anno_style_a a;
  dwx_anno_style_b b;
  dwx_anno_style_c c;
  ToEngineStyle(*style, &a, &b, &c);
  const int32_t r[4] = {rect ? rect->x : 0, rect ? rect->y : 0, rect ? rect->width : 0, rect ? rect->height : 0};
  // A missing rectangle reaches the engine as a null pointer, not as the zeros in r, so it differs
  // from an empty rectangle at the origin.
  return Call([&](dwx_annotation* o) { return o->set_tool_style(Tool(tool), &a, &b, &c, rect ? r : nullptr); });
}
HRESULT CASAnnoter::GetToolStyle(uint32_t tool, PelamRect* rect, ASAnnoToolStyle* style) {
  if (style == nullptr) return PELAM_E_INVALIDARG;
  return Call([&](dwx_annotation* o) {
    dwx_anno_style_a a{};
    dwx_anno_style_b b{};
    dwx_anno_style_c c{};
    int32_t r[4] = {};
    const int32_t answer = o->get_tool_style(Tool(tool), &a, &b, &c, r);
    if (answer == 0) {
      FromEngineStyle(a, b, c, style);
      if (rect) *rect = PelamRect{r[0], r[1], r[2], r[3]};
    }
    return answer;
  });
}
HRESULT CASAnnoter::Annotation32(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op32(w); });
}
HRESULT CASAnnoter::Annotation31(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op31(w); });
}
HRESULT CASAnnoter::StartAnnotation2(uint32_t first, const char* name, uint32_t, uint32_t option, IASAnnoSink* sink) {
  // The viewer's form reports success without starting anything; the presenter goes through the
  // shared Start with the engine's second start call.
  if (!m_presenter) return PELAM_OK;
  return Start(true, first, 0, name, option, sink);
}
HRESULT CASAnnoter::StopAnnotation2() {
  if (!m_presenter) return PELAM_OK;
  return Call([&](dwx_annotation* a) { return a->stop2(); });
}
HRESULT CASAnnoter::Annotation9(uint32_t x, uint32_t y) {
  return Call([&](dwx_annotation* a) { return a->op9(x, y); });
}
HRESULT CASAnnoter::Annotation20(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op20(w); });
}

// The presenter's own operations; the viewer answers 0 without calling.
#define PELAM_PRESENTER_CALL(expr)  \
  if (!m_presenter) return PELAM_OK; \
  return Call([&](dwx_annotation* a) { return a->expr; })

HRESULT CASAnnoter::Annotation21(const PelamRect* rect) {
  // The test on m_presenter keeps the viewer's answer at PELAM_OK even for a null rectangle, and
  // it must come before the macro, which reads through rect.
  if (m_presenter && rect == nullptr) return PELAM_E_INVALIDARG;
  PELAM_PRESENTER_CALL(op21(rect->x, rect->y, rect->width, rect->height));
}
HRESULT CASAnnoter::Annotation37(uint32_t w) { PELAM_PRESENTER_CALL(op37(w)); }
HRESULT CASAnnoter::Annotation38(uint32_t x, uint32_t y) { PELAM_PRESENTER_CALL(op38(x, y)); }
HRESULT CASAnnoter::Annotation39() { PELAM_PRESENTER_CALL(op39()); }
HRESULT CASAnnoter::Annotation40(uint32_t w) { PELAM_PRESENTER_CALL(op40(w)); }
HRESULT CASAnnoter::Annotation41() { PELAM_PRESENTER_CALL(op41()); }
HRESULT CASAnnoter::Annotation42() { PELAM_PRESENTER_CALL(op42()); }
HRESULT CASAnnoter::Annotation43(uint32_t w) { PELAM_PRESENTER_CALL(op43(w)); }
HRESULT CASAnnoter::Annotation44(uint32_t x, uint32_t y, uint32_t z, uint8_t* o1, uint32_t* o2, uint32_t* o3) {
  PELAM_PRESENTER_CALL(op44(x, y, z, o1, o2, o3));
}
HRESULT CASAnnoter::Annotation47(uint32_t w) { PELAM_PRESENTER_CALL(op47(w)); }
HRESULT CASAnnoter::Annotation48(uint32_t w) { PELAM_PRESENTER_CALL(op48(w)); }
#undef PELAM_PRESENTER_CALL

HRESULT CASAnnoter::Annotation45() {
  // The reverse of the presenter-only group: here the presenter answers success without a call.
  if (m_presenter) return PELAM_OK;
  return Call([&](dwx_annotation* a) { return a->op45(); });
}
HRESULT CASAnnoter::Annotation46(uint32_t w) {
  return Call([&](dwx_annotation* a) { return a->op46(w); });
}

// The edges are worked out in 64 bits so that rectangles near the ends of the 32-bit range cannot
// wrap; rectangles that do not meet give an empty intersection (width and height 0), not a
// negative size.
void CASAnnoter::SetViewportFromRects(const PelamRect& first, const PelamRect& second, uint32_t word, float scale) {
  if (m_pLock == nullptr) return;
  std::lock_guard<plat::sync::critical_section> lock(*m_pLock);
  if (m_pAnnotation == nullptr) return;
  // For first {0, 0, 100, 100} and second {-30, 10, 200, 50} the edges are left 0, top 10, right
  // 100, bottom 60, so the engine gets size 100 by 50 and the offset (-30, 0).
  const int64_t left = std::max(first.x, second.x), top = std::max(first.y, second.y);
  const int64_t right = std::min(int64_t(first.x) + first.width, int64_t(second.x) + second.width);
  const int64_t bottom = std::min(int64_t(first.y) + first.height, int64_t(second.y) + second.height);
  const auto clamp32 = [](int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // The last two values place the second rectangle's origin relative to the intersection. They are
  // never positive, as left and top are at least second.x and second.y, but can drop below the
  // 32-bit range and are clamped.
  m_pAnnotation->set_viewport(word, int32_t(left), int32_t(top), clamp32(std::max<int64_t>(right - left, 0)),
                              clamp32(std::max<int64_t>(bottom - top, 0)), scale, clamp32(second.x - left),
                              clamp32(second.y - top));
}

int32_t CASAnnoter::on_annotation_event(uint32_t a, uint32_t b, uint32_t c) {
  // The sink is loaded once, so the pointer tested is the pointer called even if StopAnnotation
  // clears it meanwhile. The presenter reports kind 1 when a is 0 and kind 2 otherwise; the viewer
  // reports kind 2.
  if (IASAnnoSink* s = m_pSink.load()) s->OnAnnotationEvent(m_presenter ? (a != 0 ? 2 : 1) : 2, a, b, c);
  return 0;
}

int32_t CASAnnoter::on_annotation_notify(uint32_t type, uint32_t a, uint32_t b) {
  // Types 0 to 15 go to both forms and 17 to the presenter alone; other types are dropped, yet
  // still answered with 0.
  if (type <= 15 || (m_presenter && type == 17)) {
    if (IASAnnoSink* s = m_pSink.load()) s->OnAnnotationNotify(type, a, b);
  }
  return 0;
}

}  // namespace Pelam
