// The video renderer and wall renderer facades. The application holds the engine's renderers,
// walls and sub-renderers themselves (no handles): operations take the engine object first and
// forward to it or to its optional interfaces; two read the renderer's snapshot.
#include "media/render/video_renderer.h"
#include "media/render/video_wall.h"
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"

namespace Veneer {

using namespace detail;
using Pelam::IVideoRenderer;
using Pelam::IVideoWallRenderer;
using Pelam::IVideoWallSubRenderer;

namespace {

// A reference of the renderer's snapshot interface and its current picture, released together.
struct SnapshotParts {
  // The fields start out null so that an early return can leave the later ones unset. Each one
  // that is filled holds a reference this struct owns, so it is kept as a local and not copied: a
  // copy would release the same references a second time.
  Pelam::IVideoSnapshot* snapshot = nullptr;
  Pelam::IVideoFrame* picture = nullptr;
  Pelam::ISnapshotHelper* helper = nullptr;
  // Runs on every way out of the function that holds the struct, which is why the failure returns
  // there carry no cleanup. The order is the reverse of acquisition: the helper goes before the
  // picture it worked on, and the picture before the snapshot interface it came from. Fields not
  // reached yet are passed on as null.
  ~SnapshotParts() {
    ReleaseField(helper);
    ReleaseField(picture);
    ReleaseField(snapshot);
  }
};

}  // namespace

// ---- Renderer ----

HRESULT CVeneer_VideoRenderer::CreateRenderer(uintptr_t value, IVideoRenderer** renderer) {
  // Without a place for the result the engine is not called at all, so no renderer can be created
  // and then lost. After this check the out pointer is cleared, and a caller does not see a stale
  // value if creation fails.
  if (renderer == nullptr) return kNull;
  *renderer = nullptr;
  const HRESULT hr = content->CreateVideoRenderer(value, renderer);
  // Covers a creation that reports failure yet leaves an object in the out pointer. The reference
  // is dropped here because a caller that sees a failure code will not release anything.
  // Non-negative codes, including ones other than kOk, leave the object with the caller.
  if (hr < 0 && *renderer != nullptr) ReleaseField(*renderer);
  return hr;
}

HRESULT CVeneer_VideoRenderer::ReleaseRenderer(IVideoRenderer* renderer) {
  if (renderer == nullptr) return kNull;
  // Gives up one reference, and the count returned by Release is ignored, so kOk does not mean
  // that the renderer is gone. The pointer came in by value: the caller's copy still holds the old
  // address and must not be used on the strength of this reference.
  renderer->Release();
  return kOk;
}

// Params is passed with its own parentheses, so its commas do not split the macro arguments, and
// it becomes the parameter list as it stands. The object parameter must be called renderer, since
// the null check uses that name. Expr is placed after the check and is not evaluated for a null
// renderer.
#define VENEER_RENDERER_OP(Name, Params, Expr) \
  HRESULT CVeneer_VideoRenderer::Name Params { \
    if (renderer == nullptr) return kNull;     \
    return Expr;                               \
  }
// kNoInterface is the answer handed to CallOptional for a renderer without interface I. The ##
// before __VA_ARGS__, a GNU extension, removes the comma when there are no values: ResetDevice
// becomes CallOptional(renderer, kNoInterface, &Pelam::IVideoRendererWin::ResetDevice), while
// SetAccelerated adds v1 at the end.
#define VENEER_RENDERER_OPTIONAL(I, op, ...) CallOptional(renderer, kNoInterface, &Pelam::I::op, ##__VA_ARGS__)

// Operations built with Call use the renderer's main interface; those built with
// VENEER_RENDERER_OPTIONAL can also answer kNoInterface. Values and results pass through without
// checks by the facade. It keeps no lock count either, so matching LockRender with UnlockRender is
// left to the caller. For the mirror pair, SetMirror(renderer, 1, 0) reaches the engine as
// SetMirror(0, 1).
VENEER_RENDERER_OP(AddFgPic, (IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2),
                   Call(renderer, &IVideoRenderer::AddFgPic, v1, v2))
VENEER_RENDERER_OP(DelFgPic, (IVideoRenderer* renderer, uintptr_t v1), Call(renderer, &IVideoRenderer::DelFgPic, v1))
VENEER_RENDERER_OP(GetFgPic, (IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2),
                   Call(renderer, &IVideoRenderer::GetFgPic, v1, v2))
VENEER_RENDERER_OP(ClearVideo, (IVideoRenderer* renderer), Call(renderer, &IVideoRenderer::ClearVideo))
VENEER_RENDERER_OP(LockRender, (IVideoRenderer* renderer), Call(renderer, &IVideoRenderer::LockRender))
VENEER_RENDERER_OP(UnlockRender, (IVideoRenderer* renderer), Call(renderer, &IVideoRenderer::UnlockRender))
VENEER_RENDERER_OP(Redraw, (IVideoRenderer* renderer), Call(renderer, &IVideoRenderer::Redraw))
VENEER_RENDERER_OP(SetBgClr, (IVideoRenderer* renderer, uintptr_t v1), Call(renderer, &IVideoRenderer::SetBgClr, v1))
VENEER_RENDERER_OP(GetBgClr, (IVideoRenderer* renderer, uintptr_t v1), Call(renderer, &IVideoRenderer::GetBgClr, v1))
VENEER_RENDERER_OP(SetAspectRatio, (IVideoRenderer* renderer, uintptr_t v1),
                   Call(renderer, &IVideoRenderer::SetAspectRatio, v1))
VENEER_RENDERER_OP(GetAspectRatio, (IVideoRenderer* renderer, uintptr_t v1),
                   Call(renderer, &IVideoRenderer::GetAspectRatio, v1))
// The mirror pair takes its two values the other way round.
VENEER_RENDERER_OP(SetMirror, (IVideoRenderer* renderer, uintptr_t first, uintptr_t second),
                   Call(renderer, &IVideoRenderer::SetMirror, second, first))
VENEER_RENDERER_OP(GetMirror, (IVideoRenderer* renderer, uintptr_t first, uintptr_t second),
                   Call(renderer, &IVideoRenderer::GetMirror, second, first))
VENEER_RENDERER_OP(TakeSnapshot, (IVideoRenderer* renderer, uintptr_t v1),
                   VENEER_RENDERER_OPTIONAL(IVideoSnapshot, TakeSnapshot, v1))
VENEER_RENDERER_OP(ResetDevice, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererWin, ResetDevice))
VENEER_RENDERER_OP(OnSize, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererWin, OnSize))
VENEER_RENDERER_OP(SetAccelerated, (IVideoRenderer* renderer, uintptr_t v1),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererWin, SetAccelerated, v1))
VENEER_RENDERER_OP(IsAccelerated, (IVideoRenderer* renderer, uintptr_t v1),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererWin, IsAccelerated, v1))
VENEER_RENDERER_OP(SetDeliveryMode, (IVideoRenderer* renderer, uintptr_t v1),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererWin, SetDeliveryMode, v1))
VENEER_RENDERER_OP(GetDeliveryMode, (IVideoRenderer* renderer, uintptr_t v1),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererWin, GetDeliveryMode, v1))
VENEER_RENDERER_OP(RendererExtAOp3, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtA, Op3))
VENEER_RENDERER_OP(RendererExtAOp4, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtA, Op4))
VENEER_RENDERER_OP(RendererExtAOp5, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtA, Op5))
VENEER_RENDERER_OP(RendererExtBOp3, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtB, Op3))
VENEER_RENDERER_OP(RendererExtBOp4, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtB, Op4))
VENEER_RENDERER_OP(RendererExtBOp5, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtB, Op5))
VENEER_RENDERER_OP(OverlayOp3, (IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererOverlay, Op3, v1, v2))
VENEER_RENDERER_OP(OverlayOp4, (IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererOverlay, Op4, v1, v2, v3, v4))
VENEER_RENDERER_OP(OverlayOp5, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererOverlay, Op5))
VENEER_RENDERER_OP(OverlayOp6, (IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                   VENEER_RENDERER_OPTIONAL(IVideoRendererOverlay, Op6, v1, v2, v3, v4))
VENEER_RENDERER_OP(OverlayOp7, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererOverlay, Op7))
VENEER_RENDERER_OP(RendererExtCOp3, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtC, Op3))
VENEER_RENDERER_OP(RendererExtCOp4, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtC, Op4))
VENEER_RENDERER_OP(RendererExtCOp5, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtC, Op5))
VENEER_RENDERER_OP(RendererExtCOp6, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtC, Op6))
VENEER_RENDERER_OP(RendererExtCOp7, (IVideoRenderer* renderer), VENEER_RENDERER_OPTIONAL(IVideoRendererExtC, Op7))

