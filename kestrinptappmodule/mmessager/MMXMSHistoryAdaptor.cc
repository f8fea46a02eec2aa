// The message service's history adaptor, its listener manager and the look-up of returned
// messages among the stored ones.
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"

#include <tinyxml2.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "outside/jvt/jvt_log.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace ns_orva_messager {

namespace {

// The XMPP client's own bounds for one stanza: a result's stanza reaches its stanza processing
// as if the server had sent it, so it must fit what the server's stream may carry.
constexpr size_t kMaxStanzaBytes = size_t{1} << 20;
constexpr int kMaxStanzaDepth = 64;

const void* Addr(const void* p) { return p; }

// Whether the elements of `xml` nest deeper than the limit. Markup that opens no element
// (comments, CDATA, declarations, processing instructions) is skipped; quoted attribute values
// may hold '>'. Anything malformed is left to the parser.
bool NestsTooDeep(std::string_view xml, int limit) {
  int depth = 0;
  size_t i = 0;
  const size_t n = xml.size();
  // Without a terminator i goes to the end, so the outer loop stops instead of meeting the same
  // bracket again.
  auto skip_to = [&](std::string_view end) {
    const size_t at = xml.find(end, i);
    i = at == std::string_view::npos ? n : at + end.size();
  };
  while (i < n) {
    if (xml[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = xml.substr(i);
    // Comments and CDATA are tested before the general declaration, because their bodies may hold
    // '>', where the plain search would stop too soon and take the rest for markup.
    if (rest.substr(0, 4) == "<!--") {
      skip_to("-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      skip_to("]]>");
    } else if (rest.substr(0, 2) == "<?") {
      skip_to("?>");
    } else if (rest.substr(0, 2) == "<!") {
      skip_to(">");
    } else if (rest.substr(0, 2) == "</") {
      --depth;
      skip_to(">");
    } else {
      char quote = 0;
      size_t j = i + 1;
      for (; j < n; ++j) {
        const char c = xml[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // At this point j stands on the closing bracket, or at n when the tag never closes; an
      // unclosed tag counts as an open element.
      const bool empty = j < n && j > i + 1 && xml[j - 1] == '/';
      // Only an element that stays open adds a level. With a limit of 64, sixty-four nested
      // elements pass and the 65th start tag returns true, while a self-closing element isn't
      // counted at any level.
      if (!empty && ++depth > limit) return true;
      i = j < n ? j + 1 : n;
    }
  }
  return false;
}

// The local part of an element name ("x:qmext" -> "qmext").
std::string_view LocalName(const char* name) {
  std::string_view v(name != nullptr ? name : "");
  const size_t colon = v.rfind(':');
  return colon == std::string_view::npos ? v : v.substr(colon + 1);
}

// tinyxml2 returns null for an absent attribute, and a std::string can't be built from null. The
// empty text used instead is what TrackParsed refuses.
const char* Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// What TrackMessage reads from a stanza.
struct XMSHistoryMessageAdaptor::ParsedStanza {
  std::string messageId;
  // Stays text here, so that TrackParsed can tell a missing time from one that is no number.
  std::string serverTime;
};

namespace {

enum class StanzaVerdict { ok, too_large, too_deep, malformed, not_message };

const char* VerdictText(StanzaVerdict v) {
  switch (v) {
    case StanzaVerdict::ok: return "ok";
    case StanzaVerdict::too_large: return "too large";
    case StanzaVerdict::too_deep: return "nested too deep";
    case StanzaVerdict::malformed: return "not well-formed";
    case StanzaVerdict::not_message: return "not a message";
  }
  return "";
}

// Bounds first (the reader recurses per element), then one parse; the stanza must be exactly
// one element. `root` is the stanza's element when the verdict is ok.
StanzaVerdict ParseBounded(const CStringA& xml, tinyxml2::XMLDocument& doc, const tinyxml2::XMLElement*& root) {
  // The element belongs to doc, so the caller must keep doc alive for as long as it uses root.
  root = nullptr;
  const std::string_view v(xml.GetString(), static_cast<size_t>(xml.GetLength()));
  // The cheap length test goes first, so the scans and the parser get at most 1048576 bytes; a
  // stanza of exactly that length passes.
  if (v.size() > kMaxStanzaBytes) return StanzaVerdict::too_large;
  // XML is UTF-8, without NULs.
  if (v.find('\0') != std::string_view::npos || !plat::text::is_valid_utf8(v)) return StanzaVerdict::malformed;
  if (NestsTooDeep(v, kMaxStanzaDepth)) return StanzaVerdict::too_deep;
  if (doc.Parse(v.data(), v.size()) != tinyxml2::XML_SUCCESS) return StanzaVerdict::malformed;
  int elements = 0;
  // Comments and declarations beside the element are let through, loose text isn't. The count then
  // refuses both a document without an element and one with two in a row, where root would point
  // at the second.
  for (const tinyxml2::XMLNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->ToElement() != nullptr) {
      ++elements;
      root = node->ToElement();
    } else if (node->ToText() != nullptr) {
      return StanzaVerdict::malformed;
    }
  }
  if (elements != 1) {
    root = nullptr;
    return StanzaVerdict::malformed;
  }
  return StanzaVerdict::ok;
}

void ReadTrackFields(const tinyxml2::XMLElement* root, std::string& id, std::string& time) {
  id = Text(root->Attribute("id"));
  time.clear();
  for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    // Any prefix will do, and only direct children of the root are looked at. The first qmext
    // decides: if it has no t, time stays empty and a later one isn't asked.
    if (LocalName(child->Value()) == "qmext") {
      time = Text(child->Attribute("t"));
      break;
    }
  }
}

}  // namespace

// --- Listener manager --------------------------------------------------------------------

EventListenerMgrImp::EventListenerMgrImp() {
  JVT_LOG(1) << "ns_orva_messager::EventListenerMgrImp::EventListenerMgrImp";
}

EventListenerMgrImp::~EventListenerMgrImp() {
  JVT_LOG(1) << "ns_orva_messager::EventListenerMgrImp::~EventListenerMgrImp";
}

void EventListenerMgrImp::NotifyEvent(const XMSAdaptorEvent_s& event) {
  const auto it = m_listeners.find(event.key.kind);
  if (it == m_listeners.end()) return;
  // A copy: a listener may add or remove listeners while it hears the event.
  const std::vector<EventListener*> listeners = it->second;
  // Listeners are called in the order they were added. One that another listener removes during
  // the round is still in the copy and gets called, so it must stay alive until NotifyEvent
  // returns.
  for (EventListener* listener : listeners) {
    if (listener != nullptr) listener->OnEvent(event);
  }
}

void EventListenerMgrImp::AddListener(int32_t type, EventListener* listener) {
  if (listener == nullptr) return;
  // A listener added twice for one type hears each event twice; RemoveListener then drops both
  // entries at once.
  m_listeners[type].push_back(listener);
}

void EventListenerMgrImp::RemoveListener(int32_t type, EventListener* listener) {
  const auto it = m_listeners.find(type);
  if (it == m_listeners.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

// --- Stored counterparts -----------------------------------------------------------------

bool MessageIDConvertor::SearchedMessagesToStoredMessages(const std::vector<XMSTrackRecord_s>& records,
                                                          const CStringW& sessionId,
                                                          std::vector<IOrvaMessage*>& out,
                                                          IOrvaMessageContainer* messages) {
  if (messages == nullptr) return false;
  bool all = true;
  // Found messages are appended to out, so its positions don't follow those of records once one is
  // missing: of three records with the second unknown, out gets two messages and the result is
  // false. An empty list of records gives true.
  for (const XMSTrackRecord_s& record : records) {
    IOrvaMessage* message = messages->QueryMessageByXMPPGuid(sessionId, record.messageId);
    if (message != nullptr) {
      out.push_back(message);
      continue;
    }
    JVT_LOG(2) << "[MessageIDConvertor::SearchedMessagesToStoredMessages] cannot find msg for session:"
               << sessionId << ", guid:" << record.messageId;
    all = false;
  }
  return all;
}

// --- The adaptor -------------------------------------------------------------------------

XMSHistoryMessageAdaptor::XMSHistoryMessageAdaptor(IOrvaChatSessionSink* messenger)
    : m_pMessenger(messenger), m_pListenerMgr(std::make_unique<EventListenerMgrImp>()) {
  JVT_LOG(1) << "XMSHistoryMessageAdaptor -this-:" << Addr(this);
}

XMSHistoryMessageAdaptor::~XMSHistoryMessageAdaptor() {
  JVT_LOG(1) << "~XMSHistoryMessageAdaptor -this-:" << Addr(this);
  m_pListenerMgr.reset();
}

// Forgets the requests without telling the listeners, which stay registered. A MessageReady that
// comes later for one of them finds no record and ends with a log line.
void XMSHistoryMessageAdaptor::Reset() {
  JVT_LOG(1) << "[XMSHistoryMessageAdaptor::Reset] requests:" << static_cast<int>(m_requests.size())
             << ", tracked:" << static_cast<int>(m_tracking.size());
  m_tracking.clear();
  m_singleFetch.clear();
  m_requests.clear();
  m_reported.clear();
}

// Checks the stanza, decorates it and records it for MessageReady, with one parse serving both the
// check and the tracking. A refused stanza is neither decorated nor tracked and gives an empty
// text. Without a client the text is empty as well, yet the message is tracked, so an empty result
// alone doesn't mean refusal.
CStringA XMSHistoryMessageAdaptor::ConvertMessage(const XMSMessageParam_s& param) {
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  const tinyxml2::XMLElement* root = nullptr;
  StanzaVerdict verdict = ParseBounded(param.stanza, doc, root);
  if (verdict == StanzaVerdict::ok && std::string_view(Text(root->Value())) != "message") {
    // The root's name is compared together with its prefix, unlike that of qmext: x:message is
    // refused.
    verdict = StanzaVerdict::not_message;
  }
  if (verdict != StanzaVerdict::ok) {
    JVT_LOG(1) << "[XMSHistoryMessageAdaptor::ConvertMessage] refused stanza (" << VerdictText(verdict)
               << "), req id:" << param.key.requestId << ", session:" << param.sessionId
               << ", size:" << param.stanza.GetLength();
    return CStringA();
  }

  CStringA decorated;
  if (param.client != nullptr) {
    decorated = param.client->DecorateHistory(param.stanza, CStringA(param.isLast ? "true" : "false"),
                                              CStringA(std::to_string(param.key.value)),
                                              CStringA(std::to_string(param.key.kind)),
                                              param.key.requestId);
  }
  ParsedStanza parsed;
  ReadTrackFields(root, parsed.messageId, parsed.serverTime);
  TrackParsed(param, parsed);
  return decorated;
}

void XMSHistoryMessageAdaptor::TrackMessage(const XMSMessageParam_s& param) {
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  const tinyxml2::XMLElement* root = nullptr;
  const StanzaVerdict verdict = ParseBounded(param.stanza, doc, root);
  ParsedStanza parsed;
  // On any other verdict parsed stays empty and TrackParsed turns it down. Unlike in
  // ConvertMessage, the root's name isn't checked.
  if (verdict == StanzaVerdict::ok) ReadTrackFields(root, parsed.messageId, parsed.serverTime);
  TrackParsed(param, parsed);
}

void XMSHistoryMessageAdaptor::TrackParsed(const XMSMessageParam_s& param, const ParsedStanza& parsed) {
  if (parsed.messageId.empty()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::TrackMessage] message id empty, failed to track message.";
    return;
  }
  if (parsed.serverTime.empty()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::TrackMessage] svr time empty, failed to track message.";
    return;
  }
  int64_t serverTime = 0;
  // A time that is no number (or 0) could never be reported ready and would keep its request
  // open for good.
  if (!Jvt::StringToInt64(parsed.serverTime, &serverTime) || serverTime == 0) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::TrackMessage] svr time invalid, failed to track message, t:"
               << parsed.serverTime;
    return;
  }
  JVT_LOG(1) << "[XMSHistoryMessageAdaptor::TrackMessage] track message, session:" << param.sessionId
             << ", msg id:" << parsed.messageId << ", t:" << parsed.serverTime
             << ", is last:" << (param.isLast ? "true" : "false");
  XMSTrackRecord_s record;
  record.isLast = param.isLast;
  record.sessionId = param.sessionId;
  record.messageId = Jvt::UTF8ToWide(parsed.messageId);
  record.serverTime = serverTime;
  // Mark requests get a flat list, as one event reports the messages of all their sessions
  // together. The other kinds are filed by request, session and time, because they are reported
  // session by session; there a second message with the same session and time replaces the first.
  if (param.key.kind == XMSRequest_MarkMessage) {
    m_singleFetch[param.key.requestId].push_back(std::move(record));
  } else {
    m_tracking[param.key.requestId][param.sessionId][serverTime] = std::move(record);
  }
  // Each tracked message overwrites the request's parameters, so those of the latest one apply
  // when MessageReady and RequestDone read them.
  m_requests[param.key.requestId] = param;
}

