// The driver's sign-in and chat commands, and the messenger UI a room registers: every call the
// messenger makes of it is one "ui ..." line.
//
// The web-service stand-in answers a sign-in as the service would: the account the test names
// (its e-mail, JID and chat token) comes back to the module's result sinks. The chat server is
// the room's configuration ("--xmpp-server=host:port"), written where the module reads it.
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/tests/room_driver/room_driver.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/services.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/webservice_sink.h"

namespace room_driver {
namespace {

using ns_orva_messager::IOrvaBuddy;
using ns_orva_messager::IOrvaChatSession;
using ns_orva_messager::IOrvaMessage;
using ns_orva_messager::IOrvaMessenger;

std::string N(int64_t n) { return std::to_string(n); }

// The messenger's callback table as the room's chat window has it: each slot a line.
class MessengerUI final : public ns_orva_messager::IOrvaMessengerUI {
 public:
  void Indicate_ConnectStarting() override { Emit("ui connect-starting"); }
  void UI_Slot002(int32_t error) override { Emit("ui connect-result " + N(error)); }
  void Indicate_DataReady() override { Emit("ui data-ready"); }
  void Indicate_OnlineBuddiesPresence(const std::vector<Jvt::CStringW>& jids) override {
    Emit("ui online-buddies " + Join(jids));
  }
  void NotifyBuddyPresenceChanged(const Jvt::CStringW& jid) override { Emit("ui presence " + U8(jid)); }
  void NotifySubscriptionRequestsChanged(const Jvt::CStringW& jid) override {
    Emit("ui subscription-requests " + U8(jid));
  }
  void UI_Slot030(const Jvt::CStringW& jid, const Jvt::CStringW& text) override {
    Emit("ui subscription-request " + U8(jid) + " " + U8(text));
  }
  void UI_Slot031(const Jvt::CStringW& jid) override { Emit("ui buddy-added " + U8(jid)); }
  void UI_Slot032(const Jvt::CStringW& jid) override { Emit("ui buddy-removed " + U8(jid)); }
  void NotifySessionUnreadCountReset(const Jvt::CStringW& session) override {
    Emit("ui unread-reset " + U8(session));
  }
  void NotifySessionMessagesChanged(const Jvt::CStringW& session) override {
    Emit("ui session-messages " + U8(session));
  }
  void NotifyUnreadCountReady(const std::vector<Jvt::CStringW>& sessions) override {
    Emit("ui unread-ready " + Join(sessions));
  }
  void NotifyUnreadChanged() override { Emit("ui unread-changed"); }
  void Indicate_MessageStateChanged(const Jvt::CStringW& session, const Jvt::CStringW& id,
                                    int32_t state) override {
    Emit("ui message-state " + U8(session) + " " + U8(id) + " " + N(state));
  }
  void Indicate_NewMessageReceived(const Jvt::CStringW& session, const Jvt::CStringW& sender,
                                   const Jvt::CStringW& id) override {
    Emit("ui new-message " + U8(session) + " " + U8(sender) + " " + U8(id));
  }
  void Indicate_HistoryMessagesReady(const ns_orva_messager::HistoryMessagesResult_s& r) override {
    Emit("ui history " + U8(r.sessionId) + " " + N(r.result) + " " + N(r.messageCount));
  }
  void Indicate_SessionListUpdated() override { Emit("ui session-list"); }
  void Indicate_RevokeMessageResult(const ns_orva_messager::RevokeNotice_s& n, int32_t ok) override {
    Emit("ui revoked " + U8(n.sessionId) + " " + U8(n.messageId) + " " + U8(n.actorJid) + " " + N(ok));
  }
  void Indicate_EditMessageResult(const ns_orva_messager::EditNotice_s& n, int32_t ok) override {
    Emit("ui edited " + U8(n.sessionId) + " " + U8(n.messageId) + " " + U8(n.actorJid) + " " + N(ok));
  }
  void NotifyGroupInfoSynced(const Jvt::CStringW& group) override { Emit("ui group-synced " + U8(group)); }
  void NotifyMakeGroupResult(const ns_orva_messager::GroupActionInfo_s& info) override {
    Emit("ui group-made " + U8(info.groupId) + " " + N(info.code) + " " + N(static_cast<int64_t>(info.members.size())));
  }
  void NotifyMemberChangeResult(const ns_orva_messager::GroupActionInfo_s& info) override {
    Emit("ui group-members " + U8(info.groupId) + " " + N(info.code));
  }
  void Indicate_GroupListReady() override { Emit("ui group-list-ready"); }
  void Indicate_RecentChatReady() override { Emit("ui recent-chats-ready"); }
  void NotifyChatUnavailable(const Jvt::CStringW& session, int32_t reason) override {
    Emit("ui chat-unavailable " + U8(session) + " " + N(reason));
  }
};

MessengerUI g_ui;
IOrvaMessenger* g_messenger_with_ui = nullptr;

// The messenger (null before a sign-in made it ready); the UI is registered once it is there.
IOrvaMessenger* Messenger(Driver& d) {
  if (d.api == nullptr || d.api->IsMessengerReady() != 1) return nullptr;
  ns_orva_messager::COrvaMessenger* m = d.api->GetMessenger();
  if (m == nullptr) return nullptr;
  IOrvaMessenger* i = m;
  if (i != g_messenger_with_ui) {
    i->SetMsgUI(&g_ui);
    g_messenger_with_ui = i;
    Emit("ui registered");
  }
  return i;
}

IOrvaMessenger& NeedMessenger(Driver& d) {
  IOrvaMessenger* m = Messenger(d);
  if (m == nullptr) throw Failure{"no messenger"};
  return *m;
}

IOrvaChatSession& NeedSession(Driver& d, const std::string& id) {
  IOrvaChatSession* s = NeedMessenger(d).GetSessionByID(W(id));
  if (s == nullptr) throw Failure{"no session " + id};
  return *s;
}

// Where the room's configuration names the chat server ("host:port").
void ConfigureChatServer() {
  const std::string server = Jvt::CommandLine::ForCurrentProcess()->GetSwitchValueASCII("xmpp-server");
  const size_t colon = server.rfind(':');
  if (server.empty() || colon == std::string::npos) return;
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  if (ctx == nullptr) return;
  ctx->WriteString(L"xmpp.server", W(server.substr(0, colon)).GetString(), L"DovenaChat");
  ctx->WriteInt32(L"xmpp.port", std::atoi(server.c_str() + colon + 1), L"DovenaChat");
}

// The service's successful answer for the account: delivered to the module's result sinks as
// a completion on the loop is.
void AnswerSignIn(Driver& d, const std::string& email, const std::string& jid, const std::string& token) {
  d.ws->CallSinks([&](KV_webservice::IKVWebServiceSink* sink) {
    KV_webservice::LoginResult result;
    result.result = 0;
    auto* account = new KV_webservice::LoginResponse();
    account->userId = W("u-" + jid.substr(0, jid.find('@')));
    account->email = W(email);
    account->jid = W(jid);
    account->xmppToken = W(token);
    account->accountType = 100;
    account->userType = 3;
    account->accountKind = 4;
    // The account's messenger record (a room started with "--messenger-record=<id>"): present,
    // it switches the messenger's end-to-end encryption on.
    const std::string record = Jvt::CommandLine::ForCurrentProcess()->GetSwitchValueASCII("messenger-record");
    account->messengerRecord.assign(record.begin(), record.end());
    // The account's web options, as the room was started with them: "--web-policies=<word>",
    // "--account-options=<word>", "--signin-options=<messenger option word>",
    // "--e2e-lifetimes=<certificate minutes>,<session-key minutes>", "--user-groups=<id,id>".
    const Jvt::CommandLine* line = Jvt::CommandLine::ForCurrentProcess();
    const auto word = [line](const char* name) {
      return std::strtoull(line->GetSwitchValueASCII(name).c_str(), nullptr, 0);
    };
    account->webPolicies = word("web-policies");
    account->options = word("account-options");
    if (line->HasSwitch("signin-options")) {
      account->messengerSettings.settingsPresent = true;
      account->messengerSettings.optionWordPresent = true;
      account->messengerSettings.optionWord = static_cast<uint32_t>(word("signin-options"));
    }
    const std::string lifetimes = line->GetSwitchValueASCII("e2e-lifetimes");
    if (const size_t comma = lifetimes.find(','); comma != std::string::npos) {
      account->messengerSettings.e2ePresent = true;
      account->messengerSettings.certLifetime = std::atoi(lifetimes.c_str());
      account->messengerSettings.sessionKeyLifetime = std::atoi(lifetimes.c_str() + comma + 1);
    }
    const std::string groups = line->GetSwitchValueASCII("user-groups");
    for (size_t at = 0; at < groups.size();) {
      size_t comma = groups.find(',', at);
      if (comma == std::string::npos) comma = groups.size();
      if (comma > at) account->userGroups.push_back(W(groups.substr(at, comma - at)));
      at = comma + 1;
    }
    result.response = account;
    result.signInToken = Jvt::CStringA(("svc-" + token).c_str());
    sink->SinkLogin(&result);
    delete result.response;  // the sink's handling took it when it was the one to free it
  });
}

// The messenger's class is the module's own (its type information stays inside the module).
__attribute__((no_sanitize("vptr"))) std::string OptionAnswers(Driver& d) {
  IOrvaMessenger& m = NeedMessenger(d);
  ns_orva_messager::COrvaMessenger* object = d.api->GetMessenger();
  ns_orva_messager::IOrvaMMXmppSink* sink = object;
  ns_orva_messager::IMessengerE2ESink* e2e = object;
  return N(m.GetFileTransferPolicy()) + " " + N(m.GetWebPolicy08()) + " " + N(m.GetAccountOption4000()) + " " +
         N(sink->GetBuddyGroupSyncMode()) + " " + N(e2e->E2E_GetCertLifetime()) + " " +
         N(e2e->E2E_GetSessionKeyLifetime());
}

// The escaped form of a text on a command or output line: "\\" for a backslash, "\n" and
// "\r" for line ends, "\p" for "|" and "\c" for ";" (the separators of "messages").
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '|': out += "\\p"; break;
      case ';': out += "\\c"; break;
      default: out += c;
    }
  }
  return out;
}
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'p' ? '|' : c == 'c' ? ';' : c;
  }
  return out;
}