#undef VENEER_RENDERER_OPTIONAL
#undef VENEER_RENDERER_OP

// The overlay's own renderer, asked of the overlay interface.
HRESULT CVeneer_VideoRenderer::GetOverlayRenderer(IVideoRenderer* renderer, IVideoRenderer** overlay) {
  if (renderer == nullptr || overlay == nullptr) return kNull;
  Pelam::IVideoRendererOverlay* face = nullptr;
  // The query yields a reference that has to be released below. If the renderer has no overlay
  // interface, the function returns before it writes *overlay, so the caller's pointer keeps its
  // earlier value and must not be read after kNoInterface.
  if (Pelam::QueryInterfaceAs(renderer, &face) < 0 || face == nullptr) return kNoInterface;
  // The question goes to face and not to renderer, because renderer is itself an IVideoRenderer
  // and would answer with the main one. On success the caller holds a reference, to be given back
  // through ReleaseOverlayRenderer.
  const HRESULT hr = face->QueryInterface(IVideoRenderer::kIID, reinterpret_cast<void**>(overlay));
  // The interface was needed just for the query. The renderer it returned carries its own
  // reference, so dropping this one does not end it.
  face->Release();
  return hr;
}

HRESULT CVeneer_VideoRenderer::ReleaseOverlayRenderer(IVideoRenderer* renderer, IVideoRenderer* overlay) {
  if (renderer == nullptr || overlay == nullptr) return kNull;
  Pelam::IVideoRendererOverlay* face = nullptr;
  // A renderer without the overlay interface gets kNoInterface and the overlay reference is not
  // released, so it remains the caller's. The query tests renderer alone; overlay is not compared
  // with what the interface would return.
  if (Pelam::QueryInterfaceAs(renderer, &face) < 0 || face == nullptr) return kNoInterface;
  face->Release();
  overlay->Release();
  return kOk;
}

