// The white-label layer as the room host sees it: libparlane.so loaded in this process by the
// host's module loader, the web-service stand-in linked in and registered as an outside module.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <typeinfo>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/pso/RidiDeveService.h"
#include "outside/jvt/services.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/room/module_host.h"
#include "outside/room/ptapp_sink.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/webservice_sink.h"
#include "platform/text/text.h"
#include "util/start.h"

namespace {

// The room's own sink prints every call it gets ("room: sink OnAppEvent(80, 0)").
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PsoHost, TheModuleObjectIsTheWhiteLabelOne) {
  tqn::util_init();
  const char* argv[] = {"room"};
  Jvt::CommandLine::Init(1, argv);
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  loop->AttachTqnThread();
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop);
  {
    outside::websvc::WebService ws;
    outside::room::ModuleHost host;
    ASSERT_TRUE(host.Load(PARLANE_DIR, "parlane")) << host.error();
    host.AddOutsideModule(&ws);
    auto* api = static_cast<IKVPTAppAPI*>(host.QueryInterface("ruvevu.class.IKVPTAppAPI"));
    auto* provider =
        static_cast<Jvt::IKVAppProvider*>(host.QueryInterface("ruvevu.class.IKVAppProvider"));
    ASSERT_NE(api, nullptr);
    ASSERT_NE(provider, nullptr);
    IKVPTAppSink* sink = outside::room::MakePrintingSink(0);
    ASSERT_EQ(outside::room::RegisterPrintingSink(api, sink), 1);
    ASSERT_EQ(host.NotifyAfterInit("room"), 0);
    for (int i = 0; i < 20; ++i) loop->RunOnce(0);  // the start-up's posted work

    const size_t before = ws.script().Calls().size();
    testing::internal::CaptureStdout();
    provider->HandleWebActionURL(L"dovena://h/start?confno=9");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(printed, "room: sink OnAppEvent(80, 0)"), 1u) << printed;
    EXPECT_EQ(Count(printed, "room: sink OnAppEvent(81, 0)"), 1u) << printed;
    EXPECT_LT(printed.find("OnAppEvent(80, 0)"), printed.find("OnAppEvent(81, 0)"));
    // The filter parsed the action, and the base entry went on to parse it itself (the events
    // above came once: the base did not run the filter again).
    size_t parses = 0;
    const auto calls = ws.script().Calls();
    for (size_t i = before; i < calls.size(); ++i) parses += calls[i].op == "ParseURLAction";
    EXPECT_GE(parses, 2u);

    IKVPTAppAPIExt* ext = api;
    IRidiDeveService* service = ext->GetUserService();
    ASSERT_NE(service, nullptr);
    std::vector<WStringPair> sites;
    EXPECT_EQ(service->GetSSOSites(&sites), 0);

    // Start-up gave the stand-in the white-label result sink (and the update manager its own,
    // whose sign-in slot is empty). A sign-in result with two rooms reaches the room's sink as a
    // room list and nothing more; a failed one goes on to the base handling, which reports its
    // code.
    ASSERT_EQ(ws.SinkCount(), 2u);
    // The module handed its white-label result sink over at place 42 too, and that very object
    // is the result sink the stand-in delivers to. The module's own type information names it
    // (the test does not link the module's classes).
    auto* feature = static_cast<CKVPTApp::FeatureObject*>(ws.FeatureObject());
    ASSERT_NE(feature, nullptr);
    EXPECT_STREQ(typeid(*feature).name(), "22CKVPTWebServiceSinkExt");
    std::vector<KV_webservice::IKVWebServiceSink*> registered;
    ws.Deliver([&](KV_webservice::IKVWebServiceSink* s) { registered.push_back(s); });
    for (int i = 0; i < 5 && registered.size() < 2; ++i) loop->RunOnce(0);
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(std::count(registered.begin(), registered.end(), feature->WebServiceSink()), 1);
    const KV_webservice::IKVWebServiceSink* other =
        registered[0] == feature->WebServiceSink() ? registered[1] : registered[0];
    EXPECT_STREQ(typeid(*other).name(), "20CTQNAUWebServiceSink");
    KV_webservice::LoginResult rooms;
    rooms.result = 0;
    rooms.response = new KV_webservice::LoginResponse();
    rooms.response->roomListResponse = true;
    rooms.response->roomList = {{L"r1", L"Room 1", L"a1"}, {L"r2", L"Room 2", L"a2"}};
    KV_webservice::LoginResult failed;
    failed.result = 1001;
    testing::internal::CaptureStdout();
    ws.Deliver([&](KV_webservice::IKVWebServiceSink* s) { s->SinkLogin(&rooms); });
    for (int i = 0; i < 5; ++i) loop->RunOnce(0);
    const std::string listed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rooms.response, nullptr);  // the sink's handling freed it
    EXPECT_EQ(Count(listed, "room: sink OrvaPresence_OnGetRoomList("), 1u) << listed;
    EXPECT_EQ(Count(listed, "room: sink OnAppEvent(66, "), 1u) << listed;
    EXPECT_EQ(Count(listed, "room: sink "), 2u) << listed;
    testing::internal::CaptureStdout();
    ws.Deliver([&](KV_webservice::IKVWebServiceSink* s) { s->SinkLogin(&failed); });
    for (int i = 0; i < 5; ++i) loop->RunOnce(0);
    const std::string handled = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(handled, "room: sink OnAppEvent(0, 1001)"), 1u) << handled;
    delete rooms.response;

    host.NotifyBeforeTerm("room");
    api->SetPTAppSink(nullptr);
    host.Unload();
    for (int i = 0; i < 3; ++i) loop->RunOnce(0);
    outside::room::FreePrintingSink(sink);
  }
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
}

}  // namespace
