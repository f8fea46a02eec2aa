// The AS channel facades: the send, receive and parse channels of the AS session for shared
// screens as AS data and as video. Each handle owns its engine channel and forwards its
// callbacks to the AS observer with the channel id first. A receive handle also owns its receive
// graph (channel, input tee, a pass-through node held only by its connections, output tee),
// hangs a data grabber and a web-client-lite renderer on the input tee on demand and wires its
// output tee to views, send channels, walls and suites; a parse handle gives the channel its AS
// output through the data grabber.
#include "media/render/video_wall.h"
#include "media/share/as_view.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_wiring.h"

namespace Veneer {

using namespace detail;
using Pelam::ITqnUnknown;

namespace detail {

// The observer operations of each kind of AS channel handle.
struct ASRecvOps {
  // The constants are pointers to ASEngineObserver members, so the one ASRecvUnit template can
  // serve two handle kinds and have its observer call fixed at compile time. An entry with the
  // wrong signature fails to compile when ASRecvUnit is instantiated with this set further down.
  static constexpr auto recvMeasure = &ASEngineObserver::OnRecvMeasure;
  static constexpr auto recvDecrypt = &ASEngineObserver::OnRecvDecrypt;
  static constexpr auto bitstream = &ASEngineObserver::OnRecvBitstream;
  static constexpr auto data0 = &ASEngineObserver::OnRecvData0;
  static constexpr auto data1 = &ASEngineObserver::OnRecvData1;
  static constexpr auto web0 = &ASEngineObserver::OnRecvWebClientLite0;
  static constexpr auto web1 = &ASEngineObserver::OnRecvWebClientLite1;
  static constexpr auto web2 = &ASEngineObserver::OnRecvWebClientLite2;
};
// The measure and decrypt entries are the same members as in ASRecvOps, so an observer gets
// decryption requests of both receive kinds through one pair of methods and has the channel id to
// tell them apart. The other six entries lead to methods of the video kind's own.
struct ASVideoRecvOps {
  static constexpr auto recvMeasure = &ASEngineObserver::OnRecvMeasure;
  static constexpr auto recvDecrypt = &ASEngineObserver::OnRecvDecrypt;
  static constexpr auto bitstream = &ASEngineObserver::OnVideoRecvBitstream;
  static constexpr auto data0 = &ASEngineObserver::OnVideoRecvData0;
  static constexpr auto data1 = &ASEngineObserver::OnVideoRecvData1;
  static constexpr auto web0 = &ASEngineObserver::OnVideoRecvWebClientLite0;
  static constexpr auto web1 = &ASEngineObserver::OnVideoRecvWebClientLite1;
  static constexpr auto web2 = &ASEngineObserver::OnVideoRecvWebClientLite2;
};
// There are no measure or decrypt entries here because ASParseUnit names those observer methods
// itself, the same ones for both parse kinds. What remains is what differs between the kinds.
struct ASParseOps {
  static constexpr auto bitstream = &ASEngineObserver::OnParseBitstream;
  static constexpr auto data0 = &ASEngineObserver::OnParseData0;
};
struct ASVideoParseOps {
  static constexpr auto bitstream = &ASEngineObserver::OnVideoParseBitstream;
  static constexpr auto data0 = &ASEngineObserver::OnVideoParseData0;
};
// The bitstream is the one send callback that differs by kind. ASSendUnit names its data, text,
// measure and encrypt methods directly.
struct ASSendOps {
  static constexpr auto bitstream = &ASEngineObserver::OnSendBitstream;
};
struct ASVideoSendOps {
  static constexpr auto bitstream = &ASEngineObserver::OnVideoSendBitstream;
};

}  // namespace detail

namespace {



// The sub-renderer the wall keeps under the key, with a reference; null when there is none.
Pelam::IVideoWallSubRenderer* SubRendererOnWall(Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  // The sub-renderers are reached through a second interface of the wall. The reference the query
  // gives on it is needed for the look-up alone and is dropped before returning.
  Pelam::IVideoWallSubRendererMap* map = nullptr;
  if (Pelam::QueryInterfaceAs(wall, &map) < 0 || map == nullptr) {
    // Covers both a failed query and one that succeeds without a pointer, so ReleaseField has to
    // accept a null field here.
    ReleaseField(map);
    return nullptr;
  }
  Pelam::IVideoWallSubRenderer* sub = nullptr;
  // The key comes in pointer-sized and is looked up as a 32-bit value. A failed look-up clears sub
  // as well, so the caller has a single thing to test: a non-null result is a reference it must
  // release, and null means nothing is owed.
  if (map->FindSubRenderer(As<uint32_t>(key), &sub) < 0) ReleaseField(sub);
  map->Release();
  return sub;
}

}  // namespace

namespace detail {

// ---- The receive handles ----

template <class Channel, class ChannelObserver, class Ops>
void ASRecvUnit<Channel, ChannelObserver, Ops>::Teardown() {
  // The channel goes first, ahead of the nodes it feeds. The id is cleared last, so a callback
  // that arrives while the references are going still names the right channel. Fields can be null
  // here, since the grabber and the renderer exist on demand and a creation that stopped early
  // leaves later fields unset.
  ReleaseField(channel);
  ReleaseField(inputTee);
  ReleaseField(outputTee);
  ReleaseField(dataGrabber);
  ReleaseField(webClientLiteRender);
  channelId = 0;
}
// The handle is itself the channel's decryption filter, installed by BuildRecvGraph. The size of
// the output is decided by the observer, which writes it to outLength, and the observer's result
// goes back to the channel as the filter's own.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASRecvUnit<Channel, ChannelObserver, Ops>::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                                 uint32_t* outLength) {
  return Notify(shared, Ops::recvMeasure, channelId, mode, input, length, outLength);
}
// Decryption itself happens in the observer, which writes straight to the channel's output buffer
// and sets outLength. Nothing is checked or copied in this method, so the observer must keep to
// the size it gave for the same input in GetOutputSize.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASRecvUnit<Channel, ChannelObserver, Ops>::Transform(uint8_t mode, const uint8_t* input, uint32_t length,
                                                             uint8_t* output, uint32_t* outLength) {
  return Notify(shared, Ops::recvDecrypt, channelId, mode, input, length, output, outLength);
}
// Runs once SetBitstreamObserver has given the handle to the channel; creation alone does not
// install it. The two 64-bit values, delay and senderTime, go out as a low and a high word, low
// first, so the observer has to join them in that order.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASRecvUnit<Channel, ChannelObserver, Ops>::OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation,
                                                               uint64_t delay, uint8_t senderKnown,
                                                               uint64_t senderTime,
                                                               const Pelam::BitstreamFrameInfo* info) {
  return Notify(shared, Ops::bitstream, channelId, data, length, rotation, WordLow(delay), WordHigh(delay), senderKnown,
                WordLow(senderTime), WordHigh(senderTime), info);
}
// Called by the data grabber, which SetRecvDataCallback creates with this handle as its callback.
// Until that grabber exists no cursor or frame data reaches the observer by this path.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASRecvUnit<Channel, ChannelObserver, Ops>::OnCursorData(uint32_t cursorId, const uint8_t* pixels,
                                                                uint32_t length, const Pelam::PelamSize* size,
                                                                const Pelam::PelamRect* place, uint32_t timeMs) {
  return Notify(shared, Ops::data0, channelId, cursorId, pixels, length, size, place, timeMs);
}
// The second callback of the data grabber. The changed rectangles travel as a pointer and a count,
// so the two must stay next to each other and in step with the observer's signature.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASRecvUnit<Channel, ChannelObserver, Ops>::OnFrameData(uint32_t frameId, const uint8_t* data, uint32_t length,
                                                               const Pelam::VideoFormat* format,
                                                               const Pelam::PelamRect* visible,
                                                               const Pelam::PelamRect* changed, uint32_t changedCount,
                                                               const Pelam::PelamPoint* cursorSpace, uint32_t timeMs) {
  return Notify(shared, Ops::data1, channelId, frameId, data, length, format, visible, changed, changedCount,
                cursorSpace, timeMs);
}
// Comes from the web-client-lite renderer. The callback returns nothing, so the observer's result
// is dropped and a failing observer can't stop the renderer through it.
template <class Channel, class ChannelObserver, class Ops>
void ASRecvUnit<Channel, ChannelObserver, Ops>::OnTile(const uint8_t* data, uint32_t length,
                                                       const Pelam::ASWebTileRecord* record,
                                                       const Pelam::PelamSize* imageSize,
                                                       const Pelam::PelamPoint* senderScreen,
                                                       const Pelam::ASWebTileInfo* info) {
  Notify(shared, Ops::web0, channelId, data, length, record, imageSize, senderScreen, info);
}
// One engine callback becomes two observer calls: first the image with its size, then the
// rectangle. The rectangle uses the same observer method as OnCursorMove, so an observer handles
// cursor position in one place, and it has the new image before it is told where the image goes.
template <class Channel, class ChannelObserver, class Ops>
void ASRecvUnit<Channel, ChannelObserver, Ops>::OnCursorImage(const uint8_t* png, uint32_t length,
                                                              const Pelam::PelamSize* size,
                                                              const Pelam::PelamRect* rect) {
  Notify(shared, Ops::web1, channelId, png, length, size);
  Notify(shared, Ops::web2, channelId, rect);
}
// A move without a new image. It repeats the second half of OnCursorImage, so for the observer the
// last image given stays the one to show.
template <class Channel, class ChannelObserver, class Ops>
void ASRecvUnit<Channel, ChannelObserver, Ops>::OnCursorMove(const Pelam::PelamRect* rect) {
  Notify(shared, Ops::web2, channelId, rect);
}

