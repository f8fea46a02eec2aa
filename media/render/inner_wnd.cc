#include "media/render/inner_wnd.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/render/render_object.h"

namespace Pelam {

namespace {

bool Intersect(const PelamRect& a, const PelamRect& b, PelamRect* out) {
  const int64_t l = std::max<int64_t>(a.x, b.x), t = std::max<int64_t>(a.y, b.y);
  const int64_t r = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  const int64_t btm = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  if (r <= l || btm <= t) {
    if (out) *out = PelamRect{0, 0, 0, 0};
    return false;
  }
  if (out) *out = PelamRect{int32_t(l), int32_t(t), int32_t(r - l), int32_t(btm - t)};
  return true;
}

bool IsEmpty(const PelamRect& r) { return r.width <= 0 || r.height <= 0; }

template <class T>
void Collect(IRenderObjCollector* c, T*& obj) {
  if (obj == nullptr) return;
  c->CollectObj(obj);
  obj = nullptr;
}

void SwapBuffer(CSimpleBuffer*& held, CSimpleBuffer* incoming) {
  if (incoming) incoming->AddRef();
  CSimpleBuffer* old = held;
  held = incoming;
  if (old) old->Release();
}

// An overlay's destination from the window's absolute rectangle and the picture's anchors.
PelamRect PlacePicture(const PelamRect& a, const RenderPicDesc& d) {
  const int left = (d.anchors & 1) ? a.x + a.width - 1 - d.left : a.x + d.left;
  const int right = (d.anchors & 2) ? a.x + a.width - 1 - d.right : a.x + d.right;
  const int top = (d.anchors & 4) ? a.y + a.height - 1 - d.top : a.y + d.top;
  const int bottom = (d.anchors & 8) ? a.y + a.height - 1 - d.bottom : a.y + d.bottom;
  PelamRect r{left, top, right - left, bottom - top};
  r.width += r.width >= 0 ? 1 : -1;
  r.height += r.height >= 0 ? 1 : -1;
  return r;
}

}  // namespace

CInnerWndMgr* CreateInnerWndMgr() { return new (std::nothrow) CInnerWndMgr(); }

// ---- pictures and windows ----

CInnerPic::~CInnerPic() {
  SwapBuffer(buffer, nullptr);
  Collect(collector, pictureObj);
}

CInnerWnd::CInnerWnd(InnerWndId i, IInnerWndMgr* m, IRenderObjCollector* c, CInnerWnd* p, int t)
    : id(i), mgr(m), collector(c), parent(p), type(t) {
  mgr->RegisterWnd(id, this);
}

CInnerWnd::~CInnerWnd() {
  mgr->UnregisterWnd(id, this);
  for (auto& [k, pic] : bgPics) delete pic;
  for (auto& [k, pic] : fgPics) delete pic;
  for (CInnerWnd* child : children) delete child;
  Collect(collector, colorObj);
}

bool CInnerWnd::PrepareBackground(const PelamRect& absRect, const PelamRect& contentDst, IRenderContext* context) {
  if (colorObj == nullptr && context->CreateColorObj(&colorObj) < 0) {
    colorObj = nullptr;
    return false;
  }
  PelamRect cut;
  if (Intersect(contentDst, absRect, &cut) && cut == absRect) {
    colorObj->ClearContent();
  } else {
    colorObj->SetColor(&bgColor, &absRect);
  }
  return true;
}

bool CInnerWnd::PrepareContent(const PelamRect* absRect, IRenderContext* context) {
  return PrepareBackground(*absRect, PelamRect{0, 0, 0, 0}, context);
}

void CInnerWnd::PreparePictures(const PelamRect& absRect, IRenderContext* context) {
  for (auto* pics : {&bgPics, &fgPics}) {
    for (auto& [picId, pic] : *pics) {
      if (pic->pictureObj == nullptr && context->CreatePictureObj(&pic->pictureObj) < 0) {
        pic->pictureObj = nullptr;
        continue;
      }
      if (pic->buffer == nullptr) {
        pic->pictureObj->ClearContent();
        continue;
      }
      const PelamRect dst = PlacePicture(absRect, pic->desc);
      const PelamRect src{0, 0, pic->width, pic->height};
      pic->pictureObj->SetPicture(pic->buffer, pic->width, pic->height, pic->desc.alpha, &src, &dst);
    }
  }
}

void CInnerWnd::DrawBackground() {
  if (colorObj) colorObj->Draw();
}

void CInnerWnd::DrawPictures(std::map<uint32_t, CInnerPic*>& pics) {
  for (auto& [picId, pic] : pics)
    if (pic->pictureObj) pic->pictureObj->Draw();
}

// ---- video window ----

void CInnerWndForVideo::CFrameObj::Clear() {
  if (frame) frame->Release();
  frame = nullptr;
  kind = 0;
  extra = VideoFrameExtraInfo{0.0f, 0};
  hasExtra = false;
}

CInnerWndForVideo::~CInnerWndForVideo() { Collect(collector, frameObj); }

void CInnerWndForVideo::VideoLayout(const PelamRect& absRect, PelamRect* src, PelamRect* dst) const {
  *src = *dst = PelamRect{0, 0, 0, 0};
  if (frameHolder.kind == 0) return;
  VideoFormat f{};
  PelamRect crop{0, 0, 0, 0};
  int32_t rotation = 0;
  if (frameHolder.kind == 1) {
    auto* fr = static_cast<IVideoFrame*>(frameHolder.frame);
    fr->GetFormat(&f);
    fr->GetRect(&crop);
    fr->GetRotation(&rotation);
  } else {
    auto* fr = static_cast<IVideoAccelFrame*>(frameHolder.frame);
    fr->GetFormat(&f);
    fr->GetRect(&crop);
    fr->GetRotation(&rotation);
  }
  int w = crop.width, h = crop.height;
  if (w == 0 || h == 0) {
    w = int(f.width);
    h = int(f.height);
  }
  if (w <= 0 || h <= 0) return;
  *src = PelamRect{0, 0, w, h};
  const bool turned = rotation == 90 || rotation == 270;
  const PelamRect fitted{0, 0, turned ? h : w, turned ? w : h};
  if (aspectMode == kAspectFit || aspectMode == kAspectFill) {
    *dst = AspectLayout(aspectMode == kAspectFill, fitted, absRect);
  } else {
    *dst = absRect;
  }
}

bool CInnerWndForVideo::PrepareContent(const PelamRect* absRect, IRenderContext* context) {
  if (frameObj == nullptr && context->CreateFrameObj(&frameObj) < 0) {
    frameObj = nullptr;
    return false;
  }
  PelamRect src, dst;
  VideoLayout(*absRect, &src, &dst);
  const VideoFrameExtraInfo* extra = frameHolder.hasExtra ? &frameHolder.extra : nullptr;
  if (frameHolder.kind == 1) {
    if (frameObj->SetFrame(static_cast<IVideoFrame*>(frameHolder.frame), extra, flipVertical, flipHorizontal, &src,
                           &dst) < 0)
      return false;
  } else if (frameHolder.kind == 2) {
    if (frameObj->SetAccelFrame(static_cast<IVideoAccelFrame*>(frameHolder.frame), extra, flipVertical,
                                flipHorizontal, &src, &dst) < 0)
      return false;
  } else {
    frameObj->ClearContent();
  }
  return PrepareBackground(*absRect, dst, context);
}

void CInnerWndForVideo::DrawContent() {
  if (frameObj) frameObj->Draw();
}

// ---- share window ----

CInnerWndForAs::~CInnerWndForAs() {
  ClearFrame();
  ClearCursor();
  Collect(collector, asFrameObj);
}

void CInnerWndForAs::ClearFrame() {
  stamp = 0;
  SwapBuffer(buffer, nullptr);
  std::memset(format, 0, sizeof format);
  area = PelamRect{0, 0, 0, 0};
  dirtyCount = 0;
}

void CInnerWndForAs::ClearCursor() {
  cursorShape = 0;
  SwapBuffer(cursorImage, nullptr);
  cursorSize[0] = cursorSize[1] = 0;
  cursorStride = 0;
  cursorBits = 0;
  cursorMaskOffset = 0;
  cursorColourOffset = 0;
  cursorPos = PelamRect{0, 0, 0, 0};
}

namespace {
// The offset of a length inside a larger space by an alignment (0..3).
int AlignedOffset(int space, int length, int align) {
  if (align == 1) return 0;
  if (align == 3) return space - length;
  return (space - length) / 2;
}
}  // namespace

int CInnerWndForAs::ModeInForce(const PelamRect& a) const {
  const int sw = int(float(area.width) * magnification), sh = int(float(area.height) * magnification);
  return (sw < a.width && sh < a.height) ? smallMode : largeMode;
}

void CInnerWndForAs::AsLayout(const PelamRect& a, PelamRect* src, PelamRect* dst) const {
  const int w = area.width, h = area.height;
  *src = PelamRect{0, 0, w, h};
  const int sw = int(float(w) * magnification), sh = int(float(h) * magnification);
  const int mode = ModeInForce(a);
  switch (mode) {
    case 0: {
      const int px = ClampPanOffset(scrollPos[0], sw, a.width), py = ClampPanOffset(scrollPos[1], sh, a.height);
      const int x = sw < a.width ? a.x + AlignedOffset(a.width, sw, align[0]) : a.x - px;
      const int y = sh < a.height ? a.y + AlignedOffset(a.height, sh, align[1]) : a.y - py;
      *dst = PelamRect{x, y, sw, sh};
      return;
    }
    case 2:
      *dst = AspectLayout(false, *src, a);
      dst->x = a.x + AlignedOffset(a.width, dst->width, align[0]);
      dst->y = a.y + AlignedOffset(a.height, dst->height, align[1]);
      return;
    case 3:
      *dst = a;
      if (layoutSink) {
        const int content[2] = {w, h};
        const int window[2] = {a.width, a.height};
        layoutSink->OnAsLayout(content, window, dst);
      }
      return;
    default:
      *dst = a;
      return;
  }
}

bool CInnerWndForAs::PrepareContent(const PelamRect* absRect, IRenderContext* context) {
  if (asFrameObj == nullptr && context->CreateAsFrameObj(&asFrameObj) < 0) {
    asFrameObj = nullptr;
    return false;
  }
  PelamRect src{0, 0, 0, 0}, dst{0, 0, 0, 0};
  if (buffer) {
    AsLayout(*absRect, &src, &dst);
    const PelamRect* dirty = dirtyRects.empty() ? nullptr : dirtyRects.data();
    if (asFrameObj->SetFrame(stamp, buffer, format, &area, dirty, dirtyCount, uint8_t(cubicOff), &src, &dst) < 0)
      return false;
  } else {
    asFrameObj->ClearFrame();
  }
  if (cursorImage && !IsEmpty(src) && !IsEmpty(dst)) {
    const float fx = float(dst.width) / float(src.width), fy = float(dst.height) / float(src.height);
    PelamRect cd{int(float(cursorPos.x - src.x) * fx), int(float(cursorPos.y - src.y) * fy),
                 int(float(cursorPos.width) * fx), int(float(cursorPos.height) * fy)};
    cd.x += dst.x;
    cd.y += dst.y;
    PelamRect cs{0, 0, cursorSize[0], cursorSize[1]};
    PelamRect cut;
    if (Intersect(cd, dst, &cut) && cd.width > 0 && cd.height > 0) {
      // The source is cut in the same proportion as the destination.
      const float sx = float(cs.width) / float(cd.width), sy = float(cs.height) / float(cd.height);
      cs = PelamRect{int(float(cut.x - cd.x) * sx), int(float(cut.y - cd.y) * sy), int(float(cut.width) * sx),
                     int(float(cut.height) * sy)};
      cd = cut;
    }
    if (asFrameObj->SetCursor(cursorShape, cursorImage, cursorSize, cursorStride, cursorBits, cursorMaskOffset,
                              cursorColourOffset, &cs, &cd) < 0)
      return false;
  } else {
    asFrameObj->ClearCursor();
  }
  return PrepareBackground(*absRect, dst, context);
}

void CInnerWndForAs::DrawContent() {
  if (asFrameObj) asFrameObj->Draw();
}

// ---- manager ----

CInnerWndMgr::~CInnerWndMgr() {
  if (m_rootWnd) DeleteWnd(m_rootWnd);
  m_rootWnd = nullptr;
  ReleaseCollected();
}

void CInnerWndMgr::RegisterWnd(InnerWndId id, CInnerWnd* wnd) { m_wndMap.emplace(id, wnd); }

void CInnerWndMgr::UnregisterWnd(InnerWndId id, CInnerWnd* wnd) {
  auto it = m_wndMap.find(id);
  if (it != m_wndMap.end() && it->second == wnd) m_wndMap.erase(it);
}

void CInnerWndMgr::CollectObj(IRenderObj* obj) {
  if (obj) m_collectedObjs.push_back(obj);
}

void CInnerWndMgr::ReleaseCollected() {
  std::vector<IRenderObj*> objs;
  objs.swap(m_collectedObjs);
  for (IRenderObj* o : objs) o->Release();
}

CInnerWnd* CInnerWndMgr::Find(InnerWndId id) const {
  auto it = m_wndMap.find(id);
  return it == m_wndMap.end() ? nullptr : it->second;
}

template <class W>
W* CInnerWndMgr::FindOf(InnerWndId id, int type) const {
  CInnerWnd* w = Find(id);
  return (w && w->type == type) ? static_cast<W*>(w) : nullptr;
}

bool CInnerWndMgr::CreateWnd(InnerWndId parentId, InnerWndId id, const PelamRect* rect, int type) {
  if (Find(id) != nullptr) return false;  // identifiers are unique: the registered window stays
  CInnerWnd* parent = nullptr;
  if (parentId == 0) {
    if (m_rootWnd) return false;
  } else {
    parent = Find(parentId);
    if (parent == nullptr) return false;
  }
  CInnerWnd* w = type == 1   ? new (std::nothrow) CInnerWndForVideo(id, this, this, parent, type)
                 : type == 2 ? static_cast<CInnerWnd*>(new (std::nothrow) CInnerWndForAs(id, this, this, parent, type))
                             : new (std::nothrow) CInnerWnd(id, this, this, parent, type);
  if (w == nullptr) return false;
  if (rect) w->rect = *rect;
  if (parent) {
    parent->children.push_back(w);
  } else {
    m_rootWnd = w;
  }
  return true;
}

void CInnerWndMgr::DeleteWnd(CInnerWnd* w) { delete w; }

bool CInnerWndMgr::DestroyWnd(InnerWndId id) {
  CInnerWnd* w = Find(id);
  if (w == nullptr) return false;
  if (w->parent) w->parent->children.remove(w);
  if (w == m_rootWnd) m_rootWnd = nullptr;
  DeleteWnd(w);
  return true;
}

bool CInnerWndMgr::MoveWnd(InnerWndId id, const PelamRect* rect) {
  CInnerWnd* w = Find(id);
  if (w == nullptr || rect == nullptr) return false;
  w->rect = *rect;
  return true;
}

bool CInnerWndMgr::ShowWnd(InnerWndId id, bool show) {
  CInnerWnd* w = Find(id);
  if (w == nullptr) return false;
  w->visible = show;
  return true;
}

bool CInnerWndMgr::SetBgClr(InnerWndId id, PelamColor color) {
  CInnerWnd* w = Find(id);
  if (w == nullptr) return false;
  w->bgColor = color;
  return true;
}

bool CInnerWndMgr::GetBgClr(InnerWndId id, PelamColor* color) {
  CInnerWnd* w = Find(id);
  if (w == nullptr || color == nullptr) return false;
  *color = w->bgColor;
  return true;
}

bool CInnerWndMgr::AddPic(std::map<uint32_t, CInnerPic*> CInnerWnd::*pics, InnerWndId id, uint32_t picId,
                          const RenderPicDesc* desc, CSimpleBuffer* buffer, int width, int height) {
  CInnerWnd* w = Find(id);
  if (w == nullptr || desc == nullptr) return false;
  auto& map = w->*pics;
  auto it = map.find(picId);
  if (it != map.end()) {
    delete it->second;
    map.erase(it);
  }
  auto* pic = new (std::nothrow) CInnerPic(this);
  if (pic == nullptr) return false;
  pic->desc = *desc;
  SwapBuffer(pic->buffer, buffer);
  pic->width = width;
  pic->height = height;
  map[picId] = pic;
  return true;
}

bool CInnerWndMgr::AddBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc, CSimpleBuffer* buffer,
                            int width, int height) {
  return AddPic(&CInnerWnd::bgPics, id, picId, desc, buffer, width, height);
}
bool CInnerWndMgr::AddFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc, CSimpleBuffer* buffer,
                            int width, int height) {
  return AddPic(&CInnerWnd::fgPics, id, picId, desc, buffer, width, height);
}

