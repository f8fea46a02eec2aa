#include "outside/jvt/client_data.h"

#include <atomic>
#include <string>

#include "outside/jvt/jvt_path.h"
#include "outside/jvt/main_db.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/messenger_db.h"

namespace Jvt {
namespace {

constexpr const wchar_t* kClientSection = L"JvtClient";
constexpr const wchar_t* kOptionKey = L"client.option.word";

// User policy settings as the property store keeps them (section "JvtPolicy").
class user_setting_source final : public IPolicySettingSource {
 public:
  bool ReadUserSetting(int policy_id, CStringW* value) override {
    IOrvaAppPropData* props = GetOrvaAppPropData();
    if (props == nullptr) return false;
    const std::wstring key = std::to_wstring(policy_id);
    return props->GetStringValue(key.c_str(), value, L"JvtPolicy") != 0;
  }
};

class client_data final : public IOrvaClientData {
 public:
  IPolicySettingSource* GetPolicySettingSource() override { return &source_; }
  bool RegisterPolicySettingObserver(IPolicySettingObserver* o) override {
    return Jvt::RegisterPolicySettingObserver(o);
  }
  uint64_t GetOptionWord() override {
    IOrvaAppPropData* props = GetOrvaAppPropData();
    int64_t v = 0;
    if (props == nullptr || !props->GetInt64Value(kOptionKey, &v, kClientSection)) return 0;
    return static_cast<uint64_t>(v);
  }
  bool UnregisterPolicySettingObserver(IPolicySettingObserver* o) override {
    return Jvt::UnregisterPolicySettingObserver(o);
  }
  void SetWebServiceClientData(void* data) override { web_.store(data); }
  void* GetWebServiceClientData() override { return web_.load(); }
  int SetUserDataSynced(int synced) override {
    synced_.store(synced);
    return 0;
  }
  int LoadUserData() override { return 0; }
  orva_data::IOrvaMessengerDB* GetMessengerDB() override { return msgdb::instance(); }
  int HandleMyJIDUpgrade(const CStringW& phone, const CStringW& old_jid,
                         const CStringW& my_jid) override {
    return msgdb::handle_my_jid_upgrade(phone, old_jid, my_jid);
  }
  int UpgradeBuddyJID(const CStringW& phone, const CStringW& old_jid,
                      const CStringW& new_jid) override {
    return msgdb::upgrade_buddy_jid(phone, old_jid, new_jid);
  }
  int GetCallHistoryOption() override { return 0; }
  bool SetOptionWord(uint64_t word) override {
    IOrvaAppPropData* props = GetOrvaAppPropData();
    return props && props->SetInt64Value(kOptionKey, static_cast<int64_t>(word), kClientSection);
  }

 private:
  user_setting_source source_;
  std::atomic<void*> web_{nullptr};
  std::atomic<int> synced_{0};
};

}  // namespace

IOrvaClientData* GetOrvaClientData() {
  static auto* c = new client_data;
  if (testing_null_getters() || db::connection() == nullptr) return nullptr;
  return c;
}

}  // namespace Jvt
