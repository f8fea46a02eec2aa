// The small interface the plat::rpc tests serve and call.
#pragma once

#include "platform/rpc/rpc.h"
#include "platform/api.h"

PLAT_API_BEGIN

namespace rpc_test {

// 0 create(i32 tag) -> new handle, [i32 tag]
// 1 echo(handle, block) -> [block reversed]
// 2 destroy(handle) -> handle closed, [u8 1]
constexpr uint32_t kCreate = 0;
constexpr uint32_t kEcho = 1;
constexpr uint32_t kDestroy = 2;

inline plat::rpc::interface_id iface() {
  plat::rpc::interface_id id;
  plat::rpc::interface_id::parse("738f55c6-0607-41ad-a00e-1ffd721e8501", 1, 0, &id);
  return id;
}

}  // namespace rpc_test

PLAT_API_END
