// A recording double of the message search, until it is built.
#pragma once

#include <string>
#include <vector>

namespace ns_orva_messager {
class SearchMgrImpl;
}  // namespace ns_orva_messager

ns_orva_messager::SearchMgrImpl* NewSearchMgrDouble(std::vector<std::string>* log);
