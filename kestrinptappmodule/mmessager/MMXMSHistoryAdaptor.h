// Messages of the message service's history results (searches, history pages, unread and
// mark-unread contexts, unsupported messages) arrive as the XML of their message stanzas. The
// adaptor turns each into a history stanza that the XMPP client processes as if the server had
// sent it, tracks which request and session every message belongs to, and once the receive path
// reports the last message of a request or session as processed, tells the listeners of the
// request's type and finishes the request. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace tqn_xmpp {
class ITQNXmppClient;
}

namespace ns_orva_messager {

class IOrvaChatSessionContainer;
class IOrvaChatSessionSink;
class IOrvaMessage;
class IOrvaMessageContainer;

// Request types of a message-service result.
enum XMSRequestType : int32_t {
  XMSRequest_Search = 1,            // a history search that is not a session page
  XMSRequest_HistoryPage = 2,       // history pages (value: the flags below)
  XMSRequest_MarkUnreadContext = 3,
  XMSRequest_Unsupported = 4,
  XMSRequest_UnreadSessions = 5,
  XMSRequest_LastMessageContext = 6,
  XMSRequest_MarkMessage = 7,       // tracked as one list per request
};
// Flags of a history-page request's value.
inline constexpr int64_t kXMSPageNewest = 0x1;
inline constexpr int64_t kXMSPageSingleSession = 0x2;
inline constexpr int64_t kXMSPageRefreshSessions = 0x4;

// One returned message as the messenger hands it over.
struct XMSMessageParam_s {
  XMSMessageID_s key;
  CStringA stanza;  // the message stanza as the sender sent it
  CStringW sessionId;
  int32_t isLast = 0;  // the last message of its session's list in the result
  tqn_xmpp::ITQNXmppClient* client = nullptr;  // not owned; decorates the stanza
};

// One tracked message.
struct XMSTrackRecord_s {
  int32_t isLast = 0;
  CStringW sessionId;
  CStringW messageId;
  int64_t serverTime = 0;  // ms
};

// What listeners receive.
struct XMSAdaptorEvent_s {
  XMSMessageID_s key;
  int32_t code = 0;
  CStringW sessionId;
  std::vector<CStringW> returnedIds;
  std::vector<CStringW> storedIds;
  int64_t time = 0;
  std::map<CStringW, std::vector<CStringW>> sessionMessages;  // mark-message requests
  // Bit 0: the session list changed with this page; bit 2 (4): only the session list changed.
  int32_t flags = 0;
  CStringA replyData;  // what a mark-message request answered
};

// The listeners by request type; not owning them.
class EventListenerMgrImp final : public EventListenerMgr {
 public:
  EventListenerMgrImp();
  ~EventListenerMgrImp() override;
  EventListenerMgrImp(const EventListenerMgrImp&) = delete;
  EventListenerMgrImp& operator=(const EventListenerMgrImp&) = delete;

  void NotifyEvent(const XMSAdaptorEvent_s& event) override;
  // A listener may be added twice and then hears every event twice.
  void AddListener(int32_t type, EventListener* listener) override;
  // Removes every occurrence.
  void RemoveListener(int32_t type, EventListener* listener) override;

 private:
  std::map<int32_t, std::vector<EventListener*>> m_listeners;
};

class MessageIDConvertor {
 public:
  // Appends the stored message of each record; false when one is missing (the walk goes on)
  // or there is no container.
  static bool SearchedMessagesToStoredMessages(const std::vector<XMSTrackRecord_s>& records,
                                               const CStringW& sessionId,
                                               std::vector<IOrvaMessage*>& out,
                                               IOrvaMessageContainer* messages);
};

class XMSHistoryMessageAdaptor {
 public:
  // The messenger makes the adaptor with itself; its notification settings order the sessions
  // when a result asks for the session list to be refreshed.
  explicit XMSHistoryMessageAdaptor(IOrvaChatSessionSink* messenger = nullptr);
  ~XMSHistoryMessageAdaptor();
  XMSHistoryMessageAdaptor(const XMSHistoryMessageAdaptor&) = delete;
  XMSHistoryMessageAdaptor& operator=(const XMSHistoryMessageAdaptor&) = delete;

  void SetSessionContainer(IOrvaChatSessionContainer* sessions) { m_pSessionContainer = sessions; }
  void SetMessageContainer(IOrvaMessageContainer* messages) { m_pMessageContainer = messages; }
  EventListenerMgr* GetListenerMgr() { return m_pListenerMgr.get(); }
  // Replaces the listener manager (null keeps none: events go nowhere); the listeners of the
  // old one are not carried over.
  void SetListenerMgr(std::unique_ptr<EventListenerMgr> mgr) { m_pListenerMgr = std::move(mgr); }
  // Forgets every tracked request and its sessions and messages (the listeners and containers
  // stay); what arrives later for them is not tracked.
  void Reset();

  // The history stanza for the XMPP client; empty without a client, and empty (nothing
  // tracked) for a stanza that is not one bounded, well-formed <message> element.
  CStringA ConvertMessage(const XMSMessageParam_s& param);
  // The receive path processed the history message with this server time.
  void MessageReady(int64_t messageTime, const XMSMessageID_s& key);
  // A mark-message request ended without messages to track.
  void ReportEmptyResult(const XMSMessageID_s& key,
                         const std::map<CStringW, std::vector<CStringW>>& sessionMessages,
                         int32_t errorCode);

  // Internal steps, open for the tests.
  void TrackMessage(const XMSMessageParam_s& param);
  void SessionMessagesReady(const XMSTrackRecord_s& record, const XMSMessageParam_s& param,
                            const CStringW& sessionId);
  void RequestDone(const XMSMessageID_s& key);
  void HandleSingleFetchSessionData(const CStringW& sessionId, const XMSMessageParam_s& param);
  bool CollectSessions(const CStringA& requestId, std::vector<CStringW>& out);
  bool CollectMessages(const CStringA& requestId, const CStringW& sessionId,
                       std::vector<XMSTrackRecord_s>& out);
  bool CollectMessages(const CStringA& requestId, const CStringW& sessionId,
                       std::vector<CStringW>& out);
  void RemoveSessionData(const XMSMessageParam_s& param, const CStringW& sessionId);
  void RemoveRequestData(const XMSMessageID_s& key);

  // What is tracked, for the tests: sessions (or single-fetch records) per request.
  bool IsTracking(const CStringA& requestId) const;
  bool HasRequestParam(const CStringA& requestId) const { return m_requests.count(requestId) != 0; }

 private:
  struct ParsedStanza;
  void TrackParsed(const XMSMessageParam_s& param, const ParsedStanza& parsed);
  void RefreshSessions();
  void Notify(const XMSAdaptorEvent_s& event);

  using SessionTracking = std::map<CStringW, std::map<int64_t, XMSTrackRecord_s>>;
  std::map<CStringA, SessionTracking> m_tracking;
  std::map<CStringA, std::vector<XMSTrackRecord_s>> m_singleFetch;
  std::map<CStringA, XMSMessageParam_s> m_requests;
  // Sessions of a search-like request (types 1, 3-6) with several sessions that reported; the
  // request is done once every tracked session has.
  std::map<CStringA, std::set<CStringW>> m_reported;
  IOrvaChatSessionSink* m_pMessenger = nullptr;
  IOrvaChatSessionContainer* m_pSessionContainer = nullptr;
  IOrvaMessageContainer* m_pMessageContainer = nullptr;
  std::unique_ptr<EventListenerMgr> m_pListenerMgr;
};

}  // namespace ns_orva_messager
