// Recording observers of the five families, one operation per operation of veneer.h's observer
// interfaces: every call logged as (observer, operation, values as words) and answered with
// `result`.
#pragma once

#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"

namespace veneer_fakes {

// Records the callbacks of five engine families so that tests can compare them with an expected
// list. An engine calls an override, the override passes its slot number, its name and its
// arguments to the private Rec, and Rec turns the arguments into words, adds one entry to the log
// and answers with the current result. The classes share no code: each has its own result and its
// own Rec, which differ in the observer name stamped on the entry. That name and the slot matter
// because operation names such as SendRtp recur in other families.
class RecordingASEngineObserver final : public Veneer::ASEngineObserver {
 public:
  // Keeps the pointer without owning or checking it: the log must exist by the first callback and
  // outlive the last one. The engine tests pass the fake root's log, so the observer's entries
  // land beside those of the root and the session.
  explicit RecordingASEngineObserver(CallLog* log) : log_(log) {}
  // One answer shared by all operations of this observer. The non-zero default lets a test tell a
  // call that got through from the 0 an engine answers when RTCP is gated or no observer is set.
  // Being atomic, it can be changed while another thread is inside a callback.
  std::atomic<HRESULT> result{0x1234};
  // Slots are written by hand and count the overrides from 0 at the top of the class. Inserting
  // one in the middle means renumbering those after it, and kRtpSlot in the engine tests if it
  // lands before SendRtp. The view pointer becomes the first recorded word, so entries of two
  // views can be told apart.
  HRESULT OnViewEvent(Veneer::CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2) override {
    return Rec(0, "OnViewEvent", view, v1, v2);
  }
  HRESULT OnViewControlInput(Veneer::CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2, uintptr_t v3) override {
    return Rec(1, "OnViewControlInput", view, v1, v2, v3);
  }
  HRESULT OnViewAnnotationEvent(Veneer::CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                uintptr_t v4) override {
    return Rec(2, "OnViewAnnotationEvent", view, v1, v2, v3, v4);
  }
  HRESULT OnViewAnnotationNotify(Veneer::CVeneer_ASView_Unit* view, uintptr_t v1, uintptr_t v2, uintptr_t v3) override {
    return Rec(3, "OnViewAnnotationNotify", view, v1, v2, v3);
  }
  // With the default result, SendRtp(1, p, 8) is logged as ASEngineObserver, 4, SendRtp, {1, p, 8}
  // and answered with 0x1234. The 4 must agree with ASFamily::kRtpSlot.
  HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) override { return Rec(4, "SendRtp", v1, v2, v3); }
  // The engine tests look for this at kRtpSlot + 1, so it has to follow SendRtp directly.
  HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) override {
    return Rec(5, "SendRtcp", v1, v2, v3, v4, v5);
  }
  // The channel id is a uint32_t among uintptr_t values. Rec accepts the mix because each argument
  // keeps its own type until ToWord converts it.
  HRESULT OnVideoRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(6, "OnVideoRecvEvent0", channelId, v1, v2, v3, v4);
  }
  HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(7, "OnRecvEvent0", channelId, v1, v2);
  }
  HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(8, "OnRecvEvent1", channelId, v1, v2);
  }
  HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(9, "OnRecvEvent2", channelId, v1, v2);
  }
  // The digit in a name says nothing about the slot or the shape: Event3 sits at slot 10 and
  // carries one value, while OnVideoRecvEvent0 sits at 6 and carries four.
  HRESULT OnVideoRecvEvent3(uint32_t channelId, uintptr_t v1) override {
    return Rec(10, "OnVideoRecvEvent3", channelId, v1);
  }
  HRESULT OnVideoParseEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(11, "OnVideoParseEvent0", channelId, v1, v2, v3, v4);
  }
  HRESULT OnParseEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(12, "OnParseEvent0", channelId, v1, v2);
  }
  HRESULT OnVideoParseEvent1(uint32_t channelId, uintptr_t v1) override {
    return Rec(13, "OnVideoParseEvent1", channelId, v1);
  }
  // Three values here and in the WCLAS observer, but two under the same name in the three video
  // observers, so an expected entry cannot be copied between those families unchanged.
  HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) override {
    return Rec(14, "OnSendEvent0", channelId, v1, v2, v3);
  }
  HRESULT OnSendEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(15, "OnSendEvent1", channelId, v1, v2);
  }
  // Measure callbacks carry four values and the encrypt or decrypt ones five, which makes entries
  // of five and six words with the channel id. Slots 16 to 21 run through send, receive and parse
  // in such pairs.
  HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(16, "OnSendMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(17, "OnSendEncrypt", channelId, v1, v2, v3, v4, v5);
  }
  HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(18, "OnRecvMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(19, "OnRecvDecrypt", channelId, v1, v2, v3, v4, v5);
  }
  HRESULT OnParseMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(20, "OnParseMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnParseDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                         uintptr_t v5) override {
    return Rec(21, "OnParseDecrypt", channelId, v1, v2, v3, v4, v5);
  }
  // From here to slot 47 the first word is the capture unit's pointer and not a channel id.
  HRESULT OnCaptureEvent0(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(22, "OnCaptureEvent0", capture, v1);
  }
  HRESULT OnCaptureEvent1(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(23, "OnCaptureEvent1", capture, v1);
  }
  HRESULT OnCaptureEvent2(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(24, "OnCaptureEvent2", capture, v1);
  }
  HRESULT OnCaptureEvent3(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(25, "OnCaptureEvent3", capture, v1);
  }
  // Carries no values, so the entry holds the unit pointer alone. OnCaptureEvent10 to
  // OnCaptureEvent13 have the same shape and differ from it in slot and name only.
  HRESULT OnCaptureEvent4(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(26, "OnCaptureEvent4", capture);
  }
  // The longest of the numbered capture events: the unit and five values make six words.
  HRESULT OnCaptureEvent5(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                          uintptr_t v4, uintptr_t v5) override {
    return Rec(27, "OnCaptureEvent5", capture, v1, v2, v3, v4, v5);
  }
  HRESULT OnCaptureEvent6(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) override {
    return Rec(28, "OnCaptureEvent6", capture, v1, v2);
  }
  HRESULT OnCaptureEvent7(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(29, "OnCaptureEvent7", capture, v1);
  }
  HRESULT OnCaptureEvent8(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(30, "OnCaptureEvent8", capture, v1);
  }
  HRESULT OnCaptureEvent9(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(31, "OnCaptureEvent9", capture, v1);
  }
  HRESULT OnCaptureEvent10(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(32, "OnCaptureEvent10", capture);
  }
  HRESULT OnCaptureEvent11(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(33, "OnCaptureEvent11", capture);
  }
  HRESULT OnCaptureEvent12(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(34, "OnCaptureEvent12", capture);
  }
  HRESULT OnCaptureEvent13(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(35, "OnCaptureEvent13", capture);
  }
  HRESULT OnCaptureEvent14(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(36, "OnCaptureEvent14", capture, v1);
  }
  HRESULT OnCaptureEvent15(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) override {
    return Rec(37, "OnCaptureEvent15", capture, v1, v2);
  }
  // This and the next override have the shapes of the view annotation pair at slots 2 and 3, four
  // values and then three, with a capture unit in place of the view.
  HRESULT OnCaptureAnnotationEvent(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4) override {
    return Rec(38, "OnCaptureAnnotationEvent", capture, v1, v2, v3, v4);
  }
  HRESULT OnCaptureAnnotationNotify(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2,
                                    uintptr_t v3) override {
    return Rec(39, "OnCaptureAnnotationNotify", capture, v1, v2, v3);
  }
  HRESULT OnCaptureControlPlayerEvent(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) override {
    return Rec(40, "OnCaptureControlPlayerEvent", capture, v1, v2);
  }
  // The mirror server callbacks report against the capture unit as well, so their words begin like
  // those of a capture event and the slot, 41 to 47, is what separates them. Events 0, 5 and 6 log
  // the unit alone.
  HRESULT OnMirrorServerEvent0(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(41, "OnMirrorServerEvent0", capture);
  }
  HRESULT OnMirrorServerEvent1(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                               uintptr_t v4) override {
    return Rec(42, "OnMirrorServerEvent1", capture, v1, v2, v3, v4);
  }
  HRESULT OnMirrorServerEvent2(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2) override {
    return Rec(43, "OnMirrorServerEvent2", capture, v1, v2);
  }
  HRESULT OnMirrorServerEvent3(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(44, "OnMirrorServerEvent3", capture, v1);
  }
  HRESULT OnMirrorServerEvent4(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1) override {
    return Rec(45, "OnMirrorServerEvent4", capture, v1);
  }
  HRESULT OnMirrorServerEvent5(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(46, "OnMirrorServerEvent5", capture);
  }
  HRESULT OnMirrorServerEvent6(Veneer::CVeneer_ASCapture_Unit* capture) override {
    return Rec(47, "OnMirrorServerEvent6", capture);
  }
  // The six bitstream callbacks at slots 48 to 53 share one shape, the channel id and nine values,
  // so each entry has ten words. With equal shapes, a slot or name copied from a neighbour would
  // still compile; only a comparison with an expected entry would show it.
  HRESULT OnSendBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                          uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(48, "OnSendBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnRecvBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                          uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(49, "OnRecvBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnParseBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                           uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(50, "OnParseBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnVideoSendBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                               uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(51, "OnVideoSendBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnVideoRecvBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                               uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(52, "OnVideoRecvBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnVideoParseBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(53, "OnVideoParseBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  // Data0 carries six values and Data1 nine, giving seven and ten words with the unit in front.
  // The receive callbacks below follow the same split with a channel id in front.
  HRESULT OnCaptureData0(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                         uintptr_t v4, uintptr_t v5, uintptr_t v6) override {
    return Rec(54, "OnCaptureData0", capture, v1, v2, v3, v4, v5, v6);
  }
  HRESULT OnCaptureData1(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                         uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(55, "OnCaptureData1", capture, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnCaptureAudioData(Veneer::CVeneer_ASCapture_Unit* capture, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override {
    return Rec(56, "OnCaptureAudioData", capture, v1, v2, v3, v4);
  }
  // Slots 57 to 61 form a run that the video receive callbacks repeat six higher, at 63 to 67,
  // with the same number of values at each step. OnRecvData0 at 57, for example, pairs with
  // OnVideoRecvData0 at 63.
  HRESULT OnRecvData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                      uintptr_t v6) override {
    return Rec(57, "OnRecvData0", channelId, v1, v2, v3, v4, v5, v6);
  }
  HRESULT OnRecvData1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                      uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(58, "OnRecvData1", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  // The three WebClientLite callbacks shrink from six values to three to one, so their entries
  // hold seven, four and two words.
  HRESULT OnRecvWebClientLite0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                               uintptr_t v6) override {
    return Rec(59, "OnRecvWebClientLite0", channelId, v1, v2, v3, v4, v5, v6);
  }
  HRESULT OnRecvWebClientLite1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) override {
    return Rec(60, "OnRecvWebClientLite1", channelId, v1, v2, v3);
  }
  HRESULT OnRecvWebClientLite2(uint32_t channelId, uintptr_t v1) override {
    return Rec(61, "OnRecvWebClientLite2", channelId, v1);
  }
  // The parse side has this one data callback and no Data1, which is why it takes a single slot
  // between the receive run and the video receive run.
  HRESULT OnParseData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                       uintptr_t v6) override {
    return Rec(62, "OnParseData0", channelId, v1, v2, v3, v4, v5, v6);
  }
  HRESULT OnVideoRecvData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                           uintptr_t v6) override {
    return Rec(63, "OnVideoRecvData0", channelId, v1, v2, v3, v4, v5, v6);
  }
  HRESULT OnVideoRecvData1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                           uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(64, "OnVideoRecvData1", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnVideoRecvWebClientLite0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                    uintptr_t v5, uintptr_t v6) override {
    return Rec(65, "OnVideoRecvWebClientLite0", channelId, v1, v2, v3, v4, v5, v6);
  }
  HRESULT OnVideoRecvWebClientLite1(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) override {
    return Rec(66, "OnVideoRecvWebClientLite1", channelId, v1, v2, v3);
  }
  HRESULT OnVideoRecvWebClientLite2(uint32_t channelId, uintptr_t v1) override {
    return Rec(67, "OnVideoRecvWebClientLite2", channelId, v1);
  }
  HRESULT OnVideoParseData0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                            uintptr_t v6) override {
    return Rec(68, "OnVideoParseData0", channelId, v1, v2, v3, v4, v5, v6);
  }
  // The first word is the translater's pointer. The shape equals that of OnViewControlInput at
  // slot 1, one unit and three values, so the two are told apart by slot and name.
  HRESULT OnTranslaterControlInput(Veneer::CVeneer_ASControlTranslater_Unit* translater, uintptr_t v1, uintptr_t v2,
                                   uintptr_t v3) override {
    return Rec(69, "OnTranslaterControlInput", translater, v1, v2, v3);
  }
  // Slot 70 is the last of this observer, one more value than the control input above it.
  HRESULT OnTranslaterControlEvent(Veneer::CVeneer_ASControlTranslater_Unit* translater, uintptr_t v1, uintptr_t v2,
                                   uintptr_t v3, uintptr_t v4) override {
    return Rec(70, "OnTranslaterControlEvent", translater, v1, v2, v3, v4);
  }

 private:
  // Common end of all the overrides above. The pack lets one body serve entries from a single word
  // to ten; arguments are taken by value, so a pointer is copied but what it points to is not.
  template <class... A>
  HRESULT Rec(int slot, const char* op, A... values) {
    // The name must stay equal to ASFamily::kObserver. The argument list starts empty and is
    // filled by the fold below, whose comma operator runs left to right, so the words keep the
    // order in which the override passed them.
    Call call{"ASEngineObserver", slot, op, {}};
    (call.args.push_back(ToWord(values)), ...);
    // Logged before the answer is read, so a call shows up in the log even when result holds a
    // failure code.
    log_->Add(call);
    return result.load();
  }
  CallLog* log_;
};