// The template bodies live in this source file, so these explicit instantiations are what gives
// other source files something to link against. A further receive kind needs a line of its own
// here, with its channel, its channel observer and its set of operations.
template class ASRecvUnit<Pelam::IASRecvChannel, Pelam::IASRecvChannelObserver_RealTime, ASRecvOps>;
template class ASRecvUnit<Pelam::IASVideoRecvChannel, Pelam::IASVideoRecvChannelObserver_RealTime, ASVideoRecvOps>;

// ---- The parse handles ----

template <class Channel, class ChannelObserver, class Ops>
void ASParseUnit<Channel, ChannelObserver, Ops>::Teardown() {
  // A parse handle has no tees, so there are just two references. The channel goes before the
  // grabber because it may still have the grabber's input as its output, set by
  // SetParseDataCallback.
  ReleaseField(channel);
  ReleaseField(dataGrabber);
  channelId = 0;
}
// Named directly instead of through Ops, since both parse kinds report to the same observer
// method. The channel id is the first value the observer sees and the one that tells it which
// channel asks.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASParseUnit<Channel, ChannelObserver, Ops>::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                                  uint32_t* outLength) {
  return Notify(shared, &ASEngineObserver::OnParseMeasure, channelId, mode, input, length, outLength);
}
// The decrypting half of the filter that CreateParse installs. As with the receive handles, the
// observer does the work in the channel's buffers and its result is returned unchanged.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASParseUnit<Channel, ChannelObserver, Ops>::Transform(uint8_t mode, const uint8_t* input, uint32_t length,
                                                              uint8_t* output, uint32_t* outLength) {
  return Notify(shared, &ASEngineObserver::OnParseDecrypt, channelId, mode, input, length, output, outLength);
}
// The same value order as in the receive and send handles, with low words before high words, so an
// observer can share one decoding of the arguments between the three directions.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASParseUnit<Channel, ChannelObserver, Ops>::OnBitstream(const uint8_t* data, uint32_t length,
                                                                uint32_t rotation, uint64_t delay,
                                                                uint8_t senderKnown, uint64_t senderTime,
                                                                const Pelam::BitstreamFrameInfo* info) {
  return Notify(shared, Ops::bitstream, channelId, data, length, rotation, WordLow(delay), WordHigh(delay), senderKnown,
                WordLow(senderTime), WordHigh(senderTime), info);
}
// Reached through the data grabber that hangs directly on the channel's output, not through a tee.
// The values pass on in the order they came, behind the channel id.
template <class Channel, class ChannelObserver, class Ops>
HRESULT ASParseUnit<Channel, ChannelObserver, Ops>::OnCursorData(uint32_t cursorId, const uint8_t* pixels,
                                                                 uint32_t length, const Pelam::PelamSize* size,
                                                                 const Pelam::PelamRect* place, uint32_t timeMs) {
  return Notify(shared, Ops::data0, channelId, cursorId, pixels, length, size, place, timeMs);
}

// Makes the parse template available to other source files. The two kinds differ in channel
// interface, observer interface and the two entries of their operation sets.
template class ASParseUnit<Pelam::IASParseChannel, Pelam::IASParseChannelObserver_RealTime, ASParseOps>;
template class ASParseUnit<Pelam::IASVideoParseChannel, Pelam::IASVideoParseChannelObserver_RealTime,
                           ASVideoParseOps>;

// ---- The send handles ----

template <class Channel, class Ops>
void ASSendUnit<Channel, Ops>::Teardown() {
  // A send handle owns no graph nodes, so the channel is its one engine reference here. The id is
  // cleared after the release for the same reason as in the receive handles.
  ReleaseField(channel);
  channelId = 0;
}
// Both send kinds report to OnSendEvent0, with kind passed through uninterpreted between the
// channel id and the data.
template <class Channel, class Ops>
HRESULT ASSendUnit<Channel, Ops>::OnChannelData(uint32_t kind, const uint8_t* data, uint32_t length) {
  return Notify(shared, &ASEngineObserver::OnSendEvent0, channelId, kind, data, length);
}
// Text comes with an explicit length, which is signed here, unlike the unsigned length of the
// decoder events on the receive side. Both are passed on without a check or conversion in this
// method.
template <class Channel, class Ops>
HRESULT ASSendUnit<Channel, Ops>::OnChannelEvent(const char* text, int32_t length) {
  return Notify(shared, &ASEngineObserver::OnSendEvent1, channelId, text, length);
}
// The sizing half of the encryption filter. It is reached only after SetSendEncryption has given
// the channel this handle for a nonzero mode, since creating a send channel installs no filter.
template <class Channel, class Ops>
HRESULT ASSendUnit<Channel, Ops>::Measure(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) {
  return Notify(shared, &ASEngineObserver::OnSendMeasure, channelId, mode, input, length, outLength);
}
// Mirrors Transform of the receive handles in the other direction: the observer fills the
// channel's output buffer and sets outLength, and its result is what the channel gets.
template <class Channel, class Ops>
HRESULT ASSendUnit<Channel, Ops>::Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                                          uint32_t* outLength) {
  return Notify(shared, &ASEngineObserver::OnSendEncrypt, channelId, mode, input, length, output, outLength);
}
// The one send callback that goes through Ops, so the observer learns the kind of the channel from
// the method called and not just from the id.
template <class Channel, class Ops>
HRESULT ASSendUnit<Channel, Ops>::OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation, uint64_t delay,
                                              uint8_t senderKnown, uint64_t senderTime,
                                              const Pelam::BitstreamFrameInfo* info) {
  return Notify(shared, Ops::bitstream, channelId, data, length, rotation, WordLow(delay), WordHigh(delay), senderKnown,
                WordLow(senderTime), WordHigh(senderTime), info);
}

