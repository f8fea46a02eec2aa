// The double of PostInvitationEvent (InvitationEvent.h): records each call into the doubles'
// detail list as "PostInvitationEvent item|sender|caller text|sender name|group" (the group as
// "id,name,count" or "none") and answers the doubles' invitationEventAnswer. The calendars
// subsystem's own implementation replaces this file.
#include <string>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/calendar/InvitationEvent.h"

int32_t PostInvitationEvent(KV_webservice::IInvitationItem* invitation,
                            const Jvt::CStringW& senderId, const Jvt::CStringW& callerText,
                            const Jvt::CStringW& senderName, const GroupRecord* extra) {
  KVPTAppDoubleAnswers& answers = KVPTAppDoubleAnswersForTesting();
  auto n = [](const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).GetString()); };
  const std::string group =
      extra != nullptr ? n(extra->groupId) + "," + n(extra->groupName) + "," +
                             std::to_string(extra->memberCount)
                       : std::string("none");
  answers.detail.push_back("PostInvitationEvent " +
                           std::string(invitation != nullptr ? "item" : "null") + "|" +
                           n(senderId) + "|" + n(callerText) + "|" + n(senderName) + "|" + group);
  return answers.invitationEventAnswer;
}
