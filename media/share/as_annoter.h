// Annotation on a shared screen: IASAnnoter turns each call into a call on the capture engine's
// annotation object, translating tool numbers, colours and style records, and the engine's
// annotation events into calls on the user's IASAnnoSink. CASAnnoter is the viewer's
// implementation (embedded in the AS view); the screen capturer embeds it in its presenter form.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/base/video_frame.h"
#include "platform/capture/screen/dwx_engine.h"

namespace plat::sync {
class critical_section;
}

namespace Pelam {

struct PelamPoint;

// The user's annotation events: (2 or 1, a, b, c) and notifications (type, a, b).
class IASAnnoSink {
 public:
  virtual void OnAnnotationEvent(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual void OnAnnotationNotify(uint32_t type, uint32_t a, uint32_t b) = 0;

 protected:
  ~IASAnnoSink() = default;
};

// A tool's style as the users give it.
struct ASAnnoToolStyle {
  uint32_t kind1;  // 0 or 1
  uint32_t style;  // 0-5
  uint32_t mode1;  // 0-2
  uint32_t mode2;  // 0-2
  uint32_t value;
  uint8_t color1[4];
  uint32_t kind2;  // 0 or 1
  uint8_t color2[4];
  uint32_t kind3;  // 0 or 1
  uint8_t data[512];
  uint8_t size;
  uint8_t color3[4];
  float factor;  // 0 or 0.4
  uint32_t bits;  // bits 0-7
};

class IASAnnoter : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("D0ED1738-1A3B-4A00-B948-CEC1A185FDCA");
  virtual HRESULT StartAnnotation(uint32_t first, uint32_t second, const char* name, uint32_t unused, uint32_t option,
                                  IASAnnoSink* sink) = 0;
  virtual HRESULT StopAnnotation() = 0;
  virtual HRESULT Annotation22(uint32_t word) = 0;
  virtual HRESULT SetTool(uint32_t tool) = 0;
  virtual HRESULT GetTool(uint32_t* tool) = 0;
  virtual HRESULT GetToolMode(uint32_t tool, uint32_t* mode) = 0;
  virtual HRESULT SetToolColor(uint32_t target, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) = 0;
  virtual HRESULT GetToolColor(uint32_t target, uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) = 0;
  virtual HRESULT Annotation23(uint32_t a, uint32_t b) = 0;
  virtual HRESULT Annotation24() = 0;
  virtual HRESULT Annotation25() = 0;
  virtual HRESULT Annotation26() = 0;
  virtual HRESULT Annotation27(uint32_t word) = 0;
  virtual HRESULT Annotation28(uint32_t word) = 0;
  virtual HRESULT SetViewport(uint32_t word, const PelamRect* rect, float scale, const PelamPoint* point) = 0;
  virtual HRESULT SetColors(const uint8_t (*colors)[4]) = 0;
  virtual HRESULT GetColors(uint8_t* b, uint32_t* w1, uint32_t* w2, uint8_t* alpha) = 0;
  virtual HRESULT SetToolStyle(uint32_t tool, const PelamRect* rect, const ASAnnoToolStyle* style) = 0;
  virtual HRESULT GetToolStyle(uint32_t tool, PelamRect* rect, ASAnnoToolStyle* style) = 0;
  virtual HRESULT Annotation32(uint32_t word) = 0;
  virtual HRESULT Annotation31(uint32_t word) = 0;
  virtual HRESULT StartAnnotation2(uint32_t first, const char* name, uint32_t unused, uint32_t option,
                                   IASAnnoSink* sink) = 0;
  virtual HRESULT StopAnnotation2() = 0;
  virtual HRESULT Annotation9(uint32_t a, uint32_t b) = 0;
  virtual HRESULT Annotation20(uint32_t word) = 0;
  virtual HRESULT Annotation21(const PelamRect* rect) = 0;
  virtual HRESULT Annotation37(uint32_t word) = 0;
  virtual HRESULT Annotation38(uint32_t a, uint32_t b) = 0;
  virtual HRESULT Annotation39() = 0;
  virtual HRESULT Annotation40(uint32_t word) = 0;
  virtual HRESULT Annotation41() = 0;
  virtual HRESULT Annotation42() = 0;
  virtual HRESULT Annotation43(uint32_t word) = 0;
  virtual HRESULT Annotation44(uint32_t a, uint32_t b, uint32_t c, uint8_t* o1, uint32_t* o2, uint32_t* o3) = 0;
  virtual HRESULT Annotation45() = 0;
  virtual HRESULT Annotation46(uint32_t word) = 0;
  virtual HRESULT Annotation47(uint32_t word) = 0;
  virtual HRESULT Annotation48(uint32_t word) = 0;