// Both kinds are instantiated without a channel observer type, because they share
// IASSendChannelObserver_RealTime, as the two create methods show.
template class ASSendUnit<Pelam::IASSendChannel, ASSendOps>;
template class ASSendUnit<Pelam::IASVideoSendChannel, ASVideoSendOps>;

// Picks the node that a receive handle's output tee should feed for this view: the source node if
// the view has one, otherwise the view object itself. The pointer is borrowed, with no reference
// added, so callers must not release it and should use it while the view handle lives. A null
// handle gives null.
Pelam::ITqnUnknown* ViewASConsumer(CVeneer_ASView_Unit* view) {
  if (view == nullptr) return nullptr;
  return view->sourceNode != nullptr ? view->sourceNode : static_cast<ITqnUnknown*>(view->view);
}

}  // namespace detail

// ---- The kinds' own channel observers ----

HRESULT CVeneer_ASRecvChannel_Unit::RequestRecovery(const uint8_t* message, uint32_t length) {
  // For AS data the recovery request is a ready message of bytes that the observer gets whole. The
  // video kind below describes the loss by frame numbers instead, which is why the two have
  // separate observer methods.
  return Notify(shared, &ASEngineObserver::OnRecvEvent0, channelId, message, length);
}
// The time already comes as two words from the engine, so it needs no splitting here and goes on
// low word first.
HRESULT CVeneer_ASRecvChannel_Unit::OnFrameTime(uint32_t low, uint32_t high) {
  return Notify(shared, &ASEngineObserver::OnRecvEvent1, channelId, low, high);
}
HRESULT CVeneer_ASRecvChannel_Unit::OnDecoderEvent(const char* text, uint32_t length) {
  return Notify(shared, &ASEngineObserver::OnRecvEvent2, channelId, text, length);
}
// lastGood has a meaning only together with hasLastGood, so both go to the observer and a zero
// frame number is not mistaken for "none".
HRESULT CVeneer_ASVideoRecvChannel_Unit::RequestRecovery(uint8_t layer, uint16_t frameNumber, uint16_t lastGood,
                                                         uint8_t hasLastGood) {
  return Notify(shared, &ASEngineObserver::OnVideoRecvEvent0, channelId, layer, frameNumber, lastGood, hasLastGood);
}
// Shares OnRecvEvent1 with the AS data kind, as OnDecoderEvent below shares OnRecvEvent2. The
// observer can't tell the kinds apart by method here, just by channel id.
HRESULT CVeneer_ASVideoRecvChannel_Unit::OnFrameTime(uint32_t low, uint32_t high) {
  return Notify(shared, &ASEngineObserver::OnRecvEvent1, channelId, low, high);
}
HRESULT CVeneer_ASVideoRecvChannel_Unit::OnDecoderEvent(const char* text, uint32_t length) {
  return Notify(shared, &ASEngineObserver::OnRecvEvent2, channelId, text, length);
}
// This callback exists for the video kind alone among the two receive handles, so it has its own
// observer method.
HRESULT CVeneer_ASVideoRecvChannel_Unit::OnDelayEstimate(uint32_t ms) {
  return Notify(shared, &ASEngineObserver::OnVideoRecvEvent3, channelId, ms);
}
// Parse channels ask for recovery in the same two forms as receive channels: a byte message here
// and frame numbers in the video kind. Each goes to an observer method of its own, so a request
// from a parse channel is not taken for one from a receive channel.
HRESULT CVeneer_ASParseChannel_Unit::RequestRecovery(const uint8_t* message, uint32_t length) {
  return Notify(shared, &ASEngineObserver::OnParseEvent0, channelId, message, length);
}
HRESULT CVeneer_ASVideoParseChannel_Unit::RequestRecovery(uint8_t layer, uint16_t frameNumber, uint16_t lastGood,
                                                          uint8_t hasLastGood) {
  return Notify(shared, &ASEngineObserver::OnVideoParseEvent0, channelId, layer, frameNumber, lastGood, hasLastGood);
}
// The value is handed on pointer-sized and uninterpreted.
HRESULT CVeneer_ASVideoParseChannel_Unit::OnParseEvent1(uintptr_t v1) {
  return Notify(shared, &ASEngineObserver::OnVideoParseEvent1, channelId, v1);
}

