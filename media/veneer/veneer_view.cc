// The AS view and control translater facades. The view handle owns the engine view and, on
// demand, a source node through which the application pushes frames into the view itself; the
// translater handle owns the engine's control translater. Both forward the engine's events to
// the AS observer with the handle first.
#include "media/share/as_view.h"
#include "media/veneer/veneer_units.h"
#include "platform/clock/clock.h"

namespace Veneer {

using namespace detail;
using Pelam::IASAnnoter;
using Pelam::IASView;

// ---- The view handle ----

// The view's control sink is taken away before the view is let go: a source node connected to
// the view may keep it alive after the handle is gone.
void CVeneer_ASView_Unit::Teardown() {
  if (view != nullptr) {
    Pelam::IASControl* control = nullptr;
    if (Pelam::QueryInterfaceAs(view, &control) >= 0 && control != nullptr) {
      control->SetEventSink(nullptr);
      control->Release();
    }
  }
  ReleaseField(view);
  ReleaseField(sourceNode);
  frameSequence.store(0);
}

HRESULT CVeneer_ASView_Unit::OnViewEvent(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &ASEngineObserver::OnViewEvent, this, v1, v2);
}
void CVeneer_ASView_Unit::OnControlInput(uint32_t a, uint32_t b, uint32_t c) {
  Notify(shared, &ASEngineObserver::OnViewControlInput, this, a, b, c);
}
HRESULT CVeneer_ASView_Unit::OnControlEvent(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return kNoInterface; }
void CVeneer_ASView_Unit::OnAnnotationEvent(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
  Notify(shared, &ASEngineObserver::OnViewAnnotationEvent, this, kind, a, b, c);
}
void CVeneer_ASView_Unit::OnAnnotationNotify(uint32_t type, uint32_t a, uint32_t b) {
  Notify(shared, &ASEngineObserver::OnViewAnnotationNotify, this, type, a, b);
}

// ---- The translater handle ----

void CVeneer_ASControlTranslater_Unit::Teardown() { ReleaseField(translater); }

void CVeneer_ASControlTranslater_Unit::OnControlInput(uint32_t a, uint32_t b, uint32_t c) {
  Notify(shared, &ASEngineObserver::OnTranslaterControlInput, this, a, b, c);
}
HRESULT CVeneer_ASControlTranslater_Unit::OnControlEvent(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) {
  return Notify(shared, &ASEngineObserver::OnTranslaterControlEvent, this, v1, v2, v3, v4);
}

// ---- The view facade ----

HRESULT CVeneer_ASView::CreateView(uintptr_t v1, CVeneer_ASView_Unit** handle) {
  Root* root = content;
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_ASView_Unit* unit) {
    const HRESULT hr = root->CreateASView(static_cast<uint32_t>(v1), unit, &unit->view);
    if (hr < 0) return hr;
    if (unit->view == nullptr) return kFail;
    // The remote-control events go to the handle when the view takes them.
    Pelam::IASControl* control = nullptr;
    if (Pelam::QueryInterfaceAs(unit->view, &control) >= 0 && control != nullptr) {
      control->SetEventSink(unit);
      control->Release();
    }
    return kOk;
  });
}

HRESULT CVeneer_ASView::DestroyView(CVeneer_ASView_Unit* handle) { return DestroyHandle(handle); }

#define VENEER_VIEW_OP(Name, Params, Expr)                  \
  HRESULT CVeneer_ASView::Name Params {                     \
    if (handle == nullptr) return kNull;                    \
    Pelam::ITqnUnknown* view = handle->view;                \
    static_cast<void>(view);                                \
    return Expr;                                            \
  }
#define VENEER_VIEW_OPTIONAL(I, op, ...) CallOptional(view, kNoInterface, &Pelam::I::op, ##__VA_ARGS__)

