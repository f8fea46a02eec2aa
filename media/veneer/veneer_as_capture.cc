// The AS capture facade: a handle owns the engine's screen capturer, the AS tee its frames go
// through and an audio grabber behind its audio output; a data grabber goes between capturer and
// tee while the application asks for the frames. Operations forward to the capturer and its
// optional interfaces; the wiring connects the tee to send channels and views.
#include "media/veneer/veneer_as_capture_units.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_wiring.h"

namespace Veneer {

using namespace detail;
using Pelam::IASAnnoter;
using Pelam::IASCapturer;
using Pelam::IASCapturer_MirrorServer;
using Pelam::IASControlPlayer;

namespace {

// 32-bit engine values as the observer's words: a signed value keeps its 32 bits.
uintptr_t ScreenWord(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// ---- The handle ----

void CVeneer_ASCapture_Unit::Teardown() {
  // Dropping the handle's references is this method's whole job. The field dataGrabber is null
  // unless SetDataCallback switched it on, so ReleaseField is handed null fields in ordinary use.
  // The pointer in shared is left alone, because the handle borrows it and holds no reference on
  // it.
  ReleaseField(capturer);
  ReleaseField(outputTee);
  ReleaseField(dataGrabber);
  ReleaseField(audioGrabber);
}

// The observer's operations take plain words, so the bool is spelled out: true arrives as 1 and
// false as 0. The same form serves events 261 and 262.
void CVeneer_ASCapture_Unit::OnRemoteControlAvailable(bool available) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent0, this, available ? 1u : 0u);
}
// ScreenWord widens through uint32_t, so the upper half of a 64-bit word stays zero. With flags -1
// the observer gets 4294967295 (0xFFFFFFFF), where a direct conversion to uintptr_t would fill all
// 64 bits. An observer that wants the sign has to convert the word back to int32_t.
void CVeneer_ASCapture_Unit::OnSharingState(int32_t flags) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent1, this, ScreenWord(flags));
}
// The number in the engine's callback name is not the observer's index: 253 goes to
// OnCaptureEvent2 and 254 to OnCaptureEvent3, but 256 follows at 4. The pairing is fixed by these
// bodies alone, so check it here before moving one.
void CVeneer_ASCapture_Unit::OnSharingEvent253(int32_t value) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent2, this, ScreenWord(value));
}
void CVeneer_ASCapture_Unit::OnSharingEvent254(int32_t value) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent3, this, ScreenWord(value));
}
void CVeneer_ASCapture_Unit::OnSharingEvent256() { Notify(shared, &ASEngineObserver::OnCaptureEvent4, this); }
// The rectangles go on as the pointers the capturer gave, with no check for null here. The three
// zeros fill the observer operation's remaining values and carry no information.
void CVeneer_ASCapture_Unit::OnWindowRects(const Pelam::PelamRect* first, const Pelam::PelamRect* second) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent5, this, first, second, uintptr_t{0}, uintptr_t{0}, uintptr_t{0});
}
// The first value is signed and goes through ScreenWord; the second is unsigned already and widens
// without a change of bits.
void CVeneer_ASCapture_Unit::OnSharingEvent259(int32_t flags, uint32_t word) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent6, this, ScreenWord(flags), word);
}
void CVeneer_ASCapture_Unit::OnSharingEvent261(bool on) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent7, this, on ? 1u : 0u);
}
void CVeneer_ASCapture_Unit::OnSharingEvent262(bool on) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent8, this, on ? 1u : 0u);
}
// A signed value again, so -2 reaches the observer as 4294967294 and not as a sign-extended word.
void CVeneer_ASCapture_Unit::OnSharingEvent263(int32_t value) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent9, this, ScreenWord(value));
}
// This event breaks the ascending order: 257 goes to OnCaptureEvent10, after 263 at
// OnCaptureEvent9. The observer's order follows the position in the sink interface as declared in
// the header, not the event number.
void CVeneer_ASCapture_Unit::OnSharingEvent257() { Notify(shared, &ASEngineObserver::OnCaptureEvent10, this); }
// From here the observer's index is one below the number in the name: Reserved12 reaches
// OnCaptureEvent11, and Reserved15 reaches OnCaptureEvent14.
void CVeneer_ASCapture_Unit::Reserved12() { Notify(shared, &ASEngineObserver::OnCaptureEvent11, this); }
void CVeneer_ASCapture_Unit::Reserved13() { Notify(shared, &ASEngineObserver::OnCaptureEvent12, this); }
void CVeneer_ASCapture_Unit::Reserved14() { Notify(shared, &ASEngineObserver::OnCaptureEvent13, this); }
void CVeneer_ASCapture_Unit::Reserved15() { Notify(shared, &ASEngineObserver::OnCaptureEvent14, this, uintptr_t{0}); }
// Both words are unsigned, so they need no ScreenWord. This is the last of the capturer observer's
// callbacks, at index 15.
void CVeneer_ASCapture_Unit::OnEngineNotify(uint32_t a, uint32_t b) {
  Notify(shared, &ASEngineObserver::OnCaptureEvent15, this, a, b);
}

