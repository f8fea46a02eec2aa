// The handles of the facades on the tests' root: every operation refuses a null handle without
// reaching the engine, creation steps fail cleanly, operations reach the expected interface and
// slot with the caller's values, and engine callbacks reach the observer operation assigned to
// them with the handle or channel id first.
#include <gtest/gtest.h>

#include <initializer_list>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_units.h"
#include "platform/clock/clock.h"

namespace veneer_handle_test {
namespace {

using namespace veneer_fakes;

constexpr HRESULT kFail = PELAM_E_FAIL;
// The answer expected for a null handle and also for a missing out pointer or object pointer, so a
// row that gets it must not have been refused for some other reason first.
constexpr HRESULT kNull = PELAM_E_INVALIDARG;
constexpr HRESULT kNoInterface = PELAM_E_NOTIMPL;
constexpr HRESULT kObserverAnswer = 0x1234;
// A callback without an answer (the engine's sink returns nothing).
constexpr HRESULT kNoAnswer = 0x7777;
// Stands for the view handle's annotation sink in an expected call.
constexpr uintptr_t kAnnoSinkMarker = 0xA5A5A5A5u;

// Engines of the AS, WCL AS and video families on the tests' root, with one handle of every
// facade this suite covers.
struct Objects {
  // The three observers write to the root's log, so engine calls and observer calls land in one
  // ordered record. Channel ids run 11 to 16 for the WCL and video channels and 21 to 26 for the
  // AS channels. They are kept distinct because Leader() tells from the id which channel a
  // callback came from, so an id changed here must be changed there too. The checks are EXPECT, so
  // a failed step is reported and construction goes on.
  explicit Objects(FakeRoot* root) : asObserver(&root->log), wclObserver(&root->log), videoObserver(&root->log) {
    EXPECT_EQ(Veneer_CreateASEngine(&asObserver, &asEngine), 0);
    EXPECT_EQ(Veneer_CreateWCLASEngine(&wclObserver, &wclEngine), 0);
    EXPECT_EQ(Veneer_CreateVideoEngine(&videoObserver, &videoEngine), 0);
    wclSend = wclEngine->GetSendChannel();
    wclRecv = wclEngine->GetRecvChannel();
    wclVideoRecv = wclEngine->GetVideoRecvChannel();
    EXPECT_EQ(wclSend->CreateSendChannel(11, 1, 2, 3, &wclSendHandle), 0);
    EXPECT_EQ(wclRecv->CreateRecvChannel(12, 1, 2, 3, &wclRecvHandle), 0);
    EXPECT_EQ(wclVideoRecv->CreateRecvChannel(13, 1, 2, &wclVideoRecvHandle), 0);
    converter = asEngine->GetAS2VideoConverter();
    EXPECT_EQ(converter->CreateConverter(&converterHandle), 0);
    view = asEngine->GetView();
    EXPECT_EQ(view->CreateView(5, &viewHandle), 0);
    translater = asEngine->GetControlTranslater();
    EXPECT_EQ(translater->CreateTranslater(6, &translaterHandle), 0);
    renderer = videoEngine->GetRenderer();
    EXPECT_EQ(renderer->CreateRenderer(7, &rendererObject), 0);
    wall = videoEngine->GetWallRenderer();
    EXPECT_EQ(wall->CreateWallRenderer(8, 9, &wallObject), 0);
    // The sub renderer is built directly from a fake instead of through the wall, because on these
    // fakes CreateSubRenderer succeeds but leaves its out value null. The destructor still gives
    // it back through the wall facade.
    subObject = MakeFake<Fake_IVideoWallSubRenderer>(&root->log, "sub")->As<Pelam::IVideoWallSubRenderer>();
    videoParse = videoEngine->GetParseChannel();
    EXPECT_EQ(videoParse->CreateParseChannel(14, 1, &videoParseHandle), 0);
    videoSend = videoEngine->GetSendChannel();
    EXPECT_EQ(videoSend->CreateSendChannel(15, 1, 2, &videoSendHandle), 0);
    videoRecv = videoEngine->GetRecvChannel();
    EXPECT_EQ(videoRecv->CreateRecvChannel(16, 1, 2, &videoRecvHandle), 0);
    asSend = asEngine->GetSendChannel();
    EXPECT_EQ(asSend->CreateSendChannel(21, 1, 2, 3, &asSendHandle), 0);
    asRecv = asEngine->GetRecvChannel();
    EXPECT_EQ(asRecv->CreateRecvChannel(22, 1, 2, 3, &asRecvHandle), 0);
    asParse = asEngine->GetParseChannel();
    EXPECT_EQ(asParse->CreateParseChannel(23, 1, &asParseHandle), 0);
    asVideoRecv = asEngine->GetVideoRecvChannel();
    EXPECT_EQ(asVideoRecv->CreateVideoRecvChannel(24, 1, 2, &asVideoRecvHandle), 0);
    asVideoSend = asEngine->GetVideoSendChannel();
    EXPECT_EQ(asVideoSend->CreateVideoSendChannel(25, 1, 2, 3, &asVideoSendHandle), 0);
    asVideoParse = asEngine->GetVideoParseChannel();
    EXPECT_EQ(asVideoParse->CreateParseChannel(26, 1, &asVideoParseHandle), 0);
  }
  // Handles and renderer objects go first and the engines last, because the facades used to
  // destroy them were obtained from those engines. The engines go in the reverse of the order they
  // were made in. Each step must answer 0, so a destroy that is refused fails the test that was
  // running.
  ~Objects() {
    EXPECT_EQ(converter->DestroyConverter(converterHandle), 0);
    EXPECT_EQ(view->DestroyView(viewHandle), 0);
    EXPECT_EQ(translater->DestroyTranslater(translaterHandle), 0);
    EXPECT_EQ(renderer->ReleaseRenderer(rendererObject), 0);
    EXPECT_EQ(wall->ReleaseWallRenderer(wallObject), 0);
    EXPECT_EQ(wall->ReleaseSubRenderer(subObject), 0);
    EXPECT_EQ(wclSend->DestroySendChannel(wclSendHandle), 0);
    EXPECT_EQ(wclRecv->DestroyRecvChannel(wclRecvHandle), 0);
    EXPECT_EQ(wclVideoRecv->DestroyRecvChannel(wclVideoRecvHandle), 0);
    EXPECT_EQ(videoParse->DestroyParseChannel(videoParseHandle), 0);
    EXPECT_EQ(videoSend->DestroySendChannel(videoSendHandle), 0);
    EXPECT_EQ(videoRecv->DestroyRecvChannel(videoRecvHandle), 0);
    EXPECT_EQ(asSend->DestroySendChannel(asSendHandle), 0);
    EXPECT_EQ(asRecv->DestroyRecvChannel(asRecvHandle), 0);
    EXPECT_EQ(asParse->DestroyParseChannel(asParseHandle), 0);
    EXPECT_EQ(asVideoRecv->DestroyRecvChannel(asVideoRecvHandle), 0);
    EXPECT_EQ(asVideoSend->DestroySendChannel(asVideoSendHandle), 0);
    EXPECT_EQ(asVideoParse->DestroyParseChannel(asVideoParseHandle), 0);
    EXPECT_EQ(Veneer_DestroyVideoEngine(videoEngine), 0);
    EXPECT_EQ(Veneer_DestroyWCLASEngine(wclEngine), 0);
    EXPECT_EQ(Veneer_DestroyASEngine(asEngine), 0);
  }

  // The observers are members, so they are destroyed after the destructor's body has taken the
  // engines down. An engine therefore never outlives the observer it was given.
  RecordingASEngineObserver asObserver;
  RecordingWCLASEngineObserver wclObserver;
  RecordingVideoEngineObserver videoObserver;
  Veneer::ASEngine* asEngine = nullptr;
  Veneer::WCLASEngine* wclEngine = nullptr;
  Veneer::VideoEngine* videoEngine = nullptr;

