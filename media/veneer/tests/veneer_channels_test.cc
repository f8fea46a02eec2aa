// The receive graphs and the wiring of the video receive and AS channel handles, checked on the
// fake root's model of the graph after each step: the chains the handles build (their middle
// nodes held only by their connections), the nodes made on demand, pausing, and connecting the
// output to other facades' consumers and walls with the graph as it was after a refusal (the
// wiring into a second-video suite is tested with the suite, in veneer_video2_test.cc).
#include <gtest/gtest.h>

#include <cstring>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_capture_units.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_units.h"

namespace veneer_channels_test {
namespace {

using namespace veneer_fakes;
using Kind = GraphModel::Kind;

// The failure answers the tests tell apart. kFail comes back when the graph refuses a step or when
// a key or connection is absent, kNull when a needed second handle is null. kNoInterface is
// PELAM_E_NOTIMPL, expected from a channel without the dump interface and from the reserved slot.
constexpr HRESULT kFail = PELAM_E_FAIL;
constexpr HRESULT kNull = PELAM_E_INVALIDARG;
constexpr HRESULT kNoInterface = PELAM_E_NOTIMPL;

// Maps an interface pointer to the fake object that carries it. One fake can implement several
// interfaces at different addresses, so expected edges are built from the objects and not from the
// raw pointers the handles hold.
FakeObject* Fake(const void* face) { return FakeObject::OwnerOf(face); }

// Gives each test both engines over one fake root and does the leak check in its destructor. A
// test therefore has to destroy each handle it created and release each fake it made before it
// returns, or the checks there fail.
class VeneerChannels : public ::testing::Test {
 protected:
  // The checks are EXPECT and not ASSERT because gtest's ASSERT macros return from the function,
  // which a constructor or destructor does not allow.
  VeneerChannels() : asObserver(&root.log), videoObserver(&root.log) {
    EXPECT_EQ(Veneer_CreateASEngine(&asObserver, &asEngine), 0);
    EXPECT_EQ(Veneer_CreateVideoEngine(&videoObserver, &videoEngine), 0);
  }
  // Runs after the test body and before the members go, so the root, its log and its model are
  // still alive while the engines are torn down. The two counts mean something only after both
  // engines are gone, since each engine keeps a session alive.
  ~VeneerChannels() override {
    EXPECT_EQ(Veneer_DestroyVideoEngine(videoEngine), 0);
    EXPECT_EQ(Veneer_DestroyASEngine(asEngine), 0);
    // The counter is static and so is shared by all tests in the process: an object leaked by one
    // test would also upset the exact live counts checked in the tests that run after it.
    EXPECT_EQ(FakeObject::live.load(), 0);
    EXPECT_TRUE(root.model.Edges().empty());
  }
  // The root's calls of one name since the log was cleared.
  size_t Count(const std::string& name) {
    // Counts by name among the calls logged under "Root", so a method of the same name on some
    // interface is not included. The result is relative to the last Clear() of the log.
    size_t n = 0;
    for (const Call& c : root.log.Of("Root")) n += c.op == name ? 1 : 0;
    return n;
  }

  // Declared first on purpose: members are initialised in declaration order, and both observers
  // take the address of this root's log. They are also destroyed in reverse order, so the log
  // outlives the observers that write to it.
  FakeRoot root;
  RecordingASEngineObserver asObserver;
  RecordingVideoEngineObserver videoObserver;
  Veneer::ASEngine* asEngine = nullptr;
  Veneer::VideoEngine* videoEngine = nullptr;
};

// ---- The video receive chain ----

TEST_F(VeneerChannels, AVideoReceiveChannelBuildsItsChainWithTheMiddleNodesHeldOnlyByTheirConnections) {
  Veneer::VideoRecvChannel* recv = videoEngine->GetRecvChannel();
  Veneer::CVeneer_VideoRecvChannel_Unit* handle = nullptr;
  root.log.Clear();
  ASSERT_EQ(recv->CreateRecvChannel(7, 0x51, 0x52, &handle), 0);
  // The handle implements several interfaces, each at its own place inside the object. The log
  // holds the exact word that was passed, so the expected word must come from a cast to the same
  // interface; the handle's own address could differ.
  auto* observer = static_cast<Pelam::IVideoRecvChannelObserver_RealTime*>(handle);
  auto* filter = static_cast<Pelam::IBitstreamEncryptionFilter*>(handle);
  // A copy of the log, since the out address in the first call is overwritten before the
  // comparison. More calls follow the six compared ones, as the connections are made after them,
  // hence the lower bound on the size.
  std::vector<Call> calls = root.log.All();
  ASSERT_GE(calls.size(), 6u);
  calls[0].args[5] = 0;  // the out value's address is the handle's own field
  // The order is part of the check. The filter is set right after the session makes the channel
  // and before any node exists, so the channel cannot feed anything without it. All the nodes are
  // then made before the first connection. Root routines carry -1 where interface methods carry
  // their slot.
  const std::vector<Call> want = {{"IVideoSession", 3, "CreateRecvChannel", {7, 0x51, 0x52, ToWord(observer), 0, 0}},
                                  {"IVideoRecvChannel", 8, "SetEncryptionFilter", {ToWord(filter)}},
                                  {"Root", -1, "CreateVideoTee", {}},
                                  {"Root", -1, "CreateRecvNodeA", {0}},
                                  {"Root", -1, "CreateRecvNodeB", {0}},
                                  {"Root", -1, "CreateVideoTee", {}}};
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 6), want);
  EXPECT_EQ(handle->channelId, 7u);

  // The channel and the two tees are read from the handle's fields. The middle nodes come from the
  // root's record of what its factories made, because the handle is expected to keep no reference
  // to them.
  FakeObject* channel = Fake(handle->channel);
  FakeObject* inputTee = Fake(handle->inputTee);
  FakeObject* nodeA = root.made["CreateRecvNodeA"];
  FakeObject* nodeB = root.made["CreateRecvNodeB"];
  FakeObject* outputTee = Fake(handle->outputTee);
  // Compared as a whole ordered list, so an extra edge, a missing one or a different order of
  // connecting fails the test. Four edges join the five objects: channel, input tee, node A, node
  // B, output tee.
  const std::vector<GraphModel::Edge> chain = {{GraphModel::kVideo, channel, inputTee},
                                               {GraphModel::kVideo, inputTee, nodeA},
                                               {GraphModel::kVideo, nodeA, nodeB},
                                               {GraphModel::kVideo, nodeB, outputTee}};
  EXPECT_EQ(root.model.Edges(), chain);
  for (FakeObject* middle : {nodeA, nodeB}) {
    SCOPED_TRACE(middle->name());
    // Node A is fed by the input tee and node B by node A, one connection each, so each count must
    // be 1. Had the reference from the factory not been released after connecting, the count would
    // be 2 and the node would outlive the chain.
    EXPECT_EQ(middle->refs.load(), root.model.Feeding(middle));
    EXPECT_EQ(middle->refs.load(), 1);
  }
  EXPECT_EQ(recv->DestroyRecvChannel(handle), 0);
}

