// A second process for the plat::rpc tests: a client or a server on an endpoint, driven by the
// command line. It prints one line when ready ("ready" or "status <n>") and, in the holding
// modes, waits until its standard input closes or it is killed.
//   rpc_test_peer call <folder|-> <endpoint>     binds, creates a handle, prints its status
//   rpc_test_peer hold <folder|-> <endpoint>     creates a handle and holds the connection
//   rpc_test_peer serve <folder|-> <endpoint>    serves the endpoint
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/rpc/rpc.h"
#include "platform/rpc/rpc_test_iface.h"
#include "platform/rpc/rpc_testing.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  if (std::strcmp(argv[2], "-") != 0) plat::rpc::testing::set_endpoint_folder(argv[2], false);
  const std::string ep = argv[3];
  const auto id = rpc_test::iface();
  if (mode == "serve") {
    plat::rpc::status_t st = plat::rpc::use_endpoint(ep);
    std::printf("%s\n", st == 0 ? "ready" : ("status " + std::to_string(st)).c_str());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
  }
  std::unique_ptr<plat::rpc::binding> b;
  plat::rpc::status_t st = plat::rpc::binding::compose(ep, &b);
  plat::rpc::context_handle ctx;
  if (st == 0) {
    std::vector<plat::rpc::block> res;
    st = b->call(id, rpc_test::kCreate, &ctx, {plat::rpc::writer().i32(7).take()}, &res);
  }
  if (mode == "hold" && st == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    // Leave without closing anything: the connection ends with the process.
    _exit(0);
  }
  std::printf("status %d\n", st);
  return 0;
}
