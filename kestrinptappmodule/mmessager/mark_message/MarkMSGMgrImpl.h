// The messenger's manager of message marks (unread again, starred). The marks belong to the user,
// not to the device: they live as synced items of the mark-unread sync service, which stores them
// on the messaging service through the web-service module and merges what other devices push. The manager turns a user
// action into one sync change, answers mark questions from the synced items, feeds server pushes
// into the service and fetches the marked messages' content from the XMS history service.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/mark_message/MarkUnreadSyncService.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {

class MarkMSGMgrImpl;

// Mark flags; the second flag word is always written 0.
inline constexpr int32_t kMarkFlagUnread = 1;
inline constexpr int32_t kMarkFlagStarred = 2;
// The query kind of a marked message's content.
inline constexpr int32_t kXMSQueryKindMark = 3;

// Hands the service's "marks ready" to every registered listener, in set order.
class SyncEventWatcher : public ns_orva_syncer::MarkUnreadSyncService::EventListener {
 public:
  ~SyncEventWatcher() override = default;
  void OnMarkUnreadDataReady() override;

  void AddListener(MarkMessageMgr::EventListener* listener);
  size_t ListenerCount() const { return m_listeners.size(); }

 private:
  std::set<MarkMessageMgr::EventListener*> m_listeners;  // not owned
};

// The content query of marked messages; its completion goes to the manager unless cancelled.
class XMS_QueryMarkMessages : public KV_webservice::XMS_QueryMessages {
 public:
  using Completion = void (MarkMSGMgrImpl::*)(XMS_QueryMarkMessages*);
  XMS_QueryMarkMessages(MarkMSGMgrImpl* owner, Completion fn) : m_owner(owner), m_fn(fn) {}
  void Complete() override;

 private:
  MarkMSGMgrImpl* m_owner;
  Completion m_fn;
};

// Record conversions.
MarkMessageItem_s ToMarkMessageItem(const orva_data::MarkUnreadItem_s& item);
orva_data::MarkUnreadItem_s ToMarkUnreadItem(const MarkMessageItem_s& item);
orva_data::MessageSendInfo_s ToMessageSendInfo(const MarkMessageItem_s& item);

class MarkMSGMgrImpl : public MarkMessageMgr::Delegate, public KV_webservice::IOrvaMarkMessageSink {
 public:
  // The service comes from the sync service hook; the watcher becomes its listener.
  MarkMSGMgrImpl();
  ~MarkMSGMgrImpl() override;
  MarkMSGMgrImpl(const MarkMSGMgrImpl&) = delete;
  MarkMSGMgrImpl& operator=(const MarkMSGMgrImpl&) = delete;

  bool MarkAsUnread(const orva_data::MessageSendInfo_s& message) override;
  bool MarkAsReaded(const orva_data::MessageSendInfo_s& message) override;
  int32_t OnMarkReqReturn(const Jvt::CStringW& requestId, int32_t result) override;
  bool OnMarkDataPush(const MarkPushRecord_s& push) override;
  bool UnMarkAllUnread(const Jvt::CStringW& sessionId) override;
  bool GetSessionMarkedAsUnreaded(const Jvt::CStringW& sessionId,
                                  std::vector<orva_data::MessageSendInfo_s>& out) override;
  int64_t GetSessionMarkedUnreadCount(const Jvt::CStringW& sessionId) override;
  bool GetAllMarkedAsUnreaded(std::vector<orva_data::MessageSendInfo_s>& out) override;
  bool MarkAsStared(const orva_data::MessageSendInfo_s& message) override;
  bool DiscardMarkAsStared(const orva_data::MessageSendInfo_s& message) override;
  bool GetAllStaredMessages(std::vector<orva_data::MessageSendInfo_s>& out) override;
  bool DiscardAllStaredMessages() override;
  bool DiscardSessionStaredMessages(const Jvt::CStringW& sessionId) override;
  bool CollectUnsyncedMarks(const std::vector<orva_data::MessageSendInfo_s>& marks,
                            std::vector<orva_data::MessageSendInfo_s>& out) override;
  bool SyncMessages(const std::vector<orva_data::MessageSendInfo_s>& marks,
                    Jvt::CStringW& outRequestId) override;
  bool IsReady() override;
  void AddEventListener(MarkMessageMgr::EventListener* listener) override;
  ns_orva_syncer::MarkUnreadSyncService* GetSyncService() override;
  // Binds the service at sign-in: its database, its request queue and the module's mark
  // interface, whose completions this manager then receives as the mark sink.
  void Init(KV_webservice::IKVWebServiceRequestRunner* channel, KV_webservice::IOrvaMarkMessageAPI* markApi,
            tqn_xmpp::ITQNXmppClient* client, XMSHistoryMessageAdaptor* historyAdaptor) override;
  bool RefreshMarks() override;
  void Reset() override;

  // A mark call returned: to OnMarkReqReturn.
  void OnMarkMessageReturned(const Jvt::CStringW& requestId, int32_t result) override;

  // The completion of a content query.
  void OnQueryMarkMessages(XMS_QueryMarkMessages* response);
  // One session of a push; `type` 1 adds, 2 removes, anything else applies a change of kind 0.
  bool OnSessionMarkDataPush(const std::vector<MarkMessageItem_s>& items, const Jvt::CStringW& sessionId,
                             int32_t type);

  // For the tests: the ids of content queries in flight.
  const std::set<Jvt::CStringW>& InFlightRequests() const { return m_inFlight; }

 private:
  // The synced marks whose flags have `flag`; for a non-empty `sessionId` only that session's.
  bool CollectMarks(int32_t flag, const Jvt::CStringW* sessionId, std::vector<MarkMessageItem_s>& out);
  bool QueryMarks(int32_t flag, const Jvt::CStringW* sessionId,
                  std::vector<orva_data::MessageSendInfo_s>& out, const char* who);
  bool ApplyOneMark(const orva_data::MessageSendInfo_s& message, int32_t flag, int32_t changeKind,
                    const char* who);
  bool DeleteMarks(std::vector<MarkMessageItem_s>& items, int32_t setFlag, int32_t clearFlag);

  KV_webservice::IKVWebServiceRequestRunner* m_channel = nullptr;  // not owned
  KV_webservice::IOrvaMarkMessageAPI* m_markApi = nullptr;         // not owned
  tqn_xmpp::ITQNXmppClient* m_client = nullptr;                    // not owned
  XMSHistoryMessageAdaptor* m_historyAdaptor = nullptr;            // not owned
  SyncEventWatcher* m_watcher = nullptr;
  ns_orva_syncer::MarkUnreadSyncService* m_service = nullptr;
  Jvt::Time m_lastRefresh;  // null: never
  std::set<Jvt::CStringW> m_inFlight;
};

}  // namespace ns_orva_messager
