// The message filter, the link previews, the message templates and the JID and time helpers.
#include "kestrinptappmodule/mmessager/MessagingExtras.h"

#include <json/json.h>

#include <algorithm>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "outside/jvt/message_queue.h"
#include "outside/room/host_notification.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {

bool IsMucJid(const Jvt::CStringW& jid) { return jid.view().find(L"@conference") != std::wstring_view::npos; }

int64_t LocalTimeNormalize(int64_t serverSeconds) {
  if (serverSeconds == 0) return 0;
  return serverSeconds - Jvt::Time::MM_ServerOffset().InSeconds();
}

// ---- link previews ----

namespace {

// A peer's meta-information text is small; nesting beyond the previews' own is refused.
constexpr int kMetaInfoMaxDepth = 8;
constexpr size_t kMetaInfoMaxBytes = 1u << 20;

std::string MemberText(const Json::Value& v, const char* name) {
  const Json::Value& m = v[name];
  return m.isString() ? m.asString() : std::string();
}

}  // namespace

void LinkCrawlerImpl::Setup(void* userValue, void* data, void* xmpp, void* files, const wchar_t* id) {
  m_userValue = userValue;
  m_data = static_cast<COrvaMessengerData*>(data);
  m_xmpp = static_cast<COrvaMMXmppWrapper*>(xmpp);
  m_files = files;
  m_myJid = id != nullptr ? Jvt::CStringW(id) : Jvt::CStringW();
}

void LinkCrawlerImpl::Start() { m_running = true; }

void LinkCrawlerImpl::Stop() {
  m_running = false;
  m_data = nullptr;
  m_xmpp = nullptr;
  m_files = nullptr;
}

bool LinkCrawlerImpl::ReadMetaInfo(const std::string& utf8Json) {
  if (utf8Json.empty()) return false;
  Json::Value root;
  std::string error;
  tqn::json::parse_options options;
  options.strict = true;
  options.max_depth = kMetaInfoMaxDepth;
  options.max_bytes = kMetaInfoMaxBytes;
  if (!tqn::json::parse(utf8Json, &root, &error, options) || !root.isObject()) {
    JVT_LOG(3) << "[LinkCrawlerImpl::ReadMetaInfo] unreadable meta info: " << error;
    return false;
  }
  MetaInfo_s info;
  info.sessionId = MemberText(root, "sessionId");
  info.messageGuid = MemberText(root, "messageGuid");
  if (info.messageGuid.empty()) return false;
  const Json::Value& previews = root["previews"];
  if (!previews.isNull() && !previews.isArray()) return false;
  for (const Json::Value& p : previews) {
    if (!p.isObject()) continue;
    Preview_s preview;
    preview.link = MemberText(p, "link");
    preview.siteName = MemberText(p, "siteName");
    preview.type = MemberText(p, "type");
    preview.title = MemberText(p, "title");
    preview.description = MemberText(p, "description");
    preview.imageUrl = MemberText(p, "imageUrl");
    preview.videoUrl = MemberText(p, "videoUrl");
    info.previews.push_back(std::move(preview));
  }
  m_metaInfos[info.messageGuid] = std::move(info);
  return true;
}

bool LinkCrawlerImpl::GetMetaInfo(const std::string& messageGuid, MetaInfo_s* out) const {
  auto it = m_metaInfos.find(messageGuid);
  if (it == m_metaInfos.end()) return false;
  if (out != nullptr) *out = it->second;
  return true;
}

int32_t LinkCrawlerImpl::SendMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) {
  if (m_xmpp == nullptr) return 0;
  Jvt::CStringW messageId;
  return m_xmpp->SendLinkPreviewMetaInfo(m_data, messageId, sessionId, metaJson);
}

void LinkCrawlerImpl::SendIfAllowed(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) {
  if (!m_running) return;
  const size_t bytes = Jvt::WideToUTF8(metaJson.view()).str().size();
  if (bytes > kMaxSentBytes) {
    JVT_LOG(1) << "[LinkCrawlerImpl] meta info of " << std::to_string(bytes) << " bytes not sent";
    return;
  }
  SendMetaInfo(sessionId, metaJson);
}

bool LinkCrawlerImpl::ProcessMetaInfoAndNotifyPeers(const Jvt::CStringW& sessionId,
                                                    const Jvt::CStringW& metaJson, bool notifyPeers) {
  const bool read = ReadMetaInfo(Jvt::WideToUTF8(metaJson.view()).str());
  if (read && notifyPeers) SendIfAllowed(sessionId, metaJson);
  return read;
}

bool LinkCrawlerImpl::CrawlLinkMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) {
  return ProcessMetaInfoAndNotifyPeers(sessionId, metaJson, true);
}

// ---- message templates ----

void COrvaMessageTemplate::Reset() {
  m_templates.clear();
  m_app = nullptr;
  m_messenger = nullptr;
}

void COrvaMessageTemplate::Prepare(IKVPTAppAPI* app, COrvaMessenger* messenger) {
  m_app = app;
  m_messenger = messenger;
}

void COrvaMessageTemplate::RegisterResultSink(KV_webservice::IKVWebServiceAPI* webService) {
  KV_webservice::IKVWebServiceMain* main = webService != nullptr ? webService->GetMain() : nullptr;
  if (main != nullptr) main->RegisterHelper41(static_cast<IMessageTemplateSink*>(this));
}

void COrvaMessageTemplate::Init(void* messengerUtil, void* accountData) {
  m_util = messengerUtil;
  m_account = accountData;
}