// These calls start once StartAnnotation or StartAnnotation2 has handed this handle to the
// annotation object as its sink. The kind comes before the three values, and the four words keep
// their order.
void CVeneer_ASCapture_Unit::OnAnnotationEvent(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
  Notify(shared, &ASEngineObserver::OnCaptureAnnotationEvent, this, kind, a, b, c);
}
void CVeneer_ASCapture_Unit::OnAnnotationNotify(uint32_t type, uint32_t a, uint32_t b) {
  Notify(shared, &ASEngineObserver::OnCaptureAnnotationNotify, this, type, a, b);
}

// Reached through the sink that StartControlPlayer passes, which is this same handle cast to
// IASControlPlayerSink. The two words are handed on without being interpreted.
void CVeneer_ASCapture_Unit::OnControlInput(uint32_t a, uint32_t b) {
  Notify(shared, &ASEngineObserver::OnCaptureControlPlayerEvent, this, a, b);
}

// The handle becomes the data grabber's sink in SwitchScreenDataGrabber, so cursor data comes this
// way only after SetDataCallback with 1. Unlike the event callbacks above, this one returns a
// result: whatever Notify gives goes back to the grabber.
HRESULT CVeneer_ASCapture_Unit::OnCursorData(uint32_t cursorId, const uint8_t* pixels, uint32_t length,
                                             const Pelam::PelamSize* size, const Pelam::PelamRect* place,
                                             uint32_t timeMs) {
  return Notify(shared, &ASEngineObserver::OnCaptureData0, this, cursorId, pixels, length, size, place, timeMs);
}
// Same source and same return path as OnCursorData. The pointers data and changed are each
// followed by the number that bounds them, length in bytes and changedCount in rectangles, so the
// observer must read each pair together.
HRESULT CVeneer_ASCapture_Unit::OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length,
                                            const Pelam::VideoFormat* format, const Pelam::PelamRect* visible,
                                            const Pelam::PelamRect* changed, uint32_t changedCount,
                                            const Pelam::PelamPoint* cursorSpace, uint32_t timeMs) {
  return Notify(shared, &ASEngineObserver::OnCaptureData1, this, frameId, data, length, format, visible, changed,
                changedCount, cursorSpace, timeMs);
}

// For the mirror server the observer's index is the event number less 20: event 20 goes to
// OnMirrorServerEvent0 and event 26 to OnMirrorServerEvent6. OnMirrorKeys takes the place of
// number 21 and so goes to index 1.
void CVeneer_ASCapture_Unit::OnMirrorEvent20() { Notify(shared, &ASEngineObserver::OnMirrorServerEvent0, this); }
void CVeneer_ASCapture_Unit::OnMirrorKeys(const uint8_t* first, uint32_t firstLength, const uint8_t* second,
                                          uint32_t secondLength) {
  // Two separate byte runs, each directly followed by its own length. Swapping arguments here
  // would still compile in places, since both pointers and both lengths have the same types.
  Notify(shared, &ASEngineObserver::OnMirrorServerEvent1, this, first, firstLength, second, secondLength);
}
// The value is signed here and goes through ScreenWord, while events 23 and 24 bring unsigned
// values that pass unchanged. The data pointer comes with no length, so nothing is known here
// about how far it may be read.
void CVeneer_ASCapture_Unit::OnMirrorEvent22(const void* data, int32_t value) {
  Notify(shared, &ASEngineObserver::OnMirrorServerEvent2, this, data, ScreenWord(value));
}
void CVeneer_ASCapture_Unit::OnMirrorEvent23(uint32_t value) {
  Notify(shared, &ASEngineObserver::OnMirrorServerEvent3, this, value);
}
void CVeneer_ASCapture_Unit::OnMirrorEvent24(uint32_t value) {
  Notify(shared, &ASEngineObserver::OnMirrorServerEvent4, this, value);
}
void CVeneer_ASCapture_Unit::OnMirrorEvent25() { Notify(shared, &ASEngineObserver::OnMirrorServerEvent5, this); }
void CVeneer_ASCapture_Unit::OnMirrorEvent26() { Notify(shared, &ASEngineObserver::OnMirrorServerEvent6, this); }