namespace {
CInnerPic* FindPic(std::map<uint32_t, CInnerPic*>& map, uint32_t picId) {
  auto it = map.find(picId);
  return it == map.end() ? nullptr : it->second;
}
bool GetPic(CInnerPic* pic, RenderPicDesc* desc, CSimpleBuffer** buffer, int* width, int* height) {
  if (pic == nullptr) return false;
  if (desc) *desc = pic->desc;
  if (buffer) {
    *buffer = pic->buffer;
    if (pic->buffer) pic->buffer->AddRef();
  }
  if (width) *width = pic->width;
  if (height) *height = pic->height;
  return true;
}
bool DelPic(std::map<uint32_t, CInnerPic*>& map, uint32_t picId) {
  auto it = map.find(picId);
  if (it != map.end()) {
    delete it->second;
    map.erase(it);
  }
  return true;
}
}  // namespace

bool CInnerWndMgr::SetBgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc) {
  CInnerWnd* w = Find(id);
  CInnerPic* pic = w ? FindPic(w->bgPics, picId) : nullptr;
  if (pic == nullptr || desc == nullptr) return false;
  pic->desc = *desc;
  return true;
}
bool CInnerWndMgr::SetFgPic(InnerWndId id, uint32_t picId, const RenderPicDesc* desc) {
  CInnerWnd* w = Find(id);
  CInnerPic* pic = w ? FindPic(w->fgPics, picId) : nullptr;
  if (pic == nullptr || desc == nullptr) return false;
  pic->desc = *desc;
  return true;
}
bool CInnerWndMgr::GetBgPic(InnerWndId id, uint32_t picId, RenderPicDesc* desc, CSimpleBuffer** buffer, int* width,
                            int* height) {
  CInnerWnd* w = Find(id);
  return w && GetPic(FindPic(w->bgPics, picId), desc, buffer, width, height);
}
bool CInnerWndMgr::GetFgPic(InnerWndId id, uint32_t picId, RenderPicDesc* desc, CSimpleBuffer** buffer, int* width,
                            int* height) {
  CInnerWnd* w = Find(id);
  return w && GetPic(FindPic(w->fgPics, picId), desc, buffer, width, height);
}
bool CInnerWndMgr::DelBgPic(InnerWndId id, uint32_t picId) {
  CInnerWnd* w = Find(id);
  return w && DelPic(w->bgPics, picId);
}
bool CInnerWndMgr::DelFgPic(InnerWndId id, uint32_t picId) {
  CInnerWnd* w = Find(id);
  return w && DelPic(w->fgPics, picId);
}

