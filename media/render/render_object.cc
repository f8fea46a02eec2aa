/*
 * Collects what a scene object has to draw and works out where it goes. RenderDirtyRegion gathers
 * changed rectangles, as one rectangle while that suffices and as a region afterwards, until
 * Clear. CRenderObjectBaseImp keeps the view, overlays, cursor and layout modes, and releases a
 * cached drawing resource when the bitmap or shape behind it is replaced or removed. Its layout
 * methods turn source and view sizes into a source part and a destination; helpers place overlays
 * and the pointer.
 */
#include "media/render/render_object.h"

#include <algorithm>
#include <new>
#include <vector>

#include "media/base/capture_helpers.h"

namespace Pelam {

namespace pw = plat::win;

// ---- dirty region ----

namespace {
RECT ToRect(const PelamRect& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; }
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Clipped to non-empty bounds; false when nothing is left.
bool ClipTo(const RECT& bounds, RECT* r) {
  // Empty bounds mean no limit: the rectangle is left as it is and merely has to be non-empty.
  if (bounds.empty()) return !r->empty();
  RECT c{std::max(r->left, bounds.left), std::max(r->top, bounds.top), std::min(r->right, bounds.right),
         std::min(r->bottom, bounds.bottom)};
  if (c.empty()) return false;
  *r = c;
  return true;
}
}  // namespace

RenderDirtyRegion::~RenderDirtyRegion() {
  Clear();
  delete[] m_rects;
}

void RenderDirtyRegion::SetBounds(const PelamRect* rect) {
  const RECT b = ToRect(*rect);
  if (SameRect(b, m_bounds)) return;
  // Rectangles gathered under other bounds are thrown away, not clipped again; setting equal
  // bounds keeps them.
  Clear();
  m_bounds = b;
}

void RenderDirtyRegion::AddRects(const PelamRect* rects, int count) {
  if (rects == nullptr || count <= 0) return;
  // One rectangle stays in m_single while it contains the new one or lies within it. With edges
  // {0,0,100,100} held, {10,10,20,20} changes nothing, while {50,50,150,150} overlaps in part and
  // goes on to the region.
  if (count == 1 && m_region == nullptr) {
    RECT r = ToRect(rects[0]);
    if (!ClipTo(m_bounds, &r)) return;
    if (m_single.empty()) {
      m_single = r;
      return;
    }
    if (Inside(r, m_single)) return;
    if (Inside(m_single, r)) {
      m_single = r;
      return;
    }
  }
  std::vector<RECT> list;
  for (int i = 0; i < count; ++i) {
    RECT r = ToRect(rects[i]);
    if (ClipTo(m_bounds, &r)) list.push_back(r);
  }
  // The single rectangle moves into the region, so dirt sits in one of the two and TakeRects can
  // look at m_single first. With a region present, later rectangles join it until Clear.
  if (!m_single.empty()) {
    list.push_back(m_single);
    m_single = RECT{};
  }
  pw::region added{list};
  if (m_region == nullptr) {
    m_region = pw::create_rect_rgn(0, 0, 0, 0);
    if (m_region == nullptr) return;
  }
  pw::combine_rgn(m_region, m_region, &added, pw::RGN_OR);
}

// Hands out a buffer that this object owns and a later call overwrites; the dirt itself stays
// until Clear. With nothing dirty it returns null, sets count to 0 and leaves bounding untouched.
const PelamRect* RenderDirtyRegion::TakeRects(int* count, RECT* bounding) {
  *count = 0;
  if (!m_single.empty()) {
    if (m_capacity < 1) {
      delete[] m_rects;
      m_rects = new PelamRect[1];
      m_capacity = 1;
    }
    m_rects[0] = PelamRect{m_single.left, m_single.top, m_single.right - m_single.left, m_single.bottom - m_single.top};
    *count = 1;
    if (bounding) *bounding = m_single;
    return m_rects;
  }
  if (m_region == nullptr || m_region->rects.empty()) return nullptr;
  const int n = int(m_region->rects.size());
  if (m_capacity < n) {
    delete[] m_rects;
    m_rects = new PelamRect[size_t(n)];
    m_capacity = n;
  }
  for (int i = 0; i < n; ++i) {
    const RECT& r = m_region->rects[size_t(i)];
    m_rects[i] = PelamRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  *count = n;
  if (bounding) pw::region_box(m_region, bounding);
  return m_rects;
}

void RenderDirtyRegion::Clear() {
  if (m_region) pw::delete_object(m_region);
  m_region = nullptr;
  m_single = RECT{};
}

// ---- base ----

CRenderObjectBaseImp::CRenderObjectBaseImp(HWND window, IRenderPictureConverter* converter)
    : m_window(window), m_converter(converter) {}

CRenderObjectBaseImp::~CRenderObjectBaseImp() {
  // The API class released every resource already; only the records go here.
  delete m_cursor;
  m_cursor = nullptr;
}

void CRenderObjectBaseImp::ResetFrame() { m_dirty.Clear(); }
void CRenderObjectBaseImp::SetBackgroundColor(uint32_t rgb) { m_backgroundColor = rgb; }
void CRenderObjectBaseImp::SetLayoutModes(int fitMode, int overflowMode) {
  m_fitMode = fitMode;
  m_overflowMode = overflowMode;
}
void CRenderObjectBaseImp::SetPanOffset(const int offset[2]) {
  m_pan[0] = offset[0];
  m_pan[1] = offset[1];
}
void CRenderObjectBaseImp::SetMagnification(float factor) { m_magnification = factor; }
void CRenderObjectBaseImp::SetLayoutCallback(LayoutCallback callback, int user) {
  m_layoutCallback = callback;
  m_layoutUser = user;
}
void CRenderObjectBaseImp::SetFlip(int vertical, int horizontal) {
  m_flipVertical = uint32_t(vertical);
  m_flipHorizontal = uint32_t(horizontal);
}

void CRenderObjectBaseImp::SetOverlay(int key, const RenderOverlay* overlay) {
  if (overlay == nullptr) return;
  auto it = m_overlays.find(key);
  if (it == m_overlays.end()) {
    RenderOverlay o = *overlay;
    o.resource = nullptr;
    m_overlays.emplace(key, o);
    return;
  }
  // A different bitmap makes the cached resource stale, so it is released; otherwise it carries
  // over to the new settings. The resource is read after the release, to pick up what that left in
  // the record, and the one in the caller's overlay is ignored.
  if (it->second.bitmap != overlay->bitmap) ReleaseOverlayResource(&it->second);
  void* keep = it->second.resource;
  it->second = *overlay;
  it->second.resource = keep;
}

void CRenderObjectBaseImp::RemoveOverlay(int key) {
  auto it = m_overlays.find(key);
  if (it == m_overlays.end()) return;
  ReleaseOverlayResource(&it->second);
  m_overlays.erase(it);
}

void CRenderObjectBaseImp::SetCursor(const RenderCursorShape* shape, const PelamRect* position) {
  if (shape == nullptr || position == nullptr) return;
  if (m_cursor == nullptr) {
    m_cursor = new RenderCursor{*shape, *position, nullptr};
    return;
  }
  // With the same shapeId just the position moves: the rest of the new shape is not copied and the
  // cached resource stays, so changed pixels need a new id.
  if (m_cursor->shape.shapeId == shape->shapeId) {
    m_cursor->position = *position;
    return;
  }
  ReleaseCursorResource(m_cursor);
  m_cursor->shape = *shape;
  m_cursor->position = *position;
}

void CRenderObjectBaseImp::ClearCursor() {
  if (m_cursor == nullptr) return;
  ReleaseCursorResource(m_cursor);
  delete m_cursor;
  m_cursor = nullptr;
}

void CRenderObjectBaseImp::SetEnhancedScaling(int) {}

int CRenderObjectBaseImp::SetViewRect(const PelamRect* view) {
  if (view) m_view = *view;
  return 1;
}

int CRenderObjectBaseImp::IsAccelerated() { return 0; }

int* CRenderObjectBaseImp::GetSurfaceSize(int out[2]) {
  out[0] = -1;
  out[1] = -1;
  return out;
}

bool CRenderObjectBaseImp::GetLayout(const int sourceSize[2], int viewSize[2], PelamRect* source, PelamRect* target) {
  if (m_view.width == 0 || m_view.height == 0) return false;
  viewSize[0] = m_view.width;
  viewSize[1] = m_view.height;
  Layout(PelamRect{0, 0, sourceSize[0], sourceSize[1]}, PelamRect{0, 0, m_view.width, m_view.height}, source, target);
  return true;
}

void CRenderObjectBaseImp::ReleaseAllOverlayResources(int erase) {
  for (auto& [key, overlay] : m_overlays) ReleaseOverlayResource(&overlay);
  if (erase == 1) m_overlays.clear();
}

int ClampPanOffset(int pan, int scaled, int view) {
  // A picture narrower than the view cannot be panned. With scaled 1000 and view 400 the largest
  // offset is 600, so 700 becomes 600 and -5 becomes 0.
  if (pan < 0 || scaled < view) return 0;
  if (pan + view > scaled) return scaled - view;
  return pan;
}

PelamRect AspectLayout(bool fill, const PelamRect& source, const PelamRect& target) {
  if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0) return target;
  const float a = float(target.width) / float(target.height);
  const float s = float(source.width) / float(source.height);
  // Without fill the whole source fits inside the target; with fill it covers the target and
  // overhangs. A 1920x1080 source in an 800x800 target at 0,0 gives {0,175,800,450} without fill
  // and {-311,0,1422,800} with it.
  const bool bars_top_bottom = fill ? a > s : a < s;
  if (a == s) return target;
  if (bars_top_bottom) {
    const int h = int(float(target.width) / s + 0.5f);
    return PelamRect{target.x, target.y + (target.height - h) / 2, target.width, h};
  }
  const int w = int(s * float(target.height) + 0.5f);
  return PelamRect{target.x + (target.width - w) / 2, target.y, w, target.height};
}

void CRenderObjectBaseImp::Layout(const PelamRect& source, const PelamRect& target, PelamRect* sourcePart,
                                  PelamRect* destination) const {
  const int sw = int(float(source.width) * m_magnification);
  const int sh = int(float(source.height) * m_magnification);
  const int dx = target.width - sw, dy = target.height - sh;
  // The fit mode needs spare room in both directions; a picture exactly as wide as the target
  // takes the overflow mode. Magnification counts here and in mode 1, while modes 2 and 3 use the
  // unscaled source.
  const int mode = (dx > 0 && dy > 0) ? m_fitMode : m_overflowMode;
  *sourcePart = source;
  // Aspect-ratio modes need both pictures non-empty; an empty one is stretched instead of
  // dividing by zero.
  const bool ratios = source.width > 0 && source.height > 0 && target.width > 0 && target.height > 0;
  switch (mode) {
    case 1: {
      if (dx > 0 && dy > 0) {
        *destination = PelamRect{target.x + dx / 2, target.y + dy / 2, sw, sh};
        return;
      }
      // Each axis is settled alone: centred where there is room, panned where there is not. For a
      // width of 1000 in 400 and a pan of 700, x becomes target.x - 600 and the right edges meet.
      const int px = ClampPanOffset(m_pan[0], sw, target.width), py = ClampPanOffset(m_pan[1], sh, target.height);
      const int x = dx > 0 ? target.x + dx / 2 : target.x - px;
      const int y = dy > 0 ? target.y + dy / 2 : target.y - py;
      *destination = PelamRect{x, y, sw, sh};
      return;
    }
    case 2:
    case 3: {
      if (!ratios) break;
      *destination = AspectLayout(mode == 3, source, target);
      return;
    }
    case 4: {
      *destination = target;
      // The target is filled in beforehand, so without a callback the picture is stretched over
      // it.
      if (m_layoutCallback) {
        const int src[2] = {source.width, source.height};
        const int view[2] = {target.width, target.height};
        m_layoutCallback(m_layoutUser, src, view, destination);
      }
      return;
    }
    default:
      break;
  }
  *destination = target;
}

void CRenderObjectBaseImp::LayoutRotated(int rotation, const PelamRect& source, const PelamRect& target,
                                         PelamRect* sourcePart, PelamRect* destination) const {
  if (rotation != 1 && rotation != 3) {
    Layout(source, target, sourcePart, destination);
    return;
  }
  // For a quarter turn the layout sees the picture as it will appear, 1920x1080 as 1080x1920, and
  // the source part is swapped back into unturned coordinates afterwards.
  const PelamRect turned{source.y, source.x, source.height, source.width};
  PelamRect part;
  Layout(turned, target, &part, destination);
  *sourcePart = PelamRect{part.y, part.x, part.height, part.width};
}

void CRenderObjectBaseImp::TextureTransform(int flipHorizontal, int flipVertical, int rotation, XFORM* out) {
  // The inverse of "turn, then mirror": for quarter turns the turn goes the other way and the
  // mirrors change axes.
  if (rotation == 1 || rotation == 3) {
    rotation = 4 - rotation;
    std::swap(flipHorizontal, flipVertical);
  }
  BuildOrientationTransform(rotation, flipHorizontal != 0, flipVertical != 0, out);
}

void CRenderObjectBaseImp::ScaleTextureTranslation(XFORM* x, float right, float bottom) {
  x->eDx *= right;
  x->eDy *= bottom;
}

PelamRect CRenderObjectBaseImp::MirrorRect(PelamRect r, int flipHorizontal, int flipVertical) {
  if (flipHorizontal) {
    // The rectangle starts at its last pixel and runs backwards: x 10 and width 100 become x 109
    // and width -100.
    r.x = r.x + r.width - 1;
    r.width = -r.width;
  }
  if (flipVertical) {
    r.y = r.y + r.height - 1;
    r.height = -r.height;
  }
  return r;
}

PelamRect CRenderObjectBaseImp::PlaceOverlay(const PelamRect& view, const RenderOverlay& o) {
  // R and B are the last pixels inside the view, and an anchor bit makes its edge count back from
  // them. In a view 800 wide at x 0, anchors 3 with left 109 and right 10 give 690 to 789, width
  // 100. Edges are inclusive, hence the added 1; a reversed pair gets a negative size, so 100 to
  // 91 is -10.
  const int L = view.x, T = view.y, R = view.x + view.width - 1, B = view.y + view.height - 1;
  const int left = (o.anchors & 1) ? R - o.left : L + o.left;
  const int right = (o.anchors & 2) ? R - o.right : L + o.right;
  const int top = (o.anchors & 4) ? B - o.top : T + o.top;
  const int bottom = (o.anchors & 8) ? B - o.bottom : T + o.bottom;
  const int dw = right - left, dh = bottom - top;
  return PelamRect{left, top, dw < 0 ? dw - 1 : dw + 1, dh < 0 ? dh - 1 : dh + 1};
}

// Scales a pointer rectangle from the cursor's space to the crop; a missing or empty space gives
// an empty rectangle. From 1920x1080 to a 960x540 crop, {100,50,32,32} becomes {50,25,16,16}, with
// fractions cut off.
PelamRect CRenderObjectBaseImp::PlacePointer(const PelamRect& position, int cropWidth, int cropHeight,
                                             const int cursorSpace[2]) {
  if (cursorSpace == nullptr || cursorSpace[0] <= 0 || cursorSpace[1] <= 0) return PelamRect{0, 0, 0, 0};
  const float fx = float(cropWidth) / float(cursorSpace[0]);
  const float fy = float(cropHeight) / float(cursorSpace[1]);
  return PelamRect{int(float(position.x) * fx), int(float(position.y) * fy), int(float(position.width) * fx),
                   int(float(position.height) * fy)};
}

}  // namespace Pelam