void XMSHistoryMessageAdaptor::Notify(const XMSAdaptorEvent_s& event) {
  if (m_pListenerMgr) m_pListenerMgr->NotifyEvent(event);
}

// Only the time of a record marked as last moves a request on. With records at 100, 200 and 300,
// the one at 300 marked last, calls for 100 and 200 change nothing and the call for 300 reports
// the request.
void XMSHistoryMessageAdaptor::MessageReady(int64_t messageTime, const XMSMessageID_s& key) {
  JVT_LOG(1) << "[XMSHistoryMessageAdaptor::MessageReady] msg time: " << messageTime
             << ", req id:" << key.requestId;
  if (messageTime == 0 || key.requestId.IsEmpty()) return;

  if (key.kind == XMSRequest_MarkMessage) {
    const auto list = m_singleFetch.find(key.requestId);
    if (list == m_singleFetch.end()) {
      JVT_LOG(2) << "[XMSHistoryMessageAdaptor::MessageReady] no tracking record for req:" << key.requestId;
      return;
    }
    const auto& records = list->second;
    const bool done = std::any_of(records.begin(), records.end(), [&](const XMSTrackRecord_s& r) {
      return r.serverTime == messageTime && r.isLast != 0;
    });
    if (!done) return;
    XMSAdaptorEvent_s event;
    const auto param = m_requests.find(key.requestId);
    // The key kept at tracking is preferred, since the look-ups above have matched the caller's
    // key only by kind and request ID.
    event.key = param != m_requests.end() ? param->second.key : key;
    event.code = 0;
    for (const XMSTrackRecord_s& r : records) event.sessionMessages[r.sessionId].push_back(r.messageId);
    Notify(event);
    // This erases the list that records refers to, so the event has to be filled and sent before.
    RequestDone(event.key);
    return;
  }

  const auto tracking = m_tracking.find(key.requestId);
  if (tracking == m_tracking.end()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::MessageReady] no tracking record for req:" << key.requestId;
    return;
  }
  // The key names no session, so the time alone picks it: the first session found whose last
  // record has this time is reported. The return then keeps the loop from going on over a map that
  // may have lost entries.
  for (const auto& [sessionId, records] : tracking->second) {
    const auto found = records.find(messageTime);
    if (found == records.end() || found->second.isLast == 0) continue;
    // Copies: the steps below may drop the tracking they come from.
    const XMSTrackRecord_s record = found->second;
    const CStringW session = sessionId;
    // TrackParsed fills m_tracking and m_requests together, so a tracked request has its
    // parameters here.
    const XMSMessageParam_s param = m_requests[key.requestId];
    SessionMessagesReady(record, param, session);
    return;
  }
}

