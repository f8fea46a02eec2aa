// The operations of the AS capture, whose facade is still to come: each answers 0x80000004 until
// it is built, so the AS engine already has all its facades.
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"

namespace Veneer {

using detail::NotBuiltYet;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Nothing is written through handle: no unit is made, and *handle keeps whatever value the caller
// gave it. A caller has to go by the HRESULT, because a pointer that was non-null before the call
// is still non-null after it. CreateRenderer and CreateWallRenderer differ here: they set their
// out pointer to null before they ask the engine.
HRESULT CVeneer_ASCapture::CreateCapture(uintptr_t v1, uintptr_t v2, CVeneer_ASCapture_Unit** handle) {
  // The parameters keep their names though nothing reads them, which the ignored
  // -Wunused-parameter diagnostic above permits; the pop after the last operation restores the
  // earlier setting. A real body written inside that region loses the warning too, so a value it
  // forgets to pass on would go unreported.
  return NotBuiltYet();
}
// The handle is not looked at, so null and non-null get the same answer, and nothing is freed.
// Whatever the caller owned before the call it still owns afterwards.
HRESULT CVeneer_ASCapture::DestroyCapture(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
// A uintptr_t is wide enough for a number or for an address, so the signature does not tell which
// one v1 is. Nothing is read or written through it here: if a caller passes the address of a
// result variable, that variable keeps its old contents and is meaningful only after a success
// code.
HRESULT CVeneer_ASCapture::CapturerOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerOp8(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp9(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp11(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp12(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
// The two forms of this operation have separate names and differ in length, three words here and
// four in CapturerOp18. As overloads of one name, a call that dropped its last word would silently
// pick the shorter form.
HRESULT CVeneer_ASCapture::CapturerOp18ByRef(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
// ExternalSourceOp3 to ExternalSourceOp7 share one signature, a handle and five words. The
// compiler therefore cannot notice a call, or a body, meant for another of the five; the name
// alone keeps them apart.
HRESULT CVeneer_ASCapture::ExternalSourceOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
// No started state is recorded, so ControlPlayerOp4 to ControlPlayerOp7 answer the same whether or
// not this call came first. The order of calls begins to matter once the bodies keep state on the
// unit.
HRESULT CVeneer_ASCapture::StartControlPlayer(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp4(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp5(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp6(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
// StartAnnotation takes five words and StartAnnotation2, further down, takes four. Neither calls
// the other, so a change to one does not carry over.
HRESULT CVeneer_ASCapture::StartAnnotation(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp4(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                      uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp12(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp13(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp14(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
// f1 has its own floating type in the middle of the words. Passed as a uintptr_t, it would be
// converted to an integer and lose its fraction, so 0.5 would arrive as 0. Its place between v2
// and v3 is part of the signature and has to match the declaration.
HRESULT CVeneer_ASCapture::AnnoterOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, float f1,
                                       uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp22(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp23(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::StartAnnotation2(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                            uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp25(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp26(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp27(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp28(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp29(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp30(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp31(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp32(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp33(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp34(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
// The definitions do not run in strict number order here: 34 is followed by 36, then 35, then 38.
// Look an operation up by its full name and do not infer its number from its neighbours.
HRESULT CVeneer_ASCapture::AnnoterOp36(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4, uintptr_t v5, uintptr_t v6) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp35(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp38(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp39(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp40(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
// No thread, memory or other resource is taken before the failure is returned, so a failed start
// leaves the caller nothing to undo.
HRESULT CVeneer_ASCapture::StartMirrorServer(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp4(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp6(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::MirrorServerOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp12(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::MirrorServerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::MirrorServerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                            uintptr_t v4) {
  return NotBuiltYet();
}
// The number in these names counts within a prefix, not across the class: CapturerWinOp3,
// CapturerMiscOp3, CapturerExtOp3 and ExternalSourceOp3 are four separate operations. A search for
// the number alone mixes them up.
HRESULT CVeneer_ASCapture::CapturerWinOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerMiscOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerExtOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerExtOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
// The flag is a uint8_t, one byte wide, and 0 and 1 get the same answer. No setting is stored, so
// a failed call with 1 needs no later call with 0 to cancel it.
HRESULT CVeneer_ASCapture::SetDataCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::SetAudioCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) { return NotBuiltYet(); }
// The connect and disconnect operations name the type of the second unit instead of taking a word,
// so passing a uintptr_t without a cast does not compile. No link is recorded and no reference is
// taken on either unit, so this call adds no constraint on which of the two the caller lets go
// first.
HRESULT CVeneer_ASCapture::ConnectToWCLASSend(CVeneer_ASCapture_Unit* handle, CVeneer_WCLASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ConnectToSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ConnectToView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ConnectToVideoSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASVideoSendChannel_Unit* send) {
  return NotBuiltYet();
}
// The four disconnects pair with the four connects above by the type of their second parameter.
// They fail in the same way whether or not a connect was tried before, so a teardown that stops at
// its first failure would stop here and skip the steps after it.
HRESULT CVeneer_ASCapture::DisconnectFromWCLASSend(CVeneer_ASCapture_Unit* handle,
                                                   CVeneer_WCLASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromVideoSend(CVeneer_ASCapture_Unit* handle,
                                                   CVeneer_ASVideoSendChannel_Unit* send) {
  return NotBuiltYet();
}


#pragma GCC diagnostic pop

}  // namespace Veneer

namespace Veneer::detail {

// The definition sits in Veneer::detail because that is the function the using-declaration at the
// top names; placed directly in Veneer it would be a different function. The code has its high bit
// set: as a signed 32-bit value 0x80000004 is -2147483644, so a test such as hr < 0 sees a
// failure. The renderer facades return the same kNoInterface when an engine object lacks an
// optional interface, so a caller cannot tell the two cases apart by the code.
HRESULT NotBuiltYet() { return kNoInterface; }

}  // namespace Veneer::detail