VENEER_VIEW_OP(AddPicture, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::AddPicture, v1, v2))
VENEER_VIEW_OP(RemovePicture, (CVeneer_ASView_Unit* handle, uintptr_t v1), Call(handle->view, &IASView::RemovePicture, v1))
VENEER_VIEW_OP(GetPicture, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::GetPicture, v1, v2))
VENEER_VIEW_OP(Clear, (CVeneer_ASView_Unit* handle), Call(handle->view, &IASView::Clear))
VENEER_VIEW_OP(Lock, (CVeneer_ASView_Unit* handle), Call(handle->view, &IASView::Lock))
VENEER_VIEW_OP(Unlock, (CVeneer_ASView_Unit* handle), Call(handle->view, &IASView::Unlock))
VENEER_VIEW_OP(Render, (CVeneer_ASView_Unit* handle), Call(handle->view, &IASView::Render))
VENEER_VIEW_OP(SetWindowValue, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               Call(handle->view, &IASView::SetWindowValue, v1))
VENEER_VIEW_OP(GetWindowValue, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               Call(handle->view, &IASView::GetWindowValue, v1))
VENEER_VIEW_OP(SetPosition, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
               Call(handle->view, &IASView::SetPosition, v1, v2, v3, v4))
VENEER_VIEW_OP(SetAlignment, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::SetAlignment, v1, v2))
VENEER_VIEW_OP(GetScaleState, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::GetScaleState, v1, v2))
VENEER_VIEW_OP(GetFrameSize, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::GetFrameSize, v1, v2))
VENEER_VIEW_OP(SetScrollPosition, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::SetScrollPosition, v1, v2))
VENEER_VIEW_OP(GetScrollPosition, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               Call(handle->view, &IASView::GetScrollPosition, v1, v2))
VENEER_VIEW_OP(SetScale, (CVeneer_ASView_Unit* handle, float factor), Call(handle->view, &IASView::SetScale, factor))
VENEER_VIEW_OP(GetScale, (CVeneer_ASView_Unit* handle, uintptr_t v1), Call(handle->view, &IASView::GetScale, v1))
VENEER_VIEW_OP(SetFollowPointer, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               Call(handle->view, &IASView::SetFollowPointer, v1))
VENEER_VIEW_OP(SetWindowOption, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               Call(handle->view, &IASView::SetWindowOption, v1))
VENEER_VIEW_OP(Snapshot, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASSnapshot, Snapshot, v1, v2))

// Without the extension a view has only its first mode: asking for it succeeds, for any other
// fails; and it reports that mode.
HRESULT CVeneer_ASView::SetExtensionMode(CVeneer_ASView_Unit* handle, uintptr_t flag) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->view, flag != 0 ? kNoInterface : kOk, &Pelam::IASViewExtension::SetMode, flag);
}
HRESULT CVeneer_ASView::GetExtensionMode(CVeneer_ASView_Unit* handle, uint32_t* mode) {
  if (handle == nullptr) return kNull;
  Pelam::IASViewExtension* extension = nullptr;
  if (Pelam::QueryInterfaceAs(handle->view, &extension) < 0 || extension == nullptr) {
    if (mode != nullptr) *mode = 0;
    return kOk;
  }
  const HRESULT hr = extension->GetMode(mode);
  extension->Release();
  return hr;
}