namespace {

// ---- What the receive facades share ----

// After the session made the channel: the decryption filter, then the graph channel → input
// tee → pass-through node → output tee, whose node the connections alone keep.
template <class Unit>
HRESULT BuildRecvGraph(Root* root, Unit* unit) {
  // The unit must already have its channel and its channel id, as the filter installed here starts
  // to report with that id. A refusal ends the build before any node has been made.
  HRESULT hr = unit->channel->SetEncryptionFilter(static_cast<Pelam::IBitstreamEncryptionFilter*>(unit));
  if (hr < 0) return hr;
  // Held in a local and not in the unit because no later operation needs to name this node.
  // Consumers attach to the tees on either side of it.
  ITqnUnknown* repeater = nullptr;
  // Each step runs only if the one before succeeded, and no connection is made until all three
  // nodes exist. After a failure the tees already made stay in the unit's fields, which Teardown
  // releases.
  hr = MakeNode(unit->inputTee, [&](ITqnUnknown** out) { return root->CreateASTee(out); });
  if (hr >= 0) hr = MakeNode(repeater, [&](ITqnUnknown** out) { return root->CreateASRepeater(out); });
  if (hr >= 0) hr = MakeNode(unit->outputTee, [&](ITqnUnknown** out) { return root->CreateASTee(out); });
  if (hr >= 0) {
    // The connections follow the flow of data from the channel outward. The input tee thus serves
    // the grabber and the web-client-lite renderer ahead of the pass-through node, while views,
    // send channels, walls and suites hang behind it on the output tee.
    root->ConnectAS(unit->channel, unit->inputTee);
    root->ConnectAS(unit->inputTee, repeater);
    root->ConnectAS(repeater, unit->outputTee);
  }
  // Runs on success and on failure alike. After a success the connections keep the node alive, and
  // after a failure this drops the last local reference, or does nothing if the node was never
  // made.
  ReleaseField(repeater);
  return hr;
}

// A consumer made on demand on the input tee (1), or taken away (any other value).
template <class Make>
HRESULT SwitchInputConsumer(Root* root, ITqnUnknown* inputTee, ITqnUnknown*& field, uint8_t on, Make make) {
  // The field doubles as the state: non-null means the consumer exists. Repeating a request is
  // therefore harmless to the graph: a second 1 finds the field set and returns kOk without making
  // another node, and a second 0 finds it null. A value of 2 counts as off.
  if (on == 1) {
    if (field == nullptr) {
      const HRESULT hr = MakeNode(field, make);
      // A failed creation returns before the connection, with the graph as it was.
      if (hr < 0) return hr;
      root->ConnectAS(inputTee, field);
    }
  } else if (field != nullptr) {
    // The connection is undone while the field still holds a reference, so the node is sure to be
    // alive during the call. ReleaseField then clears the field, and a later 1 builds a fresh
    // consumer.
    root->DisconnectAS(inputTee, field);
    ReleaseField(field);
  }
  return kOk;
}

// The grabber gets the handle itself as its callback. The cast to the callback interface is done
// here by type, because the handle implements several interfaces and the node needs the address of
// this one.
template <class Unit>
HRESULT SetRecvDataCallback(Root* root, Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  auto* callback = static_cast<Pelam::IASDataCB_RealTime*>(handle);
  return SwitchInputConsumer(root, handle->inputTee, handle->dataGrabber, on,
                             [&](ITqnUnknown** out) { return root->CreateASDataGrabber(callback, out); });
}
// Works like SetRecvDataCallback with its own field, so grabber and renderer can be switched
// independently and can both hang on the input tee at once.
template <class Unit>
HRESULT SetRecvWebClientLiteRender(Root* root, Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  auto* callback = static_cast<Pelam::IASWebClientLiteRenderCallback*>(handle);
  return SwitchInputConsumer(root, handle->inputTee, handle->webClientLiteRender, on,
                             [&](ITqnUnknown** out) { return root->CreateASWebClientLiteRender(callback, out); });
}
// Takes the renderer off the tee but keeps it in the handle, so ReplugRender can put the same node
// back. Switching it off through SetRecvWebClientLiteRender would release it instead. With no
// renderer, or one already unplugged, nothing happens and the answer is still kOk.
template <class Unit>
HRESULT UnplugRender(Root* root, Unit* handle) {
  if (handle == nullptr) return kNull;
  if (handle->webClientLiteRender != nullptr && root->IsASConnected(handle->inputTee, handle->webClientLiteRender))
    root->DisconnectAS(handle->inputTee, handle->webClientLiteRender);
  return kOk;
}
// The counterpart of UnplugRender. The test for an existing connection keeps a renderer from being
// connected a second time, and a handle without a renderer stays without one, since this doesn't
// create it.
template <class Unit>
HRESULT ReplugRender(Root* root, Unit* handle) {
  if (handle == nullptr) return kNull;
  if (handle->webClientLiteRender != nullptr && !root->IsASConnected(handle->inputTee, handle->webClientLiteRender))
    root->ConnectAS(handle->inputTee, handle->webClientLiteRender);
  return kOk;
}
// Serves all six handle kinds. Any nonzero value turns the observer on here, whereas the data and
// renderer switches accept 1 alone: a value of 2 installs this observer, but the same 2 given to
// SetDataCallback removes the grabber.
template <class Unit>
HRESULT SetObserverOfBitstream(Unit* handle, uint8_t on) {
  if (handle == nullptr) return kNull;
  // The conversion to the interface happens in this assignment, and null is how the observer is
  // taken away.
  Pelam::IBitstreamObserver_RealTime* observer = on != 0 ? handle : nullptr;
  return handle->channel->SetBitstreamObserver(observer);
}

// The share reaches the wall through the converter: converter → sub-renderer first, then output
// tee → converter; a refused second step takes the first back. The sub-renderer's reference from
// the look-up goes on every path.
template <class Unit>
HRESULT ShowOnWallOf(Root* root, Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                     Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  // Null arguments are told apart from a wall that has no sub-renderer under the key: the first
  // gives kNull, the second kFail.
  if (handle == nullptr || converter == nullptr || wall == nullptr) return kNull;
  Pelam::IVideoWallSubRenderer* sub = SubRendererOnWall(wall, key);
  if (sub == nullptr) return kFail;
  // Starts as a failure, so hr turns to kOk in just one place, after both connections stand.
  HRESULT hr = kFail;
  if (root->ConnectVideo(converter->converter, sub)) {
    if (root->ConnectAS(handle->outputTee, converter->converter)) {
      hr = kOk;
    } else {
      // Without this step a refused AS connection would leave the converter tied to a sub-renderer
      // that gets no share, and RemoveFromWallOf would not clear it, because it demands both
      // connections before it cuts either.
      root->DisconnectVideo(converter->converter, sub);
    }
  }
  sub->Release();
  return hr;
}
// Takes the same arguments as the call that showed the share, since nothing about the wall is
// remembered in the handle. The sub-renderer is looked up anew by its key, so it must still be on
// the wall.
template <class Unit>
HRESULT RemoveFromWallOf(Root* root, Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                         Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  if (handle == nullptr || converter == nullptr || wall == nullptr) return kNull;
  Pelam::IVideoWallSubRenderer* sub = SubRendererOnWall(wall, key);
  if (sub == nullptr) return kFail;
  // The order of the chain matters. Both connections are tested before either is cut, so a pair
  // that doesn't match leaves everything as it was. Then the share is cut from the converter
  // before the converter is cut from the wall, the reverse of how they were connected. The first
  // false ends the chain; for example, a refused AS disconnect leaves the video connection in
  // place.
  const bool removed = root->IsVideoConnected(converter->converter, sub) &&
                       root->IsASConnected(handle->outputTee, converter->converter) &&
                       root->DisconnectAS(handle->outputTee, converter->converter) &&
                       root->DisconnectVideo(converter->converter, sub);
  // The look-up's reference is dropped before the result is turned into an HRESULT, so success and
  // failure both pass here.
  sub->Release();
  return Wired(removed);
}

// The suite shows the share only once the share reaches it, and stops only once it no longer does.
template <class Unit>
HRESULT ConnectToSuitOf(Root* root, Unit* handle, CVeneer_VideoSendChannel2_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  // The input is used without being released afterwards, so it counts as borrowed from the send
  // handle.
  ITqnUnknown* input = SuiteASInput(send);
  // A suite without an AS input and a refused connection give the same kFail, and in both cases
  // the content setting below is left untouched.
  if (input == nullptr || !root->ConnectAS(handle->outputTee, input)) return kFail;
  SetSuiteASContent(send, true);
  return kOk;
}
// Checks that this very handle feeds the suite before changing it. A handle that was never
// connected gets kFail and can't switch off the content that another receive handle is supplying.
template <class Unit>
HRESULT DisconnectFromSuitOf(Root* root, Unit* handle, CVeneer_VideoSendChannel2_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  ITqnUnknown* input = SuiteASInput(send);
  if (input == nullptr || !root->IsASConnected(handle->outputTee, input) ||
      !root->DisconnectAS(handle->outputTee, input))
    return kFail;
  SetSuiteASContent(send, false);
  return kOk;
}
// One body for both directions, selected by connect. The view's node is worked out again at each
// call, so a view whose source node appears or goes between connecting and disconnecting gives a
// different consumer the second time.
template <class Unit>
HRESULT WireToView(Root* root, Unit* handle, CVeneer_ASView_Unit* view, bool connect) {
  if (handle == nullptr || view == nullptr) return kNull;
  ITqnUnknown* consumer = ViewASConsumer(view);
  return Wired(connect ? root->ConnectAS(handle->outputTee, consumer) : root->DisconnectAS(handle->outputTee, consumer));
}
// Either kind of AS send handle: both begin with the part that names their channel.
template <class Unit>
HRESULT WireToSend(Root* root, Unit* handle, void* send, bool connect) {
  // A static_cast from void* does not adjust the address and checks nothing. The pointer must
  // therefore be the address of the ASSendHandle part itself, which both send handles provide by
  // beginning with it; a handle of another type would be misread.
  if (handle == nullptr || send == nullptr) return kNull;
  ITqnUnknown* consumer = static_cast<ASSendHandle*>(send)->SendConsumer();
  return Wired(connect ? root->ConnectAS(handle->outputTee, consumer) : root->DisconnectAS(handle->outputTee, consumer));
}

// The parse channel's AS output is the data grabber's input while the grabber exists.
template <class Unit>
HRESULT SetParseDataCallback(Root* root, Unit* handle, uint8_t on) {
  // Unlike the receive handles, no root connection is involved: the root creates the grabber, and
  // the channel is given its input directly. As there, 1 turns it on, other values turn it off,
  // and repeating a request changes nothing.
  if (handle == nullptr) return kNull;
  if (on == 1) {
    if (handle->dataGrabber == nullptr) {
      auto* callback = static_cast<Pelam::IASDataCB_RealTime*>(handle);
      // Kept in a local until its input is connected. The handle's field is set last, so a
      // non-null dataGrabber means a grabber that the channel already feeds, and the early returns
      // leave the handle unchanged.
      ITqnUnknown* grabber = nullptr;
      HRESULT hr = MakeNode(grabber, [&](ITqnUnknown** out) { return root->CreateASDataGrabber(callback, out); });
      if (hr < 0) return hr;
      Pelam::IASInput* input = nullptr;
      if (Pelam::QueryInterfaceAs(grabber, &input) < 0 || input == nullptr) {
        ReleaseField(input);
        // The grabber isn't in the handle yet, so Teardown would not find it and it must be
        // released here.
        grabber->Release();
        return kFail;
      }
      handle->channel->ConnectOutput(input);
      // Drops the reference the query gave. The grabber's own reference moves into the handle on
      // the next line without an extra count, which is why it isn't released.
      input->Release();
      handle->dataGrabber = grabber;
    }
  } else if (handle->dataGrabber != nullptr) {
    // The channel must let go of the input before the grabber is released, or it could go on
    // delivering to a node that is being destroyed.
    handle->channel->ConnectOutput(nullptr);
    ReleaseField(handle->dataGrabber);
  }
  return kOk;
}

// The part common to both parse kinds; create makes the kind's own channel and stores it in the
// unit. The session is tested before create runs, so the callers' lambdas use it without testing
// again.
template <class Unit, class Create>
HRESULT CreateParse(Unit** handle, CVeneer_ASSharedData* shared, uint32_t channelId, Create create) {
  return CreateHandle(handle, shared, [&](Unit* unit) {
    if (shared->session == nullptr) return kFail;
    const HRESULT hr = create(unit);
    if (hr < 0) return hr;
    // The id is set before the filter is installed, so that a decryption request coming right
    // after the installation already carries it. The filter's result is the result of the whole
    // creation.
    unit->channelId = channelId;
    return unit->channel->SetEncryptionFilter(static_cast<Pelam::IBitstreamEncryptionFilter*>(unit));
  });
}

// Mode 0 takes the filter away; any other mode gives the channel the handle's.
template <class Unit>
HRESULT SetSendEncryption(Unit* handle, uintptr_t mode) {
  // The mode goes to the channel in both cases, with or without a filter. Mode 0 gives
  // SetEncryption(0, null), while mode 2 gives SetEncryption(2, handle), after which the channel
  // asks the handle's Measure and Encrypt.
  if (handle == nullptr) return kNull;
  Pelam::IBitstreamEncryptionFilter* filter = mode != 0 ? handle : nullptr;
  return handle->channel->SetEncryption(As<uint32_t>(mode), filter);
}

}  // namespace