// ---- video windows ----

bool CInnerWndMgr::ClearVideo(InnerWndId id) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr) return false;
  w->frameHolder.Clear();
  return true;
}

bool CInnerWndMgr::SetAspectRatio(InnerWndId id, RenderAspectRatioMode mode) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr) return false;
  w->aspectMode = mode;
  return true;
}

bool CInnerWndMgr::GetAspectRatio(InnerWndId id, RenderAspectRatioMode* mode) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr || mode == nullptr) return false;
  *mode = w->aspectMode;
  return true;
}

bool CInnerWndMgr::SetMirror(InnerWndId id, bool flipVertical, bool flipHorizontal) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr) return false;
  w->flipVertical = flipVertical;
  w->flipHorizontal = flipHorizontal;
  return true;
}

bool CInnerWndMgr::GetMirror(InnerWndId id, bool* flipVertical, bool* flipHorizontal) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr) return false;
  if (flipVertical) *flipVertical = w->flipVertical != 0;
  if (flipHorizontal) *flipHorizontal = w->flipHorizontal != 0;
  return true;
}

namespace {
void Hold(CInnerWndForVideo::CFrameObj& h, ITqnUnknown* frame, int kind, const VideoFrameExtraInfo* extra) {
  frame->AddRef();
  h.Clear();
  h.frame = frame;
  h.kind = kind;
  h.hasExtra = extra != nullptr;
  if (extra) h.extra = *extra;
}
}  // namespace

