// Recording doubles of the social chat's classes for the application object's tests: the data
// helper answers its roster and own buddy from the doubles' answers but keeps the real helper's
// sign-in rules (the real helper has a suite of its own), and the manager records what the
// application object asks of it (the real manager has its own).
#pragma once

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/xmpp/TQNIMItems.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"

namespace xmpp_test_doubles {

class RosterItem final : public CTQNBuddyItem {
 public:
  explicit RosterItem(const KVPTAppDoubleAnswers::RosterBuddy& b) {
    jid = b.jid;
    screenName = b.name;
    avatarPath = b.picture;
  }
};

class DataHelperDouble final : public CKVPTDataHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(DataHelperDouble, "CKVPTDataHelper")
  int32_t GetSetting26() override { return Answers().dataSetting26 ? 1 : 0; }
  int OnIdle() override {
    ++Answers().dataHelperIdleCalls;
    return 0;
  }
  // The sign-in rules are the helper's own, driven by the host's policies; the feature control
  // is recorded on its way in.
  void QFCUpdated(const Jvt::CStringW& flags) override {
    Rec("QFCUpdated");
    CKVPTDataHelper::QFCUpdated(flags);
  }
  // The roster of the doubles' answers; the items live as long as the double.
  ITQNBuddyItem* GetBuddyByJid(const Jvt::CStringW& jid, const Jvt::CStringW&) override {
    for (const auto& b : Answers().roster) {
      if (b.jid != jid) continue;
      items_.push_back(std::make_unique<RosterItem>(b));
      return items_.back().get();
    }
    return nullptr;
  }
  Jvt::CStringW GetMyJID() override { return Answers().myJid; }
  Jvt::CStringW GetMyDisplayName() override { return Answers().myDisplayName; }
  ITQNBuddyItem* GetMyself() override { return nullptr; }
  KV_DOUBLE_QUERY(int32_t, GetSetting27, ())
  KV_DOUBLE_OP(void, SetMyAvatarPath, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, SetMyScreenName, (const Jvt::CStringW&))

 private:
  std::vector<std::unique_ptr<RosterItem>> items_;
};

// The manager without a client: only what the application object calls is recorded.
class XmppMgrDouble final : public CTQNPTXmppMgr, kvptapp_double::Recorder {
 public:
  explicit XmppMgrDouble(std::vector<std::string>* log)
      : CTQNPTXmppMgr(nullptr), kvptapp_double::Recorder(log, "CTQNPTXmppMgr") {}
  int OnIdle() override { return 0; }
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(int32_t, SendTextMessage, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(bool, FetchBuddyAvatar, (CTQNBuddyItem*, bool, int64_t))
  int32_t Send(const Jvt::CStringW& jid, const Jvt::CStringW& text, int32_t flag) override {
    Rec("Send");
    Detail("Send", N(jid) + "|" + N(text) + "|" + std::to_string(flag));
    return 1;
  }
};

}  // namespace xmpp_test_doubles

inline CKVPTDataHelper* NewDataHelperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) xmpp_test_doubles::DataHelperDouble(log);
}
inline CTQNPTXmppMgr* NewXmppMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) xmpp_test_doubles::XmppMgrDouble(log);
}
