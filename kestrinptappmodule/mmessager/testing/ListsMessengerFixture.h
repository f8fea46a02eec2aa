// The test messenger, user, user interface and fixture of the read-state and synchronised-list
// suites: the service-layer answers those Parts lean on are scripted (the session order by
// last-message times, the account mode, the "Favorites" group), the UI keeps the signature
// results, and a suite adds what only it needs by deriving from the messenger.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

class ListsMessenger : public TestMessenger {
 public:
  std::map<Jvt::CStringW, int64_t> lastMessageTimes;
  int32_t accountMode = 0;
  std::set<Jvt::CStringW> favorites;
  int sorts = 0;

  // The recent chats' pending settings are applied as the product applies them.
  void ApplyPendingRecentChatSettings() override { COrvaMessenger::ApplyPendingRecentChatSettings(); }
  int32_t SortSessionsByLastMessageTime(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids,
                                        int32_t& outChanged) override {
    ++sorts;
    outJids = jids;
    std::stable_sort(outJids.begin(), outJids.end(), [this](const Jvt::CStringW& a, const Jvt::CStringW& b) {
      return lastMessageTimes[a] > lastMessageTimes[b];
    });
    outChanged = outJids != jids ? 1 : 0;
    return 1;
  }
  int32_t GetSignInOption0080() override { return accountMode; }
  IOrvaBuddy* GetBuddyByJid(const Jvt::CStringW& jid, int32_t, int32_t) override {
    return favorites.count(jid) != 0 ? GetMyself() : nullptr;
  }
  bool IsInFavorites(const Jvt::CStringW& jid) override { return favorites.count(jid) != 0; }
  bool RemoveBuddyFromBuddyGroup(const Jvt::CStringW& jid, const Jvt::CStringW& group) override {
    calls.push_back("RemoveBuddyFromBuddyGroup(" + plat::text::wide_to_utf8(jid.view()) + "," +
                    plat::text::wide_to_utf8(group.view()) + ")");
    return true;
  }
};

// A user whose messenger is a `MessengerT` on a scripted client.
template <class MessengerT>
class ListsUser final : public MessengerUser {
 public:
  explicit ListsUser(const Jvt::CStringW& jid) : MessengerUser(jid) {
    messenger.reset();
    const XmppClientFactory before = ScriptedXmppClient::Install(&client);
    messenger = std::make_unique<MessengerT>();
    SetXmppClientFactory(before);
  }
  MessengerT& m() { return static_cast<MessengerT&>(*messenger); }
};

class ListsUI : public RecordingMessengerUI {
 public:
  std::vector<std::pair<std::string, int32_t>> signatureResults;
  void Indicate_SignatureSetResult(const Jvt::CStringW& requestId, int32_t result) override {
    signatureResults.emplace_back(plat::text::wide_to_utf8(requestId.view()), result);
  }
};

// On the fake clock; `Started` makes a signed-in user of `UserT` with the fixture's UI, its
// client connected or not and its call record empty.
template <class UserT, class UIT>
class ListsFixture : public MessengerFixture {
 protected:
  // The thread's message loop exists before a user starts, as the module's host loop does: the
  // database's asynchronous reads answer on the loop they were asked from, and a read asked with
  // no loop is refused (the first case of a process had none).
  void SetUp() override {
    UseFakeClock(true);
    (void)Jvt::MessageLoop::current();
  }
  UserT& Started(const std::string& name, bool connected = true) {
    const std::string jid = name + "." + TestName() + "@core.invalid";
    UserT& u = Keep(std::make_unique<UserT>(Jvt::CStringW(plat::text::utf8_to_wide(jid).c_str())));
    u.Start();
    u.messenger->SetMsgUI(&ui_);
    u.client->connectionState = connected ? 1 : 0;
    u.client->calls.clear();
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) {
    return u.messenger->template member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  }
  UIT ui_;
};

}  // namespace ns_orva_messager::testing