// Observer of the WCLAS family, with slots 0 to 13. Apart from the transport pair at the top, its
// callbacks all start with a channel id; none of them takes a unit pointer.
class RecordingWCLASEngineObserver final : public Veneer::WCLASEngineObserver {
 public:
  explicit RecordingWCLASEngineObserver(CallLog* log) : log_(log) {}
  std::atomic<HRESULT> result{0x1234};
  // Slot 0 here against 4 in the AS and Video observers, matching WCLASFamily::kRtpSlot. An
  // expected entry therefore needs the right observer name and the right slot together.
  HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) override { return Rec(0, "SendRtp", v1, v2, v3); }
  HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) override {
    return Rec(1, "SendRtcp", v1, v2, v3, v4, v5);
  }
  // The single video callback of this observer. It has the same four values as its AS namesake but
  // sits at slot 2 there instead of 6 being used here as the slot of OnRecvEvent3.
  HRESULT OnVideoRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(2, "OnVideoRecvEvent0", channelId, v1, v2, v3, v4);
  }
  HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(3, "OnRecvEvent0", channelId, v1, v2);
  }
  HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(4, "OnRecvEvent1", channelId, v1, v2);
  }
  // One value, where the AS callback of the same name carries two.
  HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1) override { return Rec(5, "OnRecvEvent2", channelId, v1); }
  HRESULT OnRecvEvent3(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                       uintptr_t v6) override {
    return Rec(6, "OnRecvEvent3", channelId, v1, v2, v3, v4, v5, v6);
  }
  // The longest entry any of these observers writes: the channel id and eleven values, twelve
  // words in all.
  HRESULT OnRecvEvent4(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                       uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9, uintptr_t v10, uintptr_t v11) override {
    return Rec(7, "OnRecvEvent4", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11);
  }
  HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3) override {
    return Rec(8, "OnSendEvent0", channelId, v1, v2, v3);
  }
  HRESULT OnSendEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(9, "OnSendEvent1", channelId, v1, v2);
  }
  // Slots 10 to 13 hold the send pair and then the receive pair, each with four values for measure
  // and five for encrypt or decrypt. This family has no parse pair.
  HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(10, "OnSendMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(11, "OnSendEncrypt", channelId, v1, v2, v3, v4, v5);
  }
  HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(12, "OnRecvMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(13, "OnRecvDecrypt", channelId, v1, v2, v3, v4, v5);
  }

 private:
  template <class... A>
  HRESULT Rec(int slot, const char* op, A... values) {
    // Same steps as in the AS observer under this family's own name, which has to equal
    // WCLASFamily::kObserver.
    Call call{"WCLASEngineObserver", slot, op, {}};
    (call.args.push_back(ToWord(values)), ...);
    log_->Add(call);
    return result.load();
  }
  CallLog* log_;
};