// Goes through the creation steps of the channels and makes one step fail per row. The later the
// step, the more has to be undone: when the second node of a video channel fails, the channel, its
// filter, the input tee and the first node already exist.
TEST_F(VeneerChannels, AFailedCreationStepAnswersItsResultAndLeavesNothingBehind) {
  // Each kind of channel: created into an out value that must come back null.
  const std::function<HRESULT()> videoRecv = [&] {
    // The out value starts as 8, a non-null value that is not dereferenced. A create call that
    // fails without writing its out value would leave the 8 there and fail the null check;
    // starting from null would hide that. The other creators below do the same.
    auto* handle = reinterpret_cast<Veneer::CVeneer_VideoRecvChannel_Unit*>(8);
    const HRESULT hr = videoEngine->GetRecvChannel()->CreateRecvChannel(1, 0, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  const std::function<HRESULT()> asRecv = [&] {
    auto* handle = reinterpret_cast<Veneer::CVeneer_ASRecvChannel_Unit*>(8);
    const HRESULT hr = asEngine->GetRecvChannel()->CreateRecvChannel(1, 0, 0, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  const std::function<HRESULT()> asVideoRecv = [&] {
    auto* handle = reinterpret_cast<Veneer::CVeneer_ASVideoRecvChannel_Unit*>(8);
    const HRESULT hr = asEngine->GetVideoRecvChannel()->CreateVideoRecvChannel(1, 0, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  const std::function<HRESULT()> asParse = [&] {
    auto* handle = reinterpret_cast<Veneer::CVeneer_ASParseChannel_Unit*>(8);
    const HRESULT hr = asEngine->GetParseChannel()->CreateParseChannel(1, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  const std::function<HRESULT()> asVideoParse = [&] {
    auto* handle = reinterpret_cast<Veneer::CVeneer_ASVideoParseChannel_Unit*>(8);
    const HRESULT hr = asEngine->GetVideoParseChannel()->CreateParseChannel(1, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  const std::function<HRESULT()> asSend = [&] {
    auto* handle = reinterpret_cast<Veneer::CVeneer_ASSendChannel_Unit*>(8);
    const HRESULT hr = asEngine->GetSendChannel()->CreateSendChannel(1, 0, 0, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  const std::function<HRESULT()> asVideoSend = [&] {
    auto* handle = reinterpret_cast<Veneer::CVeneer_ASVideoSendChannel_Unit*>(8);
    const HRESULT hr = asEngine->GetVideoSendChannel()->CreateVideoSendChannel(1, 0, 0, 0, &handle);
    EXPECT_EQ(handle, nullptr);
    return hr;
  };
  struct Row {
    const char* name;
    // Points at one of the function objects above, which live until the end of the test, so the
    // table does not copy them.
    const std::function<HRESULT()>* create;
    const char* failing;    // a factory, or none
    HRESULT channelResult;  // what the new channel answers (its filter step)
  };
  // Differs from the general failure 0x80000001, so a create call that replaced the failing step's
  // result with a fixed code of its own would be noticed.
  constexpr HRESULT kCode = static_cast<HRESULT>(0x80000109u);
  // A name in the third column makes that factory fail. Rows without one let everything be made
  // and have the new channel itself answer kCode when its filter is set. "VideoChannel" and
  // "ASChannel" stand for the session's own creation call, so nothing exists yet to be undone in
  // those rows.
  const Row rows[] = {{"video receive: session refuses", &videoRecv, "VideoChannel", 0},
                      {"video receive: filter refused", &videoRecv, nullptr, kCode},
                      {"video receive: no tee", &videoRecv, "CreateVideoTee", 0},
                      {"video receive: no first node", &videoRecv, "CreateRecvNodeA", 0},
                      {"video receive: no second node", &videoRecv, "CreateRecvNodeB", 0},
                      {"AS receive: session refuses", &asRecv, "ASChannel", 0},
                      {"AS receive: filter refused", &asRecv, nullptr, kCode},
                      {"AS receive: no tee", &asRecv, "CreateASTee", 0},
                      {"AS receive: no pass-through node", &asRecv, "CreateASRepeater", 0},
                      {"AS-video receive: session refuses", &asVideoRecv, "ASChannel", 0},
                      {"AS-video receive: filter refused", &asVideoRecv, nullptr, kCode},
                      {"AS-video receive: no pass-through node", &asVideoRecv, "CreateASRepeater", 0},
                      {"AS parse: session refuses", &asParse, "ASChannel", 0},
                      {"AS parse: filter refused", &asParse, nullptr, kCode},
                      {"AS-video parse: filter refused", &asVideoParse, nullptr, kCode},
                      {"AS send: session refuses", &asSend, "ASChannel", 0},
                      {"AS-video send: session refuses", &asVideoSend, "ASChannel", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both settings are written anew for each row; a factory left failing from the previous row
    // would stop the creation at the wrong step and still answer the same code.
    root.fail.clear();
    if (row.failing != nullptr) root.fail[row.failing] = kCode;
    root.channelResult = row.channelResult;
    EXPECT_EQ((*row.create)(), kCode);
    // Counting objects catches a half-built channel whose parts are no longer connected, and the
    // edge check catches parts still wired to each other. A third live object here would be
    // something the failed creation forgot to release.
    EXPECT_EQ(FakeObject::live.load(), 2);  // the two sessions
    EXPECT_TRUE(root.model.Edges().empty());
  }
  root.fail.clear();
  root.channelResult = PELAM_OK;
  // Switches the handles' own allocation off. The empty log checked afterwards shows that the
  // handle is allocated before the session is asked for anything, so running out of memory leaves
  // no engine object to undo.
  Veneer::detail::FailAllocationsForTesting(true);
  root.log.Clear();
  // EXPECT keeps the loop going after a mismatch, so the allocation switch below is turned back on
  // in any case. An ASSERT would leave the test with allocations still failing.
  for (const auto* create : {&videoRecv, &asRecv, &asParse, &asSend}) EXPECT_EQ((*create)(), PELAM_E_OUTOFMEMORY);
  Veneer::detail::FailAllocationsForTesting(false);
  EXPECT_EQ(root.log.Size(), 0u);
}

// Pausing cuts the edge between the channel and its input tee and leaves the rest of the chain in
// place. Asking for the state the handle is already in must answer 0 without another graph call.
TEST_F(VeneerChannels, PausingDisconnectsTheChannelOnceAndResumingConnectsItOnce) {
  Veneer::VideoRecvChannel* recv = videoEngine->GetRecvChannel();
  Veneer::CVeneer_VideoRecvChannel_Unit* handle = nullptr;
  ASSERT_EQ(recv->CreateRecvChannel(7, 0, 0, &handle), 0);
  const size_t edges = root.model.Edges().size();
  struct Step {
    bool paused;
    bool channelFeedsTee;
    size_t disconnects, connects;  // since the start
  };
  // With the four edges of the chain: the first pause leaves three edges and one disconnect, the
  // second changes nothing, the first resume restores four edges with one connect, and the second
  // again changes nothing.
  const Step steps[] = {{true, false, 1, 0}, {true, false, 1, 0}, {false, true, 1, 1}, {false, true, 1, 1}};
  // Cleared after the creation, so the connects that built the chain are not counted, and not
  // cleared inside the loop, so the counts in the table are running totals.
  root.log.Clear();
  for (const Step& step : steps) {
    EXPECT_EQ(recv->SetPaused(handle, step.paused), 0);
    EXPECT_EQ(root.model.IsConnected(GraphModel::kVideo, handle->channel, handle->inputTee), step.channelFeedsTee);
    EXPECT_EQ(root.model.Edges().size(), step.channelFeedsTee ? edges : edges - 1);
    EXPECT_EQ(Count("DisconnectVideo"), step.disconnects);
    EXPECT_EQ(Count("ConnectVideo"), step.connects);
  }
  EXPECT_EQ(recv->DestroyRecvChannel(handle), 0);
}

// ---- Nodes made on demand ----

// Turning a node on twice makes one, turning it off takes it off the input tee and releases it,
// and turning it off when there is none answers 0 without touching the graph.
TEST_F(VeneerChannels, NodesOnDemandAreMadeOnceHangOnTheInputTeeAndLeaveCleanly) {
  Veneer::CVeneer_VideoRecvChannel_Unit* video = nullptr;
  Veneer::CVeneer_ASRecvChannel_Unit* as = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* asVideo = nullptr;
  ASSERT_EQ(videoEngine->GetRecvChannel()->CreateRecvChannel(1, 0, 0, &video), 0);
  ASSERT_EQ(asEngine->GetRecvChannel()->CreateRecvChannel(2, 0, 0, 0, &as), 0);
  ASSERT_EQ(asEngine->GetVideoRecvChannel()->CreateVideoRecvChannel(3, 0, 0, &asVideo), 0);
  struct Row {
    const char* name;
    std::function<HRESULT(bool)> set;
    // The address of the handle's field and not its value, because the field is null when the
    // table is built and changes each time the node is turned on or off.
    Pelam::ITqnUnknown* const* field;
    Pelam::ITqnUnknown* inputTee;
    Kind kind;
    const char* factory;
    void* callback;  // what the factory was given
    // Where the fake root stored the callback it was handed; two rows can share one place, as AS
    // and AS-video data grabbers come from the same factory.
    void** given;
  };
  // The AS switches take a number and not a bool, and only 1 means on. The two odd rows fix that
  // for AS-video: 2 must not make a data grabber, and 7 must take an existing renderer away just
  // as 0 would.
  const Row rows[] = {
      {"video data", [&](bool on) { return videoEngine->GetRecvChannel()->SetDataCallback(video, on); },
       &video->dataGrabber, video->inputTee, GraphModel::kVideo, "CreateVideoDataGrabber",
       static_cast<Pelam::IVideoDataCB_RealTime*>(video), &root.videoDataCallback},
      {"AS data", [&](bool on) { return asEngine->GetRecvChannel()->SetDataCallback(as, on ? 1 : 0); },
       &as->dataGrabber, as->inputTee, GraphModel::kAS, "CreateASDataGrabber",
       static_cast<Pelam::IASDataCB_RealTime*>(as), &root.asDataCallback},
      {"AS renderer", [&](bool on) { return asEngine->GetRecvChannel()->SetWebClientLiteRender(as, on ? 1 : 0); },
       &as->webClientLiteRender, as->inputTee, GraphModel::kAS, "CreateASWebClientLiteRender",
       static_cast<Pelam::IASWebClientLiteRenderCallback*>(as), &root.webRenderCallback},
      {"AS-video data", [&](bool on) { return asEngine->GetVideoRecvChannel()->SetDataCallback(asVideo, on ? 2 : 0); },
       &asVideo->dataGrabber, asVideo->inputTee, GraphModel::kAS, nullptr, nullptr, nullptr},
      {"AS-video data", [&](bool on) { return asEngine->GetVideoRecvChannel()->SetDataCallback(asVideo, on ? 1 : 0); },
       &asVideo->dataGrabber, asVideo->inputTee, GraphModel::kAS, "CreateASDataGrabber",
       static_cast<Pelam::IASDataCB_RealTime*>(asVideo), &root.asDataCallback},
      {"AS-video renderer",
       [&](bool on) { return asEngine->GetVideoRecvChannel()->SetWebClientLiteRender(asVideo, on ? 1 : 7); },
       &asVideo->webClientLiteRender, asVideo->inputTee, GraphModel::kAS, "CreateASWebClientLiteRender",
       static_cast<Pelam::IASWebClientLiteRenderCallback*>(asVideo), &root.webRenderCallback},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Baselines are taken per row, since all three channels stay alive throughout and bring their
    // own objects and edges.
    const int live = FakeObject::live.load();
    const size_t edges = root.model.Edges().size();
    // Emptied so that the count of products belongs to this row alone; otherwise the grabber made
    // for the AS row would be counted again in the AS-video row.
    root.products.clear();
    EXPECT_EQ(row.set(true), 0);
    EXPECT_EQ(row.set(true), 0);
    // Both calls before this passed 2. They answer 0 like any other switching off, but no factory
    // was called and the field stayed null, so there is nothing further to check in this row.
    if (row.factory == nullptr) {  // a value other than 1 turns the node off
      EXPECT_EQ(*row.field, nullptr);
      EXPECT_TRUE(root.products.empty());
      continue;
    }
    ASSERT_EQ(root.products[row.factory].size(), 1u);
    // A comparison of bare addresses: the factory must receive the handle's subobject for that
    // callback interface, which is why the table casts to the interface before the pointer becomes
    // void*.
    EXPECT_EQ(*row.given, row.callback);
    FakeObject* node = Fake(*row.field);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(root.model.IsConnected(row.kind, row.inputTee, node));
    EXPECT_EQ(root.model.Edges().size(), edges + 1);
    // After switching off, both references must be gone: the disconnection drops one and the
    // handle the other. If either stayed, the live count below would be one too high.
    EXPECT_EQ(node->refs.load(), 2);  // the handle's and the connection's
    EXPECT_EQ(row.set(false), 0);
    EXPECT_EQ(*row.field, nullptr);
    EXPECT_EQ(root.model.Edges().size(), edges);
    EXPECT_EQ(FakeObject::live.load(), live);
    root.log.Clear();
    EXPECT_EQ(row.set(false), 0);
    EXPECT_EQ(root.log.Size(), 0u);
  }
  // A factory that fails has its own code passed on to the caller, and the field stays null, so a
  // later attempt starts from the same state as a first one.
  root.fail = {{"CreateASDataGrabber", static_cast<HRESULT>(0x80000107u)}};
  EXPECT_EQ(asEngine->GetRecvChannel()->SetDataCallback(as, 1), static_cast<HRESULT>(0x80000107u));
  EXPECT_EQ(as->dataGrabber, nullptr);
  root.fail.clear();
  EXPECT_EQ(videoEngine->GetRecvChannel()->DestroyRecvChannel(video), 0);
  EXPECT_EQ(asEngine->GetRecvChannel()->DestroyRecvChannel(as), 0);
  EXPECT_EQ(asEngine->GetVideoRecvChannel()->DestroyRecvChannel(asVideo), 0);
}

// Unplugging takes the renderer off the input tee but keeps it in the handle, unlike turning it
// off, which releases it. Replugging therefore connects the same node again and needs no factory
// call.
TEST_F(VeneerChannels, TheRendererIsUnpluggedAndRepluggedOnlyWhenItExists) {
  Veneer::ASRecvChannel* recv = asEngine->GetRecvChannel();
  Veneer::CVeneer_ASRecvChannel_Unit* handle = nullptr;
  ASSERT_EQ(recv->CreateRecvChannel(2, 0, 0, 0, &handle), 0);
  // With no renderer made yet, both calls count as done and answer 0. Comparing the whole edge
  // list shows that they neither connected nor disconnected anything on the way.
  const std::vector<GraphModel::Edge> bare = root.model.Edges();
  EXPECT_EQ(recv->UnplugWebClientLiteRender(handle), 0);
  EXPECT_EQ(recv->ReplugWebClientLiteRender(handle), 0);
  EXPECT_EQ(root.model.Edges(), bare);

  ASSERT_EQ(recv->SetWebClientLiteRender(handle, 1), 0);
  FakeObject* render = Fake(handle->webClientLiteRender);
  struct Step {
    bool unplug;
    bool plugged;
  };
  const Step steps[] = {{true, false}, {true, false}, {false, true}, {false, true}};
  for (const Step& step : steps) {
    EXPECT_EQ(step.unplug ? recv->UnplugWebClientLiteRender(handle) : recv->ReplugWebClientLiteRender(handle), 0);
    EXPECT_EQ(root.model.IsConnected(GraphModel::kAS, handle->inputTee, render), step.plugged);
    // The handle's reference is there in both states and the connection adds the second one while
    // plugged, so the count goes 1, 1, 2, 2 over the four steps. A repeated replug that took
    // another reference would show as 3.
    EXPECT_EQ(render->refs.load(), step.plugged ? 2 : 1);
  }
  // Destroyed with the renderer still plugged in, so the handle has to take that branch down
  // itself; the fixture's destructor would find whatever was left.
  EXPECT_EQ(recv->DestroyRecvChannel(handle), 0);
}

// ---- The AS receive graph and the parse channels' output ----

TEST_F(VeneerChannels, AnASReceiveChannelFeedsItsOutputTeeThroughAPassThroughNodeHeldOnlyByItsConnections) {
  Veneer::CVeneer_ASRecvChannel_Unit* recv = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* videoRecv = nullptr;
  root.log.Clear();
  ASSERT_EQ(asEngine->GetRecvChannel()->CreateRecvChannel(31, 1, 2, 3, &recv), 0);
  ASSERT_EQ(asEngine->GetVideoRecvChannel()->CreateVideoRecvChannel(32, 4, 5, &videoRecv), 0);
  std::vector<Call> sessionCalls = root.log.Of("IASSession");
  ASSERT_EQ(sessionCalls.size(), 2u);
  EXPECT_EQ(sessionCalls[0].slot, 3);
  // Only the id, the values and the observer are compared. The argument after them is the address
  // of the handle's own field for the new channel, which cannot be predicted. The AS-video call
  // has one value fewer, hence four words there and five here.
  EXPECT_EQ(std::vector<uintptr_t>(sessionCalls[0].args.begin(), sessionCalls[0].args.begin() + 5),
            Words(31, 1, 2, 3, static_cast<Pelam::IASRecvChannelObserver_RealTime*>(recv)));
  EXPECT_EQ(sessionCalls[1].slot, 6);
  EXPECT_EQ(std::vector<uintptr_t>(sessionCalls[1].args.begin(), sessionCalls[1].args.begin() + 4),
            Words(32, 4, 5, static_cast<Pelam::IASVideoRecvChannelObserver_RealTime*>(videoRecv)));
  // Products are kept in the order they were made: index 0 belongs to the AS channel, created
  // first, and index 1 to the AS-video channel. The loop below relies on that order.
  ASSERT_EQ(root.products["CreateASRepeater"].size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The two channel fields have different interface types, so one side is cast to the common
    // base to give the conditional expression a single type.
    Pelam::ITqnUnknown* channel = i == 0 ? static_cast<Pelam::ITqnUnknown*>(recv->channel) : videoRecv->channel;
    Pelam::ITqnUnknown* inputTee = i == 0 ? recv->inputTee : videoRecv->inputTee;
    Pelam::ITqnUnknown* outputTee = i == 0 ? recv->outputTee : videoRecv->outputTee;
    FakeObject* repeater = root.products["CreateASRepeater"][i];
    // Outputs returns all consumers of a producer, so each comparison also shows that nothing else
    // hangs there: until a grabber or renderer is turned on, the input tee feeds just the
    // pass-through node.
    EXPECT_EQ(root.model.Outputs(GraphModel::kAS, channel), std::vector<const void*>{Fake(inputTee)});
    EXPECT_EQ(root.model.Outputs(GraphModel::kAS, inputTee), std::vector<const void*>{repeater});
    EXPECT_EQ(root.model.Outputs(GraphModel::kAS, repeater), std::vector<const void*>{Fake(outputTee)});
    EXPECT_EQ(repeater->refs.load(), root.model.Feeding(repeater));
    EXPECT_EQ(repeater->refs.load(), 1);
  }
  // Three edges per channel: channel to input tee, input tee to pass-through node, pass-through
  // node to output tee.
  EXPECT_EQ(root.model.Edges().size(), 6u);
  EXPECT_EQ(asEngine->GetRecvChannel()->DestroyRecvChannel(recv), 0);
  EXPECT_EQ(asEngine->GetVideoRecvChannel()->DestroyRecvChannel(videoRecv), 0);
}

// A parse channel's grabber is not hung on a tee through the root's graph routines. It is given to
// the channel itself with ConnectOutput, so the check reads the channel's calls and not the
// model's edges.
TEST_F(VeneerChannels, AParseChannelsOutputIsTheDataGrabberWhileItExists) {
  Veneer::CVeneer_ASParseChannel_Unit* parse = nullptr;
  Veneer::CVeneer_ASVideoParseChannel_Unit* videoParse = nullptr;
  ASSERT_EQ(asEngine->GetParseChannel()->CreateParseChannel(41, 1, &parse), 0);
  ASSERT_EQ(asEngine->GetVideoParseChannel()->CreateParseChannel(42, 1, &videoParse), 0);
  struct Row {
    const char* name;
    const char* iface;
    std::function<HRESULT(uint8_t)> set;
    Pelam::ITqnUnknown* const* grabber;
  };
  const Row rows[] = {
      {"AS", "IASParseChannel", [&](uint8_t on) { return asEngine->GetParseChannel()->SetDataCallback(parse, on); },
       &parse->dataGrabber},
      {"AS-video", "IASVideoParseChannel",
       [&](uint8_t on) { return asEngine->GetVideoParseChannel()->SetDataCallback(videoParse, on); },
       &videoParse->dataGrabber}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int live = FakeObject::live.load();
    root.log.Clear();
    EXPECT_EQ(row.set(1), 0);
    EXPECT_EQ(row.set(1), 0);
    FakeObject* grabber = Fake(*row.grabber);
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(Count("CreateASDataGrabber"), 1u);
    // Two calls with 1 were made, yet a single ConnectOutput is expected: while a grabber exists,
    // turning it on again neither makes another nor connects the first one again.
    std::vector<Call> outputs = root.log.Of(row.iface);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].slot, 8);
    // The channel wants the grabber's input interface. The handle has to query for it, which adds
    // a reference that must be released once ConnectOutput returns; the 1 left below is the
    // handle's own.
    EXPECT_EQ(outputs[0].args, Words(grabber->As<Pelam::IASInput>()));
    EXPECT_EQ(grabber->refs.load(), 1);  // the queried input went back
    root.log.Clear();
    EXPECT_EQ(row.set(0), 0);
    // Turning off is exactly one engine call: a null output, which detaches the grabber from the
    // channel. Without it the channel would still point at a grabber whose last reference the
    // handle is about to drop.
    EXPECT_EQ(root.log.All(), (std::vector<Call>{{row.iface, 8, "ConnectOutput", {0}}}));
    EXPECT_EQ(*row.grabber, nullptr);
    EXPECT_EQ(FakeObject::live.load(), live);
    root.log.Clear();
    EXPECT_EQ(row.set(0), 0);
    EXPECT_EQ(root.log.Size(), 0u);
  }
  EXPECT_EQ(asEngine->GetParseChannel()->DestroyParseChannel(parse), 0);
  EXPECT_EQ(asEngine->GetVideoParseChannel()->DestroyParseChannel(videoParse), 0);
}

// ---- Wiring ----

// Every pair of handles: connecting answers 0 and adds the connection; a graph that refuses
// answers 0x80000001 and stays as it was; disconnecting answers 0 and takes it away, and again
// 0x80000001; a null second handle answers 0x80000003 without any call.
TEST_F(VeneerChannels, WiringConnectsDisconnectsAndLeavesARefusingGraphAsItWas) {
  // The test builds one handle of each kind and runs all pairs against the same graph, so each row
  // also has to leave the other handles' connections alone.
  Veneer::VideoRecvChannel* vr = videoEngine->GetRecvChannel();
  Veneer::ASRecvChannel* ar = asEngine->GetRecvChannel();
  Veneer::ASVideoRecvChannel* avr = asEngine->GetVideoRecvChannel();
  Veneer::CVeneer_VideoRecvChannel_Unit* video = nullptr;
  Veneer::CVeneer_ASRecvChannel_Unit* as = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* asVideo = nullptr;
  Veneer::CVeneer_VideoSendChannel_Unit* videoSend = nullptr;
  Veneer::CVeneer_ASSendChannel_Unit* asSend = nullptr;
  Veneer::CVeneer_ASVideoSendChannel_Unit* asVideoSend = nullptr;
  Veneer::CVeneer_ASView_Unit* view = nullptr;
  Veneer::CVeneer_ASView_Unit* sourcedView = nullptr;
  ASSERT_EQ(vr->CreateRecvChannel(1, 0, 0, &video), 0);
  ASSERT_EQ(ar->CreateRecvChannel(2, 0, 0, 0, &as), 0);
  ASSERT_EQ(avr->CreateVideoRecvChannel(3, 0, 0, &asVideo), 0);
  ASSERT_EQ(videoEngine->GetSendChannel()->CreateSendChannel(4, 0, 0, &videoSend), 0);
  ASSERT_EQ(asEngine->GetSendChannel()->CreateSendChannel(5, 0, 0, 0, &asSend), 0);
  ASSERT_EQ(asEngine->GetVideoSendChannel()->CreateVideoSendChannel(6, 0, 0, 0, &asVideoSend), 0);
  ASSERT_EQ(asEngine->GetView()->CreateView(0, &view), 0);
  ASSERT_EQ(asEngine->GetView()->CreateView(0, &sourcedView), 0);
  // With a source node attached, a connection to the view is expected at that node and no longer
  // at the view itself. The plain view covers the other case.
  ASSERT_EQ(asEngine->GetView()->AttachSourceNode(sourcedView), 0);
  // An input that belongs to no handle, passed as a bare unknown pointer. The test owns this
  // reference and releases it after the rows, when no connection holds the object any more.
  FakeObject* consumer = MakeFake<Fake_IVideoInput>(&root.log, "consumer");
  // A mixer whose input ports are recording objects, with one port under key 3.
  root.makers["CreateVideoMixer"] = [this] {
    // The fake carries the mixer and the output interface in one object, so a query for either can
    // succeed.
    FakeObject* mixer = MakeFake<Fake_IVideoMixer, Fake_IVideoOutput>(&root.log, "mixer");
    mixer->SetScript([this](const Call& c) -> HRESULT {
      // This slot is the request for a new input port, whose first argument is the address of the
      // caller's pointer. The log carries arguments as words, so the port's address is copied into
      // the memory that word names. The reference from creating the port goes to the caller; the
      // test keeps none.
      if (c.iface == "IVideoMixer" && c.slot == 12) {
        auto* port = MakeFake<Fake_IVideoMixerInputPort>(&root.log, "port")->As<Pelam::IVideoMixerInputPort>();
        std::memcpy(reinterpret_cast<void*>(c.args[0]), &port, sizeof(port));
      }
      return PELAM_OK;
    });
    return mixer;
  };
  Veneer::VideoMixerHandle* mixer = nullptr;
  ASSERT_EQ(videoEngine->GetCapture()->CreateMixer(&mixer), 0);
  ASSERT_EQ(videoEngine->GetCapture()->AddMixerInput(mixer, 3), 0);
  // Stops the test if the port is missing: the lookup by index on the next line would make an
  // empty entry for key 3 and then follow a null pointer.
  ASSERT_EQ(mixer->ports.count(3), 1u);
  Pelam::ITqnUnknown* port = mixer->ports[3]->port;

  struct Row {
    const char* name;
    Kind kind;
    // What the model should show as the two ends of the new edge. The consumer is the object
    // behind the second handle (a channel, a view, a source node or a port), not the handle
    // itself.
    Pelam::ITqnUnknown* producer;
    const void* consumer;
    // One routine for both directions; with nullSecond it passes null in place of the second
    // handle and leaves the first one valid.
    std::function<HRESULT(bool connect, bool nullSecond)> wire;
  };
  auto* vs = videoSend;
  const Row rows[] = {
      {"video to consumer", GraphModel::kVideo, video->outputTee, consumer,
       [&](bool c, bool n) {
         auto* to = n ? nullptr : consumer->Unknown();
         return c ? vr->ConnectToConsumer(video, to) : vr->DisconnectFromConsumer(video, to);
       }},
      {"video to consumer (second form)", GraphModel::kVideo, video->outputTee, consumer,
       [&](bool c, bool n) {
         auto* to = n ? nullptr : consumer->Unknown();
         return c ? vr->ConnectToConsumer2(video, to) : vr->DisconnectFromConsumer2(video, to);
       }},
      {"video to send", GraphModel::kVideo, video->outputTee, vs->channel,
       [&](bool c, bool n) {
         auto* to = n ? nullptr : vs;
         return c ? vr->ConnectToSend(video, to) : vr->DisconnectFromSend(video, to);
       }},
      {"video to a mixer input", GraphModel::kVideo, video->outputTee, port,
       [&](bool c, bool n) {
         // The handle names the mixer and the key picks the port, so the edge must end at the port
         // under key 3.
         auto* to = n ? nullptr : mixer;
         return c ? vr->ConnectToMixerInput(video, to, 3) : vr->DisconnectFromMixerInput(video, to, 3);
       }},
      {"AS to view", GraphModel::kAS, as->outputTee, view->view,
       [&](bool c, bool n) {
         auto* to = n ? nullptr : view;
         return c ? ar->ConnectToView(as, to) : ar->DisconnectFromView(as, to);
       }},
      {"AS to the source node of a view", GraphModel::kAS, as->outputTee, sourcedView->sourceNode,
       [&](bool c, bool n) {
         auto* to = n ? nullptr : sourcedView;
         return c ? ar->ConnectToView(as, to) : ar->DisconnectFromView(as, to);
       }},
      {"AS to AS send", GraphModel::kAS, as->outputTee, asSend->channel,
       [&](bool c, bool n) {
         // The second handle travels as void*, so AS send and AS-video send handles go through the
         // same method. This row and the next one pass one of each and check that the edge ends at
         // that handle's own channel.
         void* to = n ? nullptr : asSend;
         return c ? ar->ConnectToSend(as, to) : ar->DisconnectFromSend(as, to);
       }},
      {"AS to AS-video send", GraphModel::kAS, as->outputTee, asVideoSend->channel,
       [&](bool c, bool n) {
         void* to = n ? nullptr : asVideoSend;
         return c ? ar->ConnectToSend(as, to) : ar->DisconnectFromSend(as, to);
       }},
      {"AS-video to view", GraphModel::kAS, asVideo->outputTee, view->view,
       [&](bool c, bool n) {
         auto* to = n ? nullptr : view;
         return c ? avr->ConnectToView(asVideo, to) : avr->DisconnectFromView(asVideo, to);
       }},
      {"AS-video to AS-video send", GraphModel::kAS, asVideo->outputTee, asVideoSend->channel,
       [&](bool c, bool n) {
         void* to = n ? nullptr : asVideoSend;
         return c ? avr->ConnectToSend(asVideo, to) : avr->DisconnectFromSend(asVideo, to);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<GraphModel::Edge> before = root.model.Edges();
    root.log.Clear();
    // The null check has to come before any use of the graph: both directions answer with the log
    // still empty.
    EXPECT_EQ(row.wire(true, true), kNull);
    EXPECT_EQ(row.wire(false, true), kNull);
    EXPECT_EQ(root.log.Size(), 0u);

    // The refusal is tied to the consumer, so the attempt reaches the model and fails there.
    // Comparing the full edge list afterwards shows that nothing was left half connected. The
    // refusal must be lifted before the same pair is connected for real.
    root.model.Refuse(row.consumer);
    EXPECT_EQ(row.wire(true, false), kFail);
    EXPECT_EQ(root.model.Edges(), before);
    root.model.ClearRefusals();

    EXPECT_EQ(row.wire(true, false), 0);
    EXPECT_TRUE(root.model.IsConnected(row.kind, row.producer, row.consumer));
    EXPECT_EQ(root.model.Edges().size(), before.size() + 1);
    EXPECT_EQ(row.wire(false, false), 0);
    EXPECT_EQ(root.model.Edges(), before);
    // With the edge gone, the graph has nothing to disconnect, and that shows as a failure. This
    // differs from turning off a node on demand that does not exist, which answers 0.
    EXPECT_EQ(row.wire(false, false), kFail);
    EXPECT_EQ(root.model.Edges(), before);
  }
  const std::vector<GraphModel::Edge> before = root.model.Edges();
  // The mixer handle is valid and only the key is unknown, so the answer is the general failure
  // and not the one for a null handle.
  EXPECT_EQ(vr->ConnectToMixerInput(video, mixer, 4), kFail);  // no input under that key
  EXPECT_EQ(vr->DisconnectFromMixerInput(video, mixer, 4), kFail);
  EXPECT_EQ(root.model.Edges(), before);
  EXPECT_EQ(videoEngine->GetCapture()->DestroyMixer(mixer), 0);
  consumer->Release();
  EXPECT_EQ(asEngine->GetView()->DestroyView(view), 0);
  EXPECT_EQ(asEngine->GetView()->DestroyView(sourcedView), 0);
  EXPECT_EQ(asEngine->GetVideoSendChannel()->DestroySendChannel(asVideoSend), 0);
  EXPECT_EQ(asEngine->GetSendChannel()->DestroySendChannel(asSend), 0);
  EXPECT_EQ(videoEngine->GetSendChannel()->DestroySendChannel(videoSend), 0);
  EXPECT_EQ(avr->DestroyRecvChannel(asVideo), 0);
  EXPECT_EQ(ar->DestroyRecvChannel(as), 0);
  EXPECT_EQ(vr->DestroyRecvChannel(video), 0);
}

// ---- The wall ----

// The share reaches a wall's sub-renderer through the converter. On every path the sub-renderer's
// reference count is back where it was.
TEST_F(VeneerChannels, ShowOnWallConnectsBothStepsOrNoneAndRemoveFromWallNeedsBoth) {
  // Showing takes two edges: the converter's video output to the sub-renderer, and the channel's
  // output tee to the converter. The sub-renderer is looked up by key in the wall's map.
  Veneer::ASRecvChannel* ar = asEngine->GetRecvChannel();
  Veneer::CVeneer_ASRecvChannel_Unit* as = nullptr;
  Veneer::CVeneer_AS2VideoConverter_Unit* converter = nullptr;
  Pelam::IVideoWallRenderer* wall = nullptr;
  ASSERT_EQ(ar->CreateRecvChannel(2, 0, 0, 0, &as), 0);
  ASSERT_EQ(asEngine->GetAS2VideoConverter()->CreateConverter(&converter), 0);
  ASSERT_EQ(videoEngine->GetWallRenderer()->CreateWallRenderer(1, 2, &wall), 0);
  FakeObject* sub = MakeFake<Fake_IVideoWallSubRenderer>(&root.log, "sub");
  auto* subFace = sub->As<Pelam::IVideoWallSubRenderer>();
  Pelam::IVideoWallSubRendererMap* map = nullptr;
  // The query hands out a reference of its own, released as soon as the sub-renderer is
  // registered; kept, it would hold the wall past its release.
  ASSERT_EQ(Pelam::QueryInterfaceAs(wall, &map), 0);
  ASSERT_EQ(map->RegisterSubRenderer(9, subFace), 0);
  map->Release();
  FakeObject* conv = Fake(converter->converter);
  const std::vector<GraphModel::Edge> bare = root.model.Edges();
  // The list is ordered, so it also fixes the order of the steps: the video edge to the
  // sub-renderer first, then the AS edge. That is why a refused AS step leaves a video edge to
  // take back, while a refused video step leaves nothing.
  const std::vector<GraphModel::Edge> shown = [&] {
    std::vector<GraphModel::Edge> e = bare;
    e.push_back({GraphModel::kVideo, conv, sub});
    e.push_back({GraphModel::kAS, Fake(as->outputTee), conv});
    return e;
  }();

  struct Step {
    const char* name;
    bool show;                 // ShowOnWall, else RemoveFromWall
    uintptr_t key;
    const char* refused;       // a graph routine switched off, or none
    HRESULT want;
    bool shownAfter;
  };
  // The rows run as one sequence on one graph, each starting where the last one ended. For
  // instance, removing with the unknown key 8 fails while the share is shown and must leave both
  // edges, so that the next row can remove them with key 9.
  const Step steps[] = {{"unknown key", true, 8, nullptr, kFail, false},
                        {"video refused", true, 9, "ConnectVideo", kFail, false},
                        {"AS refused: the video step is taken back", true, 9, "ConnectAS", kFail, false},
                        {"remove what is not shown", false, 9, nullptr, kFail, false},
                        {"shown", true, 9, nullptr, 0, true},
                        {"remove with an unknown key", false, 8, nullptr, kFail, true},
                        {"removed", false, 9, nullptr, 0, false},
                        {"removed again", false, 9, nullptr, kFail, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Counts the references that do not come from connections. Showing adds one connection and one
    // reference, so the difference stays the same; it would grow by one if the reference obtained
    // by looking the key up in the map were not released.
    const int subRefs = sub->refs.load() - root.model.Feeding(sub);
    if (step.refused != nullptr) root.graph[step.refused] = false;
    const HRESULT hr = step.show ? ar->ShowOnWall(as, converter, wall, step.key)
                                 : ar->RemoveFromWall(as, converter, wall, step.key);
    // Switched back on right after the call, before any check, so a routine refused in one step
    // works again in the next.
    root.graph.clear();
    EXPECT_EQ(hr, step.want);
    EXPECT_EQ(root.model.Edges(), step.shownAfter ? shown : bare);
    EXPECT_EQ(sub->refs.load() - root.model.Feeding(sub), subRefs);
  }
  // Null converters and null walls are turned away before anything is looked up or connected,
  // which the empty log shows for both directions.
  root.log.Clear();
  EXPECT_EQ(ar->ShowOnWall(as, nullptr, wall, 9), kNull);
  EXPECT_EQ(ar->ShowOnWall(as, converter, nullptr, 9), kNull);
  EXPECT_EQ(ar->RemoveFromWall(as, nullptr, wall, 9), kNull);
  EXPECT_EQ(ar->RemoveFromWall(as, converter, nullptr, 9), kNull);
  EXPECT_EQ(root.log.Size(), 0u);

  EXPECT_EQ(ar->DestroyRecvChannel(as), 0);
  EXPECT_EQ(asEngine->GetAS2VideoConverter()->DestroyConverter(converter), 0);
  EXPECT_EQ(videoEngine->GetWallRenderer()->ReleaseWallRenderer(wall), 0);
  sub->Release();
}

// ---- Callbacks the row tables cannot hold ----

TEST_F(VeneerChannels, DecodedFramesReachTheObserverWithTheRotationAsAQuarterTurnOrZero) {
  Veneer::CVeneer_VideoRecvChannel_Unit* video = nullptr;
  ASSERT_EQ(videoEngine->GetRecvChannel()->CreateRecvChannel(7, 0, 0, &video), 0);
  // Only the exact values 0, 90, 180 and 270 pass. Others are not brought into range: -90 is
  // reported as 0 and not as 270, and 450 as 0 and not as 90.
  const std::pair<int32_t, int32_t> rows[] = {{0, 0},   {90, 90}, {180, 180}, {270, 270},
                                              {45, 0},  {-90, 0}, {360, 0},   {450, 0}};
  // Not a real address. The frame pointer is only handed on and compared, so reading it anywhere
  // on the way would crash the test.
  auto* data = reinterpret_cast<const uint8_t*>(0x41);
  for (const auto& [given, reported] : rows) {
    SCOPED_TRACE(given);
    root.log.Clear();
    EXPECT_EQ(static_cast<Pelam::IVideoDataCB_RealTime*>(video)->OnVideoData(data, 6, nullptr, nullptr, given, 1, 0),
              0x1234);
    const std::vector<Call> calls = root.log.All();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 20);
    // The observer gets the channel id in front, then the data, its length, the two null pointers
    // and the adjusted rotation. The last two arguments of the callback are not passed on.
    EXPECT_EQ(calls[0].args, Words(7, data, 6, 0, 0, reported));
  }
  EXPECT_EQ(videoEngine->GetRecvChannel()->DestroyRecvChannel(video), 0);
}

// The single engine callback carries image, length, size and rectangle. The first observer call
// takes the image, its length and the size, the second the rectangle, both led by the channel id
// so that the observer can put them together.
TEST_F(VeneerChannels, APointerShapeForTheWebClientGoesToTheObserverInTwoCalls) {
  Veneer::CVeneer_ASRecvChannel_Unit* as = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* asVideo = nullptr;
  ASSERT_EQ(asEngine->GetRecvChannel()->CreateRecvChannel(2, 0, 0, 0, &as), 0);
  ASSERT_EQ(asEngine->GetVideoRecvChannel()->CreateVideoRecvChannel(3, 0, 0, &asVideo), 0);
  // Made-up addresses, each different, so that a swapped size and rectangle would show. They are
  // passed along and not read.
  auto* png = reinterpret_cast<const uint8_t*>(0x41);
  auto* size = reinterpret_cast<const Pelam::PelamSize*>(0x42);
  auto* rect = reinterpret_cast<const Pelam::PelamRect*>(0x43);
  root.log.Clear();
  static_cast<Pelam::IASWebClientLiteRenderCallback*>(as)->OnCursorImage(png, 5, size, rect);
  static_cast<Pelam::IASWebClientLiteRenderCallback*>(asVideo)->OnCursorImage(png, 5, size, rect);
  // The AS and AS-video handles implement the same callback interface but must report on different
  // observer slots; ids 2 and 3 show which handle each pair came from.
  const std::vector<Call> want = {{"ASEngineObserver", 60, "OnRecvWebClientLite1", Words(2, png, 5, size)},
                                  {"ASEngineObserver", 61, "OnRecvWebClientLite2", Words(2, rect)},
                                  {"ASEngineObserver", 66, "OnVideoRecvWebClientLite1", Words(3, png, 5, size)},
                                  {"ASEngineObserver", 67, "OnVideoRecvWebClientLite2", Words(3, rect)}};
  EXPECT_EQ(root.log.All(), want);
  EXPECT_EQ(asEngine->GetRecvChannel()->DestroyRecvChannel(as), 0);
  EXPECT_EQ(asEngine->GetVideoRecvChannel()->DestroyRecvChannel(asVideo), 0);
}

// ---- Switches ----

TEST_F(VeneerChannels, FiltersAndBitstreamObserversAreTheHandlesWhenOnAndNullWhenOff) {
  Veneer::CVeneer_ASSendChannel_Unit* send = nullptr;
  Veneer::CVeneer_ASVideoSendChannel_Unit* videoSend = nullptr;
  Veneer::CVeneer_ASRecvChannel_Unit* recv = nullptr;
  Veneer::CVeneer_ASParseChannel_Unit* parse = nullptr;
  Veneer::CVeneer_VideoRecvChannel_Unit* video = nullptr;
  ASSERT_EQ(asEngine->GetSendChannel()->CreateSendChannel(1, 0, 0, 0, &send), 0);
  ASSERT_EQ(asEngine->GetVideoSendChannel()->CreateVideoSendChannel(2, 0, 0, 0, &videoSend), 0);
  ASSERT_EQ(asEngine->GetRecvChannel()->CreateRecvChannel(3, 0, 0, 0, &recv), 0);
  ASSERT_EQ(asEngine->GetParseChannel()->CreateParseChannel(4, 0, &parse), 0);
  ASSERT_EQ(videoEngine->GetRecvChannel()->CreateRecvChannel(5, 0, 0, &video), 0);
  // Expected words for the two interfaces a handle offers as filter and as bitstream observer. The
  // cast picks the right subobject for each handle type, as the engine receives that address and
  // not the handle's.
  auto filter = [](auto* h) { return ToWord(static_cast<Pelam::IBitstreamEncryptionFilter*>(h)); };
  auto bits = [](auto* h) { return ToWord(static_cast<Pelam::IBitstreamObserver_RealTime*>(h)); };
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
    Call want;
  };
  // The mode goes through unchanged, and the filter goes with it unless the mode is 0: mode 2
  // gives {2, handle} and mode 0 gives {0, null}. For the AS send bitstream observer a value of 3
  // counts as on, so there the test is for non-zero and not for 1.
  const Row rows[] = {
      {"AS send, mode 0", [&] { return asEngine->GetSendChannel()->SetEncryption(send, 0); },
       {"IASSendChannel", 7, "SetEncryption", {0, 0}}},
      {"AS send, mode 2", [&] { return asEngine->GetSendChannel()->SetEncryption(send, 2); },
       {"IASSendChannel", 7, "SetEncryption", {2, filter(send)}}},
      {"AS-video send, mode 0", [&] { return asEngine->GetVideoSendChannel()->SetEncryption(videoSend, 0); },
       {"IASVideoSendChannel", 7, "SetEncryption", {0, 0}}},
      {"AS-video send, mode 1", [&] { return asEngine->GetVideoSendChannel()->SetEncryption(videoSend, 1); },
       {"IASVideoSendChannel", 7, "SetEncryption", {1, filter(videoSend)}}},
      {"AS send bitstream on", [&] { return asEngine->GetSendChannel()->SetBitstreamObserver(send, 3); },
       {"IASSendChannel", 8, "SetBitstreamObserver", {bits(send)}}},
      {"AS-video send bitstream off", [&] { return asEngine->GetVideoSendChannel()->SetBitstreamObserver(videoSend, 0); },
       {"IASVideoSendChannel", 8, "SetBitstreamObserver", {0}}},
      {"AS receive bitstream on", [&] { return asEngine->GetRecvChannel()->SetBitstreamObserver(recv, 1); },
       {"IASRecvChannel", 10, "SetBitstreamObserver", {bits(recv)}}},
      {"AS receive bitstream off", [&] { return asEngine->GetRecvChannel()->SetBitstreamObserver(recv, 0); },
       {"IASRecvChannel", 10, "SetBitstreamObserver", {0}}},
      {"AS parse bitstream on", [&] { return asEngine->GetParseChannel()->SetBitstreamObserver(parse, 1); },
       {"IASParseChannel", 7, "SetBitstreamObserver", {bits(parse)}}},
      {"video receive bitstream on", [&] { return videoEngine->GetRecvChannel()->SetBitstreamObserver(video, true); },
       {"IVideoRecvChannel", 9, "SetBitstreamObserver", {bits(video)}}},
      {"video receive bitstream off", [&] { return videoEngine->GetRecvChannel()->SetBitstreamObserver(video, false); },
       {"IVideoRecvChannel", 9, "SetBitstreamObserver", {0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.call(), 0);
    // The whole log is compared, so each switch has to be one engine call with no query or graph
    // step around it.
    EXPECT_EQ(root.log.All(), std::vector<Call>{row.want});
  }
  // The receive and parse channels take their decryption filter at creation.
  bool recvFilter = false, parseFilter = false;
  Veneer::CVeneer_ASRecvChannel_Unit* recv2 = nullptr;
  Veneer::CVeneer_ASParseChannel_Unit* parse2 = nullptr;
  root.log.Clear();
  ASSERT_EQ(asEngine->GetRecvChannel()->CreateRecvChannel(6, 0, 0, 0, &recv2), 0);
  ASSERT_EQ(asEngine->GetParseChannel()->CreateParseChannel(7, 0, &parse2), 0);
  // The handle's address is known only once creation has returned, so the recorded calls are
  // searched afterwards. One matching call is enough, whatever else was called on the channel
  // during creation.
  for (const Call& c : root.log.Of("IASRecvChannel")) recvFilter |= c.slot == 9 && c.args == Words(filter(recv2));
  for (const Call& c : root.log.Of("IASParseChannel")) parseFilter |= c.slot == 6 && c.args == Words(filter(parse2));
  EXPECT_TRUE(recvFilter);
  EXPECT_TRUE(parseFilter);
  root.log.Clear();
  // The handle value 8 is no real handle, so the reserved method must answer without looking at it
  // and, as the empty log shows, without calling the engine.
  EXPECT_EQ(asEngine->GetVideoRecvChannel()->Reserved24(reinterpret_cast<Veneer::CVeneer_ASVideoRecvChannel_Unit*>(8), 1),
            kNoInterface);
  EXPECT_EQ(root.log.Size(), 0u);

  EXPECT_EQ(asEngine->GetRecvChannel()->DestroyRecvChannel(recv2), 0);
  EXPECT_EQ(asEngine->GetParseChannel()->DestroyParseChannel(parse2), 0);
  EXPECT_EQ(asEngine->GetSendChannel()->DestroySendChannel(send), 0);
  EXPECT_EQ(asEngine->GetVideoSendChannel()->DestroySendChannel(videoSend), 0);
  EXPECT_EQ(asEngine->GetRecvChannel()->DestroyRecvChannel(recv), 0);
  EXPECT_EQ(asEngine->GetParseChannel()->DestroyParseChannel(parse), 0);
  EXPECT_EQ(videoEngine->GetRecvChannel()->DestroyRecvChannel(video), 0);
}

// The dump option lives on a separate interface that the handle has to query from its channel.
// When the query fails, the channel's other functions stay usable and the handle is destroyed as
// usual.
TEST_F(VeneerChannels, AChannelWithoutTheDumpInterfaceAnswersNoInterface) {
  root.channelsWithoutDump = true;
  Veneer::CVeneer_VideoRecvChannel_Unit* video = nullptr;
  Veneer::CVeneer_ASSendChannel_Unit* send = nullptr;
  Veneer::CVeneer_ASRecvChannel_Unit* recv = nullptr;
  Veneer::CVeneer_ASParseChannel_Unit* parse = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* videoRecv = nullptr;
  Veneer::CVeneer_ASVideoSendChannel_Unit* videoSend = nullptr;
  Veneer::CVeneer_ASVideoParseChannel_Unit* videoParse = nullptr;
  ASSERT_EQ(videoEngine->GetRecvChannel()->CreateRecvChannel(1, 0, 0, &video), 0);
  ASSERT_EQ(asEngine->GetSendChannel()->CreateSendChannel(2, 0, 0, 0, &send), 0);
  ASSERT_EQ(asEngine->GetRecvChannel()->CreateRecvChannel(3, 0, 0, 0, &recv), 0);
  ASSERT_EQ(asEngine->GetParseChannel()->CreateParseChannel(4, 0, &parse), 0);
  ASSERT_EQ(asEngine->GetVideoRecvChannel()->CreateVideoRecvChannel(5, 0, 0, &videoRecv), 0);
  ASSERT_EQ(asEngine->GetVideoSendChannel()->CreateVideoSendChannel(6, 0, 0, 0, &videoSend), 0);
  ASSERT_EQ(asEngine->GetVideoParseChannel()->CreateParseChannel(7, 0, &videoParse), 0);
  // The setting takes effect when a channel is made, so the ones above go on lacking the interface
  // after it is reset.
  root.channelsWithoutDump = false;
  EXPECT_EQ(videoEngine->GetRecvChannel()->SetDumpOption(video, 1), kNoInterface);
  EXPECT_EQ(asEngine->GetSendChannel()->SetDumpOption(send, 1), kNoInterface);
  EXPECT_EQ(asEngine->GetRecvChannel()->SetDumpOption(recv, 1), kNoInterface);
  EXPECT_EQ(asEngine->GetParseChannel()->SetDumpOption(parse, 1), kNoInterface);
  EXPECT_EQ(asEngine->GetVideoRecvChannel()->SetDumpOption(videoRecv, 1), kNoInterface);
  EXPECT_EQ(asEngine->GetVideoSendChannel()->SetDumpOption(videoSend, 1), kNoInterface);
  EXPECT_EQ(asEngine->GetVideoParseChannel()->SetDumpOption(videoParse, 1), kNoInterface);
  EXPECT_EQ(videoEngine->GetRecvChannel()->DestroyRecvChannel(video), 0);
  EXPECT_EQ(asEngine->GetSendChannel()->DestroySendChannel(send), 0);
  EXPECT_EQ(asEngine->GetRecvChannel()->DestroyRecvChannel(recv), 0);
  EXPECT_EQ(asEngine->GetParseChannel()->DestroyParseChannel(parse), 0);
  EXPECT_EQ(asEngine->GetVideoRecvChannel()->DestroyRecvChannel(videoRecv), 0);
  EXPECT_EQ(asEngine->GetVideoSendChannel()->DestroySendChannel(videoSend), 0);
  EXPECT_EQ(asEngine->GetVideoParseChannel()->DestroyParseChannel(videoParse), 0);
}

// Each channel is made on its session slot with the channel id, the caller's values and the
// handle as its observer, and keeps the id.
TEST_F(VeneerChannels, ChannelsAreMadeOnTheirSessionSlotWithTheIdValuesAndTheHandleAsObserver) {
  Veneer::CVeneer_ASSendChannel_Unit* send = nullptr;
  Veneer::CVeneer_ASVideoSendChannel_Unit* videoSend = nullptr;
  Veneer::CVeneer_ASParseChannel_Unit* parse = nullptr;
  Veneer::CVeneer_ASVideoParseChannel_Unit* videoParse = nullptr;
  root.log.Clear();
  ASSERT_EQ(asEngine->GetSendChannel()->CreateSendChannel(51, 1, 2, 3, &send), 0);
  ASSERT_EQ(asEngine->GetVideoSendChannel()->CreateVideoSendChannel(52, 4, 5, 6, &videoSend), 0);
  ASSERT_EQ(asEngine->GetParseChannel()->CreateParseChannel(53, 7, &parse), 0);
  ASSERT_EQ(asEngine->GetVideoParseChannel()->CreateParseChannel(54, 8, &videoParse), 0);
  std::vector<Call> calls = root.log.Of("IASSession");
  ASSERT_EQ(calls.size(), 4u);
  // The out address comes last in each of these calls whatever the number of values before it, so
  // overwriting the last argument suits all four.
  for (Call& c : calls) c.args.back() = 0;  // the out value's address is the handle's own field
  // The observer words differ by interface: both send channels report through the same send
  // observer interface, while the two parse channels each have their own.
  const std::vector<Call> want = {
      {"IASSession", 4, "CreateSendChannel", Words(51, 1, 2, 3, static_cast<Pelam::IASSendChannelObserver_RealTime*>(send), 0)},
      {"IASSession", 7, "CreateVideoSendChannel",
       Words(52, 4, 5, 6, static_cast<Pelam::IASSendChannelObserver_RealTime*>(videoSend), 0)},
      {"IASSession", 5, "CreateParseChannel", Words(53, 7, static_cast<Pelam::IASParseChannelObserver_RealTime*>(parse), 0)},
      {"IASSession", 8, "CreateVideoParseChannel",
       Words(54, 8, static_cast<Pelam::IASVideoParseChannelObserver_RealTime*>(videoParse), 0)}};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(send->channelId, 51u);
  EXPECT_EQ(videoSend->channelId, 52u);
  EXPECT_EQ(parse->channelId, 53u);
  EXPECT_EQ(videoParse->channelId, 54u);
  EXPECT_EQ(asEngine->GetSendChannel()->DestroySendChannel(send), 0);
  EXPECT_EQ(asEngine->GetVideoSendChannel()->DestroySendChannel(videoSend), 0);
  EXPECT_EQ(asEngine->GetParseChannel()->DestroyParseChannel(parse), 0);
  EXPECT_EQ(asEngine->GetVideoParseChannel()->DestroyParseChannel(videoParse), 0);
}

// ---- The tests' graph ----

// The model the facade's graphs are checked on behaves as the engine's graph routines do: a
// producer's output feeds one consumer and a tee's any number, insertion goes between a producer
// and its consumer, removal joins the neighbours again, every connection holds its consumer,
// and a producer that dies lets its consumers go.
TEST(VeneerGraphModel, ConnectionsHoldTheirConsumersAsTheEnginesRoutinesDo) {
  // A plain test without the fixture: it has its own log and model and calls the model's routines
  // directly, with no engine or handle in between.
  CallLog log;
  GraphModel model;
  FakeObject* p = MakeFake<Fake_IVideoInput>(&log, "producer");
  FakeObject* tee = MakeFake<Fake_IVideoInput>(&log, "tee");
  // Set on this object alone; the others keep the limit of one consumer that the second step runs
  // into.
  tee->manyOutputs = true;
  FakeObject* a = MakeFake<Fake_IVideoInput>(&log, "a");
  FakeObject* b = MakeFake<Fake_IVideoInput>(&log, "b");
  FakeObject* n = MakeFake<Fake_IVideoInput>(&log, "node");
  const auto V = GraphModel::kVideo;
  using E = GraphModel::Edge;
  struct Step {
    const char* name;
    std::function<bool()> routine;
    bool answer;
    std::vector<E> edges;
  };
  // Each step works on the edges the last one left. Inserting n behind p drops p to a and appends
  // n to a, then p to n, so the new edges stand at the end of the list. In the last step p still
  // feeds a, yet may feed b, since the limit of one consumer holds per kind.
  const Step steps[] = {
      {"connect", [&] { return model.Connect(V, p->Unknown(), a->Unknown()); }, true, {{V, p, a}}},
      {"a second consumer of a single output", [&] { return model.Connect(V, p, b); }, false, {{V, p, a}}},
      {"the same connection again", [&] { return model.Connect(V, p, a); }, false, {{V, p, a}}},
      {"a tee feeds many", [&] { return model.Connect(V, tee, a) && model.Connect(V, tee, b); }, true,
       {{V, p, a}, {V, tee, a}, {V, tee, b}}},
      {"insert behind a single output", [&] { return model.Insert(V, p, n); }, true,
       {{V, tee, a}, {V, tee, b}, {V, n, a}, {V, p, n}}},
      {"insert behind a tee", [&] { return model.Insert(V, tee, n); }, false,
       {{V, tee, a}, {V, tee, b}, {V, n, a}, {V, p, n}}},
      {"remove from the chain", [&] { return model.Remove(V, p, n); }, true, {{V, tee, a}, {V, tee, b}, {V, p, a}}},
      {"remove what the chain lacks", [&] { return model.Remove(V, p, n); }, false,
       {{V, tee, a}, {V, tee, b}, {V, p, a}}},
      {"disconnect what is not connected", [&] { return model.Disconnect(V, p, b); }, false,
       {{V, tee, a}, {V, tee, b}, {V, p, a}}},
      {"disconnect all of a tee", [&] { return model.DisconnectAll(V, tee); }, true, {{V, p, a}}},
      {"an AS connection is another kind", [&] { return model.Connect(GraphModel::kAS, p, b); }, true,
       {{V, p, a}, {GraphModel::kAS, p, b}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.routine(), step.answer);
    EXPECT_EQ(model.Edges(), step.edges);
    // The 1 is the test's own reference from making the object. After the tee step a is fed by
    // both p and the tee, so its count is 3 and that of b is 2. The producers p and tee are left
    // out, as nothing feeds them here.
    for (FakeObject* o : {a, b, n}) EXPECT_EQ(o->refs.load(), 1 + model.Feeding(o)) << o->name();
  }
  // The tee has free outputs and b has no video connection at this point, so the refusal alone
  // explains the failure.
  model.Refuse(b->Unknown());
  EXPECT_FALSE(model.Connect(V, tee, b));
  model.ClearRefusals();
  const int live = FakeObject::live.load();
  // Nothing feeds p, so this is its last reference. It still feeds a by video and b by AS, and
  // both edges must go with it. The live count drops by exactly one because the test's references
  // keep a and b alive.
  p->Release();  // the producer dies: what it fed is let go
  EXPECT_TRUE(model.Edges().empty());
  EXPECT_EQ(FakeObject::live.load(), live - 1);
  for (FakeObject* o : {tee, a, b, n}) o->Release();
}

}  // namespace
}  // namespace veneer_channels_test