VENEER_VIEW_OP(SendControlCommand, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASControl, SendCommand, v1, v2))
VENEER_VIEW_OP(SetRemoteOption, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASControl, SetRemoteOption, v1))
// The annotation events go to the handle.
VENEER_VIEW_OP(StartAnnotation,
               (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
               VENEER_VIEW_OPTIONAL(IASAnnoter, StartAnnotation, v1, v2, v3, v4, v5,
                                    static_cast<Pelam::IASAnnoSink*>(handle)))
VENEER_VIEW_OP(AnnoterOp4, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASAnnoter, StopAnnotation))
// The annotation object's slot takes one word: the second value has no place there.
VENEER_VIEW_OP(AnnoterOp5, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation22, v1))
VENEER_VIEW_OP(AnnoterOp6, (CVeneer_ASView_Unit* handle, uintptr_t v1), VENEER_VIEW_OPTIONAL(IASAnnoter, SetTool, v1))
VENEER_VIEW_OP(AnnoterOp7, (CVeneer_ASView_Unit* handle, uintptr_t v1), VENEER_VIEW_OPTIONAL(IASAnnoter, GetTool, v1))
VENEER_VIEW_OP(AnnoterOp8, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASAnnoter, GetToolMode, v1, v2))
VENEER_VIEW_OP(AnnoterOp9,
               (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
               VENEER_VIEW_OPTIONAL(IASAnnoter, SetToolColor, v1, v2, v3, v4, v5))
VENEER_VIEW_OP(AnnoterOp10,
               (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
               VENEER_VIEW_OPTIONAL(IASAnnoter, GetToolColor, v1, v2, v3, v4, v5))
VENEER_VIEW_OP(AnnoterOp11, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation23, v1, v2))
VENEER_VIEW_OP(AnnoterOp12, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation24))
VENEER_VIEW_OP(AnnoterOp13, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation25))
VENEER_VIEW_OP(AnnoterOp14, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation26))
VENEER_VIEW_OP(AnnoterOp15, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation27, v1))
VENEER_VIEW_OP(AnnoterOp16, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation28, v1))
VENEER_VIEW_OP(AnnoterOp17, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, float f1, uintptr_t v3),
               VENEER_VIEW_OPTIONAL(IASAnnoter, SetViewport, v1, v2, f1, v3))
VENEER_VIEW_OP(AnnoterOp18, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, SetColors, v1))
VENEER_VIEW_OP(AnnoterOp19, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
               VENEER_VIEW_OPTIONAL(IASAnnoter, GetColors, v1, v2, v3, v4))
VENEER_VIEW_OP(AnnoterOp20, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
               VENEER_VIEW_OPTIONAL(IASAnnoter, SetToolStyle, v1, v2, v3))
VENEER_VIEW_OP(AnnoterOp21, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
               VENEER_VIEW_OPTIONAL(IASAnnoter, GetToolStyle, v1, v2, v3))
VENEER_VIEW_OP(AnnoterOp22, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation32, v1))
VENEER_VIEW_OP(AnnoterOp23, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation31, v1))
VENEER_VIEW_OP(AnnoterOp27, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation20, v1))
VENEER_VIEW_OP(AnnoterOp26, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation9, v1, v2))
VENEER_VIEW_OP(AnnoterOp37, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation45))
VENEER_VIEW_OP(AnnoterOp38, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASAnnoter, Annotation46, v1))
VENEER_VIEW_OP(ViewWinRefresh, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewWin, Refresh))
VENEER_VIEW_OP(ViewWinFocus, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewWin, Focus))
VENEER_VIEW_OP(ViewWinSetDrawMode, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASViewWin, SetDrawMode, v1))
VENEER_VIEW_OP(ViewWinIsAccelerated, (CVeneer_ASView_Unit* handle, uintptr_t v1),
               VENEER_VIEW_OPTIONAL(IASViewWin, IsAccelerated, v1))

HRESULT CVeneer_ASView::GetViewObject(CVeneer_ASView_Unit* handle, void** object) {
  if (handle == nullptr || object == nullptr) return kNull;
  return CallOptional(handle->view, kNoInterface, &Pelam::IASViewObjects::GetObject, object);
}

// Lets go of an object GetViewObject handed out.
HRESULT CVeneer_ASView::ReleaseViewObject(CVeneer_ASView_Unit* handle, void* object) {
  if (handle == nullptr || object == nullptr) return kNull;
  Pelam::IASViewObjects* objects = nullptr;
  if (Pelam::QueryInterfaceAs(handle->view, &objects) < 0 || objects == nullptr) return kNoInterface;
  objects->Release();
  static_cast<Pelam::ITqnUnknown*>(object)->Release();
  return kOk;
}

