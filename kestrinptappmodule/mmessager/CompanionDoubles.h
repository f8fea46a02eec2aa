// Recording doubles of the messenger's companions that the application object creates: the
// notification settings, the link previews and the message templates, until their subsystems
// build them.
#pragma once

#include <string>
#include <vector>

namespace ns_orva_messager {
class LinkCrawlerImpl;
class COrvaMessageTemplate;
}  // namespace ns_orva_messager
namespace ns_im_notification {
class NotificationSettingMgrImpl;
}  // namespace ns_im_notification

ns_orva_messager::LinkCrawlerImpl* NewLinkCrawlerDouble(std::vector<std::string>* log);
ns_orva_messager::COrvaMessageTemplate* NewMessageTemplateDouble(std::vector<std::string>* log);
ns_im_notification::NotificationSettingMgrImpl* NewNotificationSettingMgrDouble(
    std::vector<std::string>* log);
