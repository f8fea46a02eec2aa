// The host's notification object: what the room shows the user about an event of a module (a
// received chat message). A module finds it through the host library's message-queue service
// under kNotificationModuleId and asks it for kNotificationClassId. A room has no desktop to
// show notices on, so the room's object keeps the items it is handed, in order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_queue.h"

namespace outside::room {

inline constexpr char kNotificationModuleId[] = "roomnotification";
inline constexpr char kNotificationClassId[] = "IHostNotification";

// One notice, field by field.
struct NotificationItem {
  int32_t kind = 0;        // 1 a chat message
  Jvt::CStringW title;     // the sender's name as the user knows it
  Jvt::CStringW body;
  Jvt::CStringW senderJid;
  Jvt::CStringW account;   // the signed-in account the notice belongs to (may be empty)
};

class IHostNotification {
 public:
  virtual ~IHostNotification() = default;
  // 1 when the notice was taken.
  virtual int32_t ShowNotification(const NotificationItem& item) = 0;
};

class RoomNotification final : public Jvt::IJvtMessageQueueClient, public IHostNotification {
 public:
  int32_t ShowNotification(const NotificationItem& item) override {
    shown.push_back(item);
    return 1;
  }
  void AsyncMessageReceived(const char*, void*, void*) override {}
  int SyncMessageReceived(const char*, void*, const Jvt::JvtMQ_Msg*, void*) override { return 0; }
  const char* GetModuleID() override { return kNotificationModuleId; }
  void* QueryInterfaceByClassID(const char* class_id) override {
    if (class_id == nullptr || std::strcmp(class_id, kNotificationClassId) != 0) return nullptr;
    return static_cast<IHostNotification*>(this);
  }

  std::vector<NotificationItem> shown;
};

}  // namespace outside::room
