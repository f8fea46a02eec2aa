// The two readers behind Plist::parse.
#pragma once

#include <cstdint>

#include "skylent/server/plist/plist.h"

namespace Plist::detail {
boost::any parse_binary(const char* data, uint64_t length);
boost::any parse_xml(const char* data, uint64_t length);
}  // namespace Plist::detail