// ---- The AS receive channel ----

HRESULT CVeneer_ASRecvChannel::CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                 CVeneer_ASRecvChannel_Unit** handle) {
  // The lambda fills a fresh unit, and its result tells CreateHandle whether the handle stands.
  // Without a session there is nothing to make a channel from, so that case fails before the
  // engine is called.
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_ASRecvChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    // The cast has to come before Word, which passes the pointer on as a plain value. After that
    // the compiler can no longer adjust the address from the handle to its observer interface.
    auto* observer = static_cast<Pelam::IASRecvChannelObserver_RealTime*>(unit);
    const HRESULT hr = session->CreateRecvChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), As<uint32_t>(v3),
                                                  Word(observer), &unit->channel);
    if (hr < 0) return hr;
    // Set as soon as the channel exists and before BuildRecvGraph installs the decryption filter,
    // whose callbacks report this id.
    unit->channelId = channelId;
    return BuildRecvGraph(content, unit);
  });
}
HRESULT CVeneer_ASRecvChannel::DestroyRecvChannel(CVeneer_ASRecvChannel_Unit* handle) { return DestroyHandle(handle); }
HRESULT CVeneer_ASRecvChannel::SetDumpOption(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  // The dump option belongs to IDumpInfo and not to the channel's own interface, so it goes
  // through CallOptional, with kNoInterface as the answer for a channel that doesn't offer it.
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_ASRecvChannel::SetDataCallback(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) {
  return SetRecvDataCallback(content, handle, on);
}
// Creates or releases the renderer. To pause it and keep the same node, the Unplug and Replug pair
// below is the one to use.
HRESULT CVeneer_ASRecvChannel::SetWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) {
  return SetRecvWebClientLiteRender(content, handle, on);
}
HRESULT CVeneer_ASRecvChannel::UnplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) {
  return UnplugRender(content, handle);
}
HRESULT CVeneer_ASRecvChannel::ReplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) {
  return ReplugRender(content, handle);
}
HRESULT CVeneer_ASRecvChannel::SetBitstreamObserver(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) {
  return SetObserverOfBitstream(handle, on);
}

// Defines one facade method that checks the handle and calls one slot of its channel. Params is
// written with its own parentheses so its commas don't split the macro arguments, and it must name
// the first parameter handle, since the body uses that name. The ## before __VA_ARGS__ removes the
// comma when a slot takes no values, as with RequestRefresh.
#define VENEER_AS_OP(Facade, Unit, Iface, Op, Params, Slot, ...)          \
  HRESULT Facade::Op Params {                                              \
    if (handle == nullptr) return kNull;                                   \
    return Call(handle->channel, &Pelam::Iface::Slot, ##__VA_ARGS__);      \
  }
// Fixes facade, handle and interface, leaving the method, its parameters and the slot to each
// line. It is undefined after the list so that the next facade can't use it by mistake.
#define VENEER_RECV_OP(Op, Params, Slot, ...) \
  VENEER_AS_OP(CVeneer_ASRecvChannel, CVeneer_ASRecvChannel_Unit, IASRecvChannel, Op, Params, Slot, ##__VA_ARGS__)
// The values are pointer-sized in the facade and are passed to Call with the slot's member
// pointer. Each line must list its values in the slot's order, because equal facade types mean
// that a swapped pair would not be caught in the signature.
VENEER_RECV_OP(ChannelOp6, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3), ReceiveRtp,
               v1, v2, v3)
VENEER_RECV_OP(ChannelOp7, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
               ReceiveCursor, v1, v2, v3, v4)
VENEER_RECV_OP(ChannelOp8, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetAudioClock, v1, v2)
VENEER_RECV_OP(ChannelOp11, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetFec, v1, v2)
VENEER_RECV_OP(ChannelOp12, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetFec, v1, v2)
// The engine's slot takes no values: the facade's three are dropped.
VENEER_RECV_OP(ChannelOp13, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t, uintptr_t, uintptr_t), NotImplemented)
VENEER_RECV_OP(ChannelOp14, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetLastFrameTime, v1, v2)
VENEER_RECV_OP(ChannelOp15, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1), GetStatistics, v1)
VENEER_RECV_OP(ChannelOp16, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1), GetDecoderInfo, v1)
VENEER_RECV_OP(ChannelOp17, (CVeneer_ASRecvChannel_Unit* handle), RequestRefresh)
VENEER_RECV_OP(ChannelOp18, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1), SetQualityLevel, v1)
VENEER_RECV_OP(ChannelOp19, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1), GetQuality, v1)
VENEER_RECV_OP(ChannelOp20, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1), GetCodecSummary, v1)
VENEER_RECV_OP(ChannelOp21, (CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1), SummarizeCodecInfo, v1)
#undef VENEER_RECV_OP