VENEER_VIEW_OP(ViewObjectsOp4, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASViewObjects, Op4, v1, v2))
VENEER_VIEW_OP(ViewObjectsOp8, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewObjects, Op8))
VENEER_VIEW_OP(ViewObjectsOp5, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
               VENEER_VIEW_OPTIONAL(IASViewObjects, Op5, v1, v2, v3, v4))
VENEER_VIEW_OP(ViewObjectsOp6,
               (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
               VENEER_VIEW_OPTIONAL(IASViewObjects, Op6, v1, v2, v3, v4, v5))
VENEER_VIEW_OP(ViewObjectsOp7, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewObjects, Op7))
VENEER_VIEW_OP(ViewExtAOp3, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
               VENEER_VIEW_OPTIONAL(IASViewExtA, Op3, v1, v2, v3, v4))
VENEER_VIEW_OP(ViewExtAOp4, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewExtA, Op4))
VENEER_VIEW_OP(ViewExtAOp5, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewExtA, Op5))
VENEER_VIEW_OP(ViewExtBOp3, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
               VENEER_VIEW_OPTIONAL(IASViewExtB, Op3, v1, v2, v3))
VENEER_VIEW_OP(ViewExtBOp4, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASViewExtB, Op4, v1, v2))
VENEER_VIEW_OP(ViewExtBOp5, (CVeneer_ASView_Unit* handle, uintptr_t v1), VENEER_VIEW_OPTIONAL(IASViewExtB, Op5, v1))
VENEER_VIEW_OP(ViewExtCOp3, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
               VENEER_VIEW_OPTIONAL(IASViewExtC, Op3, v1, v2, v3))
VENEER_VIEW_OP(ViewExtCOp4, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASViewExtC, Op4, v1, v2))
VENEER_VIEW_OP(ViewExtCOp5, (CVeneer_ASView_Unit* handle, uintptr_t v1), VENEER_VIEW_OPTIONAL(IASViewExtC, Op5, v1))
VENEER_VIEW_OP(ViewExtCOp6, (CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2),
               VENEER_VIEW_OPTIONAL(IASViewExtC, Op6, v1, v2))
VENEER_VIEW_OP(ViewExtDOp3, (CVeneer_ASView_Unit* handle, uintptr_t v1), VENEER_VIEW_OPTIONAL(IASViewExtD, Op3, v1))
VENEER_VIEW_OP(ViewExtDOp4, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewExtD, Op4))
VENEER_VIEW_OP(ViewExtDOp5, (CVeneer_ASView_Unit* handle, uintptr_t v1), VENEER_VIEW_OPTIONAL(IASViewExtD, Op5, v1))
VENEER_VIEW_OP(ViewExtEOp3, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewExtE, Op3))
VENEER_VIEW_OP(ViewExtFOp3, (CVeneer_ASView_Unit* handle, uintptr_t v1, float f1),
               VENEER_VIEW_OPTIONAL(IASViewExtF, Op3, v1, f1))
VENEER_VIEW_OP(ViewExtFOp4, (CVeneer_ASView_Unit* handle), VENEER_VIEW_OPTIONAL(IASViewExtF, Op4))

#undef VENEER_VIEW_OPTIONAL
#undef VENEER_VIEW_OP

// The source node: made once, connected as the view's producer.
HRESULT CVeneer_ASView::AttachSourceNode(CVeneer_ASView_Unit* handle) {
  if (handle == nullptr) return kNull;
  if (handle->sourceNode != nullptr) return kOk;
  Pelam::ITqnUnknown* node = nullptr;
  const HRESULT hr = content->CreateASSource(&node);
  if (hr < 0 || node == nullptr) {
    ReleaseField(node);
    return hr < 0 ? hr : kFail;
  }
  if (!content->ConnectAS(node, handle->view)) {
    node->Release();
    return kFail;
  }
  handle->sourceNode = node;
  return kOk;
}