// CreateCapture puts the audio grabber in place itself, so audio can arrive without a call to
// SetAudioCallback; a call with 0 stops it. As with the screen data, Notify's result goes back to
// the grabber.
HRESULT CVeneer_ASCapture_Unit::OnAudioData(const uint8_t* data, uint32_t length, const Pelam::AudioSampleInfo* info,
                                            uint32_t timeMs) {
  return Notify(shared, &ASEngineObserver::OnCaptureAudioData, this, data, length, info, timeMs);
}

// ---- Creation, destruction and the grabbers ----

namespace {

// The capturer the root makes, as the engine's capturer interface.
HRESULT MakeScreenCapturer(Root* root, uintptr_t v1, uintptr_t v2, CVeneer_ASCapture_Unit* unit) {
  // The root hands back a general ITqnUnknown, so the result is kept in a local until the capturer
  // interface has been asked for. Both facade values are cut to 32 bits on the way in: 0x100000005
  // would arrive as 5.
  ITqnUnknown* made = nullptr;
  // The unit has several sink bases, each with its own address inside the object. The cast picks
  // the observer base, so the pointer the engine gets matches the interface it will call through.
  const HRESULT hr = root->CreateASCapturer(static_cast<uint32_t>(v1), static_cast<uint32_t>(v2),
                                            static_cast<Pelam::IASCapturerObserver_RealTime*>(unit), &made);
  // Success without an object counts as a failure too and is reported as kFail, while a failing
  // code is returned as it came. The release covers a call that failed but still filled in the
  // pointer.
  if (hr < 0 || made == nullptr) {
    ReleaseField(made);
    return hr < 0 ? hr : kFail;
  }
  // A successful query adds a reference for unit->capturer, and that is the one the handle keeps
  // until Teardown.
  const HRESULT qi = Pelam::QueryInterfaceAs(made, &unit->capturer);
  // The creation reference is given up before the query's result is looked at, so it is dropped on
  // success and on failure alike. Without this the capturer would outlive the handle's own
  // reference.
  made->Release();
  // A capturer without the expected interface is useless to the facade, so a failed query or a
  // null result ends the creation with kFail, whatever code the query gave.
  if (qi < 0 || unit->capturer == nullptr) return kFail;
  return kOk;
}

// Only the exact value 1 switches the grabber on; 0, 2 or 255 take the path that removes it.
// Repeating a call is harmless to the graph: a grabber already present, or already gone, gives kOk
// with nothing done.
HRESULT SwitchScreenDataGrabber(Root* root, CVeneer_ASCapture_Unit* unit, uint8_t on) {
  if (on == 1) {
    if (unit->dataGrabber != nullptr) return kOk;
    // The grabber is made with the unit as its sink and stored in the handle straight away, so the
    // field doubles as the on/off state that the next call tests.
    const HRESULT hr = root->CreateASDataGrabber(static_cast<Pelam::IASDataGrabberSink*>(unit), &unit->dataGrabber);
    if (hr < 0) return hr;
    if (unit->dataGrabber == nullptr) return kFail;
    // The grabber joins the graph last, once it is known to exist. It goes in behind the capturer
    // and ahead of the tee, so the tee's consumers keep their connections while the callback is
    // switched.
    root->InsertASNode(unit->capturer, unit->dataGrabber);
    return kOk;
  }
  if (unit->dataGrabber != nullptr) {
    // The grabber is taken out of the graph before its reference is released, because the removal
    // still needs the node. The handle's part in it ends with the release.
    root->RemoveASNode(unit->capturer, unit->dataGrabber);
    ReleaseField(unit->dataGrabber);
  }
  return kOk;
}

// The audio twin of SwitchScreenDataGrabber, with the same rule that 1 means on and other values
// mean off. It uses the audio node operations, and the grabber hangs behind the capturer's audio
// output, so the shared-screen path through the tee is not touched.
HRESULT SwitchScreenAudioGrabber(Root* root, CVeneer_ASCapture_Unit* unit, uint8_t on) {
  if (on == 1) {
    if (unit->audioGrabber != nullptr) return kOk;
    // The cast selects the audio sink base of the unit, which routes the grabber's data to
    // OnAudioData.
    const HRESULT hr =
        root->CreateAudioDataGrabber(static_cast<Pelam::IAudioDataGrabberSink*>(unit), &unit->audioGrabber);
    if (hr < 0) return hr;
    if (unit->audioGrabber == nullptr) return kFail;
    root->InsertAudioNode(unit->capturer, unit->audioGrabber);
    return kOk;
  }
  if (unit->audioGrabber != nullptr) {
    // Same order as for the screen data: out of the graph first, then the reference goes.
    root->RemoveAudioNode(unit->capturer, unit->audioGrabber);
    ReleaseField(unit->audioGrabber);
  }
  return kOk;
}

}  // namespace