// The current picture saved by the root's snapshot helper; every failure is 0x80000001.
HRESULT CVeneer_VideoRenderer::SaveSnapshot(IVideoRenderer* renderer, uintptr_t value) {
  // This check has its own code, kNull; the steps after it report kFail, whatever code the engine
  // gave.
  if (renderer == nullptr) return kNull;
  SnapshotParts parts;
  if (Pelam::QueryInterfaceAs(renderer, &parts.snapshot) < 0 || parts.snapshot == nullptr) return kFail;
  // Both the code and the pointer are tested, since a success code with no picture would hand null
  // to Save below.
  if (parts.snapshot->GetCurrentFrame(&parts.picture) < 0 || parts.picture == nullptr) return kFail;
  if (content->CreateSnapshotHelper(&parts.helper) < 0 || parts.helper == nullptr) return kFail;
  // The engine's code is folded into two values: a non-negative result, such as 1, becomes kOk and
  // a negative one becomes kFail. The return value is computed before parts is destroyed, so
  // picture and helper stay referenced throughout Save.
  return parts.helper->Save(parts.picture, value) >= 0 ? kOk : kFail;
}

// A point of the window on the displayed picture, as fractions of its width and height (mirrored
// as the renderer mirrors), handed to the snapshot helper with the current picture.
HRESULT CVeneer_VideoRenderer::SnapshotPointAction(IVideoRenderer* renderer, const Pelam::PelamPoint* point,
                                                   uintptr_t value) {
  if (renderer == nullptr || point == nullptr) return kNull;
  // Both flags start as false because the result of GetMirror is not tested: if it fails without
  // writing them, the point is treated as on an unmirrored picture.
  bool mirrorX = false;
  bool mirrorY = false;
  // This is the facade's own GetMirror, which swaps its two values. The address of mirrorX goes in
  // first and reaches the engine as the second argument, and mirrorY as the first. Calling the
  // engine method directly with this order would exchange the axes.
  GetMirror(renderer, Word(&mirrorX), Word(&mirrorY));
  SnapshotParts parts;
  if (Pelam::QueryInterfaceAs(renderer, &parts.snapshot) < 0 || parts.snapshot == nullptr) return kFail;
  Pelam::PelamRect shown{};
  if (parts.snapshot->GetVideoRect(&shown) < 0) return kFail;
  // One operand is widened before the addition, so the sum is done in 64 bits. With x = 2147483000
  // and width = 1000 the edge is 2147484000, which a 32-bit int cannot hold.
  const int64_t right = static_cast<int64_t>(shown.x) + shown.width;
  const int64_t bottom = static_cast<int64_t>(shown.y) + shown.height;
  // Points on the border are refused as well as those outside: with x = 100 and width = 200, whole
  // coordinates 101 to 299 pass. A zero or negative width or height leaves no value that can pass,
  // so the divisions below do not meet a zero divisor.
  if (!(shown.x < point->x && point->x < right && shown.y < point->y && point->y < bottom)) return kFail;
  // The offset is taken from the left edge of the shown picture, not of the window. With x = 100,
  // width = 200 and point x = 150, fx is 50 / 200 = 0.25.
  float fx = static_cast<float>(point->x - shown.x) / static_cast<float>(shown.width);
  float fy = static_cast<float>(point->y - shown.y) / static_cast<float>(shown.height);
  // Mirroring reflects the fraction about the middle, so 0.25 becomes 0.75 and 0.5 stays. The flip
  // has to come after the division, since it works on fractions and not on pixels.
  if (mirrorX) fx = 1.0f - fx;
  if (mirrorY) fy = 1.0f - fy;
  // The picture is fetched after the point has been accepted, so a click outside the picture costs
  // neither a frame nor a helper.
  if (parts.snapshot->GetCurrentFrame(&parts.picture) < 0 || parts.picture == nullptr) return kFail;
  if (content->CreateSnapshotHelper(&parts.helper) < 0 || parts.helper == nullptr) return kFail;
  return parts.helper->PointAction(parts.picture, fx, fy, value) >= 0 ? kOk : kFail;
}