// Observer of the Video family, with slots 0 to 20. Unlike the two above, some of its callbacks
// take typed pointers for device paths, frames, formats and rectangles, and these pass through Rec
// like any other argument.
class RecordingVideoEngineObserver final : public Veneer::VideoEngineObserver {
 public:
  explicit RecordingVideoEngineObserver(CallLog* log) : log_(log) {}
  std::atomic<HRESULT> result{0x1234};
  // Neither a channel nor a unit comes first here: the words are the path pointer and the removed
  // value. Rec makes no copy of the path's characters.
  HRESULT OnDeviceChanged(const char16_t* devicePath, uintptr_t removed) override {
    return Rec(0, "OnDeviceChanged", devicePath, removed);
  }
  // Seven words, in the order capture, data, length, format, rect, rotation, value. Rec copies
  // neither the pixels nor the format and rectangle, so a test that wants their contents has to
  // look at the originals while they are still alive.
  HRESULT OnCaptureRawFrame(Veneer::CVeneer_VideoCapture_Unit* capture, const uint8_t* data, uint32_t length,
                            const Pelam::VideoFormat* format, const Pelam::PelamRect* rect, int32_t rotation,
                            uintptr_t value) override {
    return Rec(1, "OnCaptureRawFrame", capture, data, length, format, rect, rotation, value);
  }
  // The raw frame's list without rotation and value, so five words.
  HRESULT OnCaptureFrame(Veneer::CVeneer_VideoCapture_Unit* capture, const uint8_t* data, uint32_t length,
                         const Pelam::VideoFormat* format, const Pelam::PelamRect* rect) override {
    return Rec(2, "OnCaptureFrame", capture, data, length, format, rect);
  }
  HRESULT OnKubiEvent(Veneer::CVeneer_VideoCapture_Unit* capture, uintptr_t value) override {
    return Rec(3, "OnKubiEvent", capture, value);
  }
  // Slot 4 as in the AS observer, but the numbering parts after SendRtcp: slot 6 is OnRecvEvent0
  // here and OnVideoRecvEvent0 there.
  HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) override { return Rec(4, "SendRtp", v1, v2, v3); }
  HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) override {
    return Rec(5, "SendRtcp", v1, v2, v3, v4, v5);
  }
  HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(6, "OnRecvEvent0", channelId, v1, v2);
  }
  HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(7, "OnRecvEvent1", channelId, v1, v2);
  }
  HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(8, "OnRecvEvent2", channelId, v1, v2);
  }
  HRESULT OnParseEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(9, "OnParseEvent0", channelId, v1, v2);
  }
  HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(10, "OnSendEvent0", channelId, v1, v2);
  }
  // Slots 11 to 16 are three pairs, send, receive and parse, with four values for measure and five
  // for encrypt or decrypt, the same shapes as slots 16 to 21 of the AS observer.
  HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(11, "OnSendMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(12, "OnSendEncrypt", channelId, v1, v2, v3, v4, v5);
  }
  HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(13, "OnRecvMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(14, "OnRecvDecrypt", channelId, v1, v2, v3, v4, v5);
  }
  HRESULT OnParseMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(15, "OnParseMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnParseDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                         uintptr_t v5) override {
    return Rec(16, "OnParseDecrypt", channelId, v1, v2, v3, v4, v5);
  }
  // Three bitstream callbacks with nine values each, at slots 17 to 19. There are no separate
  // video variants here as there are in the AS observer.
  HRESULT OnSendBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                          uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(17, "OnSendBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnRecvBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                          uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(18, "OnRecvBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnParseBitstream(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                           uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(19, "OnParseBitstream", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  // Six words with rotation last. The callback of the same name in the VideoEngine2 observer has
  // no rotation and logs five.
  HRESULT OnRecvFrame(uint32_t channelId, const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* rect, int32_t rotation) override {
    return Rec(20, "OnRecvFrame", channelId, data, length, format, rect, rotation);
  }

 private:
  template <class... A>
  HRESULT Rec(int slot, const char* op, A... values) {
    // The name must equal VideoFamily::kObserver; the filling order of the words is that of the
    // override's argument list.
    Call call{"VideoEngineObserver", slot, op, {}};
    (call.args.push_back(ToWord(values)), ...);
    log_->Add(call);
    return result.load();
  }
  CallLog* log_;
};

// Observer of the VideoEngine2 family, the shortest of the five with slots 0 to 7. It has no
// measure, encrypt, decrypt or bitstream callbacks.
class RecordingVideoEngine2Observer final : public Veneer::VideoEngine2Observer {
 public:
  explicit RecordingVideoEngine2Observer(CallLog* log) : log_(log) {}
  std::atomic<HRESULT> result{0x1234};
  HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) override { return Rec(0, "SendRtp", v1, v2, v3); }
  HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) override {
    return Rec(1, "SendRtcp", v1, v2, v3, v4, v5);
  }
  // Logs the channel id alone, while OnRecvEvent0 carries two further values in the other four
  // observers.
  HRESULT OnRecvEvent0(uint32_t channelId) override { return Rec(2, "OnRecvEvent0", channelId); }
  HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(3, "OnRecvEvent1", channelId, v1, v2);
  }
  HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(4, "OnRecvEvent2", channelId, v1, v2);
  }
  // Data, length, format and rect follow the channel id. The pointers are recorded and the frame
  // itself is not, so equality of entries means the same buffer, not equal pixels.
  HRESULT OnRecvFrame(uint32_t channelId, const uint8_t* data, uint32_t length, const Pelam::VideoFormat* format,
                      const Pelam::PelamRect* rect) override {
    return Rec(5, "OnRecvFrame", channelId, data, length, format, rect);
  }
  HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(6, "OnSendEvent0", channelId, v1, v2);
  }
  // Two words, the channel id and the pointer to the size. Width and height do not enter the log
  // through Rec, so checking them means reading the object behind the pointer while it exists.
  HRESULT OnPictureSizeChanged(uint32_t channelId, const Pelam::PelamSize* size) override {
    return Rec(7, "OnPictureSizeChanged", channelId, size);
  }

 private:
  template <class... A>
  HRESULT Rec(int slot, const char* op, A... values) {
    // The name must equal Video2Family::kObserver. It differs from the Video observer's name by
    // the 2 alone, and both families have a SendRtp, at slots 0 and 4.
    Call call{"VideoEngine2Observer", slot, op, {}};
    (call.args.push_back(ToWord(values)), ...);
    log_->Add(call);
    return result.load();
  }
  CallLog* log_;
};

