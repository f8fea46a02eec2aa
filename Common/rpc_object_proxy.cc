#include "Common/rpc_object_proxy.h"

#include "Common/print_message.h"
#include "platform/process/process_query.h"
#include "platform/text/text.h"

#define PROXY_LOG(...) print_message(__FILE__, __func__, 0, __VA_ARGS__)

bool rpc_object_proxy_base::on_rpc_process_exit() {
  PROXY_LOG("rpc process exit in proxy");
  return true;
}

namespace rpc_proxy_detail {

std::wstring start_rpc_client(rpc_impl& rpc, rpc_interface_handle iface, const wchar_t* prefix,
                              int32_t pid) {
  const std::string p = plat::text::wide_to_utf8(prefix);
  PROXY_LOG("start rpc client : %s, %d", p.c_str(), pid);
  if (pid == 0) return std::wstring();
  const int32_t session = plat::process::session_id(pid);
  const bool ok = session >= 0;
  PROXY_LOG("get rpc session id: %d, %d, %d", ok ? 1 : 0, pid, session);
  if (!ok) return std::wstring();
  const std::wstring endpoint =
      std::wstring(prefix) + std::to_wstring(session) + std::to_wstring(pid);
  PROXY_LOG("rpc bind string: %s", plat::text::wide_to_utf8(endpoint).c_str());
  if (rpc.bind_client(iface, endpoint) != 0) return std::wstring();
  return rpc.endpoint();
}

void stop_rpc(const void* proxy, rpc_impl& rpc, int32_t pid) {
  PROXY_LOG("destroy rpc proxy: %p, %d", proxy, pid);
  rpc.free_binding();
  stop_process(pid);
}

void stop_process(int32_t pid) { PROXY_LOG("stop rpc process: %d", pid); }

int32_t call(plat::rpc::binding* binding, const plat::rpc::interface_id& iface, uint32_t proc,
             plat::rpc::block args) {
  if (binding == nullptr) return kCallFailed;
  std::vector<plat::rpc::block> in;
  in.push_back(std::move(args));
  std::vector<plat::rpc::block> out;
  int32_t status = binding->call(iface, proc, nullptr, in, &out);
  int32_t answer = 0;
  if (status == 0) {
    if (out.size() != 1) {
      status = plat::rpc::status_bad_stub_data;
    } else {
      plat::rpc::reader r(out[0]);
      answer = r.i32();
      if (!r.done()) status = plat::rpc::status_bad_stub_data;
    }
  }
  if (status != 0) {
    PROXY_LOG("rpc exception happens: %x", static_cast<unsigned>(status));
    return kCallFailed;
  }
  return answer;
}

}  // namespace rpc_proxy_detail