 protected:
  ~IASAnnoter() = default;
};

// The engine colour of a 4-byte colour {b0, b1, b2, b3}, and back.
dwx_anno_color ToEngineColor(const uint8_t color[4]);
void FromEngineColor(const dwx_anno_color& engine, uint8_t color[4]);
// Style records both ways.
void ToEngineStyle(const ASAnnoToolStyle& style, dwx_anno_style_a* a, dwx_anno_style_b* b, dwx_anno_style_c* c);
void FromEngineStyle(const dwx_anno_style_a& a, const dwx_anno_style_b& b, const dwx_anno_style_c& c,
                     ASAnnoToolStyle* style);

// IASAnnoter over the engine's annotation object. It counts no references: the host's
// ITqnUnknown operations complete the face. `presenter` makes the capturer's form.
class CASAnnoter : public IASAnnoter, public dwx_annotation_sink {
 public:
  explicit CASAnnoter(bool presenter = false) : m_presenter(presenter) {}
  virtual ~CASAnnoter();
  CASAnnoter(const CASAnnoter&) = delete;
  CASAnnoter& operator=(const CASAnnoter&) = delete;

  // The host's lock and its engine object (the viewer, or for the presenter the capturer).
  void Init(plat::sync::critical_section* lock, dwx_unknown* accessor);
  // Shuts the annotation object down and lets it go; clears the sink.
  void Drop();
  // Called after a successful StartAnnotation of the viewer's form; the view works out its
  // geometry here.
  virtual void RefreshViewport() {}
  void SetViewportFromRects(const PelamRect& first, const PelamRect& second, uint32_t word, float scale);

  HRESULT StartAnnotation(uint32_t first, uint32_t second, const char* name, uint32_t unused, uint32_t option,
                          IASAnnoSink* sink) override;
  HRESULT StopAnnotation() override;
  HRESULT Annotation22(uint32_t word) override;
  HRESULT SetTool(uint32_t tool) override;
  HRESULT GetTool(uint32_t* tool) override;
  HRESULT GetToolMode(uint32_t tool, uint32_t* mode) override;
  HRESULT SetToolColor(uint32_t target, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) override;
  HRESULT GetToolColor(uint32_t target, uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) override;
  HRESULT Annotation23(uint32_t a, uint32_t b) override;
  HRESULT Annotation24() override;
  HRESULT Annotation25() override;
  HRESULT Annotation26() override;
  HRESULT Annotation27(uint32_t word) override;
  HRESULT Annotation28(uint32_t word) override;
  HRESULT SetViewport(uint32_t word, const PelamRect* rect, float scale, const PelamPoint* point) override;
  HRESULT SetColors(const uint8_t (*colors)[4]) override;
  HRESULT GetColors(uint8_t* b, uint32_t* w1, uint32_t* w2, uint8_t* alpha) override;
  HRESULT SetToolStyle(uint32_t tool, const PelamRect* rect, const ASAnnoToolStyle* style) override;
  HRESULT GetToolStyle(uint32_t tool, PelamRect* rect, ASAnnoToolStyle* style) override;
  HRESULT Annotation32(uint32_t word) override;
  HRESULT Annotation31(uint32_t word) override;
  HRESULT StartAnnotation2(uint32_t first, const char* name, uint32_t unused, uint32_t option,
                           IASAnnoSink* sink) override;
  HRESULT StopAnnotation2() override;
  HRESULT Annotation9(uint32_t a, uint32_t b) override;
  HRESULT Annotation20(uint32_t word) override;
  HRESULT Annotation21(const PelamRect* rect) override;
  HRESULT Annotation37(uint32_t word) override;
  HRESULT Annotation38(uint32_t a, uint32_t b) override;
  HRESULT Annotation39() override;
  HRESULT Annotation40(uint32_t word) override;
  HRESULT Annotation41() override;
  HRESULT Annotation42() override;
  HRESULT Annotation43(uint32_t word) override;
  HRESULT Annotation44(uint32_t a, uint32_t b, uint32_t c, uint8_t* o1, uint32_t* o2, uint32_t* o3) override;
  HRESULT Annotation45() override;
  HRESULT Annotation46(uint32_t word) override;
  HRESULT Annotation47(uint32_t word) override;
  HRESULT Annotation48(uint32_t word) override;

  // dwx_annotation_sink (the host's engine sinks answer add-reference, release and query).
  int32_t on_annotation_event(uint32_t a, uint32_t b, uint32_t c) override;
  int32_t on_annotation_notify(uint32_t type, uint32_t a, uint32_t b) override;

 protected:
  bool HasAnnotationObject() const { return m_pAnnotation != nullptr; }

 private:
  template <class F>
  HRESULT Call(F&& f);
  HRESULT Start(bool second, uint32_t first, uint32_t secondParam, const char* name, uint32_t option,
                IASAnnoSink* sink);

  plat::sync::critical_section* m_pLock = nullptr;
  dwx_unknown* m_pAccessor = nullptr;
  dwx_annotation* m_pAnnotation = nullptr;
  std::atomic<IASAnnoSink*> m_pSink{nullptr};
  bool m_presenter;
};

}  // namespace Pelam