HRESULT CVeneer_ASRecvChannel::ShowOnWall(CVeneer_ASRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                          Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  // The converter comes from the caller, who needs the same converter, wall and key again for
  // RemoveFromWall.
  return ShowOnWallOf(content, handle, converter, wall, key);
}
HRESULT CVeneer_ASRecvChannel::RemoveFromWall(CVeneer_ASRecvChannel_Unit* handle,
                                              CVeneer_AS2VideoConverter_Unit* converter,
                                              Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return RemoveFromWallOf(content, handle, converter, wall, key);
}
HRESULT CVeneer_ASRecvChannel::ConnectToSuit(CVeneer_ASRecvChannel_Unit* handle, CVeneer_VideoSendChannel2_Unit* send) {
  return ConnectToSuitOf(content, handle, send);
}
HRESULT CVeneer_ASRecvChannel::DisconnectFromSuit(CVeneer_ASRecvChannel_Unit* handle,
                                                  CVeneer_VideoSendChannel2_Unit* send) {
  return DisconnectFromSuitOf(content, handle, send);
}
HRESULT CVeneer_ASRecvChannel::ConnectToView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) {
  return WireToView(content, handle, view, true);
}
HRESULT CVeneer_ASRecvChannel::DisconnectFromView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) {
  return WireToView(content, handle, view, false);
}
// Takes an untyped handle so that a received share can be passed on through either send kind. The
// caller vouches for the type, as WireToSend can't test it.
HRESULT CVeneer_ASRecvChannel::ConnectToSend(CVeneer_ASRecvChannel_Unit* handle, void* send) {
  return WireToSend(content, handle, send, true);
}
HRESULT CVeneer_ASRecvChannel::DisconnectFromSend(CVeneer_ASRecvChannel_Unit* handle, void* send) {
  return WireToSend(content, handle, send, false);
}

// ---- The AS-video receive channel ----

HRESULT CVeneer_ASVideoRecvChannel::CreateVideoRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                           CVeneer_ASVideoRecvChannel_Unit** handle) {
  // Follows the same steps as the AS data kind: session test, channel, id, graph. The session call
  // takes two values here instead of three, and the observer interface is the video one.
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_ASVideoRecvChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    auto* observer = static_cast<Pelam::IASVideoRecvChannelObserver_RealTime*>(unit);
    const HRESULT hr =
        session->CreateVideoRecvChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), Word(observer), &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    return BuildRecvGraph(content, unit);
  });
}
HRESULT CVeneer_ASVideoRecvChannel::DestroyRecvChannel(CVeneer_ASVideoRecvChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_ASVideoRecvChannel::SetDumpOption(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_ASVideoRecvChannel::SetDataCallback(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) {
  return SetRecvDataCallback(content, handle, on);
}
// Uses the same shared code as the AS data kind; the tiles and cursor calls that result reach the
// observer through the entries of ASVideoRecvOps.
HRESULT CVeneer_ASVideoRecvChannel::SetWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) {
  return SetRecvWebClientLiteRender(content, handle, on);
}
HRESULT CVeneer_ASVideoRecvChannel::UnplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) {
  return UnplugRender(content, handle);
}
HRESULT CVeneer_ASVideoRecvChannel::ReplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) {
  return ReplugRender(content, handle);
}
HRESULT CVeneer_ASVideoRecvChannel::SetBitstreamObserver(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) {
  return SetObserverOfBitstream(handle, on);
}

// Hands on to VENEER_AS_OP with the video channel's interface, so a slot name is looked up in
// IASVideoRecvChannel even where the AS data interface has one of the same name.
#define VENEER_VRECV_OP(Op, Params, Slot, ...)                                                                     \
  VENEER_AS_OP(CVeneer_ASVideoRecvChannel, CVeneer_ASVideoRecvChannel_Unit, IASVideoRecvChannel, Op, Params, Slot, \
               ##__VA_ARGS__)
// The operation numbers are not interchangeable with those of the AS data facade. Number 18 is
// SetQualityLevel there and SetPeriodicKeyRequests here, where SetQualityLevel is number 20;
// number 17 asks for a refresh there and for a key frame here. Numbers 6 to 8 and 11 to 16 do
// match.
VENEER_VRECV_OP(ChannelOp6, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                ReceiveRtp, v1, v2, v3)
VENEER_VRECV_OP(ChannelOp7,
                (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                ReceiveCursor, v1, v2, v3, v4)
VENEER_VRECV_OP(ChannelOp8, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetAudioClock, v1,
                v2)
VENEER_VRECV_OP(ChannelOp11, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetFec, v1, v2)
VENEER_VRECV_OP(ChannelOp12, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetFec, v1, v2)
// The engine's slot takes no values: the facade's three are dropped.
VENEER_VRECV_OP(ChannelOp13, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t, uintptr_t, uintptr_t),
                NotImplemented)
VENEER_VRECV_OP(ChannelOp14, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetLastFrameTime,
                v1, v2)
VENEER_VRECV_OP(ChannelOp15, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), GetStatistics, v1)
VENEER_VRECV_OP(ChannelOp16, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), GetDecoderInfo, v1)
VENEER_VRECV_OP(ChannelOp17, (CVeneer_ASVideoRecvChannel_Unit* handle), RequestKeyFrame)
VENEER_VRECV_OP(ChannelOp18, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), SetPeriodicKeyRequests, v1)
VENEER_VRECV_OP(ChannelOp20, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), SetQualityLevel, v1)
VENEER_VRECV_OP(ChannelOp21, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), GetQuality, v1)
VENEER_VRECV_OP(ChannelOp22, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), GetCodecSummary, v1)
VENEER_VRECV_OP(ChannelOp19, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SkipFramesBefore,
                v1, v2)
VENEER_VRECV_OP(ChannelOp23, (CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1), SummarizeCodecInfo, v1)
#undef VENEER_VRECV_OP

// The channel has no operation for this one.
HRESULT CVeneer_ASVideoRecvChannel::Reserved24(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t) {
  // The handle is still tested first, so a null handle gets the same kNull as elsewhere, and a
  // real one gets kNoInterface whatever the value.
  return handle == nullptr ? kNull : kNoInterface;
}
HRESULT CVeneer_ASVideoRecvChannel::ShowOnWall(CVeneer_ASVideoRecvChannel_Unit* handle,
                                               CVeneer_AS2VideoConverter_Unit* converter,
                                               Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return ShowOnWallOf(content, handle, converter, wall, key);
}
HRESULT CVeneer_ASVideoRecvChannel::RemoveFromWall(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                   CVeneer_AS2VideoConverter_Unit* converter,
                                                   Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return RemoveFromWallOf(content, handle, converter, wall, key);
}
// The suite handle is the same type for both receive kinds, so a suite can take its share from
// either one.
HRESULT CVeneer_ASVideoRecvChannel::ConnectToSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                  CVeneer_VideoSendChannel2_Unit* send) {
  return ConnectToSuitOf(content, handle, send);
}
HRESULT CVeneer_ASVideoRecvChannel::DisconnectFromSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                       CVeneer_VideoSendChannel2_Unit* send) {
  return DisconnectFromSuitOf(content, handle, send);
}
HRESULT CVeneer_ASVideoRecvChannel::ConnectToView(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) {
  return WireToView(content, handle, view, true);
}
HRESULT CVeneer_ASVideoRecvChannel::DisconnectFromView(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                       CVeneer_ASView_Unit* view) {
  return WireToView(content, handle, view, false);
}
HRESULT CVeneer_ASVideoRecvChannel::ConnectToSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) {
  return WireToSend(content, handle, send, true);
}
HRESULT CVeneer_ASVideoRecvChannel::DisconnectFromSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) {
  return WireToSend(content, handle, send, false);
}

// ---- The parse channels ----

