// The notification text templates the messenger attaches to a message when the user's devices
// should show a system notification for it. "%1$@" is the sender's name, "%2$@" the group's
// name, "%3$@" the message text (filled by the device, not by the messenger).
#pragma once

#include <cstdint>
#include <map>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class SNSContext {
 public:
  SNSContext();
  ~SNSContext();
  SNSContext(const SNSContext&) = delete;
  SNSContext& operator=(const SNSContext&) = delete;

  // The template of a one-to-one / group message of that message type, or an empty text
  // (text and video messages have none).
  Jvt::CStringW GetOneToOneTemplate(int32_t messageType) const;
  Jvt::CStringW GetGroupTemplate(int32_t messageType) const;
  // A group message with text.
  static const Jvt::CStringW& GetGroupTextTemplate();
  // An encrypted message: the group form when isGroup is non-zero.
  static const Jvt::CStringW& GetEncryptedTemplate(int32_t isGroup);

 private:
  std::map<int32_t, Jvt::CStringW> m_oneToOne;
  std::map<int32_t, Jvt::CStringW> m_group;
};

}  // namespace ns_orva_messager
