// The per-session helpers a chat session works through: the mentions of me or of everybody
// still unread, and the server-history fetches with the ranges already fetched. Every slot is
// in its table place.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

class IOrvaAtEventContainer {
 public:
  virtual ~IOrvaAtEventContainer() = default;  // 0
  // False when the mention cannot be kept (no JID of mine, nobody mentioned).
  virtual bool AddAtEvent(const tqn_xmpp::AtMessageInfo& info) = 0;  // 1
  virtual bool AddAtEventForDBToCache(const orva_data::AtEventDBRecord_s& row) = 0;  // 2
  virtual bool HasAtMe() const = 0;  // 3
  virtual bool HasAtAll() const = 0;  // 4
  virtual void UpdateAtEventCache() = 0;  // 5
  virtual void DelAtEventByAtMsgId(const Jvt::CStringW& atMsgId) = 0;  // 6
  virtual bool IsAtEventUseful(const tqn_xmpp::AtMessageInfo& info) = 0;  // 7
  virtual bool HasAtEvent(const Jvt::CStringW& atMsgId) const = 0;  // 8
  virtual void ClearCache() = 0;  // 9
  virtual void ClearCacheAndDb() = 0;  // 10
  virtual bool GetUnreadAtMeMessages(std::vector<Jvt::CStringW>& outAtMsgIds) = 0;  // 11
  virtual bool GetUnreadAtAllMessages(std::vector<Jvt::CStringW>& outAtMsgIds) = 0;  // 12
  virtual bool GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>& outAtMsgIds) = 0;  // 13
};

// What the server reported for one history request.
struct HistoryResultItem_s {
  Jvt::CStringW sessionId;
  int32_t count = 0;   // messages returned
  int64_t begin = 0;   // server time, ms
  int64_t end = 0;
};

// One history request waiting for the server (kind 0) or a request to delete messages (kind 1).
struct HistoryRequest_s {
  int32_t kind = 0;
  std::vector<HistoryRequestItem_s> items;  // the first is the request
  std::vector<HistoryResultItem_s> results;
  int32_t error = 0;
  int32_t done = 0;
  int32_t handled = 0;  // the messenger was told of the outcome
  Jvt::Time doneTime;
};

class IOrvaMessageHistorySyncHelper {
 public:
  virtual ~IOrvaMessageHistorySyncHelper() = default;  // 0
  // True when the request was sent and is now pending.
  virtual bool RequestFor(const HistoryRequestItem_s& item, Jvt::CStringW& outRequestId) = 0;  // 1
  // True when the id is a pending request or a delete request.
  virtual bool RequestDone(const Jvt::CStringW& requestId, int32_t error,
                           const std::vector<HistoryResultItem_s>& results) = 0;  // 2
  virtual bool LastHistoryMessageReceived(const Jvt::CStringW& requestId) = 0;  // 3
  virtual bool GetHistoryRequestTime(const Jvt::CStringW& sessionId, int64_t& serverTime) = 0;  // 4
  // The time below which server history is still to be fetched; false when it is complete.
  virtual bool GetHistoryEndTime(const Jvt::CStringW& sessionId, int64_t& outServerTime) = 0;  // 5
  virtual bool RequestToDeleteMessage(const HistoryRequestItem_s& item,
                                      Jvt::CStringW& outRequestId) = 0;  // 6
  virtual bool ClearSessionHistory(const Jvt::CStringW& sessionId) = 0;  // 7
};

}  // namespace ns_orva_messager