void COrvaMessageTemplate::OnMessageTemplatesReceived(const std::vector<MessageTemplate_s>& templates) {
  for (const MessageTemplate_s& t : templates) {
    if (t.id.IsEmpty()) continue;
    auto it = std::find_if(m_templates.begin(), m_templates.end(),
                           [&](const MessageTemplate_s& held) { return held.id == t.id; });
    if (it != m_templates.end()) {
      *it = t;
    } else {
      m_templates.push_back(t);
    }
  }
}

bool COrvaMessageTemplate::FindTemplate(const Jvt::CStringW& id, MessageTemplate_s* out) const {
  for (const MessageTemplate_s& t : m_templates) {
    if (t.id != id) continue;
    if (out != nullptr) *out = t;
    return true;
  }
  return false;
}

}  // namespace ns_orva_messager

// ---- the message filter ----

namespace ns_im_notification {

MessageFilterImpl::MessageFilterImpl(int32_t value, ns_orva_messager::COrvaMessenger* messenger)
    : m_value(value), m_messenger(messenger) {}

MessageFilterImpl::MessageFilterImpl(int32_t value, NotificationSettingMgrImpl* policy)
    : m_value(value), m_policy(policy) {}

NotificationSettingMgrImpl* MessageFilterImpl::Policy() const {
  if (m_policy != nullptr) return m_policy;
  if (m_messenger == nullptr) return nullptr;
  ns_orva_messager::IOrvaMessagerUtil* util = PTApp_GetMessagerUtil();
  return util != nullptr ? util->MM_GetNotificationSettingMgr() : nullptr;
}

int32_t MessageFilterImpl::Rate(NotificationSettingMgrImpl* policy, ns_orva_messager::IOrvaMessage* msg) const {
  if (policy->IsBlockAll()) return 2;
  if (policy->IsNotifyPerson(msg->GetSenderJID()) != 0) return 1;
  if (policy->HasKeyword(msg->GetBody())) return 1;
  int32_t level = m_value;
  if (level < 1 || level > 3) level = policy->GeneralLevel();
  if (level < 1 || level > 3) level = 1;
  Jvt::CStringW group = msg->GetGroupJID();
  if (group.IsEmpty()) {
    const Jvt::CStringW session = msg->GetSessionID();
    if (ns_orva_messager::IsMucJid(session)) group = session;
  }
  if (group.IsEmpty()) return level == 3 ? 2 : 1;
  int32_t kind = policy->GetGroupSetting(group);
  if (kind == 0) kind = level;
  if (kind == 3) return 2;
  if (kind == 2) {
    const Jvt::CStringW me = policy->MyJid();
    const std::vector<Jvt::CStringW>& at = msg->GetAtList();
    const bool mentioned = msg->IsAtAll() || (!me.IsEmpty() && std::find(at.begin(), at.end(), me) != at.end());
    return mentioned ? 1 : 2;
  }
  return 1;
}

int32_t MessageFilterImpl::Check(ns_orva_messager::IOrvaMessage* message) {
  int32_t result = 2;
  Jvt::CStringW id;
  if (message != nullptr) {
    id = message->GetMessageID();
    NotificationSettingMgrImpl* policy = Policy();
    result = policy != nullptr ? Rate(policy, message) : 1;
  }
  JVT_LOG(1) << "[MessageFilterImpl::Check] msg ID:" << id.view()
             << (result == 2 ? " result HIT." : " result PASS.");
  return result;
}

}  // namespace ns_im_notification

// ---- the notice of a received chat message ----

namespace ns_orva_messager {

int32_t FillIMNotificationItem(IOrvaNotificationHelper* helper, const Jvt::CStringW& body,
                               const Jvt::CStringW& from, const Jvt::CStringW& name,
                               outside::room::NotificationItem* item) {
  if (item == nullptr) return 0;
  item->kind = 1;
  item->body = body;
  item->senderJid = from;
  item->title = name;
  if (helper != nullptr) {
    if (item->title.IsEmpty()) item->title = helper->GetBuddyMessengerText(from);
    Jvt::CStringW account;
    if (helper->GetActiveAccountKey(&account) != 0) item->account = account;
  }
  if (item->title.IsEmpty()) item->title = from;
  return body.IsEmpty() ? 0 : 1;
}

int32_t ShowIMNotificationThrough(IOrvaNotificationHelper* helper, outside::room::IHostNotification* host,
                                  const Jvt::CStringW& body, const Jvt::CStringW& from,
                                  const Jvt::CStringW& name) {
  if (host == nullptr) return 0;
  outside::room::NotificationItem item;
  const int32_t filled = FillIMNotificationItem(helper, body, from, name, &item);
  if (filled == 0) return 0;
  host->ShowNotification(item);
  return filled;
}

int32_t ShowIMNotificationToHost(const Jvt::CStringW& body, const Jvt::CStringW& from,
                                 const Jvt::CStringW& name) {
  outside::room::IHostNotification* host = nullptr;
  if (Jvt::IJvtMQService* mq = JvtMQ_GetService()) {
    if (Jvt::IJvtMessageQueueClient* module = mq->QueryModule(outside::room::kNotificationModuleId)) {
      host = static_cast<outside::room::IHostNotification*>(
          module->QueryInterfaceByClassID(outside::room::kNotificationClassId));
    }
  }
  auto* helper = dynamic_cast<IOrvaNotificationHelper*>(PTApp_GetMessagerUtil());
  return ShowIMNotificationThrough(helper, host, body, from, name);
}

}  // namespace ns_orva_messager
