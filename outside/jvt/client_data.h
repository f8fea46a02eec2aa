// The client data: the host's per-client state the module reaches through GetOrvaClientData.
// Operations are numbered by their place (comments "N:"); those whose meaning belongs to later
// parts of the host answer their defaults.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/policy.h"

namespace orva_data {
class IOrvaMessengerDB;
}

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
  // 8: the messenger database (null when it cannot be made).
  virtual orva_data::IOrvaMessengerDB* GetMessengerDB() = 0;
  // 9: before InitDBFile: carries the old JID's database over to my JID (renamed when mine is
  // absent, else merged in one transaction). Non-zero on success or when there is nothing.
  virtual int HandleMyJIDUpgrade(const Jvt::CStringW& phone, const Jvt::CStringW& old_jid,
                                 const Jvt::CStringW& my_jid) = 0;
  // 10: a buddy's JID changed: every row of the old JID moves, in one transaction.
  virtual int UpgradeBuddyJID(const Jvt::CStringW& phone, const Jvt::CStringW& old_jid,
                              const Jvt::CStringW& new_jid) = 0;
  // 11-19: reserved, 0.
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

namespace orva_data {
using IOrvaClientData = Jvt::IOrvaClientData;
}
