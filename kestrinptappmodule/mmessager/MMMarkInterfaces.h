// Marks on messages (unread again, starred) as the sessions and the user interface reach them:
// the marks manager's interface and its listener, and the per-session XMS data state with the
// unread adaptor over it. Every slot in its table place.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace KV_webservice {
class IKVWebServiceRequestRunner;
class IOrvaMarkMessageAPI;
}  // namespace KV_webservice
namespace tqn_xmpp {
class ITQNXmppClient;
}  // namespace tqn_xmpp
namespace ns_orva_syncer {
class MarkUnreadSyncService;
}  // namespace ns_orva_syncer

namespace ns_orva_messager {

class XMSHistoryMessageAdaptor;

class MarkMessageMgr {
 public:
  // Told once the synced marks have arrived.
  class EventListener {
   public:
    virtual ~EventListener() = default;  // 0
    virtual void OnMarkUnreadDataReady() = 0;  // 1
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;  // 0
    virtual bool MarkAsUnread(const orva_data::MessageSendInfo_s& message) = 0;  // 1
    virtual bool MarkAsReaded(const orva_data::MessageSendInfo_s& message) = 0;  // 2
    virtual int32_t OnMarkReqReturn(const Jvt::CStringW& requestId, int32_t result) = 0;  // 3
    virtual bool OnMarkDataPush(const MarkPushRecord_s& push) = 0;  // 4
    virtual bool UnMarkAllUnread(const Jvt::CStringW& sessionId) = 0;  // 5
    virtual bool GetSessionMarkedAsUnreaded(const Jvt::CStringW& sessionId,
                                            std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 6
    virtual int64_t GetSessionMarkedUnreadCount(const Jvt::CStringW& sessionId) = 0;  // 7
    virtual bool GetAllMarkedAsUnreaded(std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 8
    virtual bool MarkAsStared(const orva_data::MessageSendInfo_s& message) = 0;  // 9
    virtual bool DiscardMarkAsStared(const orva_data::MessageSendInfo_s& message) = 0;  // 10
    virtual bool GetAllStaredMessages(std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 11
    virtual bool DiscardAllStaredMessages() = 0;  // 12
    virtual bool DiscardSessionStaredMessages(const Jvt::CStringW& sessionId) = 0;  // 13
    virtual bool CollectUnsyncedMarks(const std::vector<orva_data::MessageSendInfo_s>& marks,
                                      std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 14
    virtual bool SyncMessages(const std::vector<orva_data::MessageSendInfo_s>& marks,
                              Jvt::CStringW& outRequestId) = 0;  // 15
    virtual bool IsReady() = 0;  // 16
    virtual void AddEventListener(EventListener* listener) = 0;  // 17
    virtual ns_orva_syncer::MarkUnreadSyncService* GetSyncService() = 0;  // 18
    virtual void Init(KV_webservice::IKVWebServiceRequestRunner* channel,
                      KV_webservice::IOrvaMarkMessageAPI* markApi, tqn_xmpp::ITQNXmppClient* client,
                      XMSHistoryMessageAdaptor* historyAdaptor) = 0;  // 19
    virtual bool RefreshMarks() = 0;  // 20
    virtual void Reset() = 0;  // 21
  };
};

// The separately allocated cell through which the unread adaptor owns its marks manager.
struct MarkMessageMgrCell {
  MarkMessageMgr::Delegate* mgr = nullptr;
};

class XMSDataState {
 public:
  virtual ~XMSDataState() = default;  // 0
  virtual int32_t IsXMSDataReady(const Jvt::CStringW& sessionId) = 0;  // 1
  virtual void SetXMSDataReady(const Jvt::CStringW& sessionId) = 0;  // 2
};

class UnreadDataAdaptor : public XMSDataState, public MarkMessageMgr::EventListener {
 public:
  virtual MarkMessageMgrCell* GetMarkMessageMgr() = 0;  // 3
  virtual int64_t GetSessionUnreadCount(const Jvt::CStringW& sessionId) = 0;  // 4
  virtual int64_t GetMarkedUnreadCount() = 0;  // 5
  virtual int64_t GetSessionMarkedUnreadCount(const Jvt::CStringW& sessionId) = 0;  // 6
  virtual int32_t GetSessionMarkedAsUnreaded(const Jvt::CStringW& sessionId,
                                             std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 7
  virtual int32_t GetXMSDataState(const Jvt::CStringW& sessionId) = 0;  // 8
  virtual bool IsMessageMarkedUnread(const Jvt::CStringW& sessionId,
                                     const Jvt::CStringW& messageId) = 0;  // 9
  virtual void MarkAsUnread(const orva_data::MessageSendInfo_s& message) = 0;  // 10
  virtual void MarkAsReaded(const orva_data::MessageSendInfo_s& message) = 0;  // 11
  virtual void UnMarkAllUnread(const Jvt::CStringW& sessionId) = 0;  // 12
  virtual void ResetMarks() = 0;  // 13
  virtual void Uninit() = 0;  // 14
};

// The messenger's unread adaptor, defined in mark_message/UnreadDataAdaptorImpl.h.
class UnreadDataAdaptorImpl;

}  // namespace ns_orva_messager
