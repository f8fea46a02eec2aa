/*
 * Builds a recording double of the message search: the operations listed in the class go through
 * the double macros, and one factory function hands the object out as the search's own type.
 */
#include "kestrinptappmodule/search/SearchDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/search/SearchMgr.h"

namespace {

class SearchDouble final : public ns_orva_messager::SearchMgrImpl, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(SearchDouble, "SearchMgrImpl")
  KV_DOUBLE_OP(void, Setup, (void*, KV_webservice::IKVWebServiceAPI*, void*, void*))
  KV_DOUBLE_OP(void, OnFileSearchResult, (const Jvt::CStringW&, int32_t, const void*))
  KV_DOUBLE_OP(void, OnMessageSearchResult, (const Jvt::CStringW&, int32_t, const void*))
};

}  // namespace

ns_orva_messager::SearchMgrImpl* NewSearchMgrDouble(std::vector<std::string>* log) {
  // Null when the allocation fails, since this form of new does not throw.
  return new (std::nothrow) SearchDouble(log);
}
