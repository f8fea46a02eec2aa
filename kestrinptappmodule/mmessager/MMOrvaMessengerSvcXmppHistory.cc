// A chat session's server history over the XMPP connection: the history-sync helper's requests
// go to the server's history query, and each answer (one "history" element holding the stored
// messages, oldest first) becomes the helper's result record while its messages are replayed
// into the XMPP client as history, so that the ordinary receive path stores them. The stand-in
// client hands the messages over in that element only: this replay is their one road in.
#include <tinyxml2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

// Messages asked for per page when catching up after a lost connection (the server may answer
// fewer).
constexpr int32_t kCatchUpPage = 50;
using M = MessengerMember;

// The client's bound for one stanza; the server keeps its answers below it.
constexpr size_t kMaxHistoryAnswerBytes = size_t{1} << 20;
// The error a request gets when its answer cannot be read (the client's refusal value).
constexpr int32_t kUnreadableAnswer = 1;
// Replayed messages carry a request id that no message-service request has (those are
// numbered from 1), so the message-service history adaptor tracks none of them.
constexpr const char* kReplayRequestId = "0";

std::string_view AnswerLocalName(const char* name) {
  std::string_view v(name != nullptr ? name : "");
  const size_t colon = v.rfind(':');
  return colon == std::string_view::npos ? v : v.substr(colon + 1);
}

// The message's server time (ms) from its extension element, 0 without one.
int64_t ServerTimeOf(const tinyxml2::XMLElement* message) {
  for (const tinyxml2::XMLElement* child = message->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const std::string_view name = AnswerLocalName(child->Value());
    int64_t t = 0;
    if (name == "qmext") {
      const char* text = child->Attribute("t");
      return text != nullptr && Jvt::StringToInt64(std::string_view(text), &t) && t > 0 ? t : 0;
    }
    // The server's stamp among the message's fields: <x xmlns="orva:msg"><f n="serverTime">.
    const char* ns = child->Attribute("xmlns");
    if (name != "x" || ns == nullptr || std::string_view(ns) != "orva:msg") continue;
    for (const tinyxml2::XMLElement* f = child->FirstChildElement(); f != nullptr; f = f->NextSiblingElement()) {
      const char* n = f->Attribute("n");
      if (AnswerLocalName(f->Value()) != "f" || n == nullptr || std::string_view(n) != "serverTime") continue;
      const char* text = f->GetText();
      if (text != nullptr && Jvt::StringToInt64(std::string_view(text), &t) && t > 0) return t;
    }
  }
  return 0;
}

// Reads one answer: the result record of `sessionId` (count, the oldest and newest server
// times among the messages) and each message's stanza, oldest first. Null when it can be
// read, else why not.
const char* ReadHistoryAnswer(const Jvt::CStringA& data, const Jvt::CStringW& sessionId, HistoryResultItem_s& out,
                              std::vector<std::string>& messages) {
  const std::string_view v(data.GetString(), static_cast<size_t>(data.GetLength()));
  if (v.empty()) return "empty";
  if (v.size() > kMaxHistoryAnswerBytes) return "too large";
  if (v.find('\0') != std::string_view::npos || !plat::text::is_valid_utf8(v)) return "not UTF-8";
  // The reader bounds the nesting itself (it fails past its element depth).
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.Parse(v.data(), v.size()) != tinyxml2::XML_SUCCESS) return "not well-formed";
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr || root->NextSiblingElement() != nullptr) return "not one element";
  const char* ns = root->Attribute("xmlns");
  if (AnswerLocalName(root->Value()) != "history" || ns == nullptr || std::string_view(ns) != "orva:history") {
    return "not a history element";
  }
  out = HistoryResultItem_s();
  out.sessionId = sessionId;
  for (const tinyxml2::XMLElement* m = root->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
    if (AnswerLocalName(m->Value()) != "message") continue;
    tinyxml2::XMLPrinter printer(nullptr, true);
    m->Accept(&printer);
    messages.emplace_back(printer.CStr());
    ++out.count;
    if (const int64_t t = ServerTimeOf(m); t != 0) {
      out.begin = out.begin == 0 ? t : std::min(out.begin, t);
      out.end = std::max(out.end, t);
    }
  }
  return nullptr;
}

}  // namespace

int32_t COrvaMessenger::SendHistoryRequest(const HistoryRequest_s& request, Jvt::CStringW& outRequestId) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) return 10;
  // Kind 0 reads a page of the server's history, kind 1 deletes from it (one message by its
  // id, else the conversation up to the end time).
  if ((request.kind != 0 && request.kind != 1) || request.items.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::SendHistoryRequest] not sent, kind:" << request.kind
               << " items:" << request.items.size();
    return 1;
  }
  const HistoryRequestItem_s& item = request.items.front();
  if (request.kind == 1) {
    return wrapper->DeleteHistoryMessages(item.sessionId, item.text.IsEmpty() ? item.end : 0, item.text, outRequestId);
  }
  return wrapper->FetchHistoryMessage(item.sessionId, item.end, item.maxCount, outRequestId);
}