bool CInnerWndMgr::SetFrame(IVideoFrame* frame, InnerWndId id, const VideoFrameExtraInfo* extra) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr || frame == nullptr) return false;
  Hold(w->frameHolder, frame, 1, extra);
  return true;
}

bool CInnerWndMgr::SetVAFrame(IVideoAccelFrame* frame, InnerWndId id, const VideoFrameExtraInfo* extra) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr || frame == nullptr) return false;
  Hold(w->frameHolder, frame, 2, extra);
  return true;
}

bool CInnerWndMgr::GetFrame(InnerWndId id, IVideoFrame** out) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr || out == nullptr) return false;
  *out = w->frameHolder.kind == 1 ? static_cast<IVideoFrame*>(w->frameHolder.frame) : nullptr;
  if (*out) (*out)->AddRef();
  return true;
}

bool CInnerWndMgr::GetVAFrame(InnerWndId id, IVideoAccelFrame** out) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr || out == nullptr) return false;
  *out = w->frameHolder.kind == 2 ? static_cast<IVideoAccelFrame*>(w->frameHolder.frame) : nullptr;
  if (*out) (*out)->AddRef();
  return true;
}

PelamRect CInnerWndMgr::Absolute(const CInnerWnd* w, const PelamRect& origin) {
  return PelamRect{origin.x + w->rect.x, origin.y + w->rect.y, w->rect.width, w->rect.height};
}

