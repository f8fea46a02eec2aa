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

#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {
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
    if (AnswerLocalName(child->Value()) != "qmext") continue;
    int64_t t = 0;
    const char* text = child->Attribute("t");
    return text != nullptr && Jvt::StringToInt64(std::string_view(text), &t) && t > 0 ? t : 0;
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
    return;
  }
  HistoryResultItem_s result;
  std::vector<std::string> messages;
  if (const char* why = ReadHistoryAnswer(data, pending->second.items.front().sessionId, result, messages)) {
    JVT_LOG(2) << "[COrvaMessenger::OnHistoryMessagesFetched] reqid:" << requestId << " unreadable answer (" << why
               << "), size:" << data.GetLength();
    helper->RequestDone(requestId, kUnreadableAnswer, {});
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
}

}  // namespace ns_orva_messager