void XMSHistoryMessageAdaptor::ReportEmptyResult(const XMSMessageID_s& key,
                                                 const std::map<CStringW, std::vector<CStringW>>& sessionMessages,
                                                 int32_t errorCode) {
  // Only mark requests can be ended this way. No tracked record is needed: the caller's session
  // messages and error code go to the listeners unchanged, and RequestDone then drops whatever was
  // tracked for the request.
  if (key.requestId.IsEmpty() || key.kind != XMSRequest_MarkMessage) return;
  XMSAdaptorEvent_s event;
  event.key = key;
  event.code = errorCode;
  event.sessionMessages = sessionMessages;
  Notify(event);
  RequestDone(key);
}

void XMSHistoryMessageAdaptor::SessionMessagesReady(const XMSTrackRecord_s& record,
                                                    const XMSMessageParam_s& param,
                                                    const CStringW& sessionId) {
  JVT_LOG(1) << "[XMSHistoryMessageAdaptor::SessionMessagesReady] session:" << sessionId
             << ", req id:" << param.key.requestId << " last msg t:" << record.serverTime;
  if (sessionId.IsEmpty() || param.key.requestId.IsEmpty()) return;
  const CStringA& requestId = param.key.requestId;

  switch (param.key.kind) {
    case XMSRequest_Search:
    case XMSRequest_MarkUnreadContext:
    case XMSRequest_Unsupported:
    case XMSRequest_UnreadSessions:
    case XMSRequest_LastMessageContext: {
      XMSAdaptorEvent_s event;
      event.key = param.key;
      event.code = param.key.kind == XMSRequest_Search ? 100000200 : 0;
      event.sessionId = sessionId;
      // The IDs are gathered before RequestDone, which erases the tracking they are read from.
      CollectMessages(requestId, sessionId, event.returnedIds);
      if (param.key.kind == XMSRequest_LastMessageContext) event.time = record.serverTime;
      Notify(event);
      std::vector<CStringW> sessions;
      CollectSessions(requestId, sessions);
      if (sessions.size() == 1) {
        RequestDone(param.key);
        return;
      }
      // Several sessions: the request is done once each of them has reported.
      std::set<CStringW>& reported = m_reported[requestId];
      // With sessions A and B, A's report leaves the set at A and the request open; B's report
      // completes it. Names are kept rather than a count, so that a second report of A can't stand
      // in for B.
      reported.insert(sessionId);
      const bool all = std::all_of(sessions.begin(), sessions.end(),
                                   [&](const CStringW& s) { return reported.count(s) != 0; });
      if (all) RequestDone(param.key);
      return;
    }
    case XMSRequest_HistoryPage: {
      IOrvaChatSession* found =
          m_pSessionContainer != nullptr ? m_pSessionContainer->FindChatSessionByID(sessionId) : nullptr;
      if (auto* session = dynamic_cast<COrvaChatSession*>(found)) session->UpdateLastMessageFromCache();
      // Here finished sessions are removed instead of noted. With A and B tracked, A's end sees
      // two sessions and drops A; B's end then sees one and closes the request. So the count has
      // to be taken before RemoveSessionData.
      std::vector<CStringW> sessions;
      CollectSessions(requestId, sessions);
      if (sessions.size() == 1) RequestDone(param.key);
      // A request that just ended has nothing left to drop.
      if (m_tracking.count(requestId) != 0) RemoveSessionData(param, sessionId);
      return;
    }
    default:
      return;
  }
}