PelamRect CInnerWndMgr::AbsoluteOf(const CInnerWnd* w) const {
  if (w->parent == nullptr) return Absolute(w, m_passRect);
  return Absolute(w, AbsoluteOf(w->parent));
}

bool CInnerWndMgr::GetVideoRect(PelamRect* out, InnerWndId id) {
  auto* w = FindOf<CInnerWndForVideo>(id, 1);
  if (w == nullptr || out == nullptr) return false;
  PelamRect src;
  w->VideoLayout(AbsoluteOf(w), &src, out);
  return true;
}

// ---- share windows ----

HRESULT CInnerWndMgr::SetAsFrame(InnerWndId id, int stamp, CSimpleBuffer* buffer, const int format[4],
                                 const PelamRect* area, const PelamRect* dirty, int dirtyCount) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return PELAM_E_FAIL;
  if (buffer == nullptr || format == nullptr || area == nullptr || dirtyCount < 0 ||
      (dirtyCount > 0 && dirty == nullptr))
    return PELAM_E_INVALIDARG;
  // From a remote sender: a frame that cannot be read whole keeps what is shown.
  if (!CRenderAsFrame::IsReadableShareFrame(format, *area, buffer->Length())) return PELAM_E_INVALIDARG;
  SwapBuffer(w->buffer, buffer);
  w->stamp = stamp;
  std::memcpy(w->format, format, sizeof w->format);
  w->area = *area;
  if (size_t(dirtyCount) > w->dirtyRects.size()) w->dirtyRects.resize(size_t(dirtyCount));
  const PelamRect bounds{0, 0, area->width, area->height};
  int kept = 0;
  for (int i = 0; i < dirtyCount; ++i) {
    PelamRect cut;
    if (Intersect(dirty[i], bounds, &cut)) w->dirtyRects[size_t(kept++)] = cut;
  }
  w->dirtyCount = kept;
  return PELAM_OK;
}

