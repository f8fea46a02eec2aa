// Policies: values an administrator forces (a read-only JSON file, path in
// PLAT_JVT_POLICY_FILE: {"<id>": true | number | "text", ...}) and values the user sets
// (kept in the property store, section "JvtPolicy"). A forced value always wins: a user value
// never overrides it. The policy provider tells registered observers, on the loop of the thread
// that registered them, which of their ids changed.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {

// Told (one operation) when a user setting changes with notify set.
class IPolicySettingObserver {
 public:
  virtual void OnPolicySettingChanged(int policy_id) = 0;

 protected:
  ~IPolicySettingObserver() = default;
};

// The source of user policy settings (the client data's; see GetOrvaClientData).
class IPolicySettingSource {
 public:
  virtual bool ReadUserSetting(int policy_id, CStringW* value) = 0;

 protected:
  ~IPolicySettingSource() = default;
};

// 1 when the policy is set (forced or by the user); *forced (optional) tells which. The last
// argument is reserved (null).
int QueryBooleanPolicyValueFromMemory(int id, bool* value, bool* forced = nullptr,
                                      void* reserved = nullptr);
int QueryInt32PolicyValueFromMemory(int id, int32_t* value, bool* forced = nullptr,
                                    void* reserved = nullptr);
int QueryStringPolicyValueFromMemory(int id, CStringW* value, bool* forced = nullptr,
                                     void* reserved = nullptr);

// The user's value (ignored while the policy is forced, but kept). Non-zero notify tells the
// registered IPolicySettingObservers. True when stored.
bool UpdateUserSettingAsBoolean(int id, bool value, int notify);
bool UpdateUserSettingAsInt32(int id, int32_t value, int notify);
// The user's value as its stored text (as the two above store it).
bool UpdateUserSettingAsText(int id, const CStringW& value, int notify);
// The user's stored value of one policy, and every stored user value (id order).
bool QueryUserPolicySetting(int id, CStringW* value);
bool ListUserPolicySettings(std::vector<std::pair<int, CStringW>>* out);

bool RegisterPolicySettingObserver(IPolicySettingObserver* observer);
bool UnregisterPolicySettingObserver(IPolicySettingObserver* observer);

// Automatic start of the room application: an XDG autostart entry under the app-data root.
bool Orva_QueryAutoStart(bool* enabled, bool* silently, bool* registered, bool refresh);
bool Orva_SetAutoStart(bool enabled, bool silently);

// A stored flag.
bool BAASecurity_IsEnabled();
bool BAASecurity_SetEnabled(bool enabled);

}  // namespace Jvt

namespace qpref {

using qPolicyId = int;

class IPolicyUpdateObserver {
 public:
  // 0: no operation.
  virtual void OnPolicyProviderEvent() {}
  // 1: the changed ids among those registered, once per change, on the registering thread's
  // loop.
  virtual void OnPolicyUpdated(const std::set<qPolicyId>& ids) = 0;

 protected:
  ~IPolicyUpdateObserver() = default;
};

class IPolicyProvider {
 public:
  virtual bool RegisterObserver(IPolicyUpdateObserver* observer, const std::set<qPolicyId>& ids) = 0;
  virtual bool UnregisterObserver(IPolicyUpdateObserver* observer) = 0;
  virtual void SetPolicySettingSource(Jvt::IPolicySettingSource* source) = 0;
  virtual void SetInMeeting(bool in_meeting) = 0;
  virtual bool IsInMeeting() const = 0;
  // Re-reads the policy file and tells observers of every id whose value changed.
  virtual bool Refresh() = 0;

 protected:
  ~IPolicyProvider() = default;
};

IPolicyProvider* GetPolicyProvider();

}  // namespace qpref