void XMSHistoryMessageAdaptor::RefreshSessions() {
  if (m_pSessionContainer == nullptr) return;
  IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pMessenger);
  int32_t changed = 0;
  // SortSessions wants a place for its change flag, but the value isn't used here. Without
  // messenger events it is given a null setting manager.
  m_pSessionContainer->SortSessions(&changed, events != nullptr ? events->GetNotificationSettingMgr() : nullptr);
}

void XMSHistoryMessageAdaptor::RequestDone(const XMSMessageID_s& key) {
  JVT_LOG(1) << "[XMSHistoryMessageAdaptor::RequestDone] req:" << key.requestId;
  // These steps come before the removal at the end, because the single-session one still reads the
  // tracked messages. When both flags are set, the refresh wins and the single-session step is
  // skipped.
  if (key.kind == XMSRequest_HistoryPage) {
    if ((key.value & kXMSPageRefreshSessions) != 0) {
      RefreshSessions();
    } else if ((key.value & kXMSPageSingleSession) != 0) {
      std::vector<CStringW> sessions;
      if (CollectSessions(key.requestId, sessions) && sessions.size() == 1) {
        const auto param = m_requests.find(key.requestId);
        XMSMessageParam_s p;
        if (param != m_requests.end()) p = param->second;
        // The caller's key replaces the stored one, so HandleSingleFetchSessionData tests the same
        // flags as the branch above did.
        p.key = key;
        HandleSingleFetchSessionData(sessions.front(), p);
      }
    }
  }
  // The range test relies on the order of the enum's values: a kind numbered outside Search to
  // MarkMessage keeps its tracking.
  if (key.kind >= XMSRequest_Search && key.kind <= XMSRequest_MarkMessage) RemoveRequestData(key);
}