HRESULT CVeneer_ASParseChannel::CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                                   CVeneer_ASParseChannel_Unit** handle) {
  // The id is given twice: the session uses it for the new channel, and CreateParse stores it in
  // the handle for the callbacks. Both must be the same number, or the observer would hear of a
  // channel under another id.
  return CreateParse(handle, static_cast<CVeneer_ASSharedData*>(this), channelId, [&](CVeneer_ASParseChannel_Unit* unit) {
    auto* observer = static_cast<Pelam::IASParseChannelObserver_RealTime*>(unit);
    return session->CreateParseChannel(channelId, As<uint32_t>(v1), Word(observer), &unit->channel);
  });
}
HRESULT CVeneer_ASParseChannel::DestroyParseChannel(CVeneer_ASParseChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_ASParseChannel::SetDumpOption(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
// The root is needed just to create the grabber; the channel's output is set directly, as a parse
// handle has no tee to hang it on.
HRESULT CVeneer_ASParseChannel::SetDataCallback(CVeneer_ASParseChannel_Unit* handle, uint8_t on) {
  return SetParseDataCallback(content, handle, on);
}
HRESULT CVeneer_ASParseChannel::SetBitstreamObserver(CVeneer_ASParseChannel_Unit* handle, uint8_t on) {
  return SetObserverOfBitstream(handle, on);
}

// Same pattern as the receive facades, with the slots taken from IASParseChannel.
#define VENEER_PARSE_OP(Op, Params, Slot, ...) \
  VENEER_AS_OP(CVeneer_ASParseChannel, CVeneer_ASParseChannel_Unit, IASParseChannel, Op, Params, Slot, ##__VA_ARGS__)
// The parse slots take one value fewer than the receive slots of the same name: ReceiveRtp two
// instead of three, and ReceiveCursor three instead of four. Lines can't be copied between the
// facades without adjusting the values.
VENEER_PARSE_OP(ChannelOp3, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), ReceiveRtp, v1, v2)
VENEER_PARSE_OP(ChannelOp4, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                ReceiveCursor, v1, v2, v3)
VENEER_PARSE_OP(ChannelOp5, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetAudioClock, v1, v2)
VENEER_PARSE_OP(ChannelOp9, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetFec, v1, v2)
VENEER_PARSE_OP(ChannelOp10, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetFec, v1, v2)
// The engine's slot takes no values: the facade's three are dropped.
VENEER_PARSE_OP(ChannelOp11, (CVeneer_ASParseChannel_Unit* handle, uintptr_t, uintptr_t, uintptr_t), NotImplemented)
VENEER_PARSE_OP(ChannelOp12, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetLastFrameTime, v1,
                v2)
VENEER_PARSE_OP(ChannelOp13, (CVeneer_ASParseChannel_Unit* handle, uintptr_t v1), GetStatistics, v1)
VENEER_PARSE_OP(ChannelOp14, (CVeneer_ASParseChannel_Unit* handle), RequestRefresh)
#undef VENEER_PARSE_OP

HRESULT CVeneer_ASVideoParseChannel::CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                                        CVeneer_ASVideoParseChannel_Unit** handle) {
  // Differs from the AS data kind in the observer interface and the session call. The shared
  // creation code stores the id and installs the filter.
  return CreateParse(handle, static_cast<CVeneer_ASSharedData*>(this), channelId,
                     [&](CVeneer_ASVideoParseChannel_Unit* unit) {
                       auto* observer = static_cast<Pelam::IASVideoParseChannelObserver_RealTime*>(unit);
                       return session->CreateVideoParseChannel(channelId, As<uint32_t>(v1), Word(observer),
                                                               &unit->channel);
                     });
}
HRESULT CVeneer_ASVideoParseChannel::DestroyParseChannel(CVeneer_ASVideoParseChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_ASVideoParseChannel::SetDumpOption(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_ASVideoParseChannel::SetDataCallback(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) {
  return SetParseDataCallback(content, handle, on);
}
HRESULT CVeneer_ASVideoParseChannel::SetBitstreamObserver(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) {
  return SetObserverOfBitstream(handle, on);
}

// Binds the list below to IASVideoParseChannel. It is a separate macro because the handle type and
// the interface have to change together.
#define VENEER_VPARSE_OP(Op, Params, Slot, ...)                                                                       \
  VENEER_AS_OP(CVeneer_ASVideoParseChannel, CVeneer_ASVideoParseChannel_Unit, IASVideoParseChannel, Op, Params, Slot, \
               ##__VA_ARGS__)
// Numbers 3 to 5 and 9 to 13 match the AS data parse facade. Number 14 asks for a key frame
// instead of a refresh, and number 15 has no counterpart there.
VENEER_VPARSE_OP(ChannelOp3, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), ReceiveRtp, v1, v2)
VENEER_VPARSE_OP(ChannelOp4, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                 ReceiveCursor, v1, v2, v3)
VENEER_VPARSE_OP(ChannelOp5, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetAudioClock, v1,
                 v2)
VENEER_VPARSE_OP(ChannelOp9, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetFec, v1, v2)
VENEER_VPARSE_OP(ChannelOp10, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetFec, v1, v2)
// The engine's slot takes no values: the facade's three are dropped.
VENEER_VPARSE_OP(ChannelOp11, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t, uintptr_t, uintptr_t),
                 NotImplemented)
VENEER_VPARSE_OP(ChannelOp12, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetLastFrameTime,
                 v1, v2)
VENEER_VPARSE_OP(ChannelOp13, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1), GetStatistics, v1)
VENEER_VPARSE_OP(ChannelOp14, (CVeneer_ASVideoParseChannel_Unit* handle), RequestKeyFrame)
VENEER_VPARSE_OP(ChannelOp15, (CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1), SetPeriodicKeyRequests, v1)
#undef VENEER_VPARSE_OP

// ---- The send channels ----

HRESULT CVeneer_ASSendChannel::CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                 CVeneer_ASSendChannel_Unit** handle) {
  // A send channel gets neither graph nor filter at creation, so the id is the last thing to set.
  // Receive and parse channels install their decryption filter at once, while encryption here
  // waits for SetEncryption.
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_ASSendChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    auto* observer = static_cast<Pelam::IASSendChannelObserver_RealTime*>(unit);
    // A failure returns before the id is set, so a handle whose channel was refused doesn't carry
    // the id.
    const HRESULT hr = session->CreateSendChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), As<uint32_t>(v3),
                                                  Word(observer), &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    return kOk;
  });
}
HRESULT CVeneer_ASSendChannel::DestroySendChannel(CVeneer_ASSendChannel_Unit* handle) { return DestroyHandle(handle); }
HRESULT CVeneer_ASSendChannel::SetDumpOption(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
// Can be called again with another mode; the filter follows the mode of the latest call, and 0
// removes it.
HRESULT CVeneer_ASSendChannel::SetEncryption(CVeneer_ASSendChannel_Unit* handle, uintptr_t mode) {
  return SetSendEncryption(handle, mode);
}
HRESULT CVeneer_ASSendChannel::SetBitstreamObserver(CVeneer_ASSendChannel_Unit* handle, uint8_t on) {
  return SetObserverOfBitstream(handle, on);
}

// Binds the list to IASSendChannel. A slot that is missing from that interface stops the build at
// the line that names it.
#define VENEER_SEND_OP(Op, Params, Slot, ...) \
  VENEER_AS_OP(CVeneer_ASSendChannel, CVeneer_ASSendChannel_Unit, IASSendChannel, Op, Params, Slot, ##__VA_ARGS__)
// Lock and Unlock are passed through one call at a time, with no count or state kept in the
// handle, so pairing them is up to the caller.
VENEER_SEND_OP(ChannelOp5, (CVeneer_ASSendChannel_Unit* handle), Lock)
VENEER_SEND_OP(ChannelOp6, (CVeneer_ASSendChannel_Unit* handle), Unlock)
VENEER_SEND_OP(ChannelOp9, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetFec, v1, v2)
VENEER_SEND_OP(ChannelOp10, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetFec, v1, v2)
VENEER_SEND_OP(ChannelOp11, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetClockBase, v1, v2)
VENEER_SEND_OP(ChannelOp12, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetLayerOption, v1, v2)
VENEER_SEND_OP(ChannelOp13, (CVeneer_ASSendChannel_Unit* handle), RequestKeyFrame)
VENEER_SEND_OP(ChannelOp14, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), ReceiveRecoveryMessage,
               v1, v2)
VENEER_SEND_OP(ChannelOp15, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetNetworkStatus, v1, v2)
VENEER_SEND_OP(ChannelOp16, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetParamValues, v1, v2)
VENEER_SEND_OP(ChannelOp17,
               (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                uintptr_t v5),
               GetEncodeParams, v1, v2, v3, v4, v5)
VENEER_SEND_OP(ChannelOp18, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetByteCounters, v1, v2)
VENEER_SEND_OP(ChannelOp19, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), GetStatistics, v1)
VENEER_SEND_OP(ChannelOp20, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetLayerSwitches, v1, v2)
VENEER_SEND_OP(ChannelOp21, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), SetOptionA, v1)
VENEER_SEND_OP(ChannelOp22, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), SetSingleLayer, v1)
VENEER_SEND_OP(ChannelOp23, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), SetHighUsage, v1)
VENEER_SEND_OP(ChannelOp24, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), SetOptionC, v1)
VENEER_SEND_OP(ChannelOp25, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), SetOptionE, v1)
VENEER_SEND_OP(ChannelOp26, (CVeneer_ASSendChannel_Unit* handle, uintptr_t v1), CollectCodecInfo, v1)
#undef VENEER_SEND_OP