// Observer of the WCLVideo family, with slots 0 to 10. The transport pair leads as in the WCLAS
// observer, and the callbacks after it all start with a channel id.
class RecordingWCLVideoEngineObserver final : public Veneer::WCLVideoEngineObserver {
 public:
  explicit RecordingWCLVideoEngineObserver(CallLog* log) : log_(log) {}
  std::atomic<HRESULT> result{0x1234};
  HRESULT SendRtp(uintptr_t v1, uintptr_t v2, uintptr_t v3) override { return Rec(0, "SendRtp", v1, v2, v3); }
  HRESULT SendRtcp(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) override {
    return Rec(1, "SendRtcp", v1, v2, v3, v4, v5);
  }
  HRESULT OnRecvEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(2, "OnRecvEvent0", channelId, v1, v2);
  }
  HRESULT OnRecvEvent1(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(3, "OnRecvEvent1", channelId, v1, v2);
  }
  // One value, as in the WCLAS observer; the AS, Video and VideoEngine2 versions carry two.
  HRESULT OnRecvEvent2(uint32_t channelId, uintptr_t v1) override { return Rec(4, "OnRecvEvent2", channelId, v1); }
  // Nine values, so ten words with the channel id. The WCLAS callback of this name has six values
  // and sits at slot 6 instead of 5.
  HRESULT OnRecvEvent3(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                       uintptr_t v6, uintptr_t v7, uintptr_t v8, uintptr_t v9) override {
    return Rec(5, "OnRecvEvent3", channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  }
  HRESULT OnSendEvent0(uint32_t channelId, uintptr_t v1, uintptr_t v2) override {
    return Rec(6, "OnSendEvent0", channelId, v1, v2);
  }
  // Slots 7 to 10 repeat the send and receive pairs of the WCLAS observer three lower:
  // OnSendMeasure is 7 here and 10 there, OnRecvDecrypt 10 here and 13 there.
  HRESULT OnSendMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(7, "OnSendMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnSendEncrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(8, "OnSendEncrypt", channelId, v1, v2, v3, v4, v5);
  }
  HRESULT OnRecvMeasure(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) override {
    return Rec(9, "OnRecvMeasure", channelId, v1, v2, v3, v4);
  }
  HRESULT OnRecvDecrypt(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                        uintptr_t v5) override {
    return Rec(10, "OnRecvDecrypt", channelId, v1, v2, v3, v4, v5);
  }

 private:
  template <class... A>
  HRESULT Rec(int slot, const char* op, A... values) {
    // The name must equal WCLVideoFamily::kObserver, or the engine tests' comparison of whole
    // entries fails for this family.
    Call call{"WCLVideoEngineObserver", slot, op, {}};
    (call.args.push_back(ToWord(values)), ...);
    log_->Add(call);
    return result.load();
  }
  CallLog* log_;
};

}  // namespace veneer_fakes