// ---- Wall renderer ----

HRESULT CVeneer_VideoWallRenderer::CreateWallRenderer(uintptr_t v1, uintptr_t v2, IVideoWallRenderer** wall) {
  if (wall == nullptr) return kNull;
  *wall = nullptr;
  const HRESULT hr = content->CreateVideoWallRenderer(v1, v2, wall);
  // The same ownership rule as in CreateRenderer: after a negative code the caller has nothing to
  // release, so an object left behind is released here.
  if (hr < 0 && *wall != nullptr) ReleaseField(*wall);
  return hr;
}

HRESULT CVeneer_VideoWallRenderer::ReleaseWallRenderer(IVideoWallRenderer* wall) {
  if (wall == nullptr) return kNull;
  // Drops the caller's reference to the wall alone. The facade keeps no list of sub-renderers, so
  // references obtained from CreateSubRenderer have to be given back separately through
  // ReleaseSubRenderer.
  wall->Release();
  return kOk;
}

HRESULT CVeneer_VideoWallRenderer::ReleaseSubRenderer(IVideoWallSubRenderer* sub) {
  if (sub == nullptr) return kNull;
  sub->Release();
  return kOk;
}

// The wall and the sub-renderers have a macro each because the null check depends on the parameter
// name, wall here and sub below. Using the wrong one fails to compile, as the checked name does
// not exist in the parameter list.
#define VENEER_WALL_OP(Name, Params, Expr)        \
  HRESULT CVeneer_VideoWallRenderer::Name Params { \
    if (wall == nullptr) return kNull;             \
    return Expr;                                   \
  }
#define VENEER_SUB_OP(Name, Params, Expr)         \
  HRESULT CVeneer_VideoWallRenderer::Name Params { \
    if (sub == nullptr) return kNull;              \
    return Expr;                                   \
  }

