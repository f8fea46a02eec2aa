// The facade's classes behind veneer.h: per family the shared data (the virtual base of all its
// facades), the implementation class of every facade (its operations in the interface's order,
// then the virtual destructor) and the engine, which derives from the family's engine interface,
// the engine transport and every implementation class of the family, over one shared data.
// Deleting the engine through any of its facades deletes the whole engine.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/capture/cap_device.h"
#include "media/nodes/video_session.h"
#include "media/share/as_session.h"
#include "media/veneer/engine_ifaces.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_root.h"

namespace Veneer {

using Pelam::HRESULT;

// The data every facade of a family reaches (fields in this order). `active` is written by the
// application's thread and read by the engine's threads without a lock, so it is atomic.
template <class Observer, class Session>
class CVeneer_SharedData {
 public:
  // The engine's constructor sets this pointer and DestroyEngine leaves it alone, so the
  // application must keep the observer alive until the engine has been deleted.
  Observer* observer = nullptr;  // no reference
  // DestroyEngine calls Uninit on this root but does not delete it, so its storage belongs to
  // someone else. What the engine owes is one Uninit for the Init it made, and contentInitialised
  // remembers whether that debt exists.
  detail::Root* content = nullptr;
  // Non-zero once the root's Init needs balancing. It is separate from content because the pointer
  // can be set while no Init stands behind it. With content non-null and this field still 0,
  // DestroyEngine skips Uninit, so an engine whose set-up stopped half way does not undo an Init
  // it never made.
  uint8_t contentInitialised = 0;
  // The owned reference is given back in DestroyEngine, before the root's Uninit. Code that
  // replaces the pointer has to release the old session itself, since nothing in this class does
  // so on assignment.
  Session* session = nullptr;  // one reference
  // It starts at 1, so a new engine counts as active before SetActive has been called.
  // SetEngineActive stores 0 or 1 with release order and IsEngineInactive loads with acquire
  // order. Keep that pairing if a new reader or writer is added.
  std::atomic<uint8_t> active{1};
};

// This is a class of its own rather than an alias of the template, so it can be forward declared
// and serve as the virtual base that the AS facades share. Handles of this family keep a pointer
// to it, and that pointer leads into the engine object itself. A handle must therefore be
// destroyed before the engine is deleted; DestroyEngine does not look for handles still open.
class CVeneer_ASSharedData : public CVeneer_SharedData<ASEngineObserver, Pelam::IASSession> {};
// The same data as in the AS family, but with this family's own observer and session types. The
// two classes are unrelated, so a facade or handle of one family cannot take the other's shared
// data by mistake.
class CVeneer_WCLASSharedData : public CVeneer_SharedData<WCLASEngineObserver, Pelam::IWCLASSession> {};
// The video family is the one that adds a field to the common data. DestroyEngine finds out at
// compile time whether that field exists, so the other families pay nothing for it and need no
// empty version of it.
class CVeneer_VideoSharedData : public CVeneer_SharedData<VideoEngineObserver, Pelam::IVideoSession> {
 public:
  // DestroyEngine releases this before the session and the root, so the registration is gone
  // before the objects a device callback might lead to. Null means that nothing is registered, and
  // the release is then skipped.
  Pelam::ITqnUnknown* deviceNotification = nullptr;  // one reference, or null
};
// The second video engine has its own observer and session types and so its own shared data. Its
// handles can still be wired to producers of the first video family, in which case the two ends
// point to different shared data.
class CVeneer_VideoSharedData2 : public CVeneer_SharedData<VideoEngine2Observer, Pelam::IVideoSession2> {};
// It adds no field, so DestroyEngine drops the device registration step for this family and goes
// straight to the session.
class CVeneer_WCLVideoSharedData : public CVeneer_SharedData<WCLVideoEngineObserver, Pelam::IWCLVideoSession> {};

// Engine destruction, shared by all families: the session released, the root's Init balanced.
template <class Shared>
void DestroyEngine(Shared* shared) {
  // Shared is deduced as the engine class, because the destructors pass their own this. The test
  // therefore looks the name up through the engine's bases and is true for the video engine alone.
  // It has to be if constexpr: with a plain if the body would still be compiled for the other
  // families, which have no such member. A facade that gained another member called
  // deviceNotification would disturb this lookup.
  if constexpr (requires { shared->deviceNotification; }) {
    if (shared->deviceNotification != nullptr) {
      // The pointer is taken out and the field cleared before Release is called. Code that runs
      // inside the release and looks at the field finds null instead of an object on its way out,
      // and a second pass through DestroyEngine cannot release the same reference twice.
      Pelam::ITqnUnknown* registration = shared->deviceNotification;
      shared->deviceNotification = nullptr;
      registration->Release();
    }
  }
  // The session goes while the root is still initialised; swapping this step with the Uninit below
  // would leave a session running on a root already shut down. A null session, as in an engine
  // whose set-up failed early, is skipped.
  if (shared->session != nullptr) {
    // The type differs per family, hence auto. The order is the same as for the registration:
    // copy, clear the field, then release, so that nothing reached from the release can pick up
    // the old pointer through the shared data.
    auto* session = shared->session;
    shared->session = nullptr;
    session->Release();
  }
  // Both tests are needed. A null root cannot be called, and a root with the flag still 0 has no
  // Init of this engine to balance. Calling Uninit in that second case would take away an
  // initialisation that someone else may be relying on.
  if (shared->content != nullptr && shared->contentInitialised != 0) shared->content->Uninit();
  // Clearing the pointer and the flag makes the function repeatable: on a second call the
  // registration, session and root tests all fail and nothing happens.
  shared->content = nullptr;
  shared->contentInitialised = 0;
}

// The answer is 0 for either value of on, so callers learn nothing from it. SetActive in the five
// engines is this function with the engine itself as Shared.
template <class Shared>
HRESULT SetEngineActive(Shared* shared, bool on) {
  // The bool is turned into exactly 1 or 0, which matters because the reader compares with 1.
  // Release order makes whatever the calling thread wrote before this store visible to a thread
  // that then loads the new value with acquire order.
  shared->active.store(on ? 1 : 0, std::memory_order_release);
  return 0;
}

// The answer is turned round to fit the HRESULT habit that 0 means yes to the good case: an active
// engine gives 0 and an inactive one gives 1. After SetEngineActive(shared, false) the stored
// value is 0, the comparison with 1 fails and the result is 1. Both answers are non-negative, so a
// test for failure with hr < 0 cannot tell them apart; callers have to compare the value.
template <class Shared>
HRESULT IsEngineInactive(Shared* shared) {
  // Acquire order pairs with the release store above. The result is a snapshot: the application
  // may change the flag straight after the load, so it should not be used as proof that the engine
  // stays in that state.
  return shared->active.load(std::memory_order_acquire) == 1 ? 0 : 1;
}

// Virtual inheritance is what gives the ten AS facades one set of shared data inside the engine.
// Without virtual each facade would carry its own observer, session and active flag, and the
// engine's plain use of observer would be ambiguous. The trailing numbers are positions in the
// interface, not the numbers in the names: ChannelOp5 is at position 2. The override keyword makes
// the compiler refuse a signature that drifts away from the interface.
class CVeneer_ASSendChannel : public virtual CVeneer_ASSharedData, public ASSendChannel {
 public:
  // The new handle comes back through the last parameter, and the HRESULT tells whether it may be
  // used. The handle keeps channelId and puts it first in its observer calls, so the application
  // needs ids it can tell apart. The three words are typed uintptr_t, wide enough for a number or
  // a pointer, so the compiler cannot check their meaning.
  Pelam::HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   CVeneer_ASSendChannel_Unit** handle) override;  // 0
  // This is the counterpart of CreateSendChannel and takes the handle itself, not its address, so
  // the application's variable keeps its old value and must not be used again. Call it before the
  // engine is deleted, since the handle points into the engine's shared data.
  Pelam::HRESULT DestroySendChannel(CVeneer_ASSendChannel_Unit* handle) override;  // 1
  Pelam::HRESULT ChannelOp5(CVeneer_ASSendChannel_Unit* handle) override;  // 2
  Pelam::HRESULT ChannelOp6(CVeneer_ASSendChannel_Unit* handle) override;  // 3
  Pelam::HRESULT SetDumpOption(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 4
  // Encryption belongs to the sending side. The handle implements Measure and Encrypt for it,
  // while its GetOutputSize and Transform just answer 0. The AS receive and parse facades have no
  // matching operation, although their handles carry the decrypting half of the same filter
  // interface.
  Pelam::HRESULT SetEncryption(CVeneer_ASSendChannel_Unit* handle, uintptr_t mode) override;  // 5
  // The switch is a uint8_t throughout the AS family, whereas the video facades take a bool for
  // the same operation. The type is part of the signature being overridden, so the two cannot be
  // brought into line here alone.
  Pelam::HRESULT SetBitstreamObserver(CVeneer_ASSendChannel_Unit* handle, uint8_t on) override;  // 6
  Pelam::HRESULT ChannelOp9(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp10(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp11(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp12(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 10
  Pelam::HRESULT ChannelOp13(CVeneer_ASSendChannel_Unit* handle) override;  // 11
  Pelam::HRESULT ChannelOp14(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp15(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 13
  Pelam::HRESULT ChannelOp16(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  // Five words go through as they are. When adding or removing a parameter, change the interface
  // and this declaration together; otherwise override turns the difference into a compile error.
  Pelam::HRESULT ChannelOp17(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                             uintptr_t v5) override;  // 15
  Pelam::HRESULT ChannelOp18(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 16
  Pelam::HRESULT ChannelOp19(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 17
  Pelam::HRESULT ChannelOp20(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 18
  Pelam::HRESULT ChannelOp21(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp22(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT ChannelOp23(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 21
  Pelam::HRESULT ChannelOp24(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 22
  Pelam::HRESULT ChannelOp25(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 23
  Pelam::HRESULT ChannelOp26(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) override;  // 24
  // The destructor takes the last position of the interface. It is virtual, so deleting through an
  // ASSendChannel pointer runs the engine's destructor and takes down the whole engine, with the
  // other nine facades in it.
  ~CVeneer_ASSendChannel() override = default;  // 25
};

// Besides channel control this facade wires the handle's output tee to consumers owned by other
// facades. The wiring comes in two blocks of four, connect at positions 22 to 25 and disconnect at
// 26 to 29, so the undo of an operation sits four places after it: ConnectToView is 24 and
// DisconnectFromView is 28.
class CVeneer_ASRecvChannel : public virtual CVeneer_ASSharedData, public ASRecvChannel {
 public:
  // It returns a CVeneer_ASRecvChannel_Unit, which is a different type from the AS-video handle
  // although both share the ASRecvUnit template. A handle therefore fits just the facade that made
  // it.
  Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   CVeneer_ASRecvChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyRecvChannel(CVeneer_ASRecvChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 2
  // The frames and pointer shapes reach the application through a grabber node that the handle
  // makes on demand and hangs on its input tee, not on the output tee that the wiring operations
  // use. Turning the callback on or off thus leaves connected consumers where they are.
  Pelam::HRESULT SetDataCallback(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) override;  // 3
  // The renderer behind this switch lives in the handle's webClientLiteRender field and is fed
  // from the input tee. Its results come back through the handle's OnTile, OnCursorImage and
  // OnCursorMove, which are void, so the renderer gets no answer from the observer.
  Pelam::HRESULT SetWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) override;  // 4
  Pelam::HRESULT UnplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) override;  // 5
  Pelam::HRESULT ReplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) override;  // 6
  Pelam::HRESULT SetBitstreamObserver(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) override;  // 7
  Pelam::HRESULT ChannelOp6(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 8
  Pelam::HRESULT ChannelOp7(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 9
  // The numbers in the names jump here from 8 to 11 while the positions run on from 10 to 11. Take
  // positions from the trailing comments and do not compute them from the names.
  Pelam::HRESULT ChannelOp8(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 10
  Pelam::HRESULT ChannelOp11(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT ChannelOp12(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp13(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 13
  Pelam::HRESULT ChannelOp14(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT ChannelOp15(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 15
  Pelam::HRESULT ChannelOp16(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 16
  Pelam::HRESULT ChannelOp17(CVeneer_ASRecvChannel_Unit* handle) override;  // 17
  Pelam::HRESULT ChannelOp18(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 18
  Pelam::HRESULT ChannelOp19(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp20(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT ChannelOp21(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) override;  // 21
  // Two families meet here: the converter handle comes from the AS family's converter facade,
  // while the wall is an object made by the video family's wall facade. The key has to be kept by
  // the caller, because RemoveFromWall asks for the same converter, wall and key again.
  Pelam::HRESULT ShowOnWall(CVeneer_ASRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                            Pelam::IVideoWallRenderer* wall, uintptr_t key) override;  // 22
  // The send handle belongs to the second video engine, so this connection spans two engines with
  // separate shared data. Undo it with DisconnectFromSuit while both handles still exist.
  Pelam::HRESULT ConnectToSuit(CVeneer_ASRecvChannel_Unit* handle,
                               CVeneer_VideoSendChannel2_Unit* send) override;  // 23
  Pelam::HRESULT ConnectToView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) override;  // 24
  // The parameter is void* because it takes either an AS send handle or an AS-video send handle.
  // Both begin with detail::ASSendHandle, whose SendConsumer gives the channel to feed. The
  // compiler cannot check the argument, so the caller must pass the handle exactly as its create
  // operation returned it and not a pointer to one of its other base classes.
  Pelam::HRESULT ConnectToSend(CVeneer_ASRecvChannel_Unit* handle, void* send) override;  // 25
  // It takes the same four arguments as ShowOnWall, so the caller has to remember the converter
  // and the key as well as the wall.
  Pelam::HRESULT RemoveFromWall(CVeneer_ASRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                Pelam::IVideoWallRenderer* wall, uintptr_t key) override;  // 26
  Pelam::HRESULT DisconnectFromSuit(CVeneer_ASRecvChannel_Unit* handle,
                                    CVeneer_VideoSendChannel2_Unit* send) override;  // 27
  Pelam::HRESULT DisconnectFromView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) override;  // 28
  // As in ConnectToSend, the untyped pointer must be the handle as it was created, of either send
  // kind. A pointer to something else would compile without a warning.
  Pelam::HRESULT DisconnectFromSend(CVeneer_ASRecvChannel_Unit* handle, void* send) override;  // 29
  ~CVeneer_ASRecvChannel() override = default;  // 30
};

// A parse handle has a data grabber but no tees, which is why this facade has no wiring
// operations. Its grabber delivers pointer shapes; the frame callback of the handle answers 0
// without calling the observer.
class CVeneer_ASParseChannel : public virtual CVeneer_ASSharedData, public ASParseChannel {
 public:
  // It takes one word besides the id, where the send and receive channels of this family take two
  // or three. The AS-video parse facade has an operation of the same name that differs in the
  // handle type alone, so a call by bare name on the engine object would be ambiguous; go through
  // the interface pointer from GetParseChannel.
  Pelam::HRESULT CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                    CVeneer_ASParseChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyParseChannel(CVeneer_ASParseChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) override;  // 2
  // Switching this on yields cursor callbacks alone, since the parse handle's OnFrameData is an
  // empty answer. An application that needs pictures has to use a receive channel.
  Pelam::HRESULT SetDataCallback(CVeneer_ASParseChannel_Unit* handle, uint8_t on) override;  // 3
  Pelam::HRESULT SetBitstreamObserver(CVeneer_ASParseChannel_Unit* handle, uint8_t on) override;  // 4
  Pelam::HRESULT ChannelOp3(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp4(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 6
  Pelam::HRESULT ChannelOp5(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT ChannelOp13(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) override;  // 12
  Pelam::HRESULT ChannelOp14(CVeneer_ASParseChannel_Unit* handle) override;  // 13
  ~CVeneer_ASParseChannel() override = default;  // 14
};

// Positions 0 to 18 follow the AS receive facade operation by operation; after that the two part
// company. Code shared between them should go by interface and not by position, because from 19 on
// the same position holds a different operation.
class CVeneer_ASVideoRecvChannel : public virtual CVeneer_ASSharedData, public ASVideoRecvChannel {
 public:
  // Both the name and the shape differ from the AS facade's CreateRecvChannel: this one takes two
  // words after the id instead of three. The destroy operation kept the common name and is told
  // apart by its handle type.
  Pelam::HRESULT CreateVideoRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                        CVeneer_ASVideoRecvChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyRecvChannel(CVeneer_ASVideoRecvChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT SetDataCallback(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) override;  // 3
  // Both AS receive handles come from the same ASRecvUnit template, so the renderer field, the
  // input tee that feeds it and its three void callbacks work here as they do for the AS receive
  // channel.
  Pelam::HRESULT SetWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) override;  // 4
  Pelam::HRESULT UnplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) override;  // 5
  Pelam::HRESULT ReplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) override;  // 6
  Pelam::HRESULT SetBitstreamObserver(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) override;  // 7
  Pelam::HRESULT ChannelOp6(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 8
  Pelam::HRESULT ChannelOp7(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 9
  Pelam::HRESULT ChannelOp8(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 10
  Pelam::HRESULT ChannelOp11(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT ChannelOp12(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp13(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 13
  Pelam::HRESULT ChannelOp14(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT ChannelOp15(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 15
  Pelam::HRESULT ChannelOp16(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 16
  Pelam::HRESULT ChannelOp17(CVeneer_ASVideoRecvChannel_Unit* handle) override;  // 17
  Pelam::HRESULT ChannelOp18(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 18
  // From here the names no longer match the positions: ChannelOp20 is 19, ChannelOp21 is 20 and
  // ChannelOp22 is 21. The AS receive facade has its ChannelOp19 at position 19 instead.
  Pelam::HRESULT ChannelOp20(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp21(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT ChannelOp22(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 21
  // ChannelOp19 stands after ChannelOp22, at position 22, and takes two words where its neighbours
  // take one. Sorting the declarations by name would make the trailing numbers misleading,
  // although the overriding itself would still work.
  Pelam::HRESULT ChannelOp19(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 22
  Pelam::HRESULT ChannelOp23(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 23
  // A place in the interface that has to stay filled. If it were dropped from the interface,
  // ShowOnWall would move from 25 to 24 and the operations after it would shift as well, which
  // breaks callers built against the old order.
  Pelam::HRESULT Reserved24(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 24
  // The wiring block is the same as in the AS receive facade but starts three places later:
  // connect at 25 to 28, disconnect at 29 to 32, again four apart.
  Pelam::HRESULT ShowOnWall(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                            Pelam::IVideoWallRenderer* wall, uintptr_t key) override;  // 25
  Pelam::HRESULT ConnectToSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                               CVeneer_VideoSendChannel2_Unit* send) override;  // 26
  Pelam::HRESULT ConnectToView(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) override;  // 27
  // The same untyped send handle as in the AS receive facade: an AS-video receive channel may feed
  // an AS send channel or an AS-video one, and both are reached through detail::ASSendHandle.
  Pelam::HRESULT ConnectToSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) override;  // 28
  Pelam::HRESULT RemoveFromWall(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                Pelam::IVideoWallRenderer* wall, uintptr_t key) override;  // 29
  Pelam::HRESULT DisconnectFromSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                    CVeneer_VideoSendChannel2_Unit* send) override;  // 30
  Pelam::HRESULT DisconnectFromView(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) override;  // 31
  Pelam::HRESULT DisconnectFromSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) override;  // 32
  ~CVeneer_ASVideoRecvChannel() override = default;  // 33
};

// The widest channel facade of the family, with 42 operations before the destructor. The handle
// has the same base as the AS send handle, ASSendUnit, so data, events, encryption and bitstream
// callbacks behave alike, whereas the numbered channel operations are this channel's own.
class CVeneer_ASVideoSendChannel : public virtual CVeneer_ASSharedData, public ASVideoSendChannel {
 public:
  // It takes the same three words after the id as the AS facade's CreateSendChannel but returns
  // the AS-video handle. The two handle types are unrelated for the compiler, apart from their
  // common ASSendHandle base.
  Pelam::HRESULT CreateVideoSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        CVeneer_ASVideoSendChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroySendChannel(CVeneer_ASVideoSendChannel_Unit* handle) override;  // 1
  Pelam::HRESULT ChannelOp5(CVeneer_ASVideoSendChannel_Unit* handle) override;  // 2
  Pelam::HRESULT ChannelOp6(CVeneer_ASVideoSendChannel_Unit* handle) override;  // 3
  Pelam::HRESULT SetDumpOption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 4
  Pelam::HRESULT SetEncryption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t mode) override;  // 5
  Pelam::HRESULT SetBitstreamObserver(CVeneer_ASVideoSendChannel_Unit* handle, uint8_t on) override;  // 6
  Pelam::HRESULT ChannelOp9(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp10(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp11(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  // An equal number in the name does not mean an equal operation across facades. Here ChannelOp12
  // takes no words and ChannelOp13 takes four; in the AS send facade ChannelOp12 takes two and
  // ChannelOp13 none. Check the signature before copying a call from one facade to the other.
  Pelam::HRESULT ChannelOp12(CVeneer_ASVideoSendChannel_Unit* handle) override;  // 10
  Pelam::HRESULT ChannelOp13(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override;  // 11
  Pelam::HRESULT ChannelOp14(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp15(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 13
  Pelam::HRESULT ChannelOp16(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT ChannelOp17(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 15
  Pelam::HRESULT ChannelOp18(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 16
  Pelam::HRESULT ChannelOp19(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 17
  Pelam::HRESULT ChannelOp20(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 18
  Pelam::HRESULT ChannelOp21(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp22(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT ChannelOp23(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 21
  Pelam::HRESULT ChannelOp24(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 22
  Pelam::HRESULT ChannelOp25(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 23
  Pelam::HRESULT ChannelOp26(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 24
  Pelam::HRESULT ChannelOp27(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 25
  // Five words, like ChannelOp17 above. The words have the same type throughout, so swapping two
  // of them compiles without complaint; keep the order of the interface.
  Pelam::HRESULT ChannelOp28(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 26
  Pelam::HRESULT ChannelOp29(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 27
  Pelam::HRESULT ChannelOp30(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 28
  Pelam::HRESULT ChannelOp31(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 29
  Pelam::HRESULT ChannelOp32(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 30
  Pelam::HRESULT ChannelOp33(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 31
  Pelam::HRESULT ChannelOp34(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 32
  Pelam::HRESULT ChannelOp35(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 33
  Pelam::HRESULT ChannelOp36(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 34
  Pelam::HRESULT ChannelOp37(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 35
  Pelam::HRESULT ChannelOp38(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 36
  Pelam::HRESULT ChannelOp39(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 37
  Pelam::HRESULT ChannelOp40(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 38
  Pelam::HRESULT ChannelOp41(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 39
  Pelam::HRESULT ChannelOp42(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 40
  Pelam::HRESULT ChannelOp43(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 41
  ~CVeneer_ASVideoSendChannel() override = default;  // 42
};

// It repeats the AS parse facade at positions 0 to 13 and adds ChannelOp15 at 14, which moves the
// destructor to 15. The handle type is its own, because the AS-video observer's recovery request
// has other parameters.
class CVeneer_ASVideoParseChannel : public virtual CVeneer_ASSharedData, public ASVideoParseChannel {
 public:
  Pelam::HRESULT CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                    CVeneer_ASVideoParseChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyParseChannel(CVeneer_ASVideoParseChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT SetDataCallback(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) override;  // 3
  Pelam::HRESULT SetBitstreamObserver(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) override;  // 4
  Pelam::HRESULT ChannelOp3(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp4(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 6
  Pelam::HRESULT ChannelOp5(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT ChannelOp13(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) override;  // 12
  Pelam::HRESULT ChannelOp14(CVeneer_ASVideoParseChannel_Unit* handle) override;  // 13
  Pelam::HRESULT ChannelOp15(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) override;  // 14
  ~CVeneer_ASVideoParseChannel() override = default;  // 15
};

// The largest part of this facade reaches optional sides of one view: window, annotation, view
// objects and extensions, grouped by the prefix of the names. The handle is the one that
// ConnectToView takes in the two AS receive facades and in the capture facade, so a view is fed by
// wiring or by PushFrame.
class CVeneer_ASView : public virtual CVeneer_ASSharedData, public ASView {
 public:
  Pelam::HRESULT CreateView(uintptr_t v1, CVeneer_ASView_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyView(CVeneer_ASView_Unit* handle) override;  // 1
  Pelam::HRESULT AddPicture(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 2
  Pelam::HRESULT RemovePicture(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 3
  Pelam::HRESULT GetPicture(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT Clear(CVeneer_ASView_Unit* handle) override;  // 5
  Pelam::HRESULT Lock(CVeneer_ASView_Unit* handle) override;  // 6
  Pelam::HRESULT Unlock(CVeneer_ASView_Unit* handle) override;  // 7
  Pelam::HRESULT Render(CVeneer_ASView_Unit* handle) override;  // 8
  Pelam::HRESULT SetWindowValue(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 9
  Pelam::HRESULT GetWindowValue(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 10
  Pelam::HRESULT SetPosition(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override;  // 11
  Pelam::HRESULT SetAlignment(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT GetScaleState(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 13
  Pelam::HRESULT GetFrameSize(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT SetScrollPosition(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 15
  Pelam::HRESULT GetScrollPosition(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 16
  // The factor is a real float parameter and not one of the uintptr_t words. Sent through a word
  // it would be converted to an integer and lose its fraction, so that 1.5 would arrive as 1.
  Pelam::HRESULT SetScale(CVeneer_ASView_Unit* handle, float factor) override;  // 17
  Pelam::HRESULT GetScale(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 18
  Pelam::HRESULT SetFollowPointer(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT SetWindowOption(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT Snapshot(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 21
  Pelam::HRESULT AttachSourceNode(CVeneer_ASView_Unit* handle) override;  // 22
  // Frames from the application enter here without a capture or receive handle. Width and height
  // are plain words, so a negative size would turn into a huge positive one before it arrives.
  Pelam::HRESULT PushFrame(CVeneer_ASView_Unit* handle, uintptr_t first, uintptr_t second, uintptr_t width,
                           uintptr_t height, uintptr_t flag) override;  // 23
  Pelam::HRESULT DetachSourceNode(CVeneer_ASView_Unit* handle) override;  // 24
  Pelam::HRESULT SetExtensionMode(CVeneer_ASView_Unit* handle, uintptr_t flag) override;  // 25
  // The mode comes back through the pointer, leaving the HRESULT to report whether the call
  // worked. Its partner SetExtensionMode takes a word named flag, so the two sides do not share
  // one type.
  Pelam::HRESULT GetExtensionMode(CVeneer_ASView_Unit* handle, uint32_t* mode) override;  // 26
  Pelam::HRESULT SendControlCommand(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 27
  Pelam::HRESULT SetRemoteOption(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 28
  // The annotation operations up to AnnoterOp23 have the same names and parameter shapes as those
  // in the capture facade, one position later: StartAnnotation is 29 here and 28 there. A change
  // to one set usually has to be weighed for the other.
  Pelam::HRESULT StartAnnotation(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                 uintptr_t v5) override;  // 29
  Pelam::HRESULT AnnoterOp4(CVeneer_ASView_Unit* handle) override;  // 30
  Pelam::HRESULT AnnoterOp5(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 31
  Pelam::HRESULT AnnoterOp6(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 32
  Pelam::HRESULT AnnoterOp7(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 33
  Pelam::HRESULT AnnoterOp8(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 34
  Pelam::HRESULT AnnoterOp9(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                            uintptr_t v5) override;  // 35
  Pelam::HRESULT AnnoterOp10(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                             uintptr_t v5) override;  // 36
  Pelam::HRESULT AnnoterOp11(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 37
  Pelam::HRESULT AnnoterOp12(CVeneer_ASView_Unit* handle) override;  // 38
  Pelam::HRESULT AnnoterOp13(CVeneer_ASView_Unit* handle) override;  // 39
  Pelam::HRESULT AnnoterOp14(CVeneer_ASView_Unit* handle) override;  // 40
  Pelam::HRESULT AnnoterOp15(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 41
  Pelam::HRESULT AnnoterOp16(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 42
  // The float stands third among the values, between words. Word and float parameters convert into
  // each other silently, so a call with the last two swapped compiles and passes wrong values.
  Pelam::HRESULT AnnoterOp17(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, float f1,
                             uintptr_t v3) override;  // 43
  Pelam::HRESULT AnnoterOp18(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 44
  Pelam::HRESULT AnnoterOp19(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override;  // 45
  Pelam::HRESULT AnnoterOp20(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 46
  Pelam::HRESULT AnnoterOp21(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 47
  Pelam::HRESULT AnnoterOp22(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 48
  Pelam::HRESULT AnnoterOp23(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 49
  // AnnoterOp27 comes before AnnoterOp26, and the names then jump to 37. The trailing numbers give
  // the true order.
  Pelam::HRESULT AnnoterOp27(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 50
  Pelam::HRESULT AnnoterOp26(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 51
  Pelam::HRESULT AnnoterOp37(CVeneer_ASView_Unit* handle) override;  // 52
  Pelam::HRESULT AnnoterOp38(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 53
  Pelam::HRESULT ViewWinRefresh(CVeneer_ASView_Unit* handle) override;  // 54
  Pelam::HRESULT ViewWinFocus(CVeneer_ASView_Unit* handle) override;  // 55
  Pelam::HRESULT ViewWinSetDrawMode(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 56
  Pelam::HRESULT ViewWinIsAccelerated(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 57
  // The object is handed out as void*, so the caller has to know its real type. It goes back
  // through ReleaseViewObject together with the view it came from, which is why the handle is a
  // parameter of both.
  Pelam::HRESULT GetViewObject(CVeneer_ASView_Unit* handle, void** object) override;  // 58
  Pelam::HRESULT ReleaseViewObject(CVeneer_ASView_Unit* handle, void* object) override;  // 59
  Pelam::HRESULT ViewObjectsOp4(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 60
  // ViewObjectsOp8 sits at 61, ahead of operations 5 to 7 of the same group. This is the order of
  // the interface and not a slip in the numbering.
  Pelam::HRESULT ViewObjectsOp8(CVeneer_ASView_Unit* handle) override;  // 61
  Pelam::HRESULT ViewObjectsOp5(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                uintptr_t v4) override;  // 62
  Pelam::HRESULT ViewObjectsOp6(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                uintptr_t v5) override;  // 63
  Pelam::HRESULT ViewObjectsOp7(CVeneer_ASView_Unit* handle) override;  // 64
  Pelam::HRESULT ViewExtAOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override;  // 65
  Pelam::HRESULT ViewExtAOp4(CVeneer_ASView_Unit* handle) override;  // 66
  Pelam::HRESULT ViewExtAOp5(CVeneer_ASView_Unit* handle) override;  // 67
  Pelam::HRESULT ViewExtBOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 68
  Pelam::HRESULT ViewExtBOp4(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 69
  Pelam::HRESULT ViewExtBOp5(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 70
  Pelam::HRESULT ViewExtCOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 71
  Pelam::HRESULT ViewExtCOp4(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 72
  Pelam::HRESULT ViewExtCOp5(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 73
  Pelam::HRESULT ViewExtCOp6(CVeneer_ASView_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 74
  Pelam::HRESULT ViewExtDOp3(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 75
  Pelam::HRESULT ViewExtDOp4(CVeneer_ASView_Unit* handle) override;  // 76
  Pelam::HRESULT ViewExtDOp5(CVeneer_ASView_Unit* handle, uintptr_t v1) override;  // 77
  Pelam::HRESULT ViewExtEOp3(CVeneer_ASView_Unit* handle) override;  // 78
  // The float follows a word here as well, so the same care with argument order applies as for
  // AnnoterOp17.
  Pelam::HRESULT ViewExtFOp3(CVeneer_ASView_Unit* handle, uintptr_t v1, float f1) override;  // 79
  Pelam::HRESULT ViewExtFOp4(CVeneer_ASView_Unit* handle) override;  // 80
  ~CVeneer_ASView() override = default;  // 81
};

// This facade drives a screen or content source and, through the same handle, its optional
// players, annotation and mirror server. It sits at the producing end of the AS graph: its last
// operations wire the handle to send channels and to a view. Connect is at 90 to 93 and disconnect
// at 94 to 97, four places apart.
class CVeneer_ASCapture : public virtual CVeneer_ASSharedData, public ASCapture {
 public:
  // No channel id is taken, unlike in the create operations of the channel facades. The
  // application tells captures apart by the handle it gets back.
  Pelam::HRESULT CreateCapture(uintptr_t v1, uintptr_t v2, CVeneer_ASCapture_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyCapture(CVeneer_ASCapture_Unit* handle) override;  // 1
  Pelam::HRESULT CapturerOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT CapturerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 3
  Pelam::HRESULT CapturerOp8(CVeneer_ASCapture_Unit* handle) override;  // 4
  Pelam::HRESULT CapturerOp9(CVeneer_ASCapture_Unit* handle) override;  // 5
  Pelam::HRESULT CapturerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 6
  Pelam::HRESULT CapturerOp11(CVeneer_ASCapture_Unit* handle) override;  // 7
  Pelam::HRESULT CapturerOp12(CVeneer_ASCapture_Unit* handle) override;  // 8
  Pelam::HRESULT CapturerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 9
  Pelam::HRESULT CapturerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 10
  Pelam::HRESULT CapturerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 11
  Pelam::HRESULT CapturerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 12
  Pelam::HRESULT CapturerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 13
  // The ByRef form comes first, at 14, and takes three words; the plain form follows at 15 with
  // four. They are separate operations, so the name decides which one runs and not the number of
  // arguments.
  Pelam::HRESULT CapturerOp18ByRef(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                   uintptr_t v3) override;  // 14
  Pelam::HRESULT CapturerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                              uintptr_t v4) override;  // 15
  Pelam::HRESULT CapturerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 16
  Pelam::HRESULT CapturerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 17
  // The five external source operations share one shape of five words. The compiler cannot notice
  // when one is called in place of another, so the name is the sole guard.
  Pelam::HRESULT ExternalSourceOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4, uintptr_t v5) override;  // 18
  Pelam::HRESULT ExternalSourceOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4, uintptr_t v5) override;  // 19
  Pelam::HRESULT ExternalSourceOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4, uintptr_t v5) override;  // 20
  Pelam::HRESULT ExternalSourceOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4, uintptr_t v5) override;  // 21
  Pelam::HRESULT ExternalSourceOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4, uintptr_t v5) override;  // 22
  Pelam::HRESULT StartControlPlayer(CVeneer_ASCapture_Unit* handle) override;  // 23
  Pelam::HRESULT ControlPlayerOp4(CVeneer_ASCapture_Unit* handle) override;  // 24
  Pelam::HRESULT ControlPlayerOp5(CVeneer_ASCapture_Unit* handle) override;  // 25
  Pelam::HRESULT ControlPlayerOp6(CVeneer_ASCapture_Unit* handle) override;  // 26
  Pelam::HRESULT ControlPlayerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 27
  // It has the same five words as the view facade's StartAnnotation. A second way to start,
  // StartAnnotation2 at position 49, takes four words and comes just before the operations
  // numbered from 25.
  Pelam::HRESULT StartAnnotation(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                 uintptr_t v5) override;  // 28
  Pelam::HRESULT AnnoterOp4(CVeneer_ASCapture_Unit* handle) override;  // 29
  Pelam::HRESULT AnnoterOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 30
  Pelam::HRESULT AnnoterOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 31
  Pelam::HRESULT AnnoterOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 32
  Pelam::HRESULT AnnoterOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 33
  Pelam::HRESULT AnnoterOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                            uintptr_t v5) override;  // 34
  Pelam::HRESULT AnnoterOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                             uintptr_t v5) override;  // 35
  Pelam::HRESULT AnnoterOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 36
  Pelam::HRESULT AnnoterOp12(CVeneer_ASCapture_Unit* handle) override;  // 37
  Pelam::HRESULT AnnoterOp13(CVeneer_ASCapture_Unit* handle) override;  // 38
  Pelam::HRESULT AnnoterOp14(CVeneer_ASCapture_Unit* handle) override;  // 39
  Pelam::HRESULT AnnoterOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 40
  Pelam::HRESULT AnnoterOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 41
  Pelam::HRESULT AnnoterOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, float f1,
                             uintptr_t v3) override;  // 42
  Pelam::HRESULT AnnoterOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 43
  Pelam::HRESULT AnnoterOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override;  // 44
  Pelam::HRESULT AnnoterOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 45
  Pelam::HRESULT AnnoterOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 46
  Pelam::HRESULT AnnoterOp22(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 47
  Pelam::HRESULT AnnoterOp23(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 48
  Pelam::HRESULT StartAnnotation2(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                  uintptr_t v4) override;  // 49
  Pelam::HRESULT AnnoterOp25(CVeneer_ASCapture_Unit* handle) override;  // 50
  Pelam::HRESULT AnnoterOp26(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 51
  Pelam::HRESULT AnnoterOp27(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 52
  Pelam::HRESULT AnnoterOp28(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 53
  Pelam::HRESULT AnnoterOp29(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 54
  Pelam::HRESULT AnnoterOp30(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 55
  Pelam::HRESULT AnnoterOp31(CVeneer_ASCapture_Unit* handle) override;  // 56
  Pelam::HRESULT AnnoterOp32(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 57
  Pelam::HRESULT AnnoterOp33(CVeneer_ASCapture_Unit* handle) override;  // 58
  Pelam::HRESULT AnnoterOp34(CVeneer_ASCapture_Unit* handle) override;  // 59
  // AnnoterOp36 stands before AnnoterOp35, and with six words it has the longest list in this
  // facade. Number 37 does not occur here, so the names go on with 38.
  Pelam::HRESULT AnnoterOp36(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                             uintptr_t v5, uintptr_t v6) override;  // 60
  Pelam::HRESULT AnnoterOp35(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 61
  Pelam::HRESULT AnnoterOp38(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 62
  Pelam::HRESULT AnnoterOp39(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 63
  Pelam::HRESULT AnnoterOp40(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 64
  Pelam::HRESULT StartMirrorServer(CVeneer_ASCapture_Unit* handle) override;  // 65
  Pelam::HRESULT MirrorServerOp4(CVeneer_ASCapture_Unit* handle) override;  // 66
  Pelam::HRESULT MirrorServerOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 67
  Pelam::HRESULT MirrorServerOp6(CVeneer_ASCapture_Unit* handle) override;  // 68
  Pelam::HRESULT MirrorServerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 69
  Pelam::HRESULT MirrorServerOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 70
  Pelam::HRESULT MirrorServerOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 71
  Pelam::HRESULT MirrorServerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 72
  Pelam::HRESULT MirrorServerOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 73
  Pelam::HRESULT MirrorServerOp12(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 74
  Pelam::HRESULT MirrorServerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 75
  Pelam::HRESULT MirrorServerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 76
  Pelam::HRESULT MirrorServerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 77
  Pelam::HRESULT MirrorServerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 78
  Pelam::HRESULT MirrorServerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 79
  Pelam::HRESULT MirrorServerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 80
  Pelam::HRESULT MirrorServerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 81
  Pelam::HRESULT MirrorServerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 82
  Pelam::HRESULT MirrorServerOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                  uintptr_t v4) override;  // 83
  Pelam::HRESULT CapturerWinOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 84
  Pelam::HRESULT CapturerMiscOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 85
  Pelam::HRESULT CapturerExtOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 86
  Pelam::HRESULT CapturerExtOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1) override;  // 87
  // Data and audio callbacks have a switch each, so an application can take one without the other.
  // Both switches are uint8_t, as elsewhere in this family.
  Pelam::HRESULT SetDataCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) override;  // 88
  Pelam::HRESULT SetAudioCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) override;  // 89
  // The send handle belongs to the WCLAS engine, which has its own session and observer, so the
  // connection crosses from one engine into another. Disconnect before either engine is deleted,
  // since neither one's destructor closes handles.
  Pelam::HRESULT ConnectToWCLASSend(CVeneer_ASCapture_Unit* handle,
                                    CVeneer_WCLASSendChannel_Unit* send) override;  // 90
  // Typed send handles are used here, with one operation per send kind. The receive facades
  // instead fold the AS and the AS-video sender into a single operation with a void pointer.
  Pelam::HRESULT ConnectToSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) override;  // 91
  Pelam::HRESULT ConnectToView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) override;  // 92
  Pelam::HRESULT ConnectToVideoSend(CVeneer_ASCapture_Unit* handle,
                                    CVeneer_ASVideoSendChannel_Unit* send) override;  // 93
  Pelam::HRESULT DisconnectFromWCLASSend(CVeneer_ASCapture_Unit* handle,
                                         CVeneer_WCLASSendChannel_Unit* send) override;  // 94
  Pelam::HRESULT DisconnectFromSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) override;  // 95
  Pelam::HRESULT DisconnectFromView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) override;  // 96
  Pelam::HRESULT DisconnectFromVideoSend(CVeneer_ASCapture_Unit* handle,
                                         CVeneer_ASVideoSendChannel_Unit* send) override;  // 97
  ~CVeneer_ASCapture() override = default;  // 98
};

// The converter sits between an AS source and a video wall: both AS receive facades take its
// handle in ShowOnWall and RemoveFromWall. It has to be created first, and it is the crop settings
// made here that belong to that handle.
class CVeneer_AS2VideoConverter : public virtual CVeneer_ASSharedData, public AS2VideoConverter {
 public:
  Pelam::HRESULT CreateConverter(CVeneer_AS2VideoConverter_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyConverter(CVeneer_AS2VideoConverter_Unit* handle) override;  // 1
  // The size is passed by pointer to const, so the caller's structure is read and not changed.
  Pelam::HRESULT SetCropSize(CVeneer_AS2VideoConverter_Unit* handle, const Pelam::PelamSize* size) override;  // 2
  Pelam::HRESULT SetCropMode(CVeneer_AS2VideoConverter_Unit* handle, uintptr_t mode) override;  // 3
  Pelam::HRESULT AddPanCommand(CVeneer_AS2VideoConverter_Unit* handle, uintptr_t command) override;  // 4
  ~CVeneer_AS2VideoConverter() override = default;  // 5
};

// A stand-alone helper of the AS family. No wiring operation of the other facades takes its
// handle, so it can be created and destroyed independently of the channels.
class CVeneer_ASControlTranslater : public virtual CVeneer_ASSharedData, public ASControlTranslater {
 public:
  Pelam::HRESULT CreateTranslater(uintptr_t v1, CVeneer_ASControlTranslater_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyTranslater(CVeneer_ASControlTranslater_Unit* handle) override;  // 1
  Pelam::HRESULT SetMapping(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 2
  Pelam::HRESULT TranslaterOp4(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                               uintptr_t v4, uintptr_t v5) override;  // 3
  Pelam::HRESULT TranslaterOp5(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                               uintptr_t v4, uintptr_t v5) override;  // 4
  Pelam::HRESULT TranslaterOp6(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1) override;  // 5
  Pelam::HRESULT TranslaterOp7(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1) override;  // 6
  Pelam::HRESULT TranslaterOp8(CVeneer_ASControlTranslater_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  ~CVeneer_ASControlTranslater() override = default;  // 8
};

// This family is built on its own shared data, with a WCLAS session and observer. Compared with
// the AS send facade it has no bitstream observer switch and fewer channel operations. The handle
// is one that the AS capture facade can feed through ConnectToWCLASSend.
class CVeneer_WCLASSendChannel : public virtual CVeneer_WCLASSharedData, public WCLASSendChannel {
 public:
  Pelam::HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   CVeneer_WCLASSendChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroySendChannel(CVeneer_WCLASSendChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 2
  // Encryption is switched on the send handle here too, and neither receive facade of this family
  // offers the operation.
  Pelam::HRESULT SetEncryption(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t mode) override;  // 3
  Pelam::HRESULT ChannelOp6(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT ChannelOp7(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp8(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 6
  Pelam::HRESULT ChannelOp10(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp11(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp12(CVeneer_WCLASSendChannel_Unit* handle) override;  // 9
  Pelam::HRESULT ChannelOp13(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 10
  Pelam::HRESULT ChannelOp14(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT ChannelOp15(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp16(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 13
  Pelam::HRESULT ChannelOp17(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  // With eight words after the handle this is the longest parameter list in the facade. The values
  // are untyped, so count them against the interface when editing a call; a swapped pair goes
  // unnoticed.
  Pelam::HRESULT ChannelOp18(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8) override;  // 15
  Pelam::HRESULT ChannelOp19(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 16
  Pelam::HRESULT ChannelOp20(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 17
  Pelam::HRESULT ChannelOp21(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 18
  Pelam::HRESULT ChannelOp22(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp23(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT ChannelOp24(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 21
  Pelam::HRESULT ChannelOp25(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) override;  // 22
  ~CVeneer_WCLASSendChannel() override = default;  // 23
};

// A bare receive facade: it makes, controls and destroys channels, and has no data callback,
// renderer or wiring operation. Compare the AS receive facade, whose handle can be connected to
// views, walls and senders.
class CVeneer_WCLASRecvChannel : public virtual CVeneer_WCLASSharedData, public WCLASRecvChannel {
 public:
  Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   CVeneer_WCLASRecvChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyRecvChannel(CVeneer_WCLASRecvChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT ChannelOp3(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 3
  Pelam::HRESULT ChannelOp4(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 4
  Pelam::HRESULT ChannelOp5(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp7(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 6
  Pelam::HRESULT ChannelOp8(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_WCLASRecvChannel_Unit* handle) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) override;  // 11
  Pelam::HRESULT ChannelOp13(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) override;  // 12
  Pelam::HRESULT ChannelOp14(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) override;  // 13
  ~CVeneer_WCLASRecvChannel() override = default;  // 14
};

// The operations match the WCLAS receive facade at positions 0 to 13, except that creation takes
// two words instead of three. ChannelOp15 is the one addition, at 14. The handle types differ, so
// the two sets cannot be mixed up in a call.
class CVeneer_WCLASVideoRecvChannel : public virtual CVeneer_WCLASSharedData, public WCLASVideoRecvChannel {
 public:
  Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                   CVeneer_WCLASVideoRecvChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyRecvChannel(CVeneer_WCLASVideoRecvChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT ChannelOp3(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 3
  Pelam::HRESULT ChannelOp4(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 4
  Pelam::HRESULT ChannelOp5(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp7(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 6
  Pelam::HRESULT ChannelOp8(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_WCLASVideoRecvChannel_Unit* handle) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 11
  Pelam::HRESULT ChannelOp13(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 12
  Pelam::HRESULT ChannelOp14(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 13
  Pelam::HRESULT ChannelOp15(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 14
  ~CVeneer_WCLASVideoRecvChannel() override = default;  // 15
};

// The send handle made here is a wiring target for the capture facade and for the video receive
// facade, both in the same engine. Encryption and the bitstream observer are set per handle, so
// two channels of one engine can differ in both.
class CVeneer_VideoSendChannel : public virtual CVeneer_VideoSharedData, public VideoSendChannel {
 public:
  // Two words follow the id, not three as in the AS send facade. The id is the application's own
  // number for the channel, while later calls identify the channel by the returned handle.
  Pelam::HRESULT CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                   CVeneer_VideoSendChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroySendChannel(CVeneer_VideoSendChannel_Unit* handle) override;  // 1
  Pelam::HRESULT ChannelOp4(CVeneer_VideoSendChannel_Unit* handle) override;  // 2
  Pelam::HRESULT ChannelOp5(CVeneer_VideoSendChannel_Unit* handle) override;  // 3
  Pelam::HRESULT SetDumpOption(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 4
  Pelam::HRESULT SetEncryption(CVeneer_VideoSendChannel_Unit* handle, uintptr_t mode) override;  // 5
  // A bool here, where the AS facades take uint8_t. A non-zero number converts to true, so 2
  // counts as on in this family.
  Pelam::HRESULT SetBitstreamObserver(CVeneer_VideoSendChannel_Unit* handle, bool on) override;  // 6
  Pelam::HRESULT ChannelOp8(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_VideoSendChannel_Unit* handle) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT ChannelOp13(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp14(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 13
  Pelam::HRESULT ChannelOp15(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT ChannelOp16(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 15
  Pelam::HRESULT ChannelOp17(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 16
  Pelam::HRESULT ChannelOp18(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 17
  Pelam::HRESULT ChannelOp19(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 18
  Pelam::HRESULT ChannelOp20(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp21(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 20
  Pelam::HRESULT ChannelOp22(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 21
  Pelam::HRESULT ChannelOp23(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 22
  Pelam::HRESULT ChannelOp24(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 23
  // Two operations of this facade take five words, ChannelOp19 and this one, and their shapes are
  // identical, so the compiler does not catch a mix-up between them.
  Pelam::HRESULT ChannelOp25(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 24
  Pelam::HRESULT ChannelOp26(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 25
  Pelam::HRESULT ChannelOp27(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 26
  Pelam::HRESULT ChannelOp28(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 27
  Pelam::HRESULT ChannelOp29(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 28
  Pelam::HRESULT ChannelOp30(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 29
  Pelam::HRESULT ChannelOp31(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 30
  Pelam::HRESULT ChannelOp32(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 31
  Pelam::HRESULT ChannelOp33(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 32
  Pelam::HRESULT ChannelOp34(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 33
  Pelam::HRESULT ChannelOp35(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 34
  Pelam::HRESULT ChannelOp36(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 35
  Pelam::HRESULT ChannelOp37(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 36
  Pelam::HRESULT ChannelOp38(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 37
  Pelam::HRESULT ChannelOp39(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) override;  // 38
  ~CVeneer_VideoSendChannel() override = default;  // 39
};

// This facade wires decoded video to six kinds of consumer. Connect operations are at 22 to 27 and
// the matching disconnects at 28 to 33, six places apart: ConnectToSend is 27 and
// DisconnectFromSend is 33. The consumers hang on the handle's output tee, whereas the data
// callback's grabber hangs on the input tee.
class CVeneer_VideoRecvChannel : public virtual CVeneer_VideoSharedData, public VideoRecvChannel {
 public:
  Pelam::HRESULT CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                   CVeneer_VideoRecvChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyRecvChannel(CVeneer_VideoRecvChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT SetBitstreamObserver(CVeneer_VideoRecvChannel_Unit* handle, bool on) override;  // 3
  Pelam::HRESULT ChannelOp6(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 4
  Pelam::HRESULT ChannelOp7(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp10(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 6
  Pelam::HRESULT ChannelOp11(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp12(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 8
  Pelam::HRESULT ChannelOp13(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp14(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 10
  Pelam::HRESULT ChannelOp15(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 11
  Pelam::HRESULT ChannelOp16(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 12
  Pelam::HRESULT ChannelOp17(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 13
  Pelam::HRESULT ChannelOp18(CVeneer_VideoRecvChannel_Unit* handle) override;  // 14
  Pelam::HRESULT ChannelOp19(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 15
  Pelam::HRESULT ChannelOp20(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 16
  Pelam::HRESULT ChannelOp21(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 17
  Pelam::HRESULT ChannelOp22(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 18
  Pelam::HRESULT ChannelOp23(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 19
  Pelam::HRESULT ChannelOp24(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 20
  Pelam::HRESULT ChannelOp25(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 21
  // The key selects one port of the second video engine's send handle, and the facade of that
  // handle adds ports by key with AddSuitePort. The port should thus be added before it is
  // connected and disconnected before it is removed.
  Pelam::HRESULT ConnectToSuitPort(CVeneer_VideoRecvChannel_Unit* handle, CVeneer_VideoSendChannel2_Unit* send,
                                   uintptr_t key) override;  // 22
  // The mixer handle comes from the capture facade of the same engine, where AddMixerInput makes
  // the input that the key names. The handle's port map has 32-bit keys, so two keys that differ
  // just above bit 31 cannot be told apart in it.
  Pelam::HRESULT ConnectToMixerInput(CVeneer_VideoRecvChannel_Unit* handle, VideoMixerHandle* mixer,
                                     uintptr_t key) override;  // 23
  Pelam::HRESULT ConnectToSuit(CVeneer_VideoRecvChannel_Unit* handle,
                               CVeneer_VideoSendChannel2_Unit* send) override;  // 24
  // The consumer is a bare engine object, for example a renderer, and not a handle of a facade.
  // There are two operations with this shape, so a connection has to be undone with the disconnect
  // of the same name and number.
  Pelam::HRESULT ConnectToConsumer(CVeneer_VideoRecvChannel_Unit* handle, Pelam::ITqnUnknown* consumer) override;  // 25
  Pelam::HRESULT ConnectToConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                    Pelam::ITqnUnknown* consumer) override;  // 26
  Pelam::HRESULT ConnectToSend(CVeneer_VideoRecvChannel_Unit* handle,
                               CVeneer_VideoSendChannel_Unit* send) override;  // 27
  Pelam::HRESULT DisconnectFromSuitPort(CVeneer_VideoRecvChannel_Unit* handle, CVeneer_VideoSendChannel2_Unit* send,
                                        uintptr_t key) override;  // 28
  Pelam::HRESULT DisconnectFromMixerInput(CVeneer_VideoRecvChannel_Unit* handle, VideoMixerHandle* mixer,
                                          uintptr_t key) override;  // 29
  Pelam::HRESULT DisconnectFromSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                    CVeneer_VideoSendChannel2_Unit* send) override;  // 30
  Pelam::HRESULT DisconnectFromConsumer(CVeneer_VideoRecvChannel_Unit* handle,
                                        Pelam::ITqnUnknown* consumer) override;  // 31
  Pelam::HRESULT DisconnectFromConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                         Pelam::ITqnUnknown* consumer) override;  // 32
  Pelam::HRESULT DisconnectFromSend(CVeneer_VideoRecvChannel_Unit* handle,
                                    CVeneer_VideoSendChannel_Unit* send) override;  // 33
  Pelam::HRESULT SetPaused(CVeneer_VideoRecvChannel_Unit* handle, bool on) override;  // 34
  // The decoded frames come from a grabber made on demand, and the handle's OnVideoData passes
  // them to the observer with the rotation limited to 0, 90, 180 or 270. A raw value of 45 would
  // arrive as 0.
  Pelam::HRESULT SetDataCallback(CVeneer_VideoRecvChannel_Unit* handle, bool on) override;  // 35
  ~CVeneer_VideoRecvChannel() override = default;  // 36
};

// A facade without wiring, wall or data callback: what it offers the application beyond channel
// control is the bitstream observer. No renderer or sender operation in this family takes its
// handle.
class CVeneer_VideoParseChannel : public virtual CVeneer_VideoSharedData, public VideoParseChannel {
 public:
  Pelam::HRESULT CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                    CVeneer_VideoParseChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyParseChannel(CVeneer_VideoParseChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT SetBitstreamObserver(CVeneer_VideoParseChannel_Unit* handle, bool on) override;  // 3
  Pelam::HRESULT ChannelOp3(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT ChannelOp4(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp7(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 6
  Pelam::HRESULT ChannelOp8(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) override;  // 11
  Pelam::HRESULT ChannelOp13(CVeneer_VideoParseChannel_Unit* handle) override;  // 12
  ~CVeneer_VideoParseChannel() override = default;  // 13
};

// There is no handle class here. The application holds the engine's IVideoRenderer itself and
// passes it back in each operation, so the observer gets no channel id with it and the facade
// keeps no record of renderers in the shared data.
class CVeneer_VideoRenderer : public virtual CVeneer_VideoSharedData, public VideoRenderer {
 public:
  // The renderer comes back through the last parameter and the application then owes one
  // ReleaseRenderer for it. DestroyEngine knows nothing of renderers, so they need to be released
  // by the application.
  Pelam::HRESULT CreateRenderer(uintptr_t value, Pelam::IVideoRenderer** renderer) override;  // 0
  Pelam::HRESULT ReleaseRenderer(Pelam::IVideoRenderer* renderer) override;  // 1
  Pelam::HRESULT AddFgPic(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2) override;  // 2
  Pelam::HRESULT DelFgPic(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 3
  Pelam::HRESULT GetFgPic(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT ClearVideo(Pelam::IVideoRenderer* renderer) override;  // 5
  Pelam::HRESULT LockRender(Pelam::IVideoRenderer* renderer) override;  // 6
  Pelam::HRESULT UnlockRender(Pelam::IVideoRenderer* renderer) override;  // 7
  Pelam::HRESULT Redraw(Pelam::IVideoRenderer* renderer) override;  // 8
  Pelam::HRESULT SetBgClr(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 9
  Pelam::HRESULT GetBgClr(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 10
  Pelam::HRESULT SetAspectRatio(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 11
  Pelam::HRESULT GetAspectRatio(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 12
  // Two values are set in one call and read back in one call by GetMirror, in the same order.
  // Changing just one of them means reading both first.
  Pelam::HRESULT SetMirror(Pelam::IVideoRenderer* renderer, uintptr_t first, uintptr_t second) override;  // 13
  Pelam::HRESULT GetMirror(Pelam::IVideoRenderer* renderer, uintptr_t first, uintptr_t second) override;  // 14
  Pelam::HRESULT TakeSnapshot(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 15
  Pelam::HRESULT ResetDevice(Pelam::IVideoRenderer* renderer) override;  // 16
  Pelam::HRESULT OnSize(Pelam::IVideoRenderer* renderer) override;  // 17
  Pelam::HRESULT SetAccelerated(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 18
  Pelam::HRESULT IsAccelerated(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 19
  Pelam::HRESULT SetDeliveryMode(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 20
  Pelam::HRESULT GetDeliveryMode(Pelam::IVideoRenderer* renderer, uintptr_t v1) override;  // 21
  Pelam::HRESULT RendererExtAOp3(Pelam::IVideoRenderer* renderer) override;  // 22
  Pelam::HRESULT RendererExtAOp4(Pelam::IVideoRenderer* renderer) override;  // 23
  Pelam::HRESULT RendererExtAOp5(Pelam::IVideoRenderer* renderer) override;  // 24
  Pelam::HRESULT RendererExtBOp3(Pelam::IVideoRenderer* renderer) override;  // 25
  Pelam::HRESULT RendererExtBOp4(Pelam::IVideoRenderer* renderer) override;  // 26
  Pelam::HRESULT RendererExtBOp5(Pelam::IVideoRenderer* renderer) override;  // 27
  Pelam::HRESULT OverlayOp3(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2) override;  // 28
  Pelam::HRESULT OverlayOp4(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 29
  Pelam::HRESULT OverlayOp5(Pelam::IVideoRenderer* renderer) override;  // 30
  Pelam::HRESULT OverlayOp6(Pelam::IVideoRenderer* renderer, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 31
  Pelam::HRESULT OverlayOp7(Pelam::IVideoRenderer* renderer) override;  // 32
  // The overlay is an IVideoRenderer too, so the type does not show where it came from. It goes
  // back through ReleaseOverlayRenderer, which also asks for the renderer that supplied it, and
  // not through ReleaseRenderer.
  Pelam::HRESULT GetOverlayRenderer(Pelam::IVideoRenderer* renderer, Pelam::IVideoRenderer** overlay) override;  // 33
  Pelam::HRESULT ReleaseOverlayRenderer(Pelam::IVideoRenderer* renderer,
                                        Pelam::IVideoRenderer* overlay) override;  // 34
  Pelam::HRESULT RendererExtCOp3(Pelam::IVideoRenderer* renderer) override;  // 35
  Pelam::HRESULT RendererExtCOp4(Pelam::IVideoRenderer* renderer) override;  // 36
  Pelam::HRESULT RendererExtCOp5(Pelam::IVideoRenderer* renderer) override;  // 37
  Pelam::HRESULT RendererExtCOp6(Pelam::IVideoRenderer* renderer) override;  // 38
  Pelam::HRESULT RendererExtCOp7(Pelam::IVideoRenderer* renderer) override;  // 39
  Pelam::HRESULT SaveSnapshot(Pelam::IVideoRenderer* renderer, uintptr_t value) override;  // 40
  // The point is passed as a pointer to const and the extra value as a word. The capture facade
  // has a similar pairing of renderer, point and value in SetExtractorPointFromRenderer.
  Pelam::HRESULT SnapshotPointAction(Pelam::IVideoRenderer* renderer, const Pelam::PelamPoint* point,
                                     uintptr_t value) override;  // 41
  ~CVeneer_VideoRenderer() override = default;  // 42
};

// Two kinds of object are served: the wall and its sub-renderers. From 4 to 25 they alternate, the
// sub-renderer's operation at the even position and the wall's counterpart at the odd one after
// it. SubSetBgClr is 4 and SetBgClr is 5. Insert or drop operations in pairs to keep that pattern.
class CVeneer_VideoWallRenderer : public virtual CVeneer_VideoSharedData, public VideoWallRenderer {
 public:
  // The wall made here is also what the AS receive facades take in ShowOnWall, so it may have AS
  // content on it. Take that content off with RemoveFromWall before the wall is released.
  Pelam::HRESULT CreateWallRenderer(uintptr_t v1, uintptr_t v2, Pelam::IVideoWallRenderer** wall) override;  // 0
  Pelam::HRESULT ReleaseWallRenderer(Pelam::IVideoWallRenderer* wall) override;  // 1
  Pelam::HRESULT SetRect(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 2
  Pelam::HRESULT Invalidate(Pelam::IVideoWallRenderer* wall) override;  // 3
  Pelam::HRESULT SubSetBgClr(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 4
  Pelam::HRESULT SetBgClr(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 5
  Pelam::HRESULT SubGetBgClr(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 6
  Pelam::HRESULT GetBgClr(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 7
  Pelam::HRESULT SubAddBgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) override;  // 8
  Pelam::HRESULT AddBgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT SubSetBgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) override;  // 10
  Pelam::HRESULT SetBgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) override;  // 11
  Pelam::HRESULT SubDelBgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 12
  Pelam::HRESULT DelBgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 13
  // This and the wall's counterpart below fill a pair of places in the interface. Without them the
  // foreground picture operations would move up by two, from 16 to 14 for SubAddFgPic.
  Pelam::HRESULT SubReserved11(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT WallReserved9(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) override;  // 15
  Pelam::HRESULT SubAddFgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) override;  // 16
  Pelam::HRESULT AddFgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) override;  // 17
  Pelam::HRESULT SubSetFgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) override;  // 18
  Pelam::HRESULT SetFgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) override;  // 19
  Pelam::HRESULT SubDelFgPic(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 20
  Pelam::HRESULT DelFgPic(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 21
  Pelam::HRESULT SubReserved15(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1, uintptr_t v2) override;  // 22
  Pelam::HRESULT WallReserved13(Pelam::IVideoWallRenderer* wall, uintptr_t v1, uintptr_t v2) override;  // 23
  // A sub-renderer can make sub-renderers of its own, so the wall may be a tree and not just a
  // flat list. The result has the same type as one made by CreateSubRenderer on the wall.
  Pelam::HRESULT SubCreateSubRenderer(Pelam::IVideoWallSubRenderer* sub,
                                      Pelam::IVideoWallSubRenderer** out) override;  // 24
  Pelam::HRESULT CreateSubRenderer(Pelam::IVideoWallRenderer* wall, Pelam::IVideoWallSubRenderer** out) override;  // 25
  Pelam::HRESULT SetRenderMode(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 26
  Pelam::HRESULT GetRenderMode(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 27
  Pelam::HRESULT SetAccelerated(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 28
  Pelam::HRESULT IsAccelerated(Pelam::IVideoWallRenderer* wall, uintptr_t v1) override;  // 29
  Pelam::HRESULT SubMoveWnd(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 30
  Pelam::HRESULT SubShowWnd(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 31
  Pelam::HRESULT SubSetAspectRatio(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 32
  Pelam::HRESULT SubGetAspectRatio(Pelam::IVideoWallSubRenderer* sub, uintptr_t v1) override;  // 33
  Pelam::HRESULT SubSetMirror(Pelam::IVideoWallSubRenderer* sub, uintptr_t first, uintptr_t second) override;  // 34
  Pelam::HRESULT SubGetMirror(Pelam::IVideoWallSubRenderer* sub, uintptr_t first, uintptr_t second) override;  // 35
  Pelam::HRESULT SubClearVideo(Pelam::IVideoWallSubRenderer* sub) override;  // 36
  // Sub-renderers go back here whether the wall or another sub-renderer made them. The parent is
  // not a parameter, so the application has to keep track of which parent a sub-renderer belongs
  // to.
  Pelam::HRESULT ReleaseSubRenderer(Pelam::IVideoWallSubRenderer* sub) override;  // 37
  ~CVeneer_VideoWallRenderer() override = default;  // 38
};

// The facade covers the whole producing side of the video family: device listing, capture handles,
// effects, still image and login sources, mixers and their wiring. It is also the observer of
// device notifications, which is why it has a base class more than the other facades. Since the
// facade is part of the engine, a device callback arrives in the engine object itself.
class CVeneer_VideoCapture : public virtual CVeneer_VideoSharedData,
                             public VideoCapture,
                             public Pelam::IVideoCapDeviceNotificationObserver {
 public:
  // Device listing starts here: the maker gives the count, GetDevice takes an index below that
  // count, and the device is then used for its names, capabilities or a capture handle. Maker and
  // device have separate release operations, and each object obtained needs its own.
  Pelam::HRESULT CreateDeviceMaker(Pelam::IVideoCapDeviceMaker** maker) override;  // 0
  Pelam::HRESULT ReleaseDeviceMaker(Pelam::IVideoCapDeviceMaker* maker) override;  // 1
  Pelam::HRESULT GetDeviceCount(Pelam::IVideoCapDeviceMaker* maker, int32_t* count) override;  // 2
  // The index is an unsigned word while GetDeviceCount writes a signed int32_t. Check the count
  // for a value above 0 before looping; a negative one converted to the index type would become a
  // huge bound.
  Pelam::HRESULT GetDevice(Pelam::IVideoCapDeviceMaker* maker, uintptr_t index,
                           Pelam::IVideoCapDevice** device) override;  // 3
  Pelam::HRESULT ReleaseDevice(Pelam::IVideoCapDevice* device) override;  // 4
  Pelam::HRESULT GetDeviceName(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) override;  // 5
  Pelam::HRESULT GetDevicePath(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) override;  // 6
  Pelam::HRESULT GetDeviceUsbId(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) override;  // 7
  Pelam::HRESULT DeviceOp7(Pelam::IVideoCapDevice* device) override;  // 8
  Pelam::HRESULT DeviceOp8(Pelam::IVideoCapDevice* device, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 9
  Pelam::HRESULT GetCapabilityCount(Pelam::IVideoCapDevice* device, int32_t* count) override;  // 10
  Pelam::HRESULT GetCapability(Pelam::IVideoCapDevice* device, uintptr_t index, void* record) override;  // 11
  Pelam::HRESULT DeviceWinOp3(Pelam::IVideoCapDevice* device, uintptr_t v1) override;  // 12
  Pelam::HRESULT DeviceWinOp4(Pelam::IVideoCapDevice* device, uintptr_t v1, uintptr_t* out) override;  // 13
  // The path is UTF-16 here and in OnDeviceChanged, whereas GetDevicePath fills a char buffer. The
  // text from GetDevicePath therefore cannot be passed in directly, but the path from a device
  // change callback has the right type.
  Pelam::HRESULT IsSameDevice(Pelam::IVideoCapDevice* device, const char16_t* path) override;  // 14
  // No handle is taken because the registration is one per engine, kept in the shared
  // deviceNotification field. If the application does not stop it, DestroyEngine releases it as
  // its first step.
  Pelam::HRESULT StartDeviceNotification() override;  // 15
  Pelam::HRESULT StopDeviceNotification() override;  // 16
  // The handle holds its own reference to the device, or null when the dummy capturer is used, so
  // the application may give back its reference separately. The rate is a real float, which keeps
  // values such as 29.97 intact.
  Pelam::HRESULT CreateCaptureHandle(Pelam::IVideoCapDevice* device, const Pelam::VideoFormat* format, float rate,
                                     CVeneer_VideoCapture_Unit** handle) override;  // 17
  Pelam::HRESULT DestroyCaptureHandle(CVeneer_VideoCapture_Unit* handle) override;  // 18
  // It takes a format and a rate but no device, because the handle still has the device it was
  // made with. To change cameras, a new handle is needed.
  Pelam::HRESULT ReopenCapturer(CVeneer_VideoCapture_Unit* handle, const Pelam::VideoFormat* format,
                                float rate) override;  // 19
  Pelam::HRESULT StartCapturer(CVeneer_VideoCapture_Unit* handle) override;  // 20
  Pelam::HRESULT StopCapturer(CVeneer_VideoCapture_Unit* handle) override;  // 21
  Pelam::HRESULT CapturerOp8(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 22
  Pelam::HRESULT CapturerOp9(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) override;  // 23
  Pelam::HRESULT ExternalSourceOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 24
  Pelam::HRESULT CrossBarOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 25
  Pelam::HRESULT CrossBarOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 26
  Pelam::HRESULT CrossBarOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 27
  Pelam::HRESULT CrossBarOp6(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 28
  // The single value is a float and not a word, unlike in the neighbouring operations. An integer
  // argument converts silently, so 1 arrives as 1.0.
  Pelam::HRESULT CaptureExtAOp3(CVeneer_VideoCapture_Unit* handle, float f1) override;  // 29
  Pelam::HRESULT CaptureExtBOp3(CVeneer_VideoCapture_Unit* handle) override;  // 30
  Pelam::HRESULT CaptureExtBOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 31
  Pelam::HRESULT CaptureExtBOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 32
  // The handle has fields for the attached state, the source mode and one 32-bit source parameter,
  // next to the three interfaces used for control, status and settings. Those interface fields
  // start out null, so the operations of this group at 35 to 48 belong after a successful attach.
  Pelam::HRESULT AttachKubi(CVeneer_VideoCapture_Unit* handle, uintptr_t mode, const uint32_t* param) override;  // 33
  Pelam::HRESULT DetachKubi(CVeneer_VideoCapture_Unit* handle) override;  // 34
  Pelam::HRESULT KubiControlOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                uintptr_t v4, uintptr_t v5) override;  // 35
  Pelam::HRESULT KubiControlOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                uintptr_t v4) override;  // 36
  Pelam::HRESULT KubiControlOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                uintptr_t v4) override;  // 37
  // Four results come back through separate byte pointers of the same type. Swapping two of them
  // compiles, so keep to the order a, b, c, d.
  Pelam::HRESULT KubiControlOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* a, uint8_t* b, uint8_t* c,
                                uint8_t* d) override;  // 38
  Pelam::HRESULT KubiStatusOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) override;  // 39
  Pelam::HRESULT KubiStatusOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 40
  Pelam::HRESULT KubiStatusOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 41
  Pelam::HRESULT KubiSettingsOp3(CVeneer_VideoCapture_Unit* handle, uint8_t* out) override;  // 42
  Pelam::HRESULT KubiSettingsOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 43
  Pelam::HRESULT KubiSettingsOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 44
  Pelam::HRESULT KubiSettingsOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* out) override;  // 45
  // The answer is the byte behind out, and the HRESULT reports how the call itself went. A
  // successful call can therefore still mean that there is no extension.
  Pelam::HRESULT HasKubiExtension(CVeneer_VideoCapture_Unit* handle, uint8_t* out) override;  // 46
  Pelam::HRESULT KubiExtensionOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                  uintptr_t v4) override;  // 47
  Pelam::HRESULT KubiExtensionOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                  uintptr_t v4) override;  // 48
  // The effects are nodes kept in the capture handle, one field per effect, null while the effect
  // is off. The handle also serves as the observer of the extractor and of the smart replacer, but
  // its answers to their events are a plain 0 and do not reach the application.
  Pelam::HRESULT EnableBackgroundExtractor(CVeneer_VideoCapture_Unit* handle) override;  // 49
  Pelam::HRESULT ExtractorOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 50
  // There are two ways to give the same point. This one names a renderer and a point in it, and
  // SetExtractorPoint below takes x and y as floats with no renderer involved.
  Pelam::HRESULT SetExtractorPointFromRenderer(CVeneer_VideoCapture_Unit* handle, Pelam::IVideoRenderer* renderer,
                                               const Pelam::PelamPoint* point, uintptr_t value) override;  // 51
  Pelam::HRESULT SetExtractorPoint(CVeneer_VideoCapture_Unit* handle, float x, float y,
                                   uintptr_t value) override;  // 52
  Pelam::HRESULT ExtractorOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 53
  Pelam::HRESULT ExtractorOp6(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 54
  Pelam::HRESULT ExtractorOp7(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 55
  Pelam::HRESULT DisableBackgroundExtractor(CVeneer_VideoCapture_Unit* handle) override;  // 56
  Pelam::HRESULT EnableBackgroundReplacer(CVeneer_VideoCapture_Unit* handle) override;  // 57
  Pelam::HRESULT ReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 58
  Pelam::HRESULT DisableBackgroundReplacer(CVeneer_VideoCapture_Unit* handle) override;  // 59
  Pelam::HRESULT EnableSmartReplacer(CVeneer_VideoCapture_Unit* handle) override;  // 60
  Pelam::HRESULT SmartReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 61
  Pelam::HRESULT DisableSmartReplacer(CVeneer_VideoCapture_Unit* handle) override;  // 62
  // The first effect has the usual trio of enable, one operation and disable. The second effect is
  // switched by one operation with a bool at position 66 and has no operation of its own to adjust
  // it.
  Pelam::HRESULT EnableFirstEffect(CVeneer_VideoCapture_Unit* handle) override;  // 63
  Pelam::HRESULT FirstEffectOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 64
  Pelam::HRESULT DisableFirstEffect(CVeneer_VideoCapture_Unit* handle) override;  // 65
  Pelam::HRESULT SetSecondEffect(CVeneer_VideoCapture_Unit* handle, bool on) override;  // 66
  Pelam::HRESULT CroppingOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 67
  Pelam::HRESULT CroppingOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 68
  Pelam::HRESULT RotationOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 69
  Pelam::HRESULT RotationOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) override;  // 70
  // These frames come from the handle's own data grabber, which is made on demand. They are
  // separate from the raw frames of SetRawForwarding, which the frame counter passes on as the
  // capturer delivers them, so both can be on at once.
  Pelam::HRESULT SetDataCallback(CVeneer_VideoCapture_Unit* handle, bool on) override;  // 71
  // The count comes from the frame counter's 32-bit field, which wraps to 0 after 4294967295. To
  // get a frame rate, subtract two readings as uint32_t: from 4294967290 to 4 gives 10, the right
  // number across the wrap.
  Pelam::HRESULT GetFrameCount(CVeneer_VideoCapture_Unit* handle, uint32_t* count) override;  // 72
  // The frame counter holds its lock while the observer sees a raw frame, so switching off waits
  // for a frame in progress, and none arrives after the call returns. For the same reason the
  // caller must not hold a lock that the observer's raw frame callback also takes, or the two
  // threads would wait for each other.
  Pelam::HRESULT SetRawForwarding(CVeneer_VideoCapture_Unit* handle, bool on) override;  // 73
  // Positions 74 to 80 connect and 81 to 87 disconnect, seven places apart. The first three of
  // each block go through detail::ConnectToSuitInput and its counterpart, so a producer with a
  // single output has to be disconnected from its old consumer before it can feed a new one.
  Pelam::HRESULT ConnectMixerToSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) override;  // 74
  // The producer is a bare ITqnUnknown, the type in which this facade hands out its still image
  // and login sources. The second operation of the same shape below has a disconnect of its own,
  // so use the matching pair.
  Pelam::HRESULT ConnectSourceToSuit(Pelam::ITqnUnknown* producer,
                                     CVeneer_VideoSendChannel2_Unit* send) override;  // 75
  Pelam::HRESULT ConnectSourceToSuit2(Pelam::ITqnUnknown* producer,
                                      CVeneer_VideoSendChannel2_Unit* send) override;  // 76
  // The sender belongs to the WCL video engine, so this connection joins two engines. Undo it
  // before either handle or engine goes away.
  Pelam::HRESULT ConnectToWCLSend(CVeneer_VideoCapture_Unit* handle,
                                  CVeneer_WCLVideoSendChannel_Unit* send) override;  // 77
  Pelam::HRESULT ConnectToConsumer(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) override;  // 78
  Pelam::HRESULT ConnectToConsumer2(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) override;  // 79
  Pelam::HRESULT ConnectToSend(CVeneer_VideoCapture_Unit* handle, CVeneer_VideoSendChannel_Unit* send) override;  // 80
  Pelam::HRESULT DisconnectMixerFromSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) override;  // 81
  Pelam::HRESULT DisconnectSourceFromSuit(Pelam::ITqnUnknown* producer,
                                          CVeneer_VideoSendChannel2_Unit* send) override;  // 82
  Pelam::HRESULT DisconnectSourceFromSuit2(Pelam::ITqnUnknown* producer,
                                           CVeneer_VideoSendChannel2_Unit* send) override;  // 83
  Pelam::HRESULT DisconnectFromWCLSend(CVeneer_VideoCapture_Unit* handle,
                                       CVeneer_WCLVideoSendChannel_Unit* send) override;  // 84
  Pelam::HRESULT DisconnectFromConsumer(CVeneer_VideoCapture_Unit* handle,
                                        Pelam::ITqnUnknown* consumer) override;  // 85
  Pelam::HRESULT DisconnectFromConsumer2(CVeneer_VideoCapture_Unit* handle,
                                         Pelam::ITqnUnknown* consumer) override;  // 86
  Pelam::HRESULT DisconnectFromSend(CVeneer_VideoCapture_Unit* handle,
                                    CVeneer_VideoSendChannel_Unit* send) override;  // 87
  // The source has no handle class and belongs to no capture handle. The application starts, stops
  // and releases it with the operations below and connects it as a producer to a send handle's
  // suite input.
  Pelam::HRESULT CreateStillImageSource(uintptr_t v1, uintptr_t v2, uintptr_t v3, float rate,
                                        Pelam::ITqnUnknown** source) override;  // 88
  Pelam::HRESULT ReleaseStillImageSource(Pelam::ITqnUnknown* source) override;  // 89
  Pelam::HRESULT StartStillImageSource(Pelam::ITqnUnknown* source) override;  // 90
  Pelam::HRESULT StopStillImageSource(Pelam::ITqnUnknown* source) override;  // 91
  // Another source in the form of ITqnUnknown, with its own release operation. Still image and
  // login sources have the same static type, so the compiler does not stop one from being passed
  // to an operation meant for the other.
  Pelam::HRESULT CreateRCLoginSource(Pelam::ITqnUnknown** source) override;  // 92
  Pelam::HRESULT ReleaseRCLoginSource(Pelam::ITqnUnknown* source) override;  // 93
  Pelam::HRESULT RCLoginSourceOp6(Pelam::ITqnUnknown* source) override;  // 94
  Pelam::HRESULT RCLoginSourceOp7(Pelam::ITqnUnknown* source) override;  // 95
  Pelam::HRESULT RCLoginSourceOp8(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3) override;  // 96
  Pelam::HRESULT RCLoginSourceOp9(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2) override;  // 97
  Pelam::HRESULT RCLoginSourceOp10(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                   uintptr_t v5) override;  // 98
  Pelam::HRESULT RCLoginSourceOp11(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4) override;  // 99
  Pelam::HRESULT RCLoginSourceOp12(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4) override;  // 100
  Pelam::HRESULT RCLoginSourceOp13(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                   uintptr_t v4) override;  // 101
  Pelam::HRESULT RCLoginSourceOp14(Pelam::ITqnUnknown* source, uintptr_t v1) override;  // 102
  // A new mixer handle starts with an output size of 0 by 0 and no ports. Set the output with
  // SetMixerOutput before giving layouts, because the application's coordinates are scaled by that
  // size.
  Pelam::HRESULT CreateMixer(VideoMixerHandle** mixer) override;  // 103
  Pelam::HRESULT DestroyMixer(VideoMixerHandle* mixer) override;  // 104
  Pelam::HRESULT StartMixer(VideoMixerHandle* mixer) override;  // 105
  Pelam::HRESULT StopMixer(VideoMixerHandle* mixer) override;  // 106
  // The floats are shares of the output and not pixels. In an output 1280 wide, an x of 0.25
  // stands for pixel 320 and a w of 0.5 for 640 pixels. The index picks the layout entry, while
  // the inputs added by AddMixerInput are addressed by key.
  Pelam::HRESULT SetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                float x, float y, float w, float h) override;  // 107
  Pelam::HRESULT MixerOp6(VideoMixerHandle* mixer, uintptr_t v1) override;  // 108
  // The results come back in the order in which SetMixerLayout takes its values: three words, then
  // x, y, w and h. Pointers of equal type follow one another, so a swapped pair compiles.
  Pelam::HRESULT GetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t* a, uintptr_t* b, uintptr_t* c,
                                float* x, float* y, float* w, float* h) override;  // 109
  // Width and height are kept in the handle as 32-bit values, and layouts are scaled by them. A
  // layout given under one size may not match another, so send layouts again after the size
  // changes.
  Pelam::HRESULT SetMixerOutput(VideoMixerHandle* mixer, uintptr_t value, uintptr_t width,
                                uintptr_t height) override;  // 110
  Pelam::HRESULT MixerOp9(VideoMixerHandle* mixer, uintptr_t v1) override;  // 111
  Pelam::HRESULT MixerOp10(VideoMixerHandle* mixer, uintptr_t v1) override;  // 112
  Pelam::HRESULT MixerOp11(VideoMixerHandle* mixer, uintptr_t v1) override;  // 113
  // The handle keeps one port record per key in a map, with one reference to the port the mixer
  // made. The key is chosen by the caller and is what the layout operations here and
  // ConnectToMixerInput in the receive facade use to find the port.
  Pelam::HRESULT AddMixerInput(VideoMixerHandle* mixer, uintptr_t key) override;  // 114
  // The key is the one given to AddMixerInput. Disconnect the producer from the input first,
  // because DisconnectFromMixerInput also finds the port by its key.
  Pelam::HRESULT RemoveMixerInput(VideoMixerHandle* mixer, uintptr_t key) override;  // 115
  // It carries one flag and a rectangle, without the three words of SetMixerLayout, and it
  // addresses a port by key. The rectangle uses the same normalised coordinates.
  Pelam::HRESULT SetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t flag, float x, float y, float w,
                                     float h) override;  // 116
  Pelam::HRESULT GetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t* flag, float* x, float* y,
                                     float* w, float* h) override;  // 117
  Pelam::HRESULT MixerInputOp6(VideoMixerHandle* mixer, uintptr_t key) override;  // 118
  Pelam::HRESULT MixerInputOp7(VideoMixerHandle* mixer, uintptr_t key, uintptr_t value) override;  // 119
  ~CVeneer_VideoCapture() override = default;  // 120

  // Pelam::IVideoCapDeviceNotificationObserver
  Pelam::HRESULT OnDeviceChanged(const char16_t* devicePath, int removed) override;
};

// The sender of the second video engine, which builds its picture from several inputs: a suite
// input, keyed suite ports and still images. Its handles are targets for receive channels,
// captured sources and mixers made by other engines.
class CVeneer_VideoSendChannel2 : public virtual CVeneer_VideoSharedData2, public VideoSendChannel2 {
 public:
  Pelam::HRESULT CreateSendChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                    CVeneer_VideoSendChannel2_Unit** handle) override;  // 0
  Pelam::HRESULT DestroySendChannel2(CVeneer_VideoSendChannel2_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT ChannelOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 3
  Pelam::HRESULT ChannelOp5(CVeneer_VideoSendChannel2_Unit* handle) override;  // 4
  // The layout is a const void pointer, so the compiler cannot check what it points to, and no
  // size goes with it. The caller has to pass the structure that the engine expects. The two bytes
  // stand on either side of a word, which makes them easy to swap by mistake.
  Pelam::HRESULT SetSuiteLayout(CVeneer_VideoSendChannel2_Unit* handle, const void* layout, uint8_t byte1,
                                uintptr_t value, uint8_t byte2) override;  // 5
  Pelam::HRESULT ChannelOp12(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) override;  // 6
  Pelam::HRESULT ChannelOp13(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) override;  // 7
  Pelam::HRESULT ChannelOp14(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4) override;  // 8
  // Two single flags with an operation each, so one can be changed without sending the whole
  // layout again through SetSuiteLayout.
  Pelam::HRESULT SetLayoutFlagA(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) override;  // 9
  Pelam::HRESULT SetLayoutFlagB(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) override;  // 10
  Pelam::HRESULT PushStillImage(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t image, uintptr_t width,
                                uintptr_t height, uintptr_t value) override;  // 11
  Pelam::HRESULT SetConverterMode(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t mode) override;  // 12
  Pelam::HRESULT PushConverterCommand(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t command) override;  // 13
  // It has the same shape as the capture facade's SetMixerLayout: an index, three words and a
  // rectangle of four floats.
  Pelam::HRESULT OutputNodeOp3(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t index, uintptr_t v1, uintptr_t v2,
                               uintptr_t v3, float x, float y, float w, float h) override;  // 14
  Pelam::HRESULT OutputNodeOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) override;  // 15
  // The key is the caller's choice and names the port from then on, in the layout operations below
  // and in ConnectToSuitPort of the video receive facade. Add the port before using the key
  // elsewhere, and remove it after the last connection to it has been undone.
  Pelam::HRESULT AddSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) override;  // 16
  Pelam::HRESULT RemoveSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) override;  // 17
  Pelam::HRESULT SetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key, uint8_t flag, float x,
                                    float y, float w, float h) override;  // 18
  // The results are written through pointers in the order in which SetSuitePortLayout takes its
  // values, and the HRESULT tells whether they can be used.
  Pelam::HRESULT GetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key, uint8_t* flag, float* x,
                                    float* y, float* w, float* h) override;  // 19
  Pelam::HRESULT SuitePortOp6(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) override;  // 20
  Pelam::HRESULT SuitePortOp7(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key, uintptr_t value) override;  // 21
  ~CVeneer_VideoSendChannel2() override = default;  // 22
};

// The receiver of the second video engine. Unlike the first video family's receive facade it can
// be wired to one kind of consumer, the send handle of its own engine.
class CVeneer_VideoRecvChannel2 : public virtual CVeneer_VideoSharedData2, public VideoRecvChannel2 {
 public:
  // Four words follow the id, the longest list among the create operations of the channel facades.
  Pelam::HRESULT CreateRecvChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                    CVeneer_VideoRecvChannel2_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyRecvChannel2(CVeneer_VideoRecvChannel2_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT ChannelOp6(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 3
  Pelam::HRESULT ChannelOp7(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT ChannelOp8(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                            uintptr_t v4) override;  // 5
  Pelam::HRESULT SetDataCallback(CVeneer_VideoRecvChannel2_Unit* handle, bool on) override;  // 6
  // Both handles come from the same engine here, so they share one session and one observer.
  // DisconnectFromSend takes the same pair.
  Pelam::HRESULT ConnectToSend(CVeneer_VideoRecvChannel2_Unit* handle,
                               CVeneer_VideoSendChannel2_Unit* send) override;  // 7
  Pelam::HRESULT DisconnectFromSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                    CVeneer_VideoSendChannel2_Unit* send) override;  // 8
  ~CVeneer_VideoRecvChannel2() override = default;  // 9
};

// This family mirrors the video family in small: one send and one receive facade over its own
// shared data. The send handle is also a target of the capture facade's ConnectToWCLSend, so its
// frames can come from a capture made by the video engine.
class CVeneer_WCLVideoSendChannel : public virtual CVeneer_WCLVideoSharedData, public WCLVideoSendChannel {
 public:
  Pelam::HRESULT CreateWCLSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                      CVeneer_WCLVideoSendChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyWCLSendChannel(CVeneer_WCLVideoSendChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 2
  // As in the other families, encryption is set on the sending handle, and the receive facade
  // below has no such switch.
  Pelam::HRESULT SetEncryption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t mode) override;  // 3
  Pelam::HRESULT ChannelOp5(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT ChannelOp6(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp7(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 6
  Pelam::HRESULT ChannelOp9(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp10(CVeneer_WCLVideoSendChannel_Unit* handle) override;  // 8
  Pelam::HRESULT ChannelOp11(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 9
  Pelam::HRESULT ChannelOp12(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 10
  Pelam::HRESULT ChannelOp13(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 11
  Pelam::HRESULT ChannelOp14(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 12
  Pelam::HRESULT ChannelOp15(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 13
  Pelam::HRESULT ChannelOp16(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 14
  Pelam::HRESULT ChannelOp17(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 15
  Pelam::HRESULT ChannelOp18(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 16
  Pelam::HRESULT ChannelOp19(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                             uintptr_t v3) override;  // 17
  Pelam::HRESULT ChannelOp20(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 18
  Pelam::HRESULT ChannelOp21(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 19
  Pelam::HRESULT ChannelOp22(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5) override;  // 20
  Pelam::HRESULT ChannelOp23(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 21
  // Eight untyped words, as in ChannelOp18 of the WCLAS send facade. The number in the name
  // differs, so match the two by signature and not by name.
  Pelam::HRESULT ChannelOp24(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                             uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8) override;  // 22
  Pelam::HRESULT ChannelOp25(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 23
  Pelam::HRESULT ChannelOp26(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 24
  Pelam::HRESULT ChannelOp27(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 25
  Pelam::HRESULT ChannelOp28(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 26
  Pelam::HRESULT ChannelOp29(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 27
  Pelam::HRESULT ChannelOp30(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) override;  // 28
  ~CVeneer_WCLVideoSendChannel() override = default;  // 29
};

// It offers channel control and nothing else: no data callback, bitstream observer or wiring. That
// leaves it with the shortest list of operations among the receive facades but for the second
// video engine's.
class CVeneer_WCLVideoRecvChannel : public virtual CVeneer_WCLVideoSharedData, public WCLVideoRecvChannel {
 public:
  Pelam::HRESULT CreateWCLRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                      CVeneer_WCLVideoRecvChannel_Unit** handle) override;  // 0
  Pelam::HRESULT DestroyWCLRecvChannel(CVeneer_WCLVideoRecvChannel_Unit* handle) override;  // 1
  Pelam::HRESULT SetDumpOption(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 2
  Pelam::HRESULT ChannelOp3(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                            uintptr_t v3) override;  // 3
  Pelam::HRESULT ChannelOp4(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 4
  Pelam::HRESULT ChannelOp6(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 5
  Pelam::HRESULT ChannelOp7(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 6
  Pelam::HRESULT ChannelOp8(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) override;  // 7
  Pelam::HRESULT ChannelOp9(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 8
  Pelam::HRESULT ChannelOp10(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 9
  Pelam::HRESULT ChannelOp11(CVeneer_WCLVideoRecvChannel_Unit* handle) override;  // 10
  Pelam::HRESULT ChannelOp12(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) override;  // 11
  ~CVeneer_WCLVideoRecvChannel() override = default;  // 12
};

// The engine is one object made of its facades. They share the data through the virtual base, and
// the getters below hand out views of the same object. Several facades declare operations of the
// same name, such as SetDumpOption, so a call by bare name on this class is ambiguous and has to
// go through a facade pointer. The engine is also the transport through which outgoing packets
// leave.
class CVeneer_ASEngine final : public ASEngine,
                               public Pelam::IRtpTransport,
                               public CVeneer_ASSendChannel,
                               public CVeneer_ASRecvChannel,
                               public CVeneer_ASParseChannel,
                               public CVeneer_ASVideoRecvChannel,
                               public CVeneer_ASVideoSendChannel,
                               public CVeneer_ASVideoParseChannel,
                               public CVeneer_ASView,
                               public CVeneer_ASCapture,
                               public CVeneer_AS2VideoConverter,
                               public CVeneer_ASControlTranslater {
 public:
  // The observer is assigned in the body because it is a member of the shared base and so cannot
  // appear in this class's initialiser list. The session and the root are still null here;
  // creating them is a separate step that may fail, and the destructor copes with that.
  explicit CVeneer_ASEngine(ASEngineObserver* engineObserver) { observer = engineObserver; }
  // The release has to happen in this body and not in a base class. While it runs, the facades,
  // the shared data and the transport overrides are still whole, so a packet sent by the session
  // as it shuts down still reaches this class's SendRtp. In a base destructor those parts would
  // already be gone.
  ~CVeneer_ASEngine() override { DestroyEngine(this); }

  // The getter converts this to the facade's base class and adds no reference. The pointer is good
  // until the engine is deleted and must not be deleted separately, since that would destroy the
  // whole engine. The facades sit at different offsets, so a facade pointer must not be cast to
  // another facade by way of void*.
  ASSendChannel* GetSendChannel() override { return this; }
  ASRecvChannel* GetRecvChannel() override { return this; }
  ASParseChannel* GetParseChannel() override { return this; }
  ASVideoRecvChannel* GetVideoRecvChannel() override { return this; }
  ASVideoSendChannel* GetVideoSendChannel() override { return this; }
  ASVideoParseChannel* GetVideoParseChannel() override { return this; }
  ASView* GetView() override { return this; }
  ASCapture* GetCapture() override { return this; }
  AS2VideoConverter* GetAS2VideoConverter() override { return this; }
  ASControlTranslater* GetControlTranslater() override { return this; }
  // The call passes the engine as Shared, and the active flag is found through the virtual base.
  // The ten facades and the handles they made therefore see the change at once.
  Pelam::HRESULT SetActive(bool on) override { return SetEngineActive(this, on); }
  // The result is 0 for an active engine and 1 for an inactive one, so it reads as the reverse of
  // a usual truth value. Compare it with 1 to find out whether the engine is switched off.
  Pelam::HRESULT IsInactive() override { return IsEngineInactive(this); }
  // The application hands incoming RTCP to the engine as a whole, so no channel handle or stream
  // number is given here. The two Send functions below go the other way, from the engine out.
  Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) override;
  // This is part of the transport interface, so the caller is the engine's side and not the
  // application. It can run on an engine thread while the application changes the active flag,
  // which is why that flag is atomic.
  Pelam::HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override;
  // RTCP leaves with two more words than RTP does. Keep the two functions apart when changing the
  // transport, since their first three parameters are the same.
  Pelam::HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                          uint32_t word2) override;
};

// Built like the AS engine but with three facades over the WCLAS shared data. Handles of its send
// facade can be fed by a capture handle of an AS engine, so the two engines' lifetimes can be
// linked by a connection.
class CVeneer_WCLASEngine final : public WCLASEngine,
                                  public Pelam::IRtpTransport,
                                  public CVeneer_WCLASSendChannel,
                                  public CVeneer_WCLASRecvChannel,
                                  public CVeneer_WCLASVideoRecvChannel {
 public:
  explicit CVeneer_WCLASEngine(WCLASEngineObserver* engineObserver) { observer = engineObserver; }
  // The device registration step falls away at compile time for this engine, so it releases the
  // session and then balances the root.
  ~CVeneer_WCLASEngine() override { DestroyEngine(this); }

  // The return type is this family's own interface although the getter's name is the same in all
  // five engines. Code written for one family does not compile against another by accident.
  WCLASSendChannel* GetSendChannel() override { return this; }
  WCLASRecvChannel* GetRecvChannel() override { return this; }
  WCLASVideoRecvChannel* GetVideoRecvChannel() override { return this; }
  Pelam::HRESULT SetActive(bool on) override { return SetEngineActive(this, on); }
  Pelam::HRESULT IsInactive() override { return IsEngineInactive(this); }
  Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) override;
  Pelam::HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override;
  Pelam::HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                          uint32_t word2) override;
};

// Six facades share one session here, and this is the engine whose shared data also holds the
// device registration. Since the capture facade is one of its bases, the engine itself receives
// the device change callbacks.
class CVeneer_VideoEngine final : public VideoEngine,
                                  public Pelam::IRtpTransport,
                                  public CVeneer_VideoSendChannel,
                                  public CVeneer_VideoRecvChannel,
                                  public CVeneer_VideoParseChannel,
                                  public CVeneer_VideoRenderer,
                                  public CVeneer_VideoWallRenderer,
                                  public CVeneer_VideoCapture {
 public:
  explicit CVeneer_VideoEngine(VideoEngineObserver* engineObserver) { observer = engineObserver; }
  // This is the one destructor in which the device registration step exists. The registration goes
  // first, then the session, then the root, so a device change cannot come in through it while the
  // later steps run.
  ~CVeneer_VideoEngine() override { DestroyEngine(this); }

  VideoSendChannel* GetSendChannel() override { return this; }
  VideoRecvChannel* GetRecvChannel() override { return this; }
  VideoParseChannel* GetParseChannel() override { return this; }
  VideoRenderer* GetRenderer() override { return this; }
  VideoWallRenderer* GetWallRenderer() override { return this; }
  // The capture facade is reached through this pointer for mixers and image sources too, not just
  // for cameras. The conversion yields the VideoCapture part of the engine, which is distinct from
  // its device notification observer part.
  VideoCapture* GetCapture() override { return this; }
  Pelam::HRESULT SetActive(bool on) override { return SetEngineActive(this, on); }
  // Callers of the video engine get the same turned-round answer as in the other families: 1 means
  // switched off.
  Pelam::HRESULT IsInactive() override { return IsEngineInactive(this); }
  Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) override;
  Pelam::HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override;
  Pelam::HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                          uint32_t word2) override;
};

// A separate engine with its own session, not an extension of CVeneer_VideoEngine. An application
// that connects captured or received video to a suite input runs both engines, and needs to
// disconnect before deleting either of them.
class CVeneer_VideoEngine2 final : public VideoEngine2,
                                   public Pelam::IRtpTransport,
                                   public CVeneer_VideoSendChannel2,
                                   public CVeneer_VideoRecvChannel2 {
 public:
  explicit CVeneer_VideoEngine2(VideoEngine2Observer* engineObserver) { observer = engineObserver; }
  // The virtual destructor also runs when the engine is deleted through its send or receive
  // facade, so the shared steps are done once whichever pointer is used.
  ~CVeneer_VideoEngine2() override { DestroyEngine(this); }

  // The getter keeps the plain name GetSendChannel while the facade type has the 2, so the static
  // type is what distinguishes it from the first video engine's getter.
  VideoSendChannel2* GetSendChannel() override { return this; }
  VideoRecvChannel2* GetRecvChannel() override { return this; }
  Pelam::HRESULT SetActive(bool on) override { return SetEngineActive(this, on); }
  Pelam::HRESULT IsInactive() override { return IsEngineInactive(this); }
  Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) override;
  Pelam::HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override;
  Pelam::HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                          uint32_t word2) override;
};

// The smallest family along with the second video engine: two facades over one shared data. It has
// no capture of its own, so its senders get their frames from the video engine's capture facade
// through ConnectToWCLSend.
class CVeneer_WCLVideoEngine final : public WCLVideoEngine,
                                     public Pelam::IRtpTransport,
                                     public CVeneer_WCLVideoSendChannel,
                                     public CVeneer_WCLVideoRecvChannel {
 public:
  explicit CVeneer_WCLVideoEngine(WCLVideoEngineObserver* engineObserver) { observer = engineObserver; }
  // By the time the base destructors run, the session and root fields are null, so nothing in the
  // facades can reach a released object through the shared data.
  ~CVeneer_WCLVideoEngine() override { DestroyEngine(this); }

  WCLVideoSendChannel* GetSendChannel() override { return this; }
  WCLVideoRecvChannel* GetRecvChannel() override { return this; }
  Pelam::HRESULT SetActive(bool on) override { return SetEngineActive(this, on); }
  Pelam::HRESULT IsInactive() override { return IsEngineInactive(this); }
  Pelam::HRESULT OnRtcpReceived(const uint8_t* packet, uint32_t length) override;
  Pelam::HRESULT SendRtp(uint32_t stream, const uint8_t* data, uint32_t length) override;
  // The stream number comes first, as in SendRtp, and the length belongs to data. The two trailing
  // words go with RTCP alone.
  Pelam::HRESULT SendRtcp(uint32_t stream, const uint8_t* data, uint32_t length, uint32_t word1,
                          uint32_t word2) override;
};

}  // namespace Veneer
