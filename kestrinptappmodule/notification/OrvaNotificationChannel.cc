/*
 * Turns an invitation, a decline or a join notice into one call action and hands it to the helper
 * for sending. An invitation runs from SendInvitation through GenerateBodyAndCaption, which builds
 * body and caption together and shortens the sender name until both fit; the other two fill a
 * small body directly. The bodies draw on the IDs stored by SetUserInfo and SetPhoneJid, so those
 * setters have to run before the first send.
 */
#include "kestrinptappmodule/notification/OrvaNotificationChannel.h"

#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "outside/jvt/jvt_log.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_nos {

namespace {

std::string U8(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }

// The body has no escaping: a ";" in a text would shift every later field at the receiver.
std::string NoSemicolons(std::string text) {
  for (char& c : text) {
    if (c == ';') c = ',';
  }
  return text;
}

}  // namespace

// Looks at the first byte to be dropped, at index n, and steps back until that byte starts a
// character. With n = 32 and a three-byte character at indexes 31 to 33, byte 32 is a continuation
// byte and byte 31 a lead byte, so 31 bytes remain. The size check above the loop guarantees that
// index n exists.
void TruncateUtf8(std::string* text, size_t n) {
  if (text == nullptr || text->size() <= n) return;
  for (size_t i = n; i >= 1; --i) {
    const auto b = static_cast<unsigned char>((*text)[i]);
    if (b < 0x80 || (b >= 0xC0 && b <= 0xFD)) {
      text->resize(i);
      return;
    }
  }
  // Reached when n is 0 or no character starts at indexes 1 to n, so no whole character can be
  // kept.
  text->clear();
}

// The dots come on top of the 32 bytes, so a result can be 35 bytes long.
std::string ShortenDisplayName(const std::string& name) {
  if (name.size() <= 32) return name;
  std::string cut = name;
  TruncateUtf8(&cut, 32);
  return cut + "...";
}

std::string MakeCaption(int64_t scheduleOption, const std::string& name, const std::string& suffix) {
  const char* lead = "Video meeting with ";
  // 0x4000 is tested first and wins when both bits are set: 0xC000 gives "Screen sharing with ".
  if ((scheduleOption & 0x4000) != 0) {
    lead = "Screen sharing with ";
  } else if ((scheduleOption & 0x8000) != 0) {
    lead = "Phone call with ";
  }
  return lead + ShortenDisplayName(name) + suffix;
}

// Falls back from the helper's answer to the user ID and then to the phone JID; the result is
// empty when all three are.
Jvt::CStringW IOrvaNotificationChannel::SenderIdFor(const Jvt::CStringW& jid) {
  Jvt::CStringW id = helper_ != nullptr ? helper_->GetBuddyMessengerText(jid) : Jvt::CStringW();
  if (id.IsEmpty()) id = userId_;
  if (id.IsEmpty()) id = phoneJid_;
  return id;
}

bool IOrvaNotificationChannel::GenerateBodyAndCaption(const InvitationInfo& invitation,
                                                      Jvt::CStringW senderName,
                                                      Jvt::CStringA* body, Jvt::CStringA* caption,
                                                      const GroupRecord* group) {
  // The phone-call flag follows the phone number alone, while the caption's wording follows the
  // bits of the schedule option.
  const int32_t isPhoneCall = invitation.phoneNumber.IsEmpty() ? 0 : 1;
  const Jvt::CStringW senderId = SenderIdFor(invitation.peerJid);
  const int32_t callId = helper_ != nullptr ? helper_->ForwardToNotificationMgrPlace8() : -1;
  std::string name = NoSemicolons(U8(senderName));
  std::string bodyText, captionText;
  int attempt = 1;
  bool fits = false;
  // Only the name shrinks between attempts; the invitation text and group name stay as they are. A
  // 40-byte ASCII name is cut to 20 bytes plus dots, so the attempts work with 40, 23, 14 and 10
  // bytes.
  for (; attempt <= 4; ++attempt) {
    COrvaNSDataBody b;
    b.meetingNumber = invitation.meetingNumber;
    b.typeCode = invitation.typeCode;
    b.invitationText = Jvt::UTF8ToWide(NoSemicolons(U8(invitation.invitationText)));
    b.senderId = isPhoneCall != 0 ? phoneJid_ : senderId;
    b.senderDeviceId = deviceId_;
    b.senderName = Jvt::UTF8ToWide(ShortenDisplayName(name));
    b.command = 0;
    b.scheduleOption = invitation.scheduleOption;
    b.isPhoneCall = isPhoneCall;
    b.callId = callId;
    std::string suffix;
    if (group != nullptr && !group->groupName.IsEmpty()) {
      std::string groupName = NoSemicolons(U8(group->groupName));
      // 47 bytes plus three dots keep a long group name within 50. The same shortened name goes
      // into body and caption.
      if (groupName.size() > 50) {
        TruncateUtf8(&groupName, 47);
        groupName += "...";
      }
      b.groupName = Jvt::UTF8ToWide(groupName);
      b.groupMemberCount = static_cast<uint32_t>(group->memberCount);
      b.groupId = group->groupId;
      suffix = " from " + groupName + "(" + std::to_string(b.groupMemberCount) + ")";
    }
    Jvt::CStringA flat;
    if (b.FlatternToBodyString(&flat) == 0) {
      JVT_LOG(3) << "[IOrvaNotificationChannel::GenerateBodyAndCaption] Error! failed to flattern body";
      return false;
    }
    bodyText = std::string(flat.view());
    captionText = MakeCaption(invitation.scheduleOption, name, suffix);
    if (captionText.size() + bodyText.size() <= kMaxCallActionBytes) {
      fits = true;
      break;
    }
    TruncateUtf8(&name, name.size() / 2);
    name += "...";
  }
  JVT_LOG(1) << "[IOrvaNotificationChannel::GenerateBodyAndCaption]try end. tryCount:"
             << (fits ? attempt : 5) << ", size:" << captionText.size() + bodyText.size()
             << ", caption size:" << captionText.size() << ", body size:" << bodyText.size()
             << ", utfCaption:" << captionText << ", body:" << bodyText
             << ", myScreenName:" << name;
  // Both outputs are written even when nothing fitted, so the return value decides whether they
  // may be sent.
  if (body != nullptr) *body = bodyText;
  if (caption != nullptr) *caption = captionText;
  return fits;
}