bool CInnerWndMgr::GetAsFrame(InnerWndId id, int* stamp, CSimpleBuffer** buffer, int format[4], PelamRect* area,
                              const PelamRect** dirty, int* dirtyCount) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  if (stamp) *stamp = w->stamp;
  if (buffer) {
    *buffer = w->buffer;
    if (w->buffer) w->buffer->AddRef();
  }
  if (format) std::memcpy(format, w->format, sizeof w->format);
  if (area) *area = w->area;
  if (dirty) *dirty = w->dirtyRects.empty() ? nullptr : w->dirtyRects.data();
  if (dirtyCount) *dirtyCount = w->dirtyCount;
  return true;
}

bool CInnerWndMgr::ClearAsFrame(InnerWndId id) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  w->ClearFrame();
  return true;
}

#define PELAM_AS_FIELD(Set, Get, T, field)                   \
  bool CInnerWndMgr::Set(InnerWndId id, T v) {               \
    auto* w = FindOf<CInnerWndForAs>(id, 2);                 \
    if (w == nullptr) return false;                          \
    w->field = v;                                            \
    return true;                                             \
  }                                                          \
  bool CInnerWndMgr::Get(InnerWndId id, T* v) {              \
    auto* w = FindOf<CInnerWndForAs>(id, 2);                 \
    if (w == nullptr || v == nullptr) return false;          \
    *v = w->field;                                           \
    return true;                                             \
  }