HRESULT CVeneer_ASView::DetachSourceNode(CVeneer_ASView_Unit* handle) {
  if (handle == nullptr) return kNull;
  if (handle->sourceNode != nullptr) {
    content->DisconnectAllAS(handle->sourceNode);
    ReleaseField(handle->sourceNode);
  }
  return kOk;
}

// A frame of the application's into the view: the data and its length as given, the format
// {1, flag, width, height}, the whole picture as visible and changed rectangle, the picture's
// size as the pointer's space and the time of the push.
HRESULT CVeneer_ASView::PushFrame(CVeneer_ASView_Unit* handle, uintptr_t first, uintptr_t second, uintptr_t width,
                                  uintptr_t height, uintptr_t flag) {
  if (handle == nullptr) return kNull;
  if (flag > 1) return kNull;
  if (handle->sourceNode == nullptr) return kFail;
  Pelam::IASInput* input = nullptr;
  if (Pelam::QueryInterfaceAs(handle->sourceNode, &input) < 0 || input == nullptr) {
    ReleaseField(input);
    return kFail;
  }
  const uint32_t sequence = handle->frameSequence.fetch_add(1);
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  const Pelam::VideoFormat format{1, static_cast<uint32_t>(flag), w, h};
  const Pelam::PelamRect rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  const Pelam::PelamPoint size{static_cast<int32_t>(w), static_cast<int32_t>(h)};
  const HRESULT hr = input->Deliver(sequence, As<const uint8_t*>(first), static_cast<uint32_t>(second), &format, &rect,
                                    &rect, 1, &size, plat::clock::tick32_ms());
  input->Release();
  return hr;
}

// ---- The control translater facade ----

HRESULT CVeneer_ASControlTranslater::CreateTranslater(uintptr_t v1, CVeneer_ASControlTranslater_Unit** handle) {
  Root* root = content;
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this),
                      [&](CVeneer_ASControlTranslater_Unit* unit) {
                        const HRESULT hr =
                            root->CreateASControlTranslater(unit, static_cast<uint32_t>(v1), &unit->translater);
                        return hr < 0 || unit->translater == nullptr ? kFail : kOk;
                      });
}

HRESULT CVeneer_ASControlTranslater::DestroyTranslater(CVeneer_ASControlTranslater_Unit* handle) {
  return DestroyHandle(handle);
}

using Pelam::IASControlTranslater;

HRESULT CVeneer_ASControlTranslater::SetMapping(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->translater, &IASControlTranslater::SetMapping, v1, v2);
}
// The translater's slots 4 to 8 take one value more than the facade passes; it is given 0.
HRESULT CVeneer_ASControlTranslater::TranslaterOp4(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1,
                                                   uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  if (handle == nullptr) return kNull;
  return Call(handle->translater, &IASControlTranslater::Reserved2, v1, v2, v3, v4, v5, uintptr_t{0});
}
HRESULT CVeneer_ASControlTranslater::TranslaterOp5(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1,
                                                   uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  if (handle == nullptr) return kNull;
  return Call(handle->translater, &IASControlTranslater::Reserved3, v1, v2, v3, v4, v5, uintptr_t{0});
}
HRESULT CVeneer_ASControlTranslater::TranslaterOp6(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->translater, &IASControlTranslater::Reserved4, v1, uintptr_t{0});
}
HRESULT CVeneer_ASControlTranslater::TranslaterOp7(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->translater, &IASControlTranslater::Reserved5, v1, uintptr_t{0});
}
HRESULT CVeneer_ASControlTranslater::TranslaterOp8(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1,
                                                   uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->translater, &IASControlTranslater::Reserved6, v1, v2, uintptr_t{0});
}

}  // namespace Veneer