COrvaIMChannel::~COrvaIMChannel() {
  JVT_LOG(1) << "COrvaIMChannel::~COrvaIMChannel " << static_cast<const void*>(this);
}

void COrvaIMChannel::SetUserInfo(const Jvt::CStringW& userId, const Jvt::CStringW& deviceId,
                                 const Jvt::CStringW& credential) {
  userId_ = userId;
  deviceId_ = deviceId;
  credential_ = credential;
}

int32_t COrvaIMChannel::IsConnected() {
  return helper_ != nullptr && helper_->IsMessengerConnected() != 0 ? 1 : 0;
}

int32_t COrvaIMChannel::SendInvitation(InvitationInfo* invitation, int32_t* tooLong,
                                       const Jvt::CStringW& senderName,
                                       Jvt::CStringW* messageId) {
  if (invitation == nullptr || helper_ == nullptr || helper_->IsMessengerConnected() == 0) return 0;
  GroupRecord group;
  bool hasGroup = false;
  if (!invitation->groupId.IsEmpty()) {
    IOrvaNotificationHelper::BuddyLookupRecord rec;
    // When the lookup fails, the invitation still goes to the group ID, but without group name and
    // member count.
    if (helper_->LookupBuddy(invitation->groupId, &rec) != 0) {
      group.groupId = rec.jid.IsEmpty() ? invitation->groupId : rec.jid;
      group.groupName = rec.name;
      group.memberCount = rec.state;
      hasGroup = true;
    }
  }
  tqn_xmpp::CallInviteInfo action;
  // A body that can't be flattened also returns false here, so it sets tooLong as well. The
  // earlier return for a missing connection leaves tooLong untouched.
  if (!GenerateBodyAndCaption(*invitation, senderName, &action.rawText, &action.caption,
                              hasGroup ? &group : nullptr)) {
    if (tooLong != nullptr) *tooLong = 1;
    return 0;
  }
  // The action number is 1 for an invitation although the body's command is 0; for join and
  // decline the two numbers agree (2 and 3).
  action.action = 1;
  action.myDeviceId = deviceId_;
  if (hasGroup) {
    action.groupName = group.groupName;
    action.groupMemberCount = static_cast<int32_t>(group.memberCount);
  }
  const Jvt::CStringW& to = invitation->groupId.IsEmpty() ? invitation->peerJid : invitation->groupId;
  return helper_->SendCallAction(action, to, messageId) != 0 ? 1 : 0;
}

int32_t COrvaIMChannel::DeclineCall(int64_t meetingNumber, const Jvt::CStringW& fromUser,
                                    const Jvt::CStringW& fromDevice) {
  JVT_LOG(1) << "[COrvaIMChannel::DeclineCall] meetingNo: " << meetingNumber
             << ", fromUser:" << fromUser << ", fromDevice:" << fromDevice;
  // IsConnected also checks helper_ for null, which is why helper_ is used below without another
  // test.
  if (IsConnected() == 0) return 0;
  COrvaNSDataBody b;
  b.meetingNumber = meetingNumber;
  b.senderId = SenderIdFor(fromUser);
  b.senderDeviceId = deviceId_;
  b.command = 3;
  tqn_xmpp::CallInviteInfo action;
  if (b.FlatternToBodyString(&action.rawText) == 0) {
    JVT_LOG(3) << "[COrvaIMChannel::DeclineCall] Error! failed to flattern body";
    return 0;
  }
  action.action = 3;
  action.myDeviceId = deviceId_;
  action.destDeviceId = fromDevice;
  action.notifyOtherDevice = 1;
  // The message ID is required by the call but dropped, since declines are not tracked as pending.
  Jvt::CStringW id;
  return helper_->SendCallAction(action, fromUser, &id) != 0 ? 1 : 0;
}

int32_t COrvaIMChannel::NotifyUserJoinConf(int64_t meetingNumber, const Jvt::CStringW& user,
                                           const Jvt::CStringW& device) {
  JVT_LOG(1) << "[COrvaIMChannel::NotifyUserJoinConf], nos, meetingNo:" << meetingNumber
             << ", nosUserID:" << user << ", deviceID:" << device;
  if (IsConnected() == 0) return 0;
  COrvaNSDataBody b;
  b.meetingNumber = meetingNumber;
  b.senderId = user;
  b.senderDeviceId = device;
  // Command 2 is what the receiving manager turns into an item of kind 2, an acceptance.
  b.command = 2;
  tqn_xmpp::CallInviteInfo action;
  b.FlatternToBodyString(&action.rawText);
  action.action = 2;
  action.myDeviceId = deviceId_;
  action.destDeviceId = device;
  action.notifyOtherDevice = 1;
  Jvt::CStringW id;
  return helper_->SendCallAction(action, user, &id) != 0 ? 1 : 0;
}

}  // namespace ns_orva_nos
