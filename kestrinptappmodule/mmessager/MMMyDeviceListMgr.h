// My own devices: the list the server returns (cleaned of stale desktop duplicates), their
// presence from the presence of my own resources, the display order, and signing one out.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

class COrvaMMXmppWrapper;
class COrvaVCardMgrMyself;

// One device with its pending kick-off (an empty id and a zero time when none).
struct MyDeviceSlot_s {
  MyDeviceInfo_s info;
  Jvt::CStringW kickoffReqId;
  Jvt::Time kickoffReqTime;
};

class CMyDeviceListMgr {
 public:
  CMyDeviceListMgr() = default;
  CMyDeviceListMgr(const CMyDeviceListMgr&) = delete;
  CMyDeviceListMgr& operator=(const CMyDeviceListMgr&) = delete;

  void SetXmppWrapper(COrvaMMXmppWrapper* wrapper) { m_xmpp = wrapper; }
  void SetMyself(COrvaVCardMgrMyself* myself) { m_myself = myself; }

  int32_t GetDevices();
  // devices: (name, device id, resource) triples.
  int32_t OnGetDevicesDone(const Jvt::CStringW& requestId, int32_t result, const std::vector<StringTriple_s>& devices);
  int32_t GetDeviceList(std::vector<MyDeviceInfo_s>& out);
  int32_t KickOffDevice(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource);
  int32_t CanDeviceBeKickedOff(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource);
  int32_t OnKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result, MyDeviceInfo_s& out);
  int32_t OnMyDeviceListPresenceChange(const Jvt::CStringW& resource, const PresenceInput_s& input,
                                       MyDeviceInfo_s& out);
  int32_t OnMyDeviceListPresenceReady(std::vector<MyDeviceInfo_s>& out);
  int32_t OnMyDeviceListMobileUnregister(const Jvt::CStringW& resource, std::vector<MyDeviceInfo_s>& out);
  void ClearDeviceList();
  void ResetGetDevicesRequest();

  const std::vector<StringTriple_s>& Devices() const { return m_devices; }
  const std::map<Jvt::CStringW, MyDeviceSlot_s>& Slots() const { return m_slots; }
  const Jvt::CStringW& GetDevicesRequestId() const { return m_getDevicesReqId; }

 private:
  void RemoveDesktopDuplicates();
  void RemoveDevice(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource);
  void SetReqIDByDeviceInfo(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource,
                            const Jvt::CStringW& requestId);

  std::map<Jvt::CStringW, MyDeviceSlot_s> m_slots;  // 1 by resource
  std::vector<StringTriple_s> m_devices;            // 2
  Jvt::CStringW m_getDevicesReqId;                  // 3
  Jvt::Time m_getDevicesReqTime;
  COrvaMMXmppWrapper* m_xmpp = nullptr;             // 4
  COrvaVCardMgrMyself* m_myself = nullptr;          // 5
};

}  // namespace ns_orva_messager