// Builds the graph in order: capturer, tee, the link between them, then the audio grabber. Both
// nodes must exist before ConnectAS. The unit is given this facade object's shared data, and its
// callbacks use that pointer to reach the observer, so the shared data has to outlive the handle.
HRESULT CVeneer_ASCapture::CreateCapture(uintptr_t v1, uintptr_t v2, CVeneer_ASCapture_Unit** handle) {
  Root* root = content;
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_ASCapture_Unit* unit) {
    HRESULT hr = MakeScreenCapturer(root, v1, v2, unit);
    if (hr < 0) return hr;
    // The tee stays the same node while the handle is in use. Channels and views connect to it and
    // not to the capturer, which lets the data grabber come and go upstream without rewiring them.
    hr = root->CreateASTee(&unit->outputTee);
    if (hr < 0) return hr;
    if (unit->outputTee == nullptr) return kFail;
    // This is the link the data grabber is later inserted into; until then frames go from the
    // capturer straight to the tee.
    root->ConnectAS(unit->capturer, unit->outputTee);
    // Audio is handed on from the start; a capture without it still shares its screen.
    SwitchScreenAudioGrabber(root, unit, 1);
    return kOk;
  });
}

HRESULT CVeneer_ASCapture::DestroyCapture(CVeneer_ASCapture_Unit* handle) { return DestroyHandle(handle); }

// The null check belongs here because the switch function reads the unit's fields without testing
// the pointer.
HRESULT CVeneer_ASCapture::SetDataCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  return SwitchScreenDataGrabber(content, handle, on);
}
// After CreateCapture the audio grabber is normally in place already, so a first call with 1 finds
// it and returns kOk. If it could not be made at creation, the same call tries again, and this
// time the caller sees the failure code.
HRESULT CVeneer_ASCapture::SetAudioCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  return SwitchScreenAudioGrabber(content, handle, on);
}

// ---- Forwarding ----

#define VENEER_ASCAP_OP(Name, Params, Expr)  \
  HRESULT CVeneer_ASCapture::Name Params {   \
    if (handle == nullptr) return kNull;     \
    return Expr;                             \
  }
// The macros name handle directly, so an operation's parameter list must call its first parameter
// exactly that. The ## before __VA_ARGS__ removes the comma when there are no values: Stop becomes
// Call(handle->capturer, &IASCapturer::Stop).
#define VENEER_ASCAP_DIRECT(op, ...) Call(handle->capturer, &IASCapturer::op, ##__VA_ARGS__)
#define VENEER_ASCAP_OPTIONAL(I, op, ...) CallOptional(handle->capturer, kNoInterface, &I::op, ##__VA_ARGS__)

// This table is the sole link between the facade's numbers and the engine's operations, and the
// two do not run in step: CapturerOp15 sets option 112 but CapturerOp17 sets 111, and CapturerOp11
// and CapturerOp12 are the on and off halves of option 101.
VENEER_ASCAP_OP(CapturerOp6, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SelectSource, v1))
VENEER_ASCAP_OP(CapturerOp7, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                VENEER_ASCAP_DIRECT(Start, v1, v2, v3))
VENEER_ASCAP_OP(CapturerOp8, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_DIRECT(Stop))
VENEER_ASCAP_OP(CapturerOp9, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_DIRECT(EngineOperation15))
VENEER_ASCAP_OP(CapturerOp10, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_DIRECT(EngineOperation16, v1))
VENEER_ASCAP_OP(CapturerOp11, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_DIRECT(SetOption101On))
VENEER_ASCAP_OP(CapturerOp12, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_DIRECT(SetOption101Off))
VENEER_ASCAP_OP(CapturerOp13, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption100, v1))
VENEER_ASCAP_OP(CapturerOp14, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption102, v1))
VENEER_ASCAP_OP(CapturerOp15, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption112, v1))
VENEER_ASCAP_OP(CapturerOp16, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption113, v1))
VENEER_ASCAP_OP(CapturerOp17, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption111, v1))

