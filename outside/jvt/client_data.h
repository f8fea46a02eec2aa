// The client data: the host's per-client state the module reaches through GetOrvaClientData.
// Operations are numbered by their place (comments "N:"); those whose meaning belongs to later
// parts of the host answer their defaults.
#pragma once

#include <cstdint>

#include "outside/jvt/policy.h"

namespace Jvt {

class IOrvaClientData {
 public:
  // 0: the source of user policy settings (handed to the policy provider).
  virtual IPolicySettingSource* GetPolicySettingSource() = 0;
  // 1: registers an observer of user policy-setting changes.
  virtual bool RegisterPolicySettingObserver(IPolicySettingObserver* observer) = 0;
  // 2: the client option word (bit 1: the device id is not the client GUID).
  virtual uint64_t GetOptionWord() = 0;
  // 3
  virtual bool UnregisterPolicySettingObserver(IPolicySettingObserver* observer) = 0;
  // 4, 5: the web-service module's client-data object (null drops it).
  virtual void SetWebServiceClientData(void* data) = 0;
  virtual void* GetWebServiceClientData() = 0;
  // 6: after sign-in, with 0: marks the per-user data as not yet synchronised; answers 0.
  virtual int SetUserDataSynced(int synced) = 0;
  // 7: after sign-in: loads the per-user data; answers 0 (nothing to load in this host).
  virtual int LoadUserData() = 0;
  // 8, 9: the messenger database and the JID upgrade of a later host part: null and 0.
  virtual void* GetMessengerDatabase() = 0;
  virtual int UpgradeJIDs(const wchar_t* old_jid, const wchar_t* new_jid) = 0;
  // 10-19: reserved, 0.
  virtual int Reserved10() { return 0; }
  virtual int Reserved11() { return 0; }
  virtual int Reserved12() { return 0; }
  virtual int Reserved13() { return 0; }
  virtual int Reserved14() { return 0; }
  virtual int Reserved15() { return 0; }
  virtual int Reserved16() { return 0; }
  virtual int Reserved17() { return 0; }
  virtual int Reserved18() { return 0; }
  virtual int Reserved19() { return 0; }
  // 20: the call-history manager's option; 0 by default.
  virtual int GetCallHistoryOption() = 0;

  // Not a place: sets the option word (the installer's and tests' hook).
  virtual bool SetOptionWord(uint64_t word) = 0;

 protected:
  ~IOrvaClientData() = default;
};

// Null when the main store cannot be opened.
IOrvaClientData* GetOrvaClientData();

}  // namespace Jvt
