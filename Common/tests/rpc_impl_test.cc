/*
 * Runs rpc_impl servers and clients against each other in one process and checks the status codes
 * and the text left in the problem log. Both tests take their interface from spec(), whose
 * procedure 0 hands out a heap context and whose rundown callback frees and counts it. Endpoint
 * names carry the process id, so two runs at once do not meet. Each test initialises the shared
 * settings object before it uses rpc_impl.
 */
#include "Common/rpc_impl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"

namespace {

std::atomic<int> g_run_down{0};

plat::rpc::interface_spec spec() {
  plat::rpc::interface_spec s;
  plat::rpc::interface_id::parse("738f55c6-0607-41ad-a00e-1ffd721e8588", 1, 0, &s.id);
  s.procedure_takes_context = {false, true};
  s.dispatch = [](plat::rpc::call& c) -> plat::rpc::status_t {
    if (c.procedure() == 0) {
      // The context owns this int from here on. It travels as void*, so the type deleted in the
      // rundown callback must stay the type allocated here.
      c.set_context(new int(1));
      c.results().push_back(plat::rpc::writer().u8(1).take());
    }
    return 0;
  };
  s.rundown = [](void* p) {
    delete static_cast<int*>(p);
    ++g_run_down;
  };
  return s;
}

using common_test::problem_log;

std::wstring endpoint(const wchar_t* what) {
  return std::wstring(L"skylent") + what + std::to_wstring(::getpid());
}

TEST(RpcImpl, ServerStartsTwiceAndStopsWithRundown) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  static const plat::rpc::interface_spec s = spec();
  rpc_impl server;
  const std::wstring ep = endpoint(L"a");
  // Ending a server that was never started returns 0 and must leave no stop line in the log.
  EXPECT_EQ(server.end_server(), 0);
  EXPECT_EQ(problem_log().find("stop rpc server"), std::string::npos);
  ASSERT_EQ(server.start_server(&s, ep), 0);
  // A second server on the same endpoint succeeds; an interface is registered only once.
  static plat::rpc::interface_spec other = spec();
  // The same id with another major version counts as a different interface, so the second server
  // can register it beside the first.
  other.id.major = 2;
  rpc_impl second;
  EXPECT_EQ(second.start_server(&other, ep), 0);
  EXPECT_EQ(second.register_interface(&s), plat::rpc::status_already_registered);
  EXPECT_NE(problem_log().find("RpcServerRegisterIf2:The object universal unique identifier"),
            std::string::npos);
  EXPECT_EQ(second.end_server(), 0);

  rpc_impl client;
  ASSERT_EQ(client.bind_client(&s, ep), 0);
  EXPECT_EQ(client.endpoint(), ep);
  plat::rpc::context_handle ctx;
  std::vector<plat::rpc::block> res;
  // The client leaves this context open on purpose: end_server then has exactly one to run down.
  ASSERT_EQ(client.binding()->call(s.id, 0, &ctx, {}, &res), 0);
  EXPECT_EQ(server.end_server(), 0);
  EXPECT_EQ(g_run_down.load(), 1);
  const std::string log = problem_log();
  EXPECT_NE(log.find("stop rpc server: "), std::string::npos);
  EXPECT_NE(log.find("stop rpc server end: "), std::string::npos);
  client.stop();
  EXPECT_EQ(client.binding(), nullptr);
  plat::rpc::stop_all_endpoints();
}

TEST(RpcImpl, BindingIsLazyAndErrorsAreLogged) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  static const plat::rpc::interface_spec s = spec();
  rpc_impl client;
  // Binding succeeds with nobody listening; the missing server shows only at the first call.
  ASSERT_EQ(client.bind_client(&s, endpoint(L"nobody")), 0);
  std::vector<plat::rpc::block> res;
  EXPECT_EQ(client.binding()->call(s.id, 0, nullptr, {}, &res), plat::rpc::status_server_unavailable);

  rpc_impl server;
  EXPECT_EQ(server.start_server(&s, L"bad/name"), plat::rpc::status_invalid_endpoint_format);
  EXPECT_EQ(client.bind_client(&s, std::wstring(64, L'x')), plat::rpc::status_invalid_endpoint_format);
  const std::string log = problem_log();
  EXPECT_NE(log.find("RpcServerUseProtseqEp:The endpoint format is invalid.\r\n"), std::string::npos);
  EXPECT_NE(log.find("RpcStringBindingComposeW:The endpoint format is invalid.\r\n"), std::string::npos);
}

}  // namespace