// One id in place of a list: the capturer reads it during the call.
HRESULT CVeneer_ASCapture::CapturerOp18ByRef(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3) {
  // Written out instead of using the macro, since it needs a local variable whose address can be
  // passed.
  if (handle == nullptr) return kNull;
  // The id arrives by value in v3 and keeps its low 32 bits. With v3 = 7 the capturer sees a list
  // holding 7 and a count of 1.
  const uint32_t id = static_cast<uint32_t>(v3);
  // The list pointer is the address of a local, valid until this function returns. A capturer that
  // kept the pointer would be left with a dead one.
  return handle->capturer->SetIdList(static_cast<uint32_t>(v1), static_cast<uint32_t>(v2), &id, 1);
}

// The list form of the operation above: v3 is the address of the ids and v4 their count, both
// passed in by the caller. Further down, the operations that start the control player, annotation
// and mirror server add the handle itself as the last argument, cast to the matching sink base;
// that is how their callbacks find this handle.
VENEER_ASCAP_OP(CapturerOp18, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                VENEER_ASCAP_DIRECT(SetIdList, v1, v2, v3, v4))
VENEER_ASCAP_OP(CapturerOp19, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption115, v1))
VENEER_ASCAP_OP(CapturerOp20, (CVeneer_ASCapture_Unit* handle, uintptr_t v1), VENEER_ASCAP_DIRECT(SetOption114, v1))

// The external source's pushes take one value more than the facade passes, the one with a
// neutral default: the first push's sub-format, the converting pushes' row stride (0: packed
// rows, between the non-zero word and the picture size).
VENEER_ASCAP_OP(ExternalSourceOp3,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturer_ExternalSource, PushI420, v1, v2, v3, v4, v5, uintptr_t{0}))
VENEER_ASCAP_OP(ExternalSourceOp4,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturer_ExternalSource, PushRgb24, v1, v2, uintptr_t{0}, v3, v4, v5))
VENEER_ASCAP_OP(ExternalSourceOp5,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturer_ExternalSource, PushFormat7, v1, v2, uintptr_t{0}, v3, v4, v5))
VENEER_ASCAP_OP(ExternalSourceOp6,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturer_ExternalSource, PushFormat12, v1, v2, uintptr_t{0}, v3, v4,
                                      v5))
VENEER_ASCAP_OP(ExternalSourceOp7,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturer_ExternalSource, PushRgb32, v1, v2, uintptr_t{0}, v3, v4, v5))

VENEER_ASCAP_OP(StartControlPlayer, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASControlPlayer, StartControl,
                                      static_cast<Pelam::IASControlPlayerSink*>(handle)))
VENEER_ASCAP_OP(ControlPlayerOp4, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASControlPlayer, StopControl))
VENEER_ASCAP_OP(ControlPlayerOp5, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASControlPlayer, ControlOperation5))
VENEER_ASCAP_OP(ControlPlayerOp6, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASControlPlayer, ControlOperation6))
VENEER_ASCAP_OP(ControlPlayerOp7, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASControlPlayer, ControlOperation7, v1, v2))

// The annotation object: as for the view, slot 5 takes one word (the facade's second value is
// dropped) and slot 30 two (the third is dropped).
VENEER_ASCAP_OP(StartAnnotation,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, StartAnnotation, v1, v2, v3, v4, v5,
                                      static_cast<Pelam::IASAnnoSink*>(handle)))