PELAM_AS_FIELD(SetAsMagnification, GetAsMagnification, float, magnification)
PELAM_AS_FIELD(SetAsCursorPos, GetAsCursorPos, PelamRect, cursorPos)
#undef PELAM_AS_FIELD

bool CInnerWndMgr::SetAsScrollPos(InnerWndId id, const int pos[2]) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr || pos == nullptr) return false;
  w->scrollPos[0] = pos[0];
  w->scrollPos[1] = pos[1];
  return true;
}

bool CInnerWndMgr::GetAsScrollPos(InnerWndId id, int pos[2]) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr || pos == nullptr) return false;
  pos[0] = w->scrollPos[0];
  pos[1] = w->scrollPos[1];
  return true;
}

bool CInnerWndMgr::SetAsScaleModes(InnerWndId id, int small, int large) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  w->smallMode = small;
  w->largeMode = large;
  return true;
}

bool CInnerWndMgr::GetAsScaleModes(InnerWndId id, int* small, int* large) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  if (small) *small = w->smallMode;
  if (large) *large = w->largeMode;
  return true;
}

bool CInnerWndMgr::SetAsCubicOff(InnerWndId id, int off) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  w->cubicOff = off;
  return true;
}

bool CInnerWndMgr::SetAsLayoutSink(InnerWndId id, IAsLayoutSink* sink) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  w->layoutSink = sink;
  return true;
}

bool CInnerWndMgr::GetAsLayout(InnerWndId id, PelamRect* src, PelamRect* dst) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  PelamRect s, d;
  w->AsLayout(AbsoluteOf(w), &s, &d);
  if (src) *src = s;
  if (dst) *dst = d;
  return true;
}

bool CInnerWndMgr::SetAsCursor(InnerWndId id, int shape, CSimpleBuffer* image, const int size[2], int stride,
                               uint8_t bitsPerPixel, int colourOffset) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr || size == nullptr) return false;
  w->cursorShape = shape;
  SwapBuffer(w->cursorImage, image);
  w->cursorSize[0] = size[0];
  w->cursorSize[1] = size[1];
  w->cursorStride = stride;
  w->cursorBits = bitsPerPixel;
  w->cursorMaskOffset = 0;
  w->cursorColourOffset = colourOffset;
  return true;
}

bool CInnerWndMgr::GetAsCursor(InnerWndId id, int* shape, CSimpleBuffer** image, int size[2], int* stride,
                               uint8_t* bitsPerPixel, int* maskOffset, int* colourOffset) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  if (shape) *shape = w->cursorShape;
  if (image) {
    *image = w->cursorImage;
    if (w->cursorImage) w->cursorImage->AddRef();
  }
  if (size) {
    size[0] = w->cursorSize[0];
    size[1] = w->cursorSize[1];
  }
  if (stride) *stride = w->cursorStride;
  if (bitsPerPixel) *bitsPerPixel = w->cursorBits;
  if (maskOffset) *maskOffset = w->cursorMaskOffset;
  if (colourOffset) *colourOffset = w->cursorColourOffset;
  return true;
}

