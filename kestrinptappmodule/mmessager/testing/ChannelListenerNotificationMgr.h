// A notification manager for the messenger's suites that does nothing but hand out a channel
// listener recording what reaches it ("OnInviteSent(result,messageId)", ...): the messenger
// tells the manager through that listener whether an invitation it sent as a chat message was
// delivered. Header only.
#pragma once

#include <string>
#include <vector>

#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/notification/OrvaNotificationChannel.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

// Each event adds one line to `calls` in order of arrival, and Count() sums them by name.
// Arguments that a line leaves out, such as the unnamed strings of the call actions, can't be
// checked through this class.
class RecordingChannelListener final : public ns_orva_nos::INOSChannelListener {
 public:
  // The call actions with their caller, the caller's device and the group's id ("-" without
  // group data): "OnInviteReceived(a@h,dev,-)".
  void OnInviteReceived(const Jvt::CStringW& caller, const Jvt::CStringW& device, const Jvt::CStringA&,
                        const Jvt::CStringA&, const ::GroupRecord* group) override {
    // The group pointer is read during the call and not kept; only its id goes into the line.
    calls.push_back("OnInviteReceived(" + U8(caller) + "," + U8(device) + "," +
                    (group != nullptr ? U8(group->groupId) : std::string("-")) + ")");
  }
  void OnAcceptReceived(const Jvt::CStringW& caller, const Jvt::CStringW& device, const Jvt::CStringA&,
                        const Jvt::CStringA&) override {
    calls.push_back("OnAcceptReceived(" + U8(caller) + "," + U8(device) + ")");
  }
  void OnDeclineReceived(const Jvt::CStringW& caller, const Jvt::CStringW& device, const Jvt::CStringA&,
                         const Jvt::CStringA&) override {
    calls.push_back("OnDeclineReceived(" + U8(caller) + "," + U8(device) + ")");
  }
  void OnMessageReceived(const Jvt::CStringW&, const Jvt::CStringW&, int32_t, const Jvt::CStringW&) override {
    // Logged as a bare name without brackets, a form that Count() has to allow for.
    calls.push_back("OnMessageReceived");
  }
  void OnInviteSent(int32_t result, intptr_t, const Jvt::CStringW& messageId) override {
    // The middle argument is dropped from the line: result 0 for message "m1" reads
    // "OnInviteSent(0,m1)".
    calls.push_back("OnInviteSent(" + std::to_string(result) + "," + plat::text::wide_to_utf8(messageId.view()) + ")");
  }
  void OnRegistryFailed(intptr_t, int32_t) override { calls.push_back("OnRegistryFailed"); }
  void Reserved6() override { calls.push_back("Reserved6"); }
  void OnLeaveMeeting(int64_t meetingNumber) override {
    calls.push_back("OnLeaveMeeting(" + std::to_string(meetingNumber) + ")");
  }
  // Leaves no line in `calls`, and the number doesn't advance between calls.
  int32_t GetNextSequence() override { return 1; }

  // How many calls went to the operation.
  int Count(const std::string& name) const {
    int n = 0;
    // Equality catches bare names such as "OnRegistryFailed", and the test with "(" catches lines
    // with arguments. Both look for the whole name, so "OnInvite" counts neither OnInviteReceived
    // nor OnInviteSent. The conditional applies to the result of the whole "or", adding 1 or 0 per
    // line.
    for (const std::string& c : calls) n += c == name || c.rfind(name + "(", 0) == 0 ? 1 : 0;
    return n;
  }

  std::vector<std::string> calls;

 private:
  // Converts to UTF-8 so that the lines can be compared with plain narrow literals.
  static std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
};

// The one slot with an effect that a test can observe is GetChannelListener(); the others drop
// their arguments and return a constant or nothing. No call made on the manager itself is
// recorded, so a test checks what arrived by reading `listener.calls`.
class ChannelListenerNotificationMgr final : public COrvaNotificationMgr {
 public:
  void Init(IOrvaNotificationHelper*, IOrvaNotificationSink*) override {}
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override {}
  void SetGatewayHost(const Jvt::CStringW&) override {}
  void Stop() override {}
  void NotifyNetworkState(uint32_t) override {}
  void NotifyWebLoginSuccess() override {}
  void WSRet_NotificationRegister(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) override {}
  void WSRet_FetchNOSCredential(const Jvt::CStringW&, const Jvt::CStringW&, int32_t) override {}
  void SetServer(const Jvt::CStringW&) override {}
  void SignOut() override {}
  int32_t DeclineTheCall(const Jvt::CStringW&, const Jvt::CStringW&, int64_t) override { return 0; }
  void SendAcceptNotice(int32_t, int64_t) override {}
  // Returns 0 without writing through the pointer argument, so the caller's value stays as it was.
  int32_t SendInvitation(const InviteBuddyInfo&, int32_t*, const Jvt::CStringW&) override { return 0; }
  void UpdatePhoneNumber(const Jvt::CStringW&) override {}
  int32_t NOS_Mobile_SetDeviceToken(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  int32_t NOS_Mobile_UpdateDeviceToken(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) override {
    return 0;
  }
  int32_t NOS_Mobile_ClearDeviceToken() override { return 0; }
  int32_t NOS_Mobile_NotificationReceived(const Jvt::CStringW&) override { return 0; }
  void SecondChannelPeriodicStep() override {}
  void PeriodicStep() override {}
  // A constant, as in the listener: two calls give the same number.
  int32_t GetNextSequence() override { return 1; }
  Jvt::CStringW GetStatusText() override { return Jvt::CStringW(); }
  // The same object every time, owned by the manager, so the pointer must not outlive it and must
  // not be deleted by the caller.
  ns_orva_nos::INOSChannelListener* GetChannelListener() override { return &listener; }

  // Public, so that a test can read or clear the recorded calls between steps.
  RecordingChannelListener listener;
};

}  // namespace ns_orva_messager::testing