VENEER_ASCAP_OP(AnnoterOp4, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, StopAnnotation))
VENEER_ASCAP_OP(AnnoterOp5, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation22, v1))
VENEER_ASCAP_OP(AnnoterOp6, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, SetTool, v1))
VENEER_ASCAP_OP(AnnoterOp7, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, GetTool, v1))
VENEER_ASCAP_OP(AnnoterOp8, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, GetToolMode, v1, v2))
VENEER_ASCAP_OP(AnnoterOp9,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, SetToolColor, v1, v2, v3, v4, v5))
VENEER_ASCAP_OP(AnnoterOp10,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, GetToolColor, v1, v2, v3, v4, v5))
VENEER_ASCAP_OP(AnnoterOp11, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation23, v1, v2))
VENEER_ASCAP_OP(AnnoterOp12, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation24))
VENEER_ASCAP_OP(AnnoterOp13, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation25))
VENEER_ASCAP_OP(AnnoterOp14, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation26))
VENEER_ASCAP_OP(AnnoterOp15, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation27, v1))
VENEER_ASCAP_OP(AnnoterOp16, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation28, v1))
VENEER_ASCAP_OP(AnnoterOp17, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, float f1, uintptr_t v3),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, SetViewport, v1, v2, f1, v3))
VENEER_ASCAP_OP(AnnoterOp18, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, SetColors, v1))
VENEER_ASCAP_OP(AnnoterOp19, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, GetColors, v1, v2, v3, v4))
VENEER_ASCAP_OP(AnnoterOp20, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, SetToolStyle, v1, v2, v3))
VENEER_ASCAP_OP(AnnoterOp21, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, GetToolStyle, v1, v2, v3))
VENEER_ASCAP_OP(AnnoterOp22, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation32, v1))
VENEER_ASCAP_OP(AnnoterOp23, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation31, v1))
VENEER_ASCAP_OP(StartAnnotation2,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, StartAnnotation2, v1, v2, v3, v4,
                                      static_cast<Pelam::IASAnnoSink*>(handle)))
VENEER_ASCAP_OP(AnnoterOp25, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, StopAnnotation2))
VENEER_ASCAP_OP(AnnoterOp26, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation9, v1, v2))
VENEER_ASCAP_OP(AnnoterOp27, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation20, v1))
VENEER_ASCAP_OP(AnnoterOp28, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation21, v1))
VENEER_ASCAP_OP(AnnoterOp29, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation37, v1))
VENEER_ASCAP_OP(AnnoterOp30, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation38, v1, v2))
VENEER_ASCAP_OP(AnnoterOp31, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation39))
VENEER_ASCAP_OP(AnnoterOp32, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation40, v1))
VENEER_ASCAP_OP(AnnoterOp33, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation41))
VENEER_ASCAP_OP(AnnoterOp34, (CVeneer_ASCapture_Unit* handle), VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation42))
VENEER_ASCAP_OP(AnnoterOp36,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                 uintptr_t v6),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation44, v1, v2, v3, v4, v5, v6))
VENEER_ASCAP_OP(AnnoterOp35, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation43, v1))
VENEER_ASCAP_OP(AnnoterOp38, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation46, v1))
VENEER_ASCAP_OP(AnnoterOp39, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation47, v1))
VENEER_ASCAP_OP(AnnoterOp40, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASAnnoter, Annotation48, v1))

VENEER_ASCAP_OP(StartMirrorServer, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, StartMirrorServer,
                                      static_cast<Pelam::IASCapturer_MirrorServerSink*>(handle)))
VENEER_ASCAP_OP(MirrorServerOp4, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, StopMirrorServer))
VENEER_ASCAP_OP(MirrorServerOp5, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetFlag12, v1))
VENEER_ASCAP_OP(MirrorServerOp6, (CVeneer_ASCapture_Unit* handle),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorOperation15))
VENEER_ASCAP_OP(MirrorServerOp7, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetWord13, v1))
VENEER_ASCAP_OP(MirrorServerOp8, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetMode14, v1))
VENEER_ASCAP_OP(MirrorServerOp9, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetRect6, v1))
VENEER_ASCAP_OP(MirrorServerOp10, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorGetValue7, v1, v2))
VENEER_ASCAP_OP(MirrorServerOp11, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetWord8, v1))
VENEER_ASCAP_OP(MirrorServerOp12, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetWord9, v1))
VENEER_ASCAP_OP(MirrorServerOp13, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetWord10, v1))
VENEER_ASCAP_OP(MirrorServerOp14, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, MirrorSetRect11, v1, v2))
VENEER_ASCAP_OP(MirrorServerOp15, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty31, v1))
VENEER_ASCAP_OP(MirrorServerOp16, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty32, v1))
VENEER_ASCAP_OP(MirrorServerOp17, (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty33, v1, v2))
VENEER_ASCAP_OP(MirrorServerOp18, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty34, v1))
VENEER_ASCAP_OP(MirrorServerOp19, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty35, v1))
VENEER_ASCAP_OP(MirrorServerOp20, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty36, v1))
VENEER_ASCAP_OP(MirrorServerOp21,
                (CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                VENEER_ASCAP_OPTIONAL(IASCapturer_MirrorServer, SetProperty38, v1, v2, v3, v4))

VENEER_ASCAP_OP(CapturerWinOp3, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturerWin, SetOption110, v1))
VENEER_ASCAP_OP(CapturerMiscOp3, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturer_Misc, SetMiscRect, v1))
VENEER_ASCAP_OP(CapturerExtOp3, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturerExt, Op3, v1))
VENEER_ASCAP_OP(CapturerExtOp4, (CVeneer_ASCapture_Unit* handle, uintptr_t v1),
                VENEER_ASCAP_OPTIONAL(Pelam::IASCapturerExt, Op4, v1))