HRESULT CVeneer_ASVideoSendChannel::CreateVideoSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                           uintptr_t v3, CVeneer_ASVideoSendChannel_Unit** handle) {
  // The same steps as for the AS data kind and even the same observer interface. The kinds part at
  // the session call and at the bitstream entry of their operation sets.
  return CreateHandle(handle, static_cast<CVeneer_ASSharedData*>(this), [&](CVeneer_ASVideoSendChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    auto* observer = static_cast<Pelam::IASSendChannelObserver_RealTime*>(unit);
    const HRESULT hr = session->CreateVideoSendChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2),
                                                       As<uint32_t>(v3), Word(observer), &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    return kOk;
  });
}
HRESULT CVeneer_ASVideoSendChannel::DestroySendChannel(CVeneer_ASVideoSendChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_ASVideoSendChannel::SetDumpOption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
// Shares SetSendEncryption with the AS data kind, and the resulting callbacks reach the same two
// observer methods, OnSendMeasure and OnSendEncrypt.
HRESULT CVeneer_ASVideoSendChannel::SetEncryption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t mode) {
  return SetSendEncryption(handle, mode);
}
HRESULT CVeneer_ASVideoSendChannel::SetBitstreamObserver(CVeneer_ASVideoSendChannel_Unit* handle, uint8_t on) {
  return SetObserverOfBitstream(handle, on);
}

// The general form for this facade. The two shorthands below build on it for slots with one or two
// values, which make up most of the list.
#define VENEER_VSEND_OP(Op, Params, Slot, ...)                                                                     \
  VENEER_AS_OP(CVeneer_ASVideoSendChannel, CVeneer_ASVideoSendChannel_Unit, IASVideoSendChannel, Op, Params, Slot, \
               ##__VA_ARGS__)
// Writes both the parameter list and the forwarded value, so the two can't drift apart. Slots with
// no value, with three or more, or with a dropped one use the general form.
#define VENEER_VSEND_1(Op, Slot) VENEER_VSEND_OP(Op, (CVeneer_ASVideoSendChannel_Unit * handle, uintptr_t v1), Slot, v1)
#define VENEER_VSEND_2(Op, Slot) \
  VENEER_VSEND_OP(Op, (CVeneer_ASVideoSendChannel_Unit * handle, uintptr_t v1, uintptr_t v2), Slot, v1, v2)
// The numbers agree with the AS data send facade just in part. Number 12 is SetLayerOption there
// and RequestKeyFrame here, number 13 is RequestKeyFrame there and RequestRecovery here, and
// number 26 is CollectCodecInfo there and SetSecondBandwidth here, with CollectCodecInfo at 43. A
// caller must choose the number by the kind of handle it holds.
VENEER_VSEND_OP(ChannelOp5, (CVeneer_ASVideoSendChannel_Unit* handle), Lock)
VENEER_VSEND_OP(ChannelOp6, (CVeneer_ASVideoSendChannel_Unit* handle), Unlock)
VENEER_VSEND_2(ChannelOp9, SetFec)
VENEER_VSEND_2(ChannelOp10, GetFec)
VENEER_VSEND_2(ChannelOp11, SetClockBase)
VENEER_VSEND_OP(ChannelOp12, (CVeneer_ASVideoSendChannel_Unit* handle), RequestKeyFrame)
VENEER_VSEND_OP(ChannelOp13,
                (CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4),
                RequestRecovery, v1, v2, v3, v4)
VENEER_VSEND_2(ChannelOp14, ReceiveRecoveryMessage)
VENEER_VSEND_2(ChannelOp15, SetNetworkStatus)
VENEER_VSEND_2(ChannelOp16, SetRateMode)
VENEER_VSEND_OP(ChannelOp17,
                (CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                 uintptr_t v5),
                GetEncodeParams, v1, v2, v3, v4, v5)
VENEER_VSEND_2(ChannelOp18, GetByteCounters)
VENEER_VSEND_1(ChannelOp19, GetStatistics)
VENEER_VSEND_2(ChannelOp20, SetLayerSwitches)
VENEER_VSEND_1(ChannelOp21, SetOptionByte)
// The engine's slot takes no values: the facade's one is dropped.
VENEER_VSEND_OP(ChannelOp22, (CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t), NoOperation)
VENEER_VSEND_2(ChannelOp23, RequestReceiverKeyFrame)
VENEER_VSEND_1(ChannelOp24, SetCpuReport)
VENEER_VSEND_1(ChannelOp25, SetRoundTripTime)
VENEER_VSEND_2(ChannelOp26, SetSecondBandwidth)
VENEER_VSEND_1(ChannelOp27, SetHdBitrateLimit)
VENEER_VSEND_OP(ChannelOp28,
                (CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                 uintptr_t v5),
                ReportDelivery, v1, v2, v3, v4, v5)
VENEER_VSEND_OP(ChannelOp29, (CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
                SetLevels, v1, v2, v3)
VENEER_VSEND_1(ChannelOp30, SetMaxLevel)
VENEER_VSEND_2(ChannelOp31, SetReceivers)
VENEER_VSEND_1(ChannelOp32, SetControllerFlagA)
VENEER_VSEND_1(ChannelOp33, SetControllerFlagB)
VENEER_VSEND_2(ChannelOp34, SetLayerOverride)
VENEER_VSEND_1(ChannelOp35, SetControllerValue)
VENEER_VSEND_1(ChannelOp36, SetResolutionFloor)
VENEER_VSEND_1(ChannelOp37, SetRecording)
VENEER_VSEND_1(ChannelOp38, SetTickValue)
VENEER_VSEND_1(ChannelOp39, SetControllerFlagC)
VENEER_VSEND_1(ChannelOp40, SetControllerFlagD)
VENEER_VSEND_1(ChannelOp41, GetStatus)
VENEER_VSEND_1(ChannelOp42, SetFecOption)
VENEER_VSEND_1(ChannelOp43, CollectCodecInfo)
#undef VENEER_VSEND_2
#undef VENEER_VSEND_1
#undef VENEER_VSEND_OP
#undef VENEER_AS_OP

}  // namespace Veneer
