// The stored metrics texts over arbitrary bytes: both parse forms, the merge of a cache into the
// text, and the compression and cut of what the list form read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrinptappmodule/update/MetricsCache.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Jvt::CStringW text(plat::text::utf8_to_wide(bytes).c_str());
  MetricsCacheList list;
  if (Json2MetricsCacheParser::ParseJson2MetricsCacheItem(text, &list)) {
    list.SpansMoreThanADay();
    list.Compress();
    list.AbandonItemsExceedLimit();
  }
  MetricsCache single;
  Json2MetricsCacheParser::ParseJson2MetricsCacheItem(text, &single);
  Jvt::CStringW merged = text;
  MetricsCacheFormatter::MergeCache2Json(single, &merged, L"room@chat.example", L"win");
  return 0;
}