#undef VENEER_ASCAP_OPTIONAL
#undef VENEER_ASCAP_DIRECT
#undef VENEER_ASCAP_OP

// ---- Wiring: the tee's consumers ----

namespace {

// Connecting and disconnecting share this helper so that both name the same pair of nodes, the
// handle's tee and the consumer. Callers check their handles first, as nothing is tested here.
HRESULT WireScreenTee(Root* root, bool connect, CVeneer_ASCapture_Unit* handle, ITqnUnknown* consumer) {
  // The source comes first and the consumer second, the same order as when CreateCapture links the
  // capturer to the tee. Wired turns the root's answer into the facade's result.
  return Wired(connect ? root->ConnectAS(handle->outputTee, consumer)
                       : root->DisconnectAS(handle->outputTee, consumer));
}

}  // namespace

// The capture handle keeps no list of its consumers. Whoever connects a channel has to pass the
// same pair to DisconnectFromWCLASSend to undo it.
HRESULT CVeneer_ASCapture::ConnectToWCLASSend(CVeneer_ASCapture_Unit* handle, CVeneer_WCLASSendChannel_Unit* send) {
  // Both handles are tested before either is read, since the next line takes the channel out of
  // send.
  if (handle == nullptr || send == nullptr) return kNull;
  return WireScreenTee(content, true, handle, send->channel);
}
// One tee can feed several consumers, so connecting this channel does not replace a view or
// another channel connected before.
HRESULT CVeneer_ASCapture::ConnectToSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return WireScreenTee(content, true, handle, send->channel);
}
// A view has no channel field to pass; ViewASConsumer supplies the node of the view that takes the
// shared-screen frames.
HRESULT CVeneer_ASCapture::ConnectToView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) {
  if (handle == nullptr || view == nullptr) return kNull;
  return WireScreenTee(content, true, handle, ViewASConsumer(view));
}
// The video channel also hangs on the tee, so it receives the same frames as the other consumers
// and sits behind the data grabber when one is inserted.
HRESULT CVeneer_ASCapture::ConnectToVideoSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASVideoSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return WireScreenTee(content, true, handle, send->channel);
}
// Takes just this channel off the tee; the capturer, the grabbers and the other consumers stay as
// they are.
HRESULT CVeneer_ASCapture::DisconnectFromWCLASSend(CVeneer_ASCapture_Unit* handle,
                                                   CVeneer_WCLASSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return WireScreenTee(content, false, handle, send->channel);
}
// Capturing is not stopped by this, even when the last consumer goes; CapturerOp8 is the operation
// that forwards to Stop.
HRESULT CVeneer_ASCapture::DisconnectFromSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return WireScreenTee(content, false, handle, send->channel);
}
// ViewASConsumer is asked again here, so it has to give the same node as it did in ConnectToView
// for the disconnect to match.
HRESULT CVeneer_ASCapture::DisconnectFromView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) {
  if (handle == nullptr || view == nullptr) return kNull;
  return WireScreenTee(content, false, handle, ViewASConsumer(view));
}
// The counterpart of ConnectToVideoSend, with the same channel node as consumer. A null handle
// gives kNull before the graph is touched.
HRESULT CVeneer_ASCapture::DisconnectFromVideoSend(CVeneer_ASCapture_Unit* handle,
                                                   CVeneer_ASVideoSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return WireScreenTee(content, false, handle, send->channel);
}

}  // namespace Veneer