// Pairs the messages a page returned with their stored counterparts, lets the session merge the
// two lists and sends the listeners one event with the returned and the merged IDs. It reads the
// tracked records, so RequestDone calls it ahead of RemoveRequestData.
void XMSHistoryMessageAdaptor::HandleSingleFetchSessionData(const CStringW& sessionId,
                                                            const XMSMessageParam_s& param) {
  if (sessionId.IsEmpty()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::HandleSingleFetchSessionData] session ID empty.";
    return;
  }
  if ((param.key.value & kXMSPageSingleSession) == 0) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::HandleSingleFetchSessionData] NOT a single fetch session data.";
    return;
  }
  std::vector<XMSTrackRecord_s> records;
  CollectMessages(param.key.requestId, sessionId, records);
  std::vector<IOrvaMessage*> stored;
  // The result isn't looked at: returned messages that aren't stored are left out of stored, and
  // the session is handed both lists.
  MessageIDConvertor::SearchedMessagesToStoredMessages(records, sessionId, stored, m_pMessageContainer);
  std::vector<CStringW> returnedIds;
  std::vector<CStringW> storedIds;
  // Taken before the sorts below, so the event's returnedIds keep the order of collection and not
  // newest first.
  for (const XMSTrackRecord_s& r : records) returnedIds.push_back(r.messageId);
  for (IOrvaMessage* m : stored) storedIds.push_back(m->GetMessageID());
  JVT_LOG(1) << "[XMSHistoryMessageAdaptor::HandleSingleFetchSessionData] req id:" << param.key.requestId
             << ", session id:" << sessionId << ", xms returned msg count:" << records.size()
             << ", msg count found in db:" << stored.size();

  XMSAdaptorEvent_s event;
  event.key = param.key;
  event.code = 0;
  event.sessionId = sessionId;
  event.returnedIds = returnedIds;

  IOrvaChatSession* found =
      m_pSessionContainer != nullptr ? m_pSessionContainer->FindChatSessionByID(sessionId) : nullptr;
  auto* session = dynamic_cast<COrvaChatSession*>(found);
  // Without a session object there is nothing to merge into. The IDs of the stored messages go out
  // as they were found, so the listeners still hear that the request ended.
  if (session == nullptr) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::HandleSingleFetchSessionData] cannot find session for:" << sessionId;
    RefreshSessions();
    event.storedIds = storedIds;
    Notify(event);
    return;
  }
  // Newest first; records of one time keep their order.
  std::stable_sort(records.begin(), records.end(), [](const XMSTrackRecord_s& a, const XMSTrackRecord_s& b) {
    // Strictly greater, because the sort needs false for equal elements. Times 100, 300, 200
    // become 300, 200, 100.
    return a.serverTime > b.serverTime;
  });
  std::stable_sort(stored.begin(), stored.end(), [](IOrvaMessage* a, IOrvaMessage* b) {
    return a->GetServerTime() > b->GetServerTime();
  });
  session->OnQueryMicroserviceMessagesReturn(stored, records, session, 0);
  std::vector<CStringW> merged;
  if ((param.key.value & kXMSPageNewest) != 0) {
    session->mergeAndLinkNewestMessages(records, stored, merged);
  } else {
    session->mergeAndLinkOnepageMessages(records, stored, merged);
  }
  // Comes before Notify, so the listeners run only after the session was told that its sync
  // request is finished.
  session->finishedSyncRequest();
  event.storedIds = merged;
  Notify(event);
  if ((param.key.value & kXMSPageNewest) != 0) RefreshSessions();
}