bool CInnerWndMgr::ClearAsCursor(InnerWndId id) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  w->ClearCursor();
  return true;
}

bool CInnerWndMgr::SetAsAlignment(InnerWndId id, int horizontal, int vertical) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr || horizontal < 0 || horizontal > 3 || vertical < 0 || vertical > 3) return false;
  w->align[0] = horizontal;
  w->align[1] = vertical;
  return true;
}

bool CInnerWndMgr::SetAsWindowValue(InnerWndId id, uint32_t value) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  w->windowValue = value;
  return true;
}

bool CInnerWndMgr::GetAsWindowValue(InnerWndId id, uint32_t* value) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr || value == nullptr) return false;
  *value = w->windowValue;
  return true;
}

bool CInnerWndMgr::SetAsWindowOption(InnerWndId id, uint32_t option) {
  return SetAsScaleModes(id, int(option & 0xFFFF), int(option >> 16));
}

bool CInnerWndMgr::GetAsScaleState(InnerWndId id, int* mode, float* factor) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  const PelamRect abs = AbsoluteOf(w);
  PelamRect s, d;
  w->AsLayout(abs, &s, &d);
  if (mode) *mode = w->ModeInForce(abs);
  if (factor) *factor = (w->buffer && s.width > 0) ? float(d.width) / float(s.width) : 0.0f;
  return true;
}

bool CInnerWndMgr::GetVideoWndInfo(InnerWndId id, int format[4], PelamRect* area, PelamRect* src, PelamRect* dst) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr) return false;
  if (format) std::memcpy(format, w->format, sizeof w->format);
  if (area) *area = w->area;
  PelamRect s{0, 0, 0, 0}, d{0, 0, 0, 0};
  if (w->buffer) w->AsLayout(AbsoluteOf(w), &s, &d);
  if (src) *src = s;
  if (dst) *dst = d;
  return true;
}

bool CInnerWndMgr::GetCursorRect(InnerWndId id, PelamRect* out) {
  auto* w = FindOf<CInnerWndForAs>(id, 2);
  if (w == nullptr || out == nullptr) return false;
  *out = w->cursorPos;
  return true;
}

// ---- passes ----

void CInnerWndMgr::PrepareWnd(CInnerWnd* w, const PelamRect& parentAbs, IRenderContext* context) {
  const PelamRect abs = Absolute(w, parentAbs);
  if (!w->visible || w->rect.width == 0 || !Intersect(abs, parentAbs, nullptr)) return;
  w->PrepareContent(&abs, context);
  w->PreparePictures(abs, context);
  for (CInnerWnd* child : w->children) PrepareWnd(child, abs, context);
}

void CInnerWndMgr::PreparePass(const PelamRect* clip, IRenderContext* context) {
  ReleaseCollected();
  if (m_rootWnd == nullptr || clip == nullptr || context == nullptr) return;
  m_passRect = *clip;
  PrepareWnd(m_rootWnd, *clip, context);
}

void CInnerWndMgr::DrawWnd(CInnerWnd* w, const PelamRect& parentClip, const PelamRect& origin,
                           IRenderContext* context) {
  const PelamRect abs = Absolute(w, origin);
  PelamRect clip;
  if (!w->visible || w->rect.width == 0 || !Intersect(abs, parentClip, &clip)) return;
  context->SetClip(&clip);
  w->DrawBackground();
  w->DrawPictures(w->bgPics);
  w->DrawContent();
  w->DrawPictures(w->fgPics);
  for (CInnerWnd* child : w->children) DrawWnd(child, clip, abs, context);
}

void CInnerWndMgr::DrawPass(const PelamRect* clip, IRenderContext* context) {
  if (m_rootWnd == nullptr || clip == nullptr || context == nullptr) return;
  DrawWnd(m_rootWnd, *clip, *clip, context);
}

void CInnerWndMgr::Draw(IRenderContext* context) {
  static constexpr PelamRect kUnbounded{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  if (context == nullptr) return;
  PreparePass(&kUnbounded, context);
  if (context->BeginDraw() < 0) return;
  DrawPass(&kUnbounded, context);
  context->EndDraw();
}

}  // namespace Pelam