std::string MessageLine(IOrvaMessage* m) {
  return U8(m->GetMessageID()) + "|" + U8(m->GetSenderJID()) + "|" + (m->IsUnread() ? "unread" : "read") + "|" +
         U8(m->GetBody());
}

const RegisterCommands kChat({
    // signin <email> <password> <jid> <chat-token>: the module's sign-in with the service's
    // account; the answer is the module's (6001: a refused domain); the service answers only
    // a sign-in the module sent.
    {"signin", 4, [](Driver& d, const Args& a) {
       ConfigureChatServer();
       const int rc = d.api->LoginOrva(W(a[0]), Jvt::CStringA(a[1].c_str()), 1);
       if (rc == 0) AnswerSignIn(d, a[0], a[2], a[3]);
       Messenger(d);
       return N(rc);
     }},
    // options: what the messenger answers from the account's options, "<file-transfer policy>
    // <web policy 0x8> <account option 0x4000> <buddy-group sync mode> <certificate lifetime>
    // <session-key lifetime>".
    {"options", 0, [](Driver& d, const Args&) { return OptionAnswers(d); }},
    // clearhistory <session>: the conversation's stored history deleted on the server, as the
    // chat window's "clear history" asks; the messenger's answer (1: the deletion went out).
    {"clearhistory", 1, [](Driver& d, const Args& a) {
       NeedMessenger(d);
       ns_orva_messager::IMUCSink* sink = d.api->GetMessenger();
       return N(sink->HistoryMessage_ClearMessage(W(a[0])));
     }},
    {"signout", 0, [](Driver& d, const Args&) {
       const int rc = d.api->Logout(0, 0);
       g_messenger_with_ui = nullptr;
       return N(rc);
     }},
    // connected: the messenger's connection (1 signed on).
    {"connected", 0, [](Driver& d, const Args&) {
       IOrvaMessenger* m = Messenger(d);
       return N(m != nullptr ? m->IsXmppConnected() : 0);
     }},
    {"addbuddy", 1, [](Driver& d, const Args& a) {
       ns_orva_messager::PeerBuddyInfo_s peer;
       return N(NeedMessenger(d).AddBuddyByJID(W(a[0]), Jvt::CStringW(), Jvt::CStringW(), peer) ? 1 : 0);
     }},
    {"acceptbuddy", 1, [](Driver& d, const Args& a) {
       return N(NeedMessenger(d).AckSubscriptionRequest(W(a[0]), 1));
     }},
    // buddy <jid>: "<presence> <friend>" or an error when the roster has no such buddy.
    {"buddy", 1, [](Driver& d, const Args& a) {
       IOrvaMessenger& m = NeedMessenger(d);
       IOrvaBuddy* b = m.GetBuddyByJid(W(a[0]), 0, 0);
       if (b == nullptr) throw Failure{"no buddy " + a[0]};
       return N(b->GetPresence()) + " " + N(m.IsMyFriend(W(a[0])) ? 1 : 0);
     }},
    // buddies: the contacts as the contact list shows them, "<buddies> <friends> <online>":
    // GetBuddyCount/GetBuddyAt, how many of them are friends, how many have a presence
    // other than offline (0).
    {"buddies", 0, [](Driver& d, const Args&) {
       IOrvaMessenger& m = NeedMessenger(d);
       const int32_t count = m.GetBuddyCount();
       int friends = 0, online = 0;
       for (int32_t i = 0; i < count; ++i) {
         IOrvaBuddy* b = m.GetBuddyAt(i);
         if (b == nullptr) continue;
         if (m.IsMyFriend(b->GetJid())) ++friends;
         if (b->GetPresence() != 0) ++online;
       }
       return N(count) + " " + N(friends) + " " + N(online);
     }},
    // buddygroups: the buddy groups, "<name>(<members>)" each, separated by ",".
    {"buddygroups", 0, [](Driver& d, const Args&) {
       IOrvaMessenger& m = NeedMessenger(d);
       std::string out;
       for (int32_t i = 0; i < m.GetBuddyGroupCount(); ++i) {
         ns_orva_messager::IOrvaBuddyGroup* g = m.GetBuddyGroupAt(i);
         if (g == nullptr) continue;
         out += (out.empty() ? "" : ",") + U8(g->GetName()) + "(" + N(g->GetBuddyCount()) + ")";
       }
       return out;
     }},
    {"setpresence", 1, [](Driver& d, const Args& a) {
       return N(NeedMessenger(d).SetMyPresence(std::atoi(a[0].c_str())));
     }},
    // send <session> <text>: a text into the conversation (a buddy's JID or a group's id), as
    // the chat window sends it; "<message id>", or the send road's error code.
    {"send", 2, [](Driver& d, const Args& a) {
       ns_orva_messager::SendMessageRequest_s request;
       request.type = 0;
       request.sessionId = W(a[0]);
       request.body = W(a[1]);
       ns_orva_messager::SendMessageResult_s result;
       const int32_t rc = NeedMessenger(d).SendMessage(request, result);
       if (rc != 0) throw Failure{"send answered " + N(rc)};
       return U8(result.s[1]);
     }},
    // burst <session> <count> <prefix>: count texts "<prefix><n>" (n from 0) sent in a row in
    // one pass of the loop, as fast as a user could never type them; how many the send road
    // took (it stops at the first refusal).
    {"burst", 3, [](Driver& d, const Args& a) {
       IOrvaMessenger& m = NeedMessenger(d);
       const int count = std::atoi(a[1].c_str());
       int sent = 0;
       for (; sent < count; ++sent) {
         ns_orva_messager::SendMessageRequest_s request;
         request.type = 0;
         request.sessionId = W(a[0]);
         request.body = W(a[2] + std::to_string(sent));
         ns_orva_messager::SendMessageResult_s result;
         if (m.SendMessage(request, result) != 0) break;
       }
       return N(sent);
     }},
    // resend <session> <message id>: the user's resend of a message that was not sent (the
    // chat window's "send again"); 1 when the session took it.
    {"resend", 2, [](Driver& d, const Args& a) {
       return N(NeedSession(d, a[0]).ResendPendingMessage(W(a[1]), 0) ? 1 : 0);
     }},
    // states <session> <count>: the newest messages' send states, "<id>:<state>" each,
    // separated by ",".
    {"states", 2, [](Driver& d, const Args& a) {
       std::vector<IOrvaMessage*> list;
       NeedSession(d, a[0]).QueryMessages(list, std::atoi(a[1].c_str()));
       std::string out;
       for (IOrvaMessage* m : list) out += (out.empty() ? "" : ",") + U8(m->GetMessageID()) + ":" + N(m->GetMessageState());
       return out;
     }},
    // sendx <session> <escaped text>: "send" with a text in the escaped form (line ends and
    // the separators allowed).
    {"sendx", 2, [](Driver& d, const Args& a) {
       ns_orva_messager::SendMessageRequest_s request;
       request.type = 0;
       request.sessionId = W(a[0]);
       request.body = W(Unescape(a[1]));
       ns_orva_messager::SendMessageResult_s result;
       const int32_t rc = NeedMessenger(d).SendMessage(request, result);
       if (rc != 0) throw Failure{"send answered " + N(rc)};
       return U8(result.s[1]);
     }},
    // messagesx <session> <count>: "messages" with each body in the escaped form.
    {"messagesx", 2, [](Driver& d, const Args& a) {
       IOrvaChatSession& s = NeedSession(d, a[0]);
       std::vector<IOrvaMessage*> list;
       s.QueryMessages(list, std::atoi(a[1].c_str()));
       std::string out = N(static_cast<int64_t>(list.size()));
       for (IOrvaMessage* m : list)
         out += " ; " + U8(m->GetMessageID()) + "|" + U8(m->GetSenderJID()) + "|" + (m->IsUnread() ? "unread" : "read") +
                "|" + Escape(U8(m->GetBody()));
       return out;
     }},
    // mkgroup <name> <jid,jid,...>: "<answer> <group id> <request id>" (1: the request went
    // out; the group id may come only with the result, "ui group-made").
    {"mkgroup", 2, [](Driver& d, const Args& a) {
       std::vector<Jvt::CStringW> members;
       for (size_t at = 0; at <= a[1].size();) {
         size_t comma = a[1].find(',', at);
         if (comma == std::string::npos) comma = a[1].size();
         if (comma > at) members.push_back(W(a[1].substr(at, comma - at)));
         at = comma + 1;
       }
       Jvt::CStringW group, request;
       int32_t flag = 0;
       const int32_t rc = NeedMessenger(d).MakeGroup(members, W(a[0]), group, request, flag);
       return N(rc) + " " + U8(group) + " " + U8(request);
     }},
    // groups: the groups the messenger knows, "<id>(<members>)" each, separated by ",".
    {"groups", 0, [](Driver& d, const Args&) {
       IOrvaMessenger& m = NeedMessenger(d);
       std::string out;
       for (int32_t i = 0; i < m.GetGroupCount(); ++i) {
         ns_orva_messager::IOrvaGroup* g = m.GetGroupAt(i);
         if (g == nullptr) continue;
         out += (out.empty() ? "" : ",") + U8(g->GetGroupID()) + "(" + N(g->GetBuddyCount()) + ")";
       }
       return out;
     }},
    // messages <session> <count>: the newest messages, one "id|sender|read|body" each,
    // separated by " ; ".
    {"messages", 2, [](Driver& d, const Args& a) {
       IOrvaChatSession& s = NeedSession(d, a[0]);
       std::vector<IOrvaMessage*> list;
       s.QueryMessages(list, std::atoi(a[1].c_str()));
       std::string out = N(static_cast<int64_t>(list.size()));
       for (IOrvaMessage* m : list) out += " ; " + MessageLine(m);
       return out;
     }},
    // unread <session>: the session's unread count; the messenger's total after it.
    {"unread", 1, [](Driver& d, const Args& a) {
       IOrvaMessenger& m = NeedMessenger(d);
       IOrvaChatSession* s = m.FindSessionByID(W(a[0]));
       return N(s != nullptr ? s->GetUnreadMessageCount() : 0) + " " + N(m.GetTotalUnreadMessageCount());
     }},
    // read <session> <count>: the newest messages shown (as the chat window shows them), each
    // unread one set read; the answer is how many were.
    {"read", 2, [](Driver& d, const Args& a) {
       std::vector<IOrvaMessage*> list;
       NeedSession(d, a[0]).QueryMessages(list, std::atoi(a[1].c_str()));
       int n = 0;
       for (IOrvaMessage* m : list) {
         if (!m->IsUnread()) continue;
         m->SetAsReaded(true);
         ++n;
       }
       return N(n);
     }},
    // clearunread <session>: the session's unread count reset at once (the "mark all read").
    {"clearunread", 1, [](Driver& d, const Args& a) {
       NeedSession(d, a[0]).CleanUnreadMessageCount();
       return std::string();
     }},
    // revoke <session> <message id> (the message's chat id).
    {"revoke", 2, [](Driver& d, const Args& a) {
       return N(NeedSession(d, a[0]).RevokeMessageByXMPPGuid(W(a[1]), 0));
     }},
    // edit <session> <message id> <text>: the edit of a sent message with its new text, as the
    // chat window hands it to the messenger (its chat-session sink); the messenger's answer.
    {"edit", 3, [](Driver& d, const Args& a) {
       ns_orva_messager::EditMessageRequest_s request;
       request.messageId = W(a[1]);
       request.newBody = W(a[2]);
       ns_orva_messager::IOrvaChatSessionSink* sink = d.api->GetMessenger();
       NeedMessenger(d);
       return N(sink->DoEditMessage(W(a[0]), request));
     }},
});

// The UI is withdrawn before the module goes.
const bool kHooks = [] {
  OnAfterCommand([](Driver& d) { Messenger(d); });
  OnBeforeUnload([](Driver& d) {
    if (IOrvaMessenger* m = Messenger(d)) m->SetMsgUI(nullptr);
    g_messenger_with_ui = nullptr;
  });
  return true;
}();

}  // namespace
}  // namespace room_driver
