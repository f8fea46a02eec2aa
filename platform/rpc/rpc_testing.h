// Test-only hooks of plat::rpc. Never called by product code.
#pragma once

#include <string>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::rpc::testing {

// Puts endpoint sockets into `folder` instead of the per-user runtime folder (empty: back to
// the default). With permissive, the folder is made 0777 and sockets 0666 so that a process of
// another user can reach a socket, which lets a test show the peer check on its own.
void set_endpoint_folder(const std::string& folder, bool permissive);

}  // namespace plat::rpc::testing

PLAT_API_END
