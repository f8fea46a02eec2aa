// The content searches of the web-service module: the records a caller creates a search request
// from (created, sent and freed on the file interface, file_web.h) and the response objects the
// module hands to the result sinks (SinkSearchMessageContent, SinkSearchFileContent). A sent
// search is cancelled by the request runner's TakeRequest with flag 1.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

// One filter of a message search: the sessions (by JID) or texts it looks in.
struct SessionFilter_s {
  int32_t type = 0;  // 0 invalid; 2 with my JID: my notes
  int32_t flag = 0;
  Jvt::CStringW jid;
  Jvt::CStringW text;
  bool IsValid() const { return type != 0 && (!jid.IsEmpty() || !text.IsEmpty()); }
};

// A message search on the server, fields in record order. Times are ms since 1970 (UTC).
struct MessageContentSearchRequest_s {
  Jvt::CStringW keyword;
  int32_t pageSize = 0;
  int32_t pageNum = 0;
  std::vector<SessionFilter_s> filters;
  Jvt::CStringW sendBy;
  int64_t fromTime = 0;  // lower bound
  int64_t toTime = 0;    // upper bound, 0: none
  int64_t searchTime = 0;      // the paging state of the previous page, passed unchanged
  int64_t lastRecordTime = 0;
  int32_t scope = 0;
};

// A (start, end) pair marking a match in a found text.
using ContentSearchRange = std::pair<int64_t, int64_t>;

// One message a message search found, as the server describes it.
class MessageContentSearchItem {
 public:
  struct Fields {
    Jvt::CStringW matchedText;
    Jvt::CStringW senderJid;
    Jvt::CStringW messageId;
    Jvt::CStringW body;
    Jvt::CStringW receiverJid;
    int64_t time = 0;  // ms since 1970
    Jvt::CStringW extraText;
    std::vector<ContentSearchRange> highlights;
    int32_t value = 0;
  };
  MessageContentSearchItem() = default;
  explicit MessageContentSearchItem(Fields fields) : f_(std::move(fields)) {}

  const Jvt::CStringW& GetMatchedText() const { return f_.matchedText; }
  const Jvt::CStringW& GetSenderJid() const { return f_.senderJid; }
  const Jvt::CStringW& GetMessageId() const { return f_.messageId; }
  const Jvt::CStringW& GetBody() const { return f_.body; }
  const Jvt::CStringW& GetReceiverJid() const { return f_.receiverJid; }
  int64_t GetTime() const { return f_.time; }
  const Jvt::CStringW& GetExtraText() const { return f_.extraText; }
  const std::vector<ContentSearchRange>& GetHighlights() const { return f_.highlights; }
  int32_t GetValue() const { return f_.value; }

 private:
  Fields f_;
};

// What a message search answers: the server's total, two texts, the paging state and the
// found messages of this page in the server's order (an entry the module could not read is
// null).
class MessageContentSearchResponse {
 public:
  struct Fields {
    int64_t totalCount = 0;
    Jvt::CStringW text1;
    Jvt::CStringW text2;
    int64_t searchTime = 0;
    int64_t lastRecordTime = 0;
    bool hasMore = false;
    int32_t scope = 0;
  };
  MessageContentSearchResponse() = default;
  MessageContentSearchResponse(Fields fields, std::vector<std::shared_ptr<const MessageContentSearchItem>> items)
      : f_(std::move(fields)), items_(std::move(items)) {}

  int64_t GetTotalCount() const { return f_.totalCount; }
  const Jvt::CStringW& GetText1() const { return f_.text1; }
  const Jvt::CStringW& GetText2() const { return f_.text2; }
  int64_t GetSearchTime() const { return f_.searchTime; }
  int64_t GetLastRecordTime() const { return f_.lastRecordTime; }
  bool HasMore() const { return f_.hasMore; }
  int32_t GetScope() const { return f_.scope; }
  const std::vector<std::shared_ptr<const MessageContentSearchItem>>& GetItems() const { return items_; }

 private:
  Fields f_;
  std::vector<std::shared_ptr<const MessageContentSearchItem>> items_;
};

}  // namespace KV_webservice
