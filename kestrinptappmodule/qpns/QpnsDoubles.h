// A recording double of the push-notification manager, until the push client is built.
#pragma once

#include <string>
#include <vector>

namespace ns_qpns {
class QpnsMgrImpl;
}  // namespace ns_qpns

ns_qpns::QpnsMgrImpl* NewQpnsMgrDouble(std::vector<std::string>* log);
