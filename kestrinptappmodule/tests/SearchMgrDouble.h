// The application suites' search manager: the real class whose binding, unbinding and server
// results are only recorded, so the application's sequences can be checked line by line.
#pragma once

#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/search/SearchMgr.h"

class SearchMgrDouble final : public ns_orva_messager::SearchMgrImpl, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(SearchMgrDouble, "SearchMgrImpl")
  KV_DOUBLE_OP(void, Init, (const ns_orva_messager::SearchMgrContext_s&))
  KV_DOUBLE_OP(void, Uninit, ())
  KV_DOUBLE_OP(void, OnFileSearchResult, (const Jvt::CStringW&, int32_t, const void*))
  KV_DOUBLE_OP(void, OnMessageSearchResult, (const Jvt::CStringW&, int32_t, const void*))
};

inline ns_orva_messager::SearchMgrImpl* NewSearchMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) SearchMgrDouble(log);
}
