// What the end-to-end encryption code stores through the data model: peer devices and their
// list versions (the device-list base), DH configurations, session keys, my certificate with
// its key and pass phrase, and my certificate's serial number. Secrets pass the encryption
// context's data protector on their way in and out, never the database in the clear.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

class IMSGDeviceListDBAPI {
 public:
  // 1 found, 0 none, -1 a part of a device missing.
  virtual int DL_QueryUserLivingDevices(const Jvt::CStringW& jid, orva_data::PeerDeviceMap& out) = 0;  // 0
  virtual int DL_QueryDevice(orva_data::PeerDeviceInfo_s& device) = 0;  // 1
  virtual int DL_AddDevice(const orva_data::PeerDeviceInfo_s& device, int32_t replace) = 0;  // 2
  virtual int DL_UpdateDevice(const orva_data::PeerDeviceInfo_s& device, int32_t kind) = 0;  // 3
  virtual int DL_DeviceStoreCallA(int32_t days, int32_t reserved) = 0;  // 4
  virtual int DL_ClearDevices() = 0;  // 5
  virtual int DL_QueryDeviceListVersion(const Jvt::CStringW& jid,
                                        orva_data::DeviceListVersion_s& out) = 0;  // 6
  virtual int DL_StoreDeviceListVersion(const orva_data::DeviceListVersion_s& record) = 0;  // 7
  // One transaction: the added become living, the removed are kept as historic certificates
  // (added now), the version record is stored.
  virtual int DL_StoreDevices(const orva_data::PeerDeviceMap& added,
                              const orva_data::PeerDeviceMap& removed,
                              const orva_data::DeviceListVersion_s& version) = 0;  // 8

 protected:
  ~IMSGDeviceListDBAPI() = default;
};

class IMessengerE2EDBAPI : public IMSGDeviceListDBAPI {
 public:
  virtual int E2E_DHConfig_Store(const orva_data::StringQuad_s& config) = 0;  // 9
  virtual int E2E_DHConfig_Query(const Jvt::CStringW& cid, orva_data::StringQuad_s& config) = 0;  // 10
  virtual int E2E_DHConfig_ClearAll() = 0;  // 11
  virtual int E2ESessionKey_AddKey(const orva_data::E2ESessionKey_s& key) = 0;  // 12
  virtual int StoreMyCertAndKeys(const Jvt::CStringA& cert, const Jvt::CStringA& privatePem,
                                 const Jvt::CStringA& pemPassword) = 0;  // 13
  virtual int LoadMyCertAndKeys(Jvt::CStringA& cert, Jvt::CStringA& privatePem,
                                Jvt::CStringA& pemPassword) = 0;  // 14
  virtual int E2ESessionKey_LoadAll(std::vector<orva_data::E2ESessionKey_s>& out) = 0;  // 15
  virtual int E2ESessionKey_ClearAll() = 0;  // 16
  virtual bool GetE2Ev2MyCSN(Jvt::CStringW& csn, int64_t& prevCertTime) = 0;  // 17
  virtual bool SetE2Ev2MyCSN(const Jvt::CStringW& csn, int64_t prevCertTime) = 0;  // 18
  virtual int E2ESessionKey_MarkBound(const Jvt::CStringW& keyId) = 0;  // 19
  // The key (by key id) was obtained by deciphering a ciphered copy.
  virtual int E2ESessionKey_StoreCallC(const Jvt::CStringW& keyId) = 0;  // 20

 protected:
  ~IMessengerE2EDBAPI() = default;
};

}  // namespace ns_orva_messager