// Appends to out without emptying it. Mark requests are kept in m_singleFetch, so their IDs aren't
// found through this look-up.
bool XMSHistoryMessageAdaptor::CollectSessions(const CStringA& requestId, std::vector<CStringW>& out) {
  const auto it = m_tracking.find(requestId);
  if (it == m_tracking.end()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::CollectSessions] no tracking record for req:" << requestId;
    return false;
  }
  for (const auto& entry : it->second) out.push_back(entry.first);
  return true;
}

bool XMSHistoryMessageAdaptor::CollectMessages(const CStringA& requestId, const CStringW& sessionId,
                                               std::vector<XMSTrackRecord_s>& out) {
  const auto it = m_tracking.find(requestId);
  if (it == m_tracking.end()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::CollectMessages] no tracking record for req:" << requestId;
    return false;
  }
  const auto session = it->second.find(sessionId);
  if (session == it->second.end()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::CollectMessages] no tracking record for req:" << requestId
               << ", session:" << sessionId;
    return false;
  }
  for (const auto& entry : session->second) out.push_back(entry.second);
  return true;
}

bool XMSHistoryMessageAdaptor::CollectMessages(const CStringA& requestId, const CStringW& sessionId,
                                               std::vector<CStringW>& out) {
  std::vector<XMSTrackRecord_s> records;
  // The records go into a local list first, so out is untouched when the request or session isn't
  // tracked.
  if (!CollectMessages(requestId, sessionId, records)) return false;
  for (const XMSTrackRecord_s& r : records) out.push_back(r.messageId);
  return true;
}