// Wall and sub-renderer operations alternate, and the Sub prefix marks those that take a
// sub-renderer. In the Reserved operations the facade's number is two above the interface's:
// SubReserved11 calls Reserved9 and WallReserved13 calls Reserved11. Their two unnamed values are
// accepted and dropped, so what a caller passes there has no effect.
VENEER_WALL_OP(SetRect, (IVideoWallRenderer* wall, uintptr_t v1), Call(wall, &IVideoWallRenderer::SetRect, v1))
VENEER_WALL_OP(Invalidate, (IVideoWallRenderer* wall), Call(wall, &IVideoWallRenderer::Invalidate))
VENEER_SUB_OP(SubSetBgClr, (IVideoWallSubRenderer* sub, uintptr_t v1), Call(sub, &IVideoWallSubRenderer::SetBgClr, v1))
VENEER_WALL_OP(SetBgClr, (IVideoWallRenderer* wall, uintptr_t v1), Call(wall, &IVideoWallRenderer::SetBgClr, v1))
VENEER_SUB_OP(SubGetBgClr, (IVideoWallSubRenderer* sub, uintptr_t v1), Call(sub, &IVideoWallSubRenderer::GetBgClr, v1))
VENEER_WALL_OP(GetBgClr, (IVideoWallRenderer* wall, uintptr_t v1), Call(wall, &IVideoWallRenderer::GetBgClr, v1))
VENEER_SUB_OP(SubAddBgPic, (IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2),
              Call(sub, &IVideoWallSubRenderer::AddBgPic, v1, v2))
VENEER_WALL_OP(AddBgPic, (IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2),
               Call(wall, &IVideoWallRenderer::AddBgPic, v1, v2))
VENEER_SUB_OP(SubSetBgPic, (IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2),
              Call(sub, &IVideoWallSubRenderer::SetBgPic, v1, v2))
VENEER_WALL_OP(SetBgPic, (IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2),
               Call(wall, &IVideoWallRenderer::SetBgPic, v1, v2))
VENEER_SUB_OP(SubDelBgPic, (IVideoWallSubRenderer* sub, uintptr_t v1), Call(sub, &IVideoWallSubRenderer::DelBgPic, v1))
VENEER_WALL_OP(DelBgPic, (IVideoWallRenderer* wall, uintptr_t v1), Call(wall, &IVideoWallRenderer::DelBgPic, v1))
// The wall's and sub-renderer's slots 9 and 11 and 13 and 15 take no values: the two values
// stay with the facade.
VENEER_SUB_OP(SubReserved11, (IVideoWallSubRenderer* sub, uintptr_t, uintptr_t),
              Call(sub, &IVideoWallSubRenderer::Reserved9))
VENEER_WALL_OP(WallReserved9, (IVideoWallRenderer* wall, uintptr_t, uintptr_t),
               Call(wall, &IVideoWallRenderer::Reserved7))
VENEER_SUB_OP(SubAddFgPic, (IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2),
              Call(sub, &IVideoWallSubRenderer::AddFgPic, v1, v2))
VENEER_WALL_OP(AddFgPic, (IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2),
               Call(wall, &IVideoWallRenderer::AddFgPic, v1, v2))
VENEER_SUB_OP(SubSetFgPic, (IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2),
              Call(sub, &IVideoWallSubRenderer::SetFgPic, v1, v2))
VENEER_WALL_OP(SetFgPic, (IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2),
               Call(wall, &IVideoWallRenderer::SetFgPic, v1, v2))
VENEER_SUB_OP(SubDelFgPic, (IVideoWallSubRenderer* sub, uintptr_t v1), Call(sub, &IVideoWallSubRenderer::DelFgPic, v1))
VENEER_WALL_OP(DelFgPic, (IVideoWallRenderer* wall, uintptr_t v1), Call(wall, &IVideoWallRenderer::DelFgPic, v1))
VENEER_SUB_OP(SubReserved15, (IVideoWallSubRenderer* sub, uintptr_t, uintptr_t),
              Call(sub, &IVideoWallSubRenderer::Reserved13))