void COrvaMessenger::OnHistoryMessagesFetched(const Jvt::CStringW& requestId, int32_t error, const Jvt::CStringA& data) {
  COrvaMessageHistorySyncHelper* helper = HistorySyncHelper();
  if (helper == nullptr) return;
  const auto pending = helper->PendingRequests().find(requestId);
  // Only an answer to a history request of ours is read (and its messages replayed).
  if (pending == helper->PendingRequests().end() || pending->second.items.empty() || error != 0) {
    JVT_LOG(1) << "[COrvaMessenger::OnHistoryMessagesFetched] reqid:" << requestId << " error:" << error;
    helper->RequestDone(requestId, error, {});
    OnCatchUpPage(requestId, error != 0 ? error : 1, 0, 0);
    return;
  }
  HistoryResultItem_s result;
  std::vector<std::string> messages;
  if (const char* why = ReadHistoryAnswer(data, pending->second.items.front().sessionId, result, messages)) {
    JVT_LOG(2) << "[COrvaMessenger::OnHistoryMessagesFetched] reqid:" << requestId << " unreadable answer (" << why
               << "), size:" << data.GetLength();
    helper->RequestDone(requestId, kUnreadableAnswer, {});
    OnCatchUpPage(requestId, kUnreadableAnswer, 0, 0);
    return;
  }
  JVT_LOG(1) << "[COrvaMessenger::OnHistoryMessagesFetched] reqid:" << requestId << " session:" << result.sessionId
             << " count:" << result.count << " begin:" << result.begin << " end:" << result.end;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  IOrvaMMXmppWrapper* xmpp = wrapper;
  tqn_xmpp::ITQNXmppClient* client = xmpp != nullptr ? xmpp->GetXmppClient() : nullptr;
  for (size_t i = 0; client != nullptr && i < messages.size(); ++i) {
    const Jvt::CStringA stanza = client->DecorateHistory(
        Jvt::CStringA(messages[i].c_str()), Jvt::CStringA(i + 1 == messages.size() ? "true" : "false"),
        Jvt::CStringA("0"), Jvt::CStringA(std::to_string(XMSRequest_HistoryPage).c_str()),
        Jvt::CStringA(kReplayRequestId));
    if (!stanza.IsEmpty()) xmpp->ProcessXmppStanza(stanza);
  }
  helper->RequestDone(requestId, 0, {result});
  OnCatchUpPage(requestId, 0, result.count, result.begin);
}

// ---- catching up after a lost connection

void COrvaMessenger::NoteCatchUpPoints() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  const int32_t count = data->GetChatSessionCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* session = dynamic_cast<COrvaChatSession*>(data->GetSessionAt(i));
    if (session == nullptr || session->IsGroup()) continue;
    // Over several lost connections in a row the earliest point holds.
    if (m_catchUpSince.count(session->GetSessionID()) != 0) continue;
    IOrvaMessage* last = session->GetLastMessage();
    const int64_t t = last != nullptr ? last->GetServerTime() : 0;
    if (t > 0) m_catchUpSince[session->GetSessionID()] = t;
  }
}

void COrvaMessenger::StartCatchUp() {
  m_catchUpRequests.clear();
  m_catchUpOldest.clear();
  for (const auto& [sessionId, since] : m_catchUpSince) RequestCatchUpPage(sessionId, 0);
}

void COrvaMessenger::RequestCatchUpPage(const Jvt::CStringW& sessionId, int64_t before) {
  Jvt::CStringW requestId;
  if (SyncSessionHistory(sessionId, requestId, before, kCatchUpPage) == 0 || requestId.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::RequestCatchUpPage] not asked, session:" << sessionId;
    m_catchUpSince.erase(sessionId);
    m_catchUpOldest.erase(sessionId);
    return;
  }
  m_catchUpRequests[requestId] = sessionId;
}

void COrvaMessenger::OnCatchUpPage(const Jvt::CStringW& requestId, int32_t error, int32_t count, int64_t oldest) {
  const auto it = m_catchUpRequests.find(requestId);
  if (it == m_catchUpRequests.end()) return;
  const Jvt::CStringW sessionId = it->second;
  m_catchUpRequests.erase(it);
  const auto since = m_catchUpSince.find(sessionId);
  if (since == m_catchUpSince.end()) return;
  JVT_LOG(1) << "[COrvaMessenger::OnCatchUpPage] session:" << sessionId << " error:" << error << " count:" << count
             << " oldest:" << oldest << " since:" << since->second;
  // Done once a page reaches back to what the session had, or the server has nothing older
  // (a page that goes no further back than the last one counts as that).
  const auto last = m_catchUpOldest.find(sessionId);
  const bool stuck = last != m_catchUpOldest.end() && oldest >= last->second;
  if (error != 0 || count == 0 || oldest <= 0 || oldest <= since->second || stuck) {
    m_catchUpSince.erase(since);
    m_catchUpOldest.erase(sessionId);
    return;
  }
  m_catchUpOldest[sessionId] = oldest;
  RequestCatchUpPage(sessionId, oldest - 1);
}

}  // namespace ns_orva_messager
