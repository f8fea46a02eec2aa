#include "kestrinptappmodule/xmpp/XmppDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"

namespace {

class DataHelperDouble final : public CKVPTDataHelper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(DataHelperDouble, "CKVPTDataHelper")
  int OnIdle() override {
    // Counted rather than written to the log, so the number of idle passes does not disturb a
    // comparison of the log.
    ++Answers().dataHelperIdleCalls;
    return 0;
  }
  bool CanLoginWith(const Jvt::CStringW&) override { return Answers().canLoginWith; }
  KV_DOUBLE_QUERY(Jvt::CStringW, GetRestrictedDomainText, ())
  KV_DOUBLE_OP(void, SetRestrictedLoginDomain, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(int32_t, IsGoogleLoginDisabled, ())
  KV_DOUBLE_QUERY(int32_t, IsFacebookLoginDisabled, ())
  KV_DOUBLE_QUERY(bool, CanDoWebStartForLoginType, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, QFCUpdated, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(ITQNBuddyItem*, FindBuddy, (const Jvt::CStringW&))
  KV_DOUBLE_QUERY(Jvt::CStringW, GetMyJID, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetMyDisplayName, ())
  KV_DOUBLE_QUERY(Jvt::CStringW, GetOwnProfileEntryName, ())
  KV_DOUBLE_QUERY(int32_t, GetSecondInterfaceValue27, ())
  KV_DOUBLE_OP(void, SetMyAvatarPath, (const Jvt::CStringW&))
  KV_DOUBLE_OP(void, SetMyScreenName, (const Jvt::CStringW&))
};

// Only the methods named here are replaced; the manager's other virtual methods, such as
// FetchBuddyAvatar, still run their real code.
class XmppMgrDouble final : public CTQNPTXmppMgr, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(XmppMgrDouble, "CTQNPTXmppMgr")
  int OnIdle() override { return 0; }
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(int32_t, SendTextMessage, (const Jvt::CStringW&, const Jvt::CStringW&))
  KV_DOUBLE_OP(int32_t, Send, (const Jvt::CStringW&, const Jvt::CStringW&, int32_t))
};

class XmppWrapperDouble final : public COrvaMMXmppWrapper, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(XmppWrapperDouble, "COrvaMMXmppWrapper")
  KV_DOUBLE_OP(void, NotifyAppActive, (int32_t))
  void NotifyNetworkDown(bool down) override {
    // Written out by hand so that the entry carries the argument: true logs NotifyNetworkDown(1),
    // false NotifyNetworkDown(0).
    Rec(down ? "NotifyNetworkDown(1)" : "NotifyNetworkDown(0)");
  }
  KV_DOUBLE_OP(void, StartReloginHelper, ())
  KV_DOUBLE_OP(void, RefreshPushRegistration, ())
  KV_DOUBLE_OP(void, ReceivedMessageNotification, ())
  KV_DOUBLE_QUERY(int32_t, IsXmppConnected, ())
  KV_DOUBLE_OP(void, RenewXmsSecret, ())
};

}  // namespace

CKVPTDataHelper* NewDataHelperDouble(std::vector<std::string>* log) {
  // Gives null when memory runs out instead of throwing, as do the two factories below.
  return new (std::nothrow) DataHelperDouble(log);
}
CTQNPTXmppMgr* NewXmppMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) XmppMgrDouble(log);
}
COrvaMMXmppWrapper* NewXmppWrapperDouble(std::vector<std::string>* log) {
  return new (std::nothrow) XmppWrapperDouble(log);
}
