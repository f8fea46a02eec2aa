// The message filter, the notice of a received chat message and the JID and time helpers.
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

// A clock offset of 30 seconds turns 1000 into 970. Zero is returned early because subtracting the
// offset would turn "no time" into a real-looking moment.
int64_t LocalTimeNormalize(int64_t serverSeconds) {
  if (serverSeconds == 0) return 0;
  return serverSeconds - Jvt::Time::MM_ServerOffset().InSeconds();
}

}  // namespace ns_orva_messager

// ---- the message filter ----

namespace ns_im_notification {

MessageFilterImpl::MessageFilterImpl(int32_t value, ns_orva_messager::COrvaMessenger* messenger)
    : m_value(value), m_messenger(messenger) {}

MessageFilterImpl::MessageFilterImpl(int32_t value, NotificationSettingMgrImpl* policy)
    : m_value(value), m_policy(policy) {}

// The manager's own filter has its policy fixed. One built with a messenger asks the application
// each time, so it may find none early on and one later; the messenger itself only serves as a
// null check.
NotificationSettingMgrImpl* MessageFilterImpl::Policy() const {
  if (m_policy != nullptr) return m_policy;
  if (m_messenger == nullptr) return nullptr;
  ns_orva_messager::IOrvaMessagerUtil* util = PTApp_GetMessagerUtil();
  return util != nullptr ? util->MM_GetNotificationSettingMgr() : nullptr;
}

// The order of the tests is the rule: block-all beats everything, then a listed person or a
// keyword alerts even in a group set to none, and only then do the levels count. The policy and
// message must not be null.
int32_t MessageFilterImpl::Rate(NotificationSettingMgrImpl* policy, ns_orva_messager::IOrvaMessage* msg) const {
  if (policy->IsBlockAll()) return 2;
  if (policy->IsNotifyPerson(msg->GetSenderJID()) != 0) return 1;
  if (policy->HasKeyword(msg->GetBody())) return 1;
  int32_t level = m_value;
  // A level outside 1 to 3 falls back to the policy's general level, and if that is out of range
  // too, to 1, which alerts.
  if (level < 1 || level > 3) level = policy->GeneralLevel();
  if (level < 1 || level > 3) level = 1;
  Jvt::CStringW group = msg->GetGroupJID();
  // Without a group JID the session id can still show that this is a group chat.
  if (group.IsEmpty()) {
    const Jvt::CStringW session = msg->GetSessionID();
    if (ns_orva_messager::IsMucJid(session)) group = session;
  }
  // In a one-to-one chat only level 3 silences; level 2, mentions only, still alerts there.
  if (group.IsEmpty()) return level == 3 ? 2 : 1;
  int32_t kind = policy->GetGroupSetting(group);
  // Kind 0 takes the general level. With level 2 and no setting for the group, a message that does
  // not mention me rates 2.
  if (kind == 0) kind = level;
  if (kind == 3) return 2;
  if (kind == 2) {
    const Jvt::CStringW me = policy->MyJid();
    const std::vector<Jvt::CStringW>& at = msg->GetAtList();
    // The check for an empty own JID keeps an empty entry in the list from counting as a mention;
    // a message to all counts regardless.
    const bool mentioned = msg->IsAtAll() || (!me.IsEmpty() && std::find(at.begin(), at.end(), me) != at.end());
    return mentioned ? 1 : 2;
  }
  return 1;
}

int32_t MessageFilterImpl::Check(ns_orva_messager::IOrvaMessage* message) {
  // A null message keeps this 2, while a missing policy gives 1, so messages still alert before
  // the settings are available.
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

// The result depends only on the body: with an empty one the item is still filled, but 0 is
// returned.
int32_t FillIMNotificationItem(IOrvaNotificationHelper* helper, const Jvt::CStringW& body,
                               const Jvt::CStringW& from, const Jvt::CStringW& name,
                               outside::room::NotificationItem* item) {
  if (item == nullptr) return 0;
  item->kind = 1;
  item->body = body;
  item->senderJid = from;
  item->title = name;
  if (helper != nullptr) {
    // The title is chosen in order: the given name, the helper's text for the sender, then the
    // bare JID.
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
  // An empty body ends here, so the host is never shown a notice without text.
  if (filled == 0) return 0;
  host->ShowNotification(item);
  return filled;
}

int32_t ShowIMNotificationToHost(const Jvt::CStringW& body, const Jvt::CStringW& from,
                                 const Jvt::CStringW& name) {
  outside::room::IHostNotification* host = nullptr;
  // Each lookup may come back null; host then stays null and the final call returns 0.
  if (Jvt::IJvtMQService* mq = JvtMQ_GetService()) {
    if (Jvt::IJvtMessageQueueClient* module = mq->QueryModule(outside::room::kNotificationModuleId)) {
      host = static_cast<outside::room::IHostNotification*>(
          module->QueryInterfaceByClassID(outside::room::kNotificationClassId));
    }
  }
  // The cast gives null when there is no utility or it does not implement the helper interface.
  // The notice is still shown then, titled with the name or the JID.
  auto* helper = dynamic_cast<IOrvaNotificationHelper*>(PTApp_GetMessagerUtil());
  return ShowIMNotificationThrough(helper, host, body, from, name);
}

}  // namespace ns_orva_messager