  // The facade pointers are borrowed from their engines and are not released here. What the suite
  // owns, and has to destroy, are the handles beside them.
  Veneer::WCLASSendChannel* wclSend = nullptr;
  Veneer::WCLASRecvChannel* wclRecv = nullptr;
  Veneer::WCLASVideoRecvChannel* wclVideoRecv = nullptr;
  Veneer::CVeneer_WCLASSendChannel_Unit* wclSendHandle = nullptr;
  Veneer::CVeneer_WCLASRecvChannel_Unit* wclRecvHandle = nullptr;
  Veneer::CVeneer_WCLASVideoRecvChannel_Unit* wclVideoRecvHandle = nullptr;

  Veneer::VideoParseChannel* videoParse = nullptr;
  Veneer::CVeneer_VideoParseChannel_Unit* videoParseHandle = nullptr;
  Veneer::VideoSendChannel* videoSend = nullptr;
  Veneer::CVeneer_VideoSendChannel_Unit* videoSendHandle = nullptr;
  Veneer::VideoRecvChannel* videoRecv = nullptr;
  Veneer::CVeneer_VideoRecvChannel_Unit* videoRecvHandle = nullptr;

  Veneer::ASSendChannel* asSend = nullptr;
  Veneer::CVeneer_ASSendChannel_Unit* asSendHandle = nullptr;
  Veneer::ASRecvChannel* asRecv = nullptr;
  Veneer::CVeneer_ASRecvChannel_Unit* asRecvHandle = nullptr;
  Veneer::ASParseChannel* asParse = nullptr;
  Veneer::CVeneer_ASParseChannel_Unit* asParseHandle = nullptr;
  Veneer::ASVideoRecvChannel* asVideoRecv = nullptr;
  Veneer::CVeneer_ASVideoRecvChannel_Unit* asVideoRecvHandle = nullptr;
  Veneer::ASVideoSendChannel* asVideoSend = nullptr;
  Veneer::CVeneer_ASVideoSendChannel_Unit* asVideoSendHandle = nullptr;
  Veneer::ASVideoParseChannel* asVideoParse = nullptr;
  Veneer::CVeneer_ASVideoParseChannel_Unit* asVideoParseHandle = nullptr;
  // Second handles that a null first handle's operation never reaches.
  Veneer::CVeneer_VideoSendChannel2_Unit* videoSend2Stub = reinterpret_cast<Veneer::CVeneer_VideoSendChannel2_Unit*>(8);
  // Eight is not the address of any object. It makes the argument non-null, so a refusal can come
  // only from the null first handle, and an operation that followed the pointer would crash
  // instead of passing unnoticed.
  Veneer::VideoMixerHandle* mixerStub = reinterpret_cast<Veneer::VideoMixerHandle*>(8);
  Pelam::ITqnUnknown* consumerStub = reinterpret_cast<Pelam::ITqnUnknown*>(8);