VENEER_WALL_OP(WallReserved13, (IVideoWallRenderer* wall, uintptr_t, uintptr_t),
               Call(wall, &IVideoWallRenderer::Reserved11))

HRESULT CVeneer_VideoWallRenderer::SubCreateSubRenderer(IVideoWallSubRenderer* sub, IVideoWallSubRenderer** out) {
  // Both pointers are checked before *out is cleared, so a null sub leaves *out as it was. From
  // there on, a failure that brings no object leaves null in it.
  if (sub == nullptr || out == nullptr) return kNull;
  *out = nullptr;
  // The new sub-renderer is made by another sub-renderer, whereas CreateSubRenderer below asks the
  // wall. Either way the caller owns the resulting reference.
  const HRESULT hr = sub->CreateSubRenderer(out);
  if (hr < 0 && *out != nullptr) ReleaseField(*out);
  return hr;
}

HRESULT CVeneer_VideoWallRenderer::CreateSubRenderer(IVideoWallRenderer* wall, IVideoWallSubRenderer** out) {
  if (wall == nullptr || out == nullptr) return kNull;
  *out = nullptr;
  const HRESULT hr = wall->CreateSubRenderer(out);
  // Checked after the call because the engine may have filled *out before it failed; the caller
  // then gets the engine's own code and no reference to give back.
  if (hr < 0 && *out != nullptr) ReleaseField(*out);
  return hr;
}

// SetAccelerated and IsAccelerated go through the optional IVideoWallRendererWin and answer
// kNoInterface on a wall without it; the other operations here use the main interfaces.
// SubSetMirror and SubGetMirror swap their values as the renderer's pair does: for
// SubGetMirror(sub, a, b) the engine receives b first, so the address in a is filled from its
// second argument.
VENEER_WALL_OP(SetRenderMode, (IVideoWallRenderer* wall, uintptr_t v1),
               Call(wall, &IVideoWallRenderer::SetRenderMode, v1))
VENEER_WALL_OP(GetRenderMode, (IVideoWallRenderer* wall, uintptr_t v1),
               Call(wall, &IVideoWallRenderer::GetRenderMode, v1))
VENEER_WALL_OP(SetAccelerated, (IVideoWallRenderer* wall, uintptr_t v1),
               CallOptional(wall, kNoInterface, &Pelam::IVideoWallRendererWin::SetAccelerated, v1))
VENEER_WALL_OP(IsAccelerated, (IVideoWallRenderer* wall, uintptr_t v1),
               CallOptional(wall, kNoInterface, &Pelam::IVideoWallRendererWin::IsAccelerated, v1))
VENEER_SUB_OP(SubMoveWnd, (IVideoWallSubRenderer* sub, uintptr_t v1), Call(sub, &IVideoWallSubRenderer::MoveWnd, v1))
VENEER_SUB_OP(SubShowWnd, (IVideoWallSubRenderer* sub, uintptr_t v1), Call(sub, &IVideoWallSubRenderer::ShowWnd, v1))
VENEER_SUB_OP(SubSetAspectRatio, (IVideoWallSubRenderer* sub, uintptr_t v1),
              Call(sub, &IVideoWallSubRenderer::SetAspectRatio, v1))
VENEER_SUB_OP(SubGetAspectRatio, (IVideoWallSubRenderer* sub, uintptr_t v1),
              Call(sub, &IVideoWallSubRenderer::GetAspectRatio, v1))
// The mirror pair takes its two values the other way round.
VENEER_SUB_OP(SubSetMirror, (IVideoWallSubRenderer* sub, uintptr_t first, uintptr_t second),
              Call(sub, &IVideoWallSubRenderer::SetMirror, second, first))
VENEER_SUB_OP(SubGetMirror, (IVideoWallSubRenderer* sub, uintptr_t first, uintptr_t second),
              Call(sub, &IVideoWallSubRenderer::GetMirror, second, first))
VENEER_SUB_OP(SubClearVideo, (IVideoWallSubRenderer* sub), Call(sub, &IVideoWallSubRenderer::ClearVideo))

#undef VENEER_SUB_OP
#undef VENEER_WALL_OP

}  // namespace Veneer
