// A recording double of the manager of unsupported messages, until it is built.
#pragma once

#include <string>
#include <vector>

namespace ns_orva_messager {
class UnsupportMessageMgrImpl;
}  // namespace ns_orva_messager

ns_orva_messager::UnsupportMessageMgrImpl* NewUnsupportMessageMgrDouble(
    std::vector<std::string>* log);