  Veneer::AS2VideoConverter* converter = nullptr;
  Veneer::CVeneer_AS2VideoConverter_Unit* converterHandle = nullptr;
  Veneer::ASView* view = nullptr;
  Veneer::CVeneer_ASView_Unit* viewHandle = nullptr;
  Veneer::ASControlTranslater* translater = nullptr;
  Veneer::CVeneer_ASControlTranslater_Unit* translaterHandle = nullptr;
  Veneer::VideoRenderer* renderer = nullptr;
  Pelam::IVideoRenderer* rendererObject = nullptr;
  Veneer::VideoWallRenderer* wall = nullptr;
  Pelam::IVideoWallRenderer* wallObject = nullptr;
  Pelam::IVideoWallSubRenderer* subObject = nullptr;
};

// The handle a handle row's observer call starts with.
uintptr_t LeaderOfHandle(Objects& o, const std::string& name);

// Every recording object answers `answer` while it lives.
class AnswerAll {
 public:
  // The answer is stored before the flag is raised, so no recording object can pick up a stale
  // value. Both are static members of FakeObject, so the forced answer applies to all fakes at
  // once and not to one root.
  explicit AnswerAll(HRESULT answer) {
    FakeObject::allAnswer = answer;
    FakeObject::answerAll = true;
  }
  // Lowering the flag ends the forced answer however the scope is left, including the early return
  // of a failed ASSERT. Guards do not nest: the end of an inner one would also switch off an outer
  // one.
  ~AnswerAll() { FakeObject::answerAll = false; }
};

// The fixture gives each test its own root and a full set of engines and handles. Settings made on
// the root therefore end with the test, while the static state of FakeObject and the allocation
// switch carry over and have to be put back by hand.
class VeneerHandles : public ::testing::Test {
 protected:
  // The objects are destroyed first, because their destructor releases the fakes being counted. A
  // live count other than 0 means that a test, or the code under test, kept a reference, so a test
  // must release whatever it makes for itself. The init count has to return to 0 as well, which
  // shows that engine start and stop are balanced.
  void TearDown() override {
    objects.reset();
    EXPECT_EQ(FakeObject::live.load(), 0);
    EXPECT_EQ(root.initCount.load(), 0);
  }
  // The root is declared before the objects because their initialiser takes its address, and
  // members are built in the order of declaration. The same order keeps the log in place until the
  // objects are gone.
  FakeRoot root;
  std::unique_ptr<Objects> objects = std::make_unique<Objects>(&root);
};

// ---- Null handles ----

struct NullRow {
  const char* name;
  // A plain function pointer keeps the table constant. It takes the Objects as an argument instead
  // of capturing them, since the fixture is rebuilt for each test.
  HRESULT (*call)(Objects& o);
};

constexpr NullRow kNullRows[] = {
#include "media/veneer/tests/veneer_null_rows.inc"
};

TEST_F(VeneerHandles, EveryOperationRefusesANullHandleWithoutReachingTheEngine) {
  for (const NullRow& row : kNullRows) {
    SCOPED_TRACE(row.name);
    // The log already holds the calls made while the fixture was built, and later those of the
    // previous row, so it is emptied before the call being measured.
    root.log.Clear();
    EXPECT_EQ(row.call(*objects), kNull);
    // The right answer is not enough: an empty log shows that the refusal came before any engine
    // or observer call.
    EXPECT_EQ(root.log.Size(), 0u);
  }
}

// ---- Forwarding ----

struct ForwardRow {
  const char* name;
  HRESULT (*call)(Objects& o);
  // The interface name and slot number are compared with what the fake recorded, so an operation
  // that is sent to a neighbouring method fails even when the arguments happen to match.
  const char* iface;
  int slot;
  // An initializer list, not a vector: the tables stay constant data. With vectors they were
  // some five hundred constructions in one static initialiser, and that one function cost a
  // quarter of the program's compile at -O0 under the sanitizers.
  std::initializer_list<uintptr_t> args;
};

// The rows serve three tests. The forwarding test runs them all, and the tests with a bare view
// and a bare renderer pick theirs by the prefix of the row's name and by its interface, so names
// and interfaces here are more than labels.
constexpr ForwardRow kForwardRows[] = {
#include "media/veneer/tests/veneer_forward_rows.inc"
};

TEST_F(VeneerHandles, OperationsReachTheirSlotWithTheCallersValuesAndAnswerItsResult) {
  for (const ForwardRow& row : kForwardRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    // The forced value is neither zero nor a failure code, so an operation that swallowed the
    // engine's result or replaced it with plain success would be caught. The guard is made per row
    // and ends with it, so teardown, which expects 0 from each destroy, does not see the forced
    // value.
    AnswerAll answer(0x4321);
    EXPECT_EQ(row.call(*objects), 0x4321);
    const std::vector<Call> calls = root.log.All();
    // This has to be an ASSERT, because the lines below read the first call and there would be
    // none to read if the operation never reached the engine.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, row.iface);
    EXPECT_EQ(calls[0].slot, row.slot);
    // The expected arguments are copied so that the marker can be replaced. The address of the
    // view handle is known only at run time and cannot stand in a constant table. The cast to the
    // sink's base matters too, since a base inside the handle may lie at a different address from
    // the handle itself.
    std::vector<uintptr_t> want = row.args;
    for (uintptr_t& w : want)
      if (w == kAnnoSinkMarker) w = ToWord(static_cast<Pelam::IASAnnoSink*>(objects->viewHandle));
    EXPECT_EQ(calls[0].args, want);
  }
}

TEST_F(VeneerHandles, AChannelWithoutTheDumpInterfaceAnswersNoInterface) {
  // The flag is set before the three new channels are made, because the fixture's own channels
  // were built with the dump interface. Creation must still succeed without it, and the lack shows
  // up only when the dump option is set.
  root.channelsWithoutDump = true;
  Veneer::CVeneer_WCLASSendChannel_Unit* send = nullptr;
  Veneer::CVeneer_WCLASRecvChannel_Unit* recv = nullptr;
  Veneer::CVeneer_WCLASVideoRecvChannel_Unit* videoRecv = nullptr;
  ASSERT_EQ(objects->wclSend->CreateSendChannel(21, 0, 0, 0, &send), 0);
  ASSERT_EQ(objects->wclRecv->CreateRecvChannel(22, 0, 0, 0, &recv), 0);
  ASSERT_EQ(objects->wclVideoRecv->CreateRecvChannel(23, 0, 0, &videoRecv), 0);
  EXPECT_EQ(objects->wclSend->SetDumpOption(send, 1), kNoInterface);
  EXPECT_EQ(objects->wclRecv->SetDumpOption(recv, 1), kNoInterface);
  EXPECT_EQ(objects->wclVideoRecv->SetDumpOption(videoRecv, 1), kNoInterface);
  EXPECT_EQ(objects->wclSend->DestroySendChannel(send), 0);
  EXPECT_EQ(objects->wclRecv->DestroyRecvChannel(recv), 0);
  EXPECT_EQ(objects->wclVideoRecv->DestroyRecvChannel(videoRecv), 0);
}

// The mode decides which filter pointer goes along. Mode 0 is forwarded with a null filter, giving
// the arguments 0 and 0, while mode 2 is forwarded with the address of the handle's own encryption
// filter base.
TEST_F(VeneerHandles, WclSendEncryptionPassesTheHandlesFilterForAnyModeButZero) {
  auto* filter = static_cast<Pelam::IBitstreamEncryptionFilter*>(objects->wclSendHandle);
  root.log.Clear();
  EXPECT_EQ(objects->wclSend->SetEncryption(objects->wclSendHandle, 0), 0);
  EXPECT_EQ(objects->wclSend->SetEncryption(objects->wclSendHandle, 2), 0);
  const std::vector<Call> want = {{"IWCLASSendChannel", 5, "SetEncryption", {0, 0}},
                                  {"IWCLASSendChannel", 5, "SetEncryption", {2, ToWord(filter)}}};
  EXPECT_EQ(root.log.All(), want);
}

// ---- Creation ----

TEST_F(VeneerHandles, WclChannelsAreMadeOnTheSessionWithTheirIdAndTheReceiversTakeTheirFilter) {
  // The engine is given base pointers of the handle, and with several bases these can differ from
  // one another. The casts produce the exact address that each registration should have recorded.
  auto* recvFilter = static_cast<Pelam::IBitstreamEncryptionFilter*>(objects->wclRecvHandle);
  auto* recvObserver = static_cast<Pelam::IWCLASRecvChannelObserver_RealTime*>(objects->wclRecvHandle);
  EXPECT_EQ(objects->wclRecvHandle->channelId, 12u);
  EXPECT_EQ(root.channelObservers[12], ToWord(recvObserver));
  bool filterTaken = false;
  // The filter was handed over while the fixture was being built, so the log must not be cleared
  // before this search. The loop accepts the call at any position among those made to receive
  // channels.
  for (const Call& c : root.log.Of("IWCLASRecvChannel"))
    filterTaken |= c.slot == 6 && c.args == std::vector<uintptr_t>{ToWord(recvFilter)};
  EXPECT_TRUE(filterTaken);
}

// The two rows stop creation at different points. In the first the session makes no channel. In
// the second it does, and the new channel then answers 0x80000009 when given its filter. Both
// times the caller must get the failing step's own code, a null handle and no fake left alive.
TEST_F(VeneerHandles, AFailedWclCreationStepFreesTheHandleAndAnswersItsResult) {
  struct Row {
    const char* name;
    const char* failing;      // the session's channel factories, or none
    HRESULT channelResult;    // what the new channel answers (its filter step)
    HRESULT want;
  };
  const Row rows[] = {{"session refuses", "WCLChannel", static_cast<HRESULT>(0x80000101u), static_cast<HRESULT>(0x80000101u)},
                      {"filter refused", nullptr, static_cast<HRESULT>(0x80000009u), static_cast<HRESULT>(0x80000009u)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root.fail.clear();
    if (row.failing != nullptr) root.fail[row.failing] = row.want;
    root.channelResult = row.channelResult;
    const int before = FakeObject::live.load();
    // The out pointer starts as 8, not null, so finding null afterwards proves that the failed
    // creation cleared it.
    Veneer::CVeneer_WCLASRecvChannel_Unit* recv = reinterpret_cast<Veneer::CVeneer_WCLASRecvChannel_Unit*>(8);
    EXPECT_EQ(objects->wclRecv->CreateRecvChannel(31, 0, 0, 0, &recv), row.want);
    EXPECT_EQ(recv, nullptr);
    Veneer::CVeneer_WCLASVideoRecvChannel_Unit* videoRecv = nullptr;
    EXPECT_EQ(objects->wclVideoRecv->CreateRecvChannel(32, 0, 0, &videoRecv), row.want);
    EXPECT_EQ(videoRecv, nullptr);
    // An equal count shows that the channel made before the refused filter step was released, not
    // leaked.
    EXPECT_EQ(FakeObject::live.load(), before);
  }
  // The send channel is checked for a session refusal alone, as its filter is passed later by
  // SetEncryption. The channel result is still 0x80000009 from the last row, so getting 0x80000101
  // shows that the session's code was the one returned.
  root.fail = {{"WCLChannel", static_cast<HRESULT>(0x80000101u)}};
  Veneer::CVeneer_WCLASSendChannel_Unit* send = nullptr;
  EXPECT_EQ(objects->wclSend->CreateSendChannel(33, 0, 0, 0, &send), static_cast<HRESULT>(0x80000101u));
  EXPECT_EQ(send, nullptr);
  // The root goes back to its ordinary answers before teardown, where the destroy calls are
  // expected to answer 0.
  root.fail.clear();
  root.channelResult = PELAM_OK;
}

TEST_F(VeneerHandles, AVideoParseChannelIsMadeWithItsIdObserverAndDecryptionFilter) {
  auto* observer = static_cast<Pelam::IVideoParseChannelObserver_RealTime*>(objects->videoParseHandle);
  root.log.Clear();
  Veneer::CVeneer_VideoParseChannel_Unit* parse = nullptr;
  ASSERT_EQ(objects->videoParse->CreateParseChannel(41, 0x77, &parse), 0);
  auto* parseObserver = static_cast<Pelam::IVideoParseChannelObserver_RealTime*>(parse);
  // The order is part of the contract: the session makes the channel with the id, the caller's
  // second value and the handle's observer base, and only then does the new channel receive its
  // filter. Comparing the whole log also rules out extra calls.
  const std::vector<Call> want = {
      {"IVideoSession", 5, "CreateParseChannel", {41, 0x77, ToWord(parseObserver), 0}},
      {"IVideoParseChannel", 5, "SetEncryptionFilter", {ToWord(static_cast<Pelam::IBitstreamEncryptionFilter*>(parse))}}};
  std::vector<Call> calls = root.log.All();
  ASSERT_EQ(calls.size(), 2u);
  calls[0].args[3] = 0;  // the out value's address is the handle's own field
  EXPECT_EQ(calls, want);
  EXPECT_EQ(parse->channelId, 41u);
  // The earlier handle still has id 14 after the channel with id 41 is made, so the id belongs to
  // the handle and not to the facade.
  EXPECT_EQ(objects->videoParseHandle->channelId, 14u);
  EXPECT_EQ(root.channelObservers[14], ToWord(observer));
  EXPECT_EQ(objects->videoParse->DestroyParseChannel(parse), 0);
}

// The caller passes a flag, not a pointer. True becomes the handle's own bitstream observer base
// and false becomes null, both through slot 6.
TEST_F(VeneerHandles, AVideoParseBitstreamObserverIsTheHandleWhenOnAndNullWhenOff) {
  auto* bitstream = static_cast<Pelam::IBitstreamObserver_RealTime*>(objects->videoParseHandle);
  root.log.Clear();
  EXPECT_EQ(objects->videoParse->SetBitstreamObserver(objects->videoParseHandle, true), 0);
  EXPECT_EQ(objects->videoParse->SetBitstreamObserver(objects->videoParseHandle, false), 0);
  const std::vector<Call> want = {{"IVideoParseChannel", 6, "SetBitstreamObserver", {ToWord(bitstream)}},
                                  {"IVideoParseChannel", 6, "SetBitstreamObserver", {0}}};
  EXPECT_EQ(root.log.All(), want);
}

TEST_F(VeneerHandles, AFailedVideoParseCreationStepFreesTheHandleAndAnswersItsResult) {
  struct Row {
    const char* name;
    const char* failing;    // the session's factory, or none
    HRESULT channelResult;  // what the new channel answers (its filter step)
    HRESULT want;
  };
  const Row rows[] = {{"session refuses", "VideoChannel", PELAM_OK, static_cast<HRESULT>(0x80000101u)},
                      {"filter refused", nullptr, static_cast<HRESULT>(0x80000009u), static_cast<HRESULT>(0x80000009u)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    root.fail.clear();
    if (row.failing != nullptr) root.fail[row.failing] = row.want;
    root.channelResult = row.channelResult;
    const int before = FakeObject::live.load();
    auto* parse = reinterpret_cast<Veneer::CVeneer_VideoParseChannel_Unit*>(8);
    EXPECT_EQ(objects->videoParse->CreateParseChannel(42, 0, &parse), row.want);
    EXPECT_EQ(parse, nullptr);
    EXPECT_EQ(FakeObject::live.load(), before);
  }
  root.fail.clear();
  root.channelResult = PELAM_OK;
  // The second part needs a channel that is created normally but lacks the dump interface, so the
  // failures above are cleared first and the flag is set before the creation.
  root.channelsWithoutDump = true;
  Veneer::CVeneer_VideoParseChannel_Unit* parse = nullptr;
  ASSERT_EQ(objects->videoParse->CreateParseChannel(43, 0, &parse), 0);
  EXPECT_EQ(objects->videoParse->SetDumpOption(parse, 1), kNoInterface);
  EXPECT_EQ(objects->videoParse->DestroyParseChannel(parse), 0);
  Veneer::detail::FailAllocationsForTesting(true);
  root.log.Clear();
  // The variable still holds the address of the handle just destroyed, so the null checked below
  // shows that the out value is cleared even when the handle cannot be allocated. The empty log
  // shows that allocation comes before the session is asked for a channel.
  EXPECT_EQ(objects->videoParse->CreateParseChannel(44, 0, &parse), PELAM_E_OUTOFMEMORY);
  // The switch does not belong to the root, so a new fixture would not reset it. It is turned off
  // before the remaining checks so that nothing later runs with failing allocations.
  Veneer::detail::FailAllocationsForTesting(false);
  EXPECT_EQ(parse, nullptr);
  EXPECT_EQ(root.log.Size(), 0u);
}

TEST_F(VeneerHandles, AVideoSendChannelIsMadeWithItsIdAndEventSinkAndSwitchesItsFilterAndBitstream) {
  EXPECT_EQ(objects->videoSendHandle->channelId, 15u);
  // The session was given the handle's event sink base as the channel's observer. The other two
  // bases, for the filter and the bitstream, are not registered there but passed by the calls
  // below.
  EXPECT_EQ(root.channelObservers[15], ToWord(static_cast<Pelam::IVideoSendEventSink*>(objects->videoSendHandle)));
  auto* filter = static_cast<Pelam::IBitstreamEncryptionFilter*>(objects->videoSendHandle);
  auto* bitstream = static_cast<Pelam::IBitstreamObserver_RealTime*>(objects->videoSendHandle);
  root.log.Clear();
  EXPECT_EQ(objects->videoSend->SetEncryption(objects->videoSendHandle, 0), 0);
  EXPECT_EQ(objects->videoSend->SetEncryption(objects->videoSendHandle, 2), 0);
  EXPECT_EQ(objects->videoSend->SetBitstreamObserver(objects->videoSendHandle, true), 0);
  EXPECT_EQ(objects->videoSend->SetBitstreamObserver(objects->videoSendHandle, false), 0);
  // The log shows both switches at work: mode 0 goes with a null filter and mode 2 with the
  // handle's filter, then the bitstream observer is set to the handle and taken back to null. The
  // filter uses slot 6 and the bitstream slot 7.
  const std::vector<Call> want = {{"IVideoSendChannel", 6, "SetEncryption", {0, 0}},
                                  {"IVideoSendChannel", 6, "SetEncryption", {2, ToWord(filter)}},
                                  {"IVideoSendChannel", 7, "SetBitstreamObserver", {ToWord(bitstream)}},
                                  {"IVideoSendChannel", 7, "SetBitstreamObserver", {0}}};
  EXPECT_EQ(root.log.All(), want);
  root.fail = {{"VideoChannel", static_cast<HRESULT>(0x80000101u)}};
  const int before = FakeObject::live.load();
  auto* send = reinterpret_cast<Veneer::CVeneer_VideoSendChannel_Unit*>(8);
  EXPECT_EQ(objects->videoSend->CreateSendChannel(45, 0, 0, &send), static_cast<HRESULT>(0x80000101u));
  EXPECT_EQ(send, nullptr);
  EXPECT_EQ(FakeObject::live.load(), before);
  root.fail.clear();
}

// The fixture's handles exist before allocations start to fail, so the facades can be called as
// usual. The empty log shows that no session call is made for a handle that cannot be allocated,
// which leaves no channel behind to undo.
TEST_F(VeneerHandles, AFailedHandleAllocationAnswersOutOfMemoryAndMakesNothing) {
  Veneer::detail::FailAllocationsForTesting(true);
  root.log.Clear();
  Veneer::CVeneer_WCLASSendChannel_Unit* send = nullptr;
  Veneer::CVeneer_WCLASRecvChannel_Unit* recv = nullptr;
  Veneer::CVeneer_WCLASVideoRecvChannel_Unit* videoRecv = nullptr;
  EXPECT_EQ(objects->wclSend->CreateSendChannel(1, 0, 0, 0, &send), PELAM_E_OUTOFMEMORY);
  EXPECT_EQ(objects->wclRecv->CreateRecvChannel(1, 0, 0, 0, &recv), PELAM_E_OUTOFMEMORY);
  EXPECT_EQ(objects->wclVideoRecv->CreateRecvChannel(1, 0, 0, &videoRecv), PELAM_E_OUTOFMEMORY);
  Veneer::detail::FailAllocationsForTesting(false);
  EXPECT_EQ(root.log.Size(), 0u);
}

// ---- Callbacks ----

struct CallbackRow {
  const char* name;
  // Fires the callback as the engine would, through the handle's sink or observer base, and
  // returns its answer. For a callback that returns nothing it gives kNoAnswer, which tells the
  // tests to skip the check of the answer.
  HRESULT (*fire)(Objects& o);
  const char* observer;  // null: answered by the handle itself
  int slot;
  std::initializer_list<uintptr_t> args;  // after the handle or channel id (constant, as above)
  HRESULT local;                          // the handle's own answer
};

constexpr CallbackRow kCallbackRows[] = {
#include "media/veneer/tests/veneer_callback_rows.inc"
};

// The handle or channel id that leads a row's observer call.
uintptr_t Leader(Objects& o, const char* name) {
  // Searching backwards from position 0 can match only at the start, so each test below is a
  // prefix test. A row named with "asSend." gives 21, the id its channel got in Objects. The
  // prefixes do not overlap: "asVideoRecv." does not begin with "asRecv.", so the order of the
  // lines does not matter.
  const std::string n = name;
  if (n.rfind("wclSend", 0) == 0) return 11;
  if (n.rfind("wclRecv", 0) == 0) return 12;
  if (n.rfind("wclVideoRecv", 0) == 0) return 13;
  if (n.rfind("videoParse", 0) == 0) return 14;
  if (n.rfind("videoSend", 0) == 0) return 15;
  if (n.rfind("videoRecv.", 0) == 0) return 16;
  if (n.rfind("asSend.", 0) == 0) return 21;
  if (n.rfind("asRecv.", 0) == 0) return 22;
  if (n.rfind("asParse.", 0) == 0) return 23;
  if (n.rfind("asVideoRecv.", 0) == 0) return 24;
  if (n.rfind("asVideoSend.", 0) == 0) return 25;
  if (n.rfind("asVideoParse.", 0) == 0) return 26;
  // Names without a channel prefix belong to handles that are identified by their address, not by
  // an id.
  return LeaderOfHandle(o, n);
}

TEST_F(VeneerHandles, CallbacksReachTheirObserverOperationWithTheHandleOrIdFirst) {
  for (const CallbackRow& row : kCallbackRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    const HRESULT answer = row.fire(*objects);
    const std::vector<Call> calls = root.log.All();
    // A row without an observer is a callback that the handle settles by itself. It must give its
    // local answer and leave the log empty, so nothing was passed on.
    if (row.observer == nullptr) {
      EXPECT_EQ(answer, row.local);
      EXPECT_TRUE(calls.empty());
      continue;
    }
    if (answer != kNoAnswer) {
      EXPECT_EQ(answer, row.local);
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, row.observer);
    EXPECT_EQ(calls[0].slot, row.slot);
    // The expected call starts with the leader, followed by the row's arguments. For a wclSend row
    // that means 11 first, then the values the engine supplied.
    std::vector<uintptr_t> want = {Leader(*objects, row.name)};
    want.insert(want.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(calls[0].args, want);
  }
}

TEST_F(VeneerHandles, WithoutAnObserverEveryCallbackAnswersZero) {
  // The observer is read at the time of the call.
  objects->asEngine->SetActive(true);
  // The observer pointer lives in the shared data base of the engine object, which the public
  // interface does not expose, so it is reached with a dynamic cast across the object's bases.
  auto* as = dynamic_cast<Veneer::CVeneer_ASSharedData*>(objects->asEngine);
  auto* wcl = dynamic_cast<Veneer::CVeneer_WCLASSharedData*>(objects->wclEngine);
  auto* asObserver = as->observer;
  auto* video = dynamic_cast<Veneer::CVeneer_VideoSharedData*>(objects->videoEngine);
  auto* wclObserver = wcl->observer;
  auto* videoObserver = video->observer;
  // The observers are taken away after creation, while the handles stay as they are. Callbacks
  // must notice this at once, which they would not if a handle had kept its own copy of the
  // pointer.
  as->observer = nullptr;
  wcl->observer = nullptr;
  video->observer = nullptr;
  for (const CallbackRow& row : kCallbackRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    const HRESULT answer = row.fire(*objects);
    if (answer != kNoAnswer) {
      // Callbacks meant for an observer fall back to 0, while those the handle answers itself keep
      // their local answer, as they never needed an observer.
      EXPECT_EQ(answer, row.observer != nullptr ? 0 : row.local);
    }
    EXPECT_EQ(root.log.Size(), 0u);
  }
  // The original observers are put back so that the engines are torn down in the same state in
  // which they were built.
  as->observer = asObserver;
  wcl->observer = wclObserver;
  video->observer = videoObserver;
}

// ---- The view and the translater ----

// A view of the tests' root without any of its optional interfaces.
class BareView {
 public:
  // The list of missing interfaces is set just for this one creation and cleared right after it,
  // so views made later are complete again. The fixture's view was made earlier and keeps all its
  // interfaces.
  BareView(FakeRoot& root, Objects& o) : o_(o) {
    root.viewWithout = {"IASViewExtension", "IASControl", "IASAnnoter", "IASViewWin", "IASSnapshot", "IASViewObjects",
                        "IASViewExtA", "IASViewExtB", "IASViewExtC", "IASViewExtD", "IASViewExtE", "IASViewExtF"};
    EXPECT_EQ(o.view->CreateView(0, &handle), 0);
    root.viewWithout.clear();
  }
  // The bare view is destroyed through the fixture's facade, so it must go before the Objects do.
  // As a local of the test body it does, since teardown runs after the body has ended.
  ~BareView() { EXPECT_EQ(o_.view->DestroyView(handle), 0); }
  Veneer::CVeneer_ASView_Unit* handle = nullptr;

 private:
  Objects& o_;
};

TEST_F(VeneerHandles, AViewWithoutAnOptionalInterfaceAnswersNoInterface) {
  BareView bare(root, *objects);
  // The rows take their view from the Objects, so swapping the handles runs the existing table
  // against the bare view without a second set of rows. The swap after the loop gives each handle
  // back to its owner.
  std::swap(objects->viewHandle, bare.handle);
  for (const ForwardRow& row : kForwardRows) {
    const std::string name = row.name;
    // Rows on IASView itself are skipped because a bare view still has that interface.
    // GetExtensionMode is skipped because it answers 0 without the extension, as the next test
    // checks.
    if (name.rfind("view.", 0) != 0 || std::string(row.iface) == "IASView" || name == "view.GetExtensionMode") continue;
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.call(*objects), kNoInterface);
    EXPECT_EQ(root.log.Size(), 0u);
  }
  std::swap(objects->viewHandle, bare.handle);
}

// Without the extension, mode 0 is accepted as the state the view is already in and mode 1 is
// refused. Reading gives 0, and the variable starts at 9 to show that it was written. A null out
// pointer is accepted here, unlike in GetViewObject.
TEST_F(VeneerHandles, AViewWithoutTheExtensionHasOnlyItsFirstMode) {
  BareView bare(root, *objects);
  EXPECT_EQ(objects->view->SetExtensionMode(bare.handle, 0), 0);
  EXPECT_EQ(objects->view->SetExtensionMode(bare.handle, 1), kNoInterface);
  uint32_t mode = 9;
  EXPECT_EQ(objects->view->GetExtensionMode(bare.handle, &mode), 0);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(objects->view->GetExtensionMode(bare.handle, nullptr), 0);
}

TEST_F(VeneerHandles, ViewObjectsNeedTheirPointersAndAreReleasedOnlyByAViewThatHandsThemOut) {
  BareView bare(root, *objects);
  EXPECT_EQ(objects->view->GetViewObject(objects->viewHandle, nullptr), kNull);
  EXPECT_EQ(objects->view->ReleaseViewObject(objects->viewHandle, nullptr), kNull);
  // Any counted fake will do as the view object. It starts with one reference and AddRef makes
  // two. The bare view refuses the release and leaves two, the full view drops one, and the last
  // is released by the test.
  FakeObject* object = MakeFake<Fake_IDumpInfo>(&root.log, "object");
  object->AddRef();
  EXPECT_EQ(objects->view->ReleaseViewObject(bare.handle, object->Unknown()), kNoInterface);
  EXPECT_EQ(object->refs.load(), 2);
  EXPECT_EQ(objects->view->ReleaseViewObject(objects->viewHandle, object->Unknown()), 0);
  EXPECT_EQ(object->refs.load(), 1);
  object->Release();
}

TEST_F(VeneerHandles, TheViewGivesItsControlSinkAtCreationAndTakesItAwayAtDestruction) {
  root.log.Clear();
  Veneer::CVeneer_ASView_Unit* handle = nullptr;
  ASSERT_EQ(objects->view->CreateView(77, &handle), 0);
  auto* sink = static_cast<Pelam::IASControlSink*>(handle);
  auto* viewObserver = static_cast<Pelam::IASViewObserver*>(handle);
  // The root first makes the view with the id and the handle's observer base, and then the view's
  // control receives the sink. On destruction the sink is set to null, so the control is not left
  // pointing at a handle that is gone.
  std::vector<Call> want = {{"Root", -1, "CreateASView", {77, ToWord(viewObserver)}},
                            {"IASControl", 6, "SetEventSink", {ToWord(sink)}}};
  EXPECT_EQ(root.log.All(), want);
  root.log.Clear();
  ASSERT_EQ(objects->view->DestroyView(handle), 0);
  want = {{"IASControl", 6, "SetEventSink", {0}}};
  EXPECT_EQ(root.log.All(), want);
}

TEST_F(VeneerHandles, FailedViewAndTranslaterCreationFreesTheHandle) {
  const int before = FakeObject::live.load();
  // The two failures are treated differently. The view passes the root's 0x80000007 on unchanged,
  // while the translater turns PELAM_E_NOTIMPL into the general failure code.
  root.fail = {{"CreateASView", static_cast<HRESULT>(0x80000007u)}, {"CreateASControlTranslater", PELAM_E_NOTIMPL}};
  Veneer::CVeneer_ASView_Unit* view = reinterpret_cast<Veneer::CVeneer_ASView_Unit*>(8);
  EXPECT_EQ(objects->view->CreateView(1, &view), static_cast<HRESULT>(0x80000007u));
  EXPECT_EQ(view, nullptr);
  Veneer::CVeneer_ASControlTranslater_Unit* translater = reinterpret_cast<Veneer::CVeneer_ASControlTranslater_Unit*>(8);
  EXPECT_EQ(objects->translater->CreateTranslater(1, &translater), kFail);
  EXPECT_EQ(translater, nullptr);
  root.fail.clear();
  Veneer::detail::FailAllocationsForTesting(true);
  EXPECT_EQ(objects->view->CreateView(1, &view), PELAM_E_OUTOFMEMORY);
  EXPECT_EQ(objects->translater->CreateTranslater(1, &translater), PELAM_E_OUTOFMEMORY);
  Veneer::detail::FailAllocationsForTesting(false);
  // A missing out pointer is refused as an invalid argument, since the caller would have no way to
  // receive the new handle.
  EXPECT_EQ(objects->view->CreateView(1, nullptr), kNull);
  EXPECT_EQ(objects->translater->CreateTranslater(1, nullptr), kNull);
  EXPECT_EQ(FakeObject::live.load(), before);
}

// Attaching and detaching can be repeated without harm. Detaching with no node answers 0, two
// attaches produce one node and one connection, and two detaches produce one disconnection. Only
// root calls are compared, so calls on the view or the node do not affect the result.
TEST_F(VeneerHandles, TheSourceNodeIsMadeOnceAndTakenAwayOnce) {
  Veneer::ASView* view = objects->view;
  Veneer::CVeneer_ASView_Unit* handle = objects->viewHandle;
  EXPECT_EQ(view->DetachSourceNode(handle), 0);
  root.log.Clear();
  ASSERT_EQ(view->AttachSourceNode(handle), 0);
  ASSERT_EQ(view->AttachSourceNode(handle), 0);
  // The root remembers the object it made last under each factory name. The node's address can be
  // looked up here only because the attach above has already made it.
  const uintptr_t node = ToWord(root.made["CreateASSource"]->Unknown());
  const std::vector<Call> want = {{"Root", -1, "CreateASSource", {}},
                                  {"Root", -1, "ConnectAS", {node, ToWord(handle->view)}}};
  EXPECT_EQ(root.log.Of("Root"), want);
  root.log.Clear();
  EXPECT_EQ(view->DetachSourceNode(handle), 0);
  EXPECT_EQ(view->DetachSourceNode(handle), 0);
  EXPECT_EQ(root.log.Of("Root"), (std::vector<Call>{{"Root", -1, "DisconnectAllAS", {node}}}));
}

TEST_F(VeneerHandles, ARefusedSourceConnectionReleasesTheNode) {
  const int before = FakeObject::live.load();
  // The root now refuses to connect, so the node is made but cannot be used. The attach must
  // release it and fail. It must also forget it, or the next attach would take the node as present
  // and answer 0 instead of the factory's 0x80000009.
  root.graph["ConnectAS"] = false;
  EXPECT_EQ(objects->view->AttachSourceNode(objects->viewHandle), kFail);
  EXPECT_EQ(FakeObject::live.load(), before);
  root.graph.clear();
  root.fail["CreateASSource"] = static_cast<HRESULT>(0x80000009u);
  EXPECT_EQ(objects->view->AttachSourceNode(objects->viewHandle), static_cast<HRESULT>(0x80000009u));
  EXPECT_EQ(FakeObject::live.load(), before);
}

TEST_F(VeneerHandles, PushedFramesReachTheSourceNodeInSequence) {
  Veneer::ASView* view = objects->view;
  Veneer::CVeneer_ASView_Unit* handle = objects->viewHandle;
  // The last value may be 0 or 1. It is checked before the node, so 2 is an invalid argument even
  // though nothing is attached yet, while the valid 0 gets as far as finding no node and fails.
  EXPECT_EQ(view->PushFrame(handle, 1, 2, 640, 480, 2), kNull);
  EXPECT_EQ(view->PushFrame(handle, 1, 2, 640, 480, 0), kFail);
  ASSERT_EQ(view->AttachSourceNode(handle), 0);

  // The frame call passes its format, rectangles and size by address. The structures are copied
  // while the call is running, because the addresses in the log may no longer be valid once
  // PushFrame has returned.
  struct Seen {
    std::vector<uintptr_t> args;
    Pelam::VideoFormat format;
    Pelam::PelamRect visible, changed;
    Pelam::PelamPoint size;
  };
  std::vector<Seen> seen;
  FakeObject* node = root.made["CreateASSource"];
  node->SetScript([&](const Call& c) -> HRESULT {
    // Slot 4 is the frame call. Any other call to the node answers 0 and is not recorded, so the
    // count of frames seen is not disturbed.
    if (c.slot != 4) return 0;
    seen.push_back({c.args, *reinterpret_cast<const Pelam::VideoFormat*>(c.args[3]),
                    *reinterpret_cast<const Pelam::PelamRect*>(c.args[4]),
                    *reinterpret_cast<const Pelam::PelamRect*>(c.args[5]),
                    *reinterpret_cast<const Pelam::PelamPoint*>(c.args[7])});
    return 0x55;
  });
  // The clock starts 25 ms above 2 to the power 32, which checks that the time stamp keeps the low
  // 32 bits. The first frame must carry 25 and, after 40 ms more, the second must carry 65.
  plat::clock::fake_clock clock((uint64_t{1} << 32) + 25);
  EXPECT_EQ(view->PushFrame(handle, 0xD0, 0xD1, 640, 480, 1), 0x55);
  clock.advance_ms(40);
  EXPECT_EQ(view->PushFrame(handle, 0xE0, 0xE1, 320, 200, 0), 0x55);
  ASSERT_EQ(seen.size(), 2u);
  // The first argument is a sequence number that starts at 0 and rises by one per frame, although
  // the two frames differ in size and format.
  EXPECT_EQ(seen[0].args[0], 0u);
  EXPECT_EQ(seen[1].args[0], 1u);
  EXPECT_EQ((std::vector<uintptr_t>{seen[0].args[1], seen[0].args[2], seen[0].args[6], seen[0].args[8]}),
            (std::vector<uintptr_t>{0xD0, 0xD1, 1, 25}));
  EXPECT_EQ((std::vector<uintptr_t>{seen[1].args[1], seen[1].args[2], seen[1].args[6], seen[1].args[8]}),
            (std::vector<uintptr_t>{0xE0, 0xE1, 1, 65}));
  // The second field of the format is the caller's last value, so it is 1 for the first frame and
  // 0 for the second. Width and height follow the frame, which shows that nothing is carried over
  // from the earlier push.
  EXPECT_EQ(seen[0].format, (Pelam::VideoFormat{1, 1, 640, 480}));
  EXPECT_EQ(seen[1].format, (Pelam::VideoFormat{1, 0, 320, 200}));
  // Both rectangles cover the whole 640 by 480 frame, so a pushed frame is reported as fully
  // visible and fully changed.
  EXPECT_EQ(seen[0].visible, (Pelam::PelamRect{0, 0, 640, 480}));
  EXPECT_EQ(seen[0].changed, (Pelam::PelamRect{0, 0, 640, 480}));
  EXPECT_EQ(seen[1].size.x, 320);
  EXPECT_EQ(seen[1].size.y, 200);
  // The script refers to the local list of seen frames and the node is still attached, so it is
  // removed before the list goes out of scope.
  node->SetScript(nullptr);
}

// ---- The renderers ----

TEST_F(VeneerHandles, RenderersAreMadeByTheRootAndAMissingOutPointerIsRefused) {
  root.log.Clear();
  Pelam::IVideoRenderer* made = reinterpret_cast<Pelam::IVideoRenderer*>(8);
  ASSERT_EQ(objects->renderer->CreateRenderer(0x99, &made), 0);
  // The caller gets the very object the root made, with no wrapper around it, which is why
  // renderers are released by pointer and not through a handle.
  EXPECT_EQ(made, root.made["CreateVideoRenderer"]->As<Pelam::IVideoRenderer>());
  EXPECT_EQ(root.log.All(), (std::vector<Call>{{"Root", -1, "CreateVideoRenderer", {0x99}}}));
  EXPECT_EQ(objects->renderer->ReleaseRenderer(made), 0);

  // Both renderer factories pass the root's code on unchanged, including PELAM_E_NOTIMPL, which
  // the translater's creation would turn into a general failure. The out pointers start as 8 to
  // show that they are cleared.
  root.fail = {{"CreateVideoRenderer", static_cast<HRESULT>(0x80000007u)},
               {"CreateVideoWallRenderer", PELAM_E_NOTIMPL}};
  made = reinterpret_cast<Pelam::IVideoRenderer*>(8);
  EXPECT_EQ(objects->renderer->CreateRenderer(1, &made), static_cast<HRESULT>(0x80000007u));
  EXPECT_EQ(made, nullptr);
  Pelam::IVideoWallRenderer* wall = reinterpret_cast<Pelam::IVideoWallRenderer*>(8);
  EXPECT_EQ(objects->wall->CreateWallRenderer(1, 2, &wall), PELAM_E_NOTIMPL);
  EXPECT_EQ(wall, nullptr);
}

TEST_F(VeneerHandles, SubRenderersAreMadeByTheWallOrASubRendererIntoAClearedOutValue) {
  Pelam::IVideoWallSubRenderer* sub = reinterpret_cast<Pelam::IVideoWallSubRenderer*>(8);
  root.log.Clear();
  EXPECT_EQ(objects->wall->CreateSubRenderer(objects->wallObject, &sub), 0);
  EXPECT_EQ(sub, nullptr);
  sub = reinterpret_cast<Pelam::IVideoWallSubRenderer*>(8);
  EXPECT_EQ(objects->wall->SubCreateSubRenderer(objects->subObject, &sub), 0);
  EXPECT_EQ(sub, nullptr);
  // The engine is given the address of the caller's own variable, not of a temporary, so the
  // engine writes the new sub renderer straight to the caller. The wall uses slot 14 and a sub
  // renderer slot 21.
  const std::vector<Call> want = {{"IVideoWallRenderer", 14, "CreateSubRenderer", {ToWord(&sub)}},
                                  {"IVideoWallSubRenderer", 21, "CreateSubRenderer", {ToWord(&sub)}}};
  EXPECT_EQ(root.log.All(), want);
  EXPECT_EQ(objects->wall->CreateSubRenderer(objects->wallObject, nullptr), kNull);
  EXPECT_EQ(objects->wall->SubCreateSubRenderer(objects->subObject, nullptr), kNull);
}

// A renderer of the tests' root without its optional interfaces.
Pelam::IVideoRenderer* BareRenderer(FakeRoot& root, Objects& o) {
  // The interfaces are withheld during this one creation and restored at once. The caller owns the
  // renderer it gets and must release it through the facade.
  root.rendererWithout = {"IVideoRendererWin", "IVideoSnapshot", "IVideoRendererExtA", "IVideoRendererExtB",
                          "IVideoRendererOverlay", "IVideoRendererExtC"};
  Pelam::IVideoRenderer* bare = nullptr;
  EXPECT_EQ(o.renderer->CreateRenderer(0, &bare), 0);
  root.rendererWithout.clear();
  return bare;
}

TEST_F(VeneerHandles, ARendererWithoutAnOptionalInterfaceAnswersNoInterfaceButSnapshotsFail) {
  Pelam::IVideoRenderer* bare = BareRenderer(root, *objects);
  // As with the bare view, the renderer is swapped into the Objects so that the table's rows run
  // against it, and it is swapped back before the direct calls below.
  std::swap(objects->rendererObject, bare);
  for (const ForwardRow& row : kForwardRows) {
    const std::string name = row.name;
    if (name.rfind("renderer.", 0) != 0 || std::string(row.iface) == "IVideoRenderer") continue;
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.call(*objects), kNoInterface);
    EXPECT_EQ(root.log.Size(), 0u);
  }
  std::swap(objects->rendererObject, bare);
  Pelam::IVideoRenderer* overlay = nullptr;
  EXPECT_EQ(objects->renderer->GetOverlayRenderer(bare, &overlay), kNoInterface);
  EXPECT_EQ(objects->renderer->ReleaseOverlayRenderer(bare, objects->rendererObject), kNoInterface);
  // Snapshot operations report a general failure when the interface is missing, not the missing
  // interface code that the overlay and table operations give. Callers can tell the two apart, so
  // the difference has to be kept.
  EXPECT_EQ(objects->renderer->SaveSnapshot(bare, 1), kFail);
  const Pelam::PelamPoint point{10, 10};
  EXPECT_EQ(objects->renderer->SnapshotPointAction(bare, &point, 1), kFail);
  EXPECT_EQ(objects->renderer->ReleaseRenderer(bare), 0);
}

TEST_F(VeneerHandles, AWallWithoutItsWindowInterfaceAnswersNoInterface) {
  // The wall is built directly as a fake with just its main interface, so the window interface
  // cannot be found on it. Releasing it through the facade drops its one reference, which the live
  // count at teardown confirms.
  FakeObject* bare = MakeFake<Fake_IVideoWallRenderer>(&root.log, "wall");
  auto* wall = bare->As<Pelam::IVideoWallRenderer>();
  root.log.Clear();
  EXPECT_EQ(objects->wall->SetAccelerated(wall, 1), kNoInterface);
  EXPECT_EQ(objects->wall->IsAccelerated(wall, 0x10), kNoInterface);
  EXPECT_EQ(root.log.Size(), 0u);
  EXPECT_EQ(objects->wall->ReleaseWallRenderer(wall), 0);
}

TEST_F(VeneerHandles, TheOverlayRendererIsTheOverlaysOwnAndIsReleasedThroughTheFacade) {
  Pelam::IVideoRenderer* overlay = nullptr;
  // The renderer does have the overlay interface here, so these refusals are about the null
  // pointer. On a renderer without the interface the answer would be kNoInterface.
  EXPECT_EQ(objects->renderer->GetOverlayRenderer(objects->rendererObject, nullptr), kNull);
  ASSERT_EQ(objects->renderer->GetOverlayRenderer(objects->rendererObject, &overlay), 0);
  EXPECT_EQ(overlay, objects->rendererObject);
  EXPECT_EQ(objects->renderer->ReleaseOverlayRenderer(objects->rendererObject, nullptr), kNull);
  EXPECT_EQ(objects->renderer->ReleaseOverlayRenderer(objects->rendererObject, overlay), 0);
}

// The renderer's snapshot side: its mirror flags, the displayed rectangle and a picture.
void ScriptSnapshots(FakeRoot& root, Pelam::IVideoRenderer* renderer, bool flipVertical, bool flipHorizontal,
                     Pelam::IVideoFrame* picture) {
  // The script is set on the object that owns all the renderer's interfaces, because the mirror
  // flags come from one interface and the rectangle and picture from another. The cast holds only
  // for renderers made by the fakes.
  FakeObject* object = static_cast<Fake_IVideoRenderer*>(renderer)->owner;
  object->SetScript([=](const Call& c) -> HRESULT {
    if (c.iface == std::string("IVideoRenderer") && c.slot == 16) {
      *reinterpret_cast<bool*>(c.args[0]) = flipVertical;
      *reinterpret_cast<bool*>(c.args[1]) = flipHorizontal;
    } else if (c.iface == std::string("IVideoSnapshot") && c.slot == 5) {
      *reinterpret_cast<Pelam::PelamRect*>(c.args[0]) = {100, 50, 400, 200};
    } else if (c.iface == std::string("IVideoSnapshot") && c.slot == 3) {
      // The picture is handed out with a reference of its own, which the receiver has to release.
      // The tests depend on this when they check that one reference is left at the end.
      if (picture != nullptr) picture->AddRef();
      *reinterpret_cast<Pelam::IVideoFrame**>(c.args[0]) = picture;
    }
    return 0;
  });
  static_cast<void>(root);
}

TEST_F(VeneerHandles, SnapshotPointsInsideTheDisplayedPictureReachTheHelperAsMirroredFractions) {
  FakeObject* frame = MakeFake<Fake_IVideoFrame>(&root.log, "picture");
  auto* picture = frame->As<Pelam::IVideoFrame>();
  struct Row {
    bool flipVertical, flipHorizontal;
    Pelam::PelamPoint point;
    HRESULT want;
    float fx, fy;
  };
  // The displayed rectangle starts at 100, 50 and measures 400 by 200. The point 200, 100 gives
  // 100/400 and 50/200, so 0.25 each, and a mirrored axis turns 0.25 into 0.75. The point 400, 200
  // gives 0.75 each, which mirroring both ways turns into 0.25. Points on the border itself, x at
  // 100 or 500 and y at 50 or 250, count as outside and fail.
  const Row rows[] = {
      {false, false, {200, 100}, 0, 0.25f, 0.25f}, {false, true, {200, 100}, 0, 0.75f, 0.25f},
      {true, false, {200, 100}, 0, 0.25f, 0.75f},  {true, true, {400, 200}, 0, 0.25f, 0.25f},
      {false, false, {100, 100}, kFail, 0, 0},     {false, false, {500, 100}, kFail, 0, 0},
      {false, false, {200, 50}, kFail, 0, 0},      {false, false, {200, 250}, kFail, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.point.x << "," << row.point.y << " " << row.flipVertical
                                    << row.flipHorizontal);
    ScriptSnapshots(root, objects->rendererObject, row.flipVertical, row.flipHorizontal, picture);
    root.log.Clear();
    EXPECT_EQ(objects->renderer->SnapshotPointAction(objects->rendererObject, &row.point, 0x66), row.want);
    const std::vector<Call> helper = root.log.Of("ISnapshotHelper");
    // A point outside the picture must fail without any call to the helper, so no action is
    // started for it.
    if (row.want != 0) {
      EXPECT_TRUE(helper.empty());
      continue;
    }
    ASSERT_EQ(helper.size(), 1u);
    EXPECT_EQ(helper[0].slot, 4);
    // The fractions are compared as the words the fake recorded. An exact match works because 0.25
    // and 0.75 have exact binary forms; a new row with a fraction such as 0.1 could fail through
    // rounding.
    EXPECT_EQ(helper[0].args, (std::vector<uintptr_t>{ToWord(picture), FloatWord(row.fx), FloatWord(row.fy), 0x66}));
  }
  // The script holds a plain pointer to the picture and keeps no reference, so it is removed
  // before the test gives up the picture.
  static_cast<Fake_IVideoRenderer*>(objects->rendererObject)->owner->SetScript(nullptr);
  // One reference is left, the test's own, so the facade gave back the picture it was handed in
  // every row, whether the point was accepted or refused.
  EXPECT_EQ(frame->refs.load(), 1);
  frame->Release();
}

TEST_F(VeneerHandles, SavingASnapshotNeedsAPictureAndAHelper) {
  FakeObject* frame = MakeFake<Fake_IVideoFrame>(&root.log, "picture");
  auto* picture = frame->As<Pelam::IVideoFrame>();
  ScriptSnapshots(root, objects->rendererObject, false, false, nullptr);
  // The snapshot call succeeds here but supplies no picture, and saving must treat that as a
  // failure instead of passing a null picture to the helper.
  EXPECT_EQ(objects->renderer->SaveSnapshot(objects->rendererObject, 3), kFail);
  ScriptSnapshots(root, objects->rendererObject, false, false, picture);
  // Now there is a picture but no helper can be made. The root's PELAM_E_NOTIMPL comes out as a
  // general failure from both operations. The point 200, 100 lies inside the rectangle, so the
  // missing helper is the only reason left for refusing it.
  root.fail["CreateSnapshotHelper"] = PELAM_E_NOTIMPL;
  EXPECT_EQ(objects->renderer->SaveSnapshot(objects->rendererObject, 3), kFail);
  const Pelam::PelamPoint point{200, 100};
  EXPECT_EQ(objects->renderer->SnapshotPointAction(objects->rendererObject, &point, 3), kFail);
  root.fail.clear();
  root.log.Clear();
  EXPECT_EQ(objects->renderer->SaveSnapshot(objects->rendererObject, 3), 0);
  EXPECT_EQ(root.log.Of("ISnapshotHelper"), (std::vector<Call>{{"ISnapshotHelper", 3, "Save", {ToWord(picture), 3}}}));
  static_cast<Fake_IVideoRenderer*>(objects->rendererObject)->owner->SetScript(nullptr);
  // The picture was also handed out in the two attempts that failed for want of a helper, so a
  // count of 1 shows that the failure paths release it too.
  EXPECT_EQ(frame->refs.load(), 1);
  frame->Release();
}

// These callbacks lead with the address of the handle itself, not of one of its bases, so an
// observer can compare it with the handle it got at creation. A name with neither prefix gives 0,
// which makes a row with an unknown prefix fail unless its call really leads with 0.
uintptr_t LeaderOfHandle(Objects& o, const std::string& name) {
  if (name.rfind("view.", 0) == 0) return ToWord(o.viewHandle);
  if (name.rfind("translater.", 0) == 0) return ToWord(o.translaterHandle);
  return 0;
}

}  // namespace
}  // namespace veneer_handle_test