void XMSHistoryMessageAdaptor::RemoveSessionData(const XMSMessageParam_s& param, const CStringW& sessionId) {
  const auto it = m_tracking.find(param.key.requestId);
  if (it == m_tracking.end()) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::RemoveSessionData] no tracking record for req:"
               << param.key.requestId;
    return;
  }
  // Erasing the last session must also take the request's entry away, as below; an empty one left
  // behind would keep IsTracking true.
  it->second.erase(sessionId);
  // A request whose last session went is done with; its parameters stay.
  if (it->second.empty()) m_tracking.erase(it);
}

void XMSHistoryMessageAdaptor::RemoveRequestData(const XMSMessageID_s& key) {
  // Dropped for both branches, so a request ID that is used again doesn't start with sessions
  // already noted as reported.
  m_reported.erase(key.requestId);
  if (key.kind == XMSRequest_MarkMessage) {
    if (m_singleFetch.erase(key.requestId) == 0) {
      JVT_LOG(2) << "[XMSHistoryMessageAdaptor::RemoveRequestData] no tracking record for req:" << key.requestId;
    }
    return;
  }
  if (m_tracking.erase(key.requestId) == 0) {
    JVT_LOG(2) << "[XMSHistoryMessageAdaptor::RemoveRequestData] no tracking record for req:" << key.requestId;
  }
}

bool XMSHistoryMessageAdaptor::IsTracking(const CStringA& requestId) const {
  // A request lives in one of these two maps, depending on its kind. m_requests isn't asked,
  // because its entries outlast the request.
  return m_tracking.count(requestId) != 0 || m_singleFetch.count(requestId) != 0;
}

}  // namespace ns_orva_messager
