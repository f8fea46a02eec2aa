// My device list: requests through the XMPP wrapper, the server's answers, the presence of my
// resources and the display order.
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"

#include <algorithm>
#include <set>

#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

// How long an unanswered request blocks the next one, for the list request and for each device's
// kick-off alike. At exactly 60000 ms it still blocks.
constexpr int64_t kRequestGuardMs = 60000;

// The resource a default-built BuddyResource_s carries, read once on the first call and kept;
// GetDeviceList marks the entry with this resource as the current session.
const Jvt::CStringW& CurrentSessionResource() {
  static const Jvt::CStringW kResource = BuddyResource_s().resource;
  return kResource;
}

// Sort rank, lower first: class 3 (pad) comes before class 2 (phone), so the class numbers can't
// be compared directly.
int ClassRank(int32_t cls) {
  switch (cls) {
    case 1: return 1;
    case 3: return 2;
    case 2: return 3;
    default: return 4;
  }
}

// Status counts only under presence 2: (2, 3) ranks 3 and (2, 2) ranks 4, while presence 3 ranks 6
// with any status.
int PresenceRank(int32_t presence, int32_t status) {
  switch (presence) {
    case 4: return 1;
    case 2:
      if (status == 1) return 2;
      if (status == 3) return 3;
      if (status == 2) return 4;
      return 5;
    case 3: return 6;
    case 1: return 7;
    case 0: return 8;
    default: return 9;
  }
}

// The first key that differs decides: current session, class, presence, then name without regard
// to case. Devices equal in all four compare as equal, which the sort needs.
bool DeviceBefore(const MyDeviceInfo_s& a, const MyDeviceInfo_s& b) {
  if (a.isCurrentSession != b.isCurrentSession) return a.isCurrentSession != 0;
  const int ca = ClassRank(a.resourceClass), cb = ClassRank(b.resourceClass);
  if (ca != cb) return ca < cb;
  const int pa = PresenceRank(a.presence, a.status), pb = PresenceRank(b.presence, b.status);
  if (pa != pb) return pa < pb;
  return a.deviceName.CompareNoCase(b.deviceName.GetString()) < 0;
}

void LogDevices(const char* where, const std::vector<MyDeviceInfo_s>& list) {
  int64_t i = 0;
  for (const MyDeviceInfo_s& d : list)
    JVT_LOG(1) << where << "-devicelist-, index:" << i++ << ", presence:" << d.presence << ", status:" << d.status
               << ", name:" << d.deviceName << ", deviceid:" << d.deviceId << ", resource:" << d.resource;
}

}  // namespace

// Asks for the list unless an earlier request is still unanswered. With one sent at 0 ms, a call
// at 45000 ms returns 0 and one at 60001 ms goes out and replaces the stored id.
int32_t CMyDeviceListMgr::GetDevices() {
  if (!m_xmpp) return 0;
  if (!m_getDevicesReqId.IsEmpty()) {
    const int64_t elapsed = (Jvt::Time::MM_Now() - m_getDevicesReqTime).InMilliseconds();
    if (elapsed <= kRequestGuardMs) {
      JVT_LOG(1) << "[CMyDeviceListMgr::GetDevices]-devicelist--, another req ongoing, reqID:" << m_getDevicesReqId
                 << ", delta.InMilliseconds" << elapsed;
      return 0;
    }
  }
  Jvt::CStringW reqId;
  const int32_t ok = m_xmpp->GetDevices(reqId);
  // Only a request that went out is remembered, so a failed send doesn't start a new waiting time.
  if (ok) {
    m_getDevicesReqId = reqId;
    m_getDevicesReqTime = Jvt::Time::MM_Now();
  }
  JVT_LOG(1) << "[CMyDeviceListMgr::GetDevices]-devicelist-, reqid:" << reqId << ", isSuccess:" << ok;
  return ok;
}

int32_t CMyDeviceListMgr::OnGetDevicesDone(const Jvt::CStringW& requestId, int32_t result,
                                           const std::vector<StringTriple_s>& devices) {
  JVT_LOG(1) << "[CMyDeviceListMgr::OnGetDevicesDone]-devicelist-, reqid:" << requestId << ", result:" << result
             << ", size:" << static_cast<int64_t>(devices.size());
  m_devices = devices;
  RemoveDesktopDuplicates();
  // GetDeviceList returns early on an empty list and would leave the old slots standing, so they
  // go here. Pending kick-offs go with them, and OnKickoffDeviceDone then ignores their answers.
  m_slots.clear();
  // Only the answer to the stored request lifts the guard; a late answer to an earlier one leaves
  // the newer request pending.
  if (requestId == m_getDevicesReqId) {
    ResetGetDevicesRequest();
  } else {
    JVT_LOG(1) << "[CMyDeviceListMgr::OnGetDevicesDone]-devicelist-, reqid mismatch, reqid:" << requestId
               << ", stored reqid:" << m_getDevicesReqId;
  }
  std::vector<MyDeviceInfo_s> list;
  // Needed for more than the log: this call rebuilds m_slots, and without slots
  // CanDeviceBeKickedOff refuses every device.
  GetDeviceList(list);
  LogDevices("[CMyDeviceListMgr::OnGetDevicesDone]", list);
  return 1;
}

// A desktop that signed on again may be listed under its older, shorter resources too; those
// go when they are offline.
void CMyDeviceListMgr::RemoveDesktopDuplicates() {
  if (!m_myself) return;
  struct Group_s {
    std::vector<StringTriple_s> entries;
    bool has25 = false;
    bool has24 = false;
  };
  // Grouped by device id, since one desktop may appear under several resources; entries without
  // "_pc" in the resource are left alone.
  std::map<Jvt::CStringW, Group_s> groups;
  for (const StringTriple_s& d : m_devices) {
    if (d.s[2].Find(L"_pc") < 0) continue;
    Group_s& g = groups[d.s[1]];
    g.entries.push_back(d);
    if (d.s[2].GetLength() == 25) g.has25 = true;
    if (d.s[2].GetLength() == 24) g.has24 = true;
  }
  for (const auto& [id, g] : groups) {
    if (g.entries.size() <= 1) continue;
    // The groups hold copies, so RemoveDevice can erase from m_devices while this loop runs.
    for (const StringTriple_s& d : g.entries) {
      if (m_myself->GetResourcePresence(d.s[2]).first != 0) continue;
      const int len = d.s[2].GetLength();
      // Only resources shorter than the longest known form go. Offline lengths 25, 24 and 11 leave
      // the 25; with 24 and 11 alone, the 11 goes. Other lengths stay.
      if ((g.has25 && (len == 24 || len == 11)) || (!g.has25 && g.has24 && len == 11)) RemoveDevice(d.s[1], d.s[2]);
    }
  }
}

// Erases the first entry matching both id and resource, and does nothing when there is none. The
// slot, if any, is the caller's to erase.
void CMyDeviceListMgr::RemoveDevice(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource) {
  auto it = std::find_if(m_devices.begin(), m_devices.end(),
                         [&](const StringTriple_s& d) { return d.s[1] == deviceId && d.s[2] == resource; });
  if (it != m_devices.end()) m_devices.erase(it);
}

// Builds the displayed list and m_slots anew from m_devices and the current presence. Returns 0
// and leaves out and the slots untouched without a myself object or devices.
int32_t CMyDeviceListMgr::GetDeviceList(std::vector<MyDeviceInfo_s>& out) {
  if (!m_myself || m_devices.empty()) return 0;
  std::map<Jvt::CStringW, MyDeviceSlot_s> old;
  // The old slots are kept aside so that pending kick-offs can be carried into the new ones.
  old.swap(m_slots);
  out.clear();
  for (const StringTriple_s& d : m_devices) {
    MyDeviceInfo_s info;
    info.deviceName = d.s[0];
    info.deviceId = d.s[1];
    info.resource = d.s[2];
    info.resourceClass = ClassifyResource(info.resource);
    const PresencePair p = m_myself->GetResourcePresence(info.resource);
    info.presence = p.first;
    info.status = p.second;
    // An offline phone or pad resource is shown with presence 3 while a phone or pad counts as
    // online. This must precede canSignOut, which then becomes 1.
    if (info.presence == 0 && ((info.resourceClass == 2 && m_myself->IsPhoneOnline()) ||
                               (info.resourceClass == 3 && m_myself->IsPadOnline())))
      info.presence = 3;
    info.isCurrentSession = info.resource == CurrentSessionResource() ? 1 : 0;
    info.canSignOut = info.presence != 0 ? 1 : 0;
    out.push_back(info);
    MyDeviceSlot_s slot;
    slot.info = info;
    auto was = old.find(info.resource);
    // Without this, refreshing the list would forget a running kick-off and allow a second one at
    // once. A different device id under the same resource inherits nothing.
    if (was != old.end() && was->second.info.deviceId == info.deviceId && !was->second.kickoffReqId.IsEmpty()) {
      slot.kickoffReqId = was->second.kickoffReqId;
      slot.kickoffReqTime = was->second.kickoffReqTime;
    }
    m_slots[info.resource] = slot;
  }
  // Only out is sorted; m_devices keeps its order, and equal devices stay in that order.
  std::stable_sort(out.begin(), out.end(), DeviceBefore);
  return 1;
}

// Answers from the slots, so the list must have been built first. The device must match by
// resource and id, not be this session, be able to sign out, and have no recent kick-off pending.
int32_t CMyDeviceListMgr::CanDeviceBeKickedOff(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource) {
  auto it = m_slots.find(resource);
  if (it == m_slots.end()) {
    JVT_LOG(1) << "[CMyDeviceListMgr::CanDeviceBeKickedOff]-devicelist--, resource not found, res:" << resource;
    return 0;
  }
  const MyDeviceSlot_s& slot = it->second;
  if (slot.info.deviceId != deviceId) {
    JVT_LOG(1) << "[CMyDeviceListMgr::CanDeviceBeKickedOff]-devicelist--, deviceid mismatch, res:" << resource
               << ", deviceid:" << deviceId << ", slot deviceid:" << slot.info.deviceId
               << ", name:" << slot.info.deviceName;
    return 0;
  }
  if (slot.info.isCurrentSession || !slot.info.canSignOut) {
    JVT_LOG(1) << "[CMyDeviceListMgr::CanDeviceBeKickedOff]-devicelist--, does not support, _is_current_session:"
               << slot.info.isCurrentSession << ", _is_supported_sign_out:" << slot.info.canSignOut;
    return 0;
  }
  if (slot.kickoffReqId.IsEmpty()) return 1;
  // A kick-off unanswered for more than 60000 ms counts as lost and may be repeated.
  if ((Jvt::Time::MM_Now() - slot.kickoffReqTime).InMilliseconds() > kRequestGuardMs) return 1;
  JVT_LOG(1) << "[CMyDeviceListMgr::CanDeviceBeKickedOff]-devicelist--, another req ongoing, reqID:"
             << slot.kickoffReqId;
  return 0;
}

int32_t CMyDeviceListMgr::KickOffDevice(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource) {
  if (!m_xmpp) return 0;
  if (deviceId.IsEmpty() || resource.IsEmpty()) {
    JVT_LOG(1) << "[CMyDeviceListMgr::KickOffDevice]-devicelist-, invalid para, deviceid:" << deviceId
               << ", resource:" << resource;
    return 0;
  }
  if (!CanDeviceBeKickedOff(deviceId, resource)) {
    JVT_LOG(1) << "[CMyDeviceListMgr::KickOffDevice]-devicelist-, Device can not be kicked off, deviceid:" << deviceId
               << ", resource:" << resource;
    return 0;
  }
  Jvt::CStringW reqId;
  const int32_t ok = m_xmpp->KickoffDevice(resource, deviceId, reqId);
  // The id is stored only after a successful send; OnKickoffDeviceDone finds the device by it.
  if (ok) SetReqIDByDeviceInfo(deviceId, resource, reqId);
  JVT_LOG(1) << "[CMyDeviceListMgr::KickOffDevice]-devicelist-, reqid:" << reqId << ", deviceid:" << deviceId
             << ", resource:" << resource << ", isSuccess:" << ok;
  return ok;
}

// Marks the slot as pending and starts its waiting time; an unknown resource or another device id
// changes nothing.
void CMyDeviceListMgr::SetReqIDByDeviceInfo(const Jvt::CStringW& deviceId, const Jvt::CStringW& resource,
                                            const Jvt::CStringW& requestId) {
  auto it = m_slots.find(resource);
  if (it == m_slots.end()) {
    JVT_LOG(1) << "[CMyDeviceListMgr::SetReqIDByDeviceInfo]-devicelist-, resource not found, req:" << requestId
               << ", resource:" << resource;
    return;
  }
  if (it->second.info.deviceId != deviceId) {
    JVT_LOG(1) << "[CMyDeviceListMgr::SetReqIDByDeviceInfo]-devicelist-, deviceid mismatch, req:" << requestId
               << ", deviceid:" << deviceId << ", slot deviceid:" << it->second.info.deviceId;
    return;
  }
  it->second.kickoffReqId = requestId;
  it->second.kickoffReqTime = Jvt::Time::MM_Now();
}

// Finds the device by request id, as the answer names no device, and hands its record back in out
// for failure as well as success.
int32_t CMyDeviceListMgr::OnKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result, MyDeviceInfo_s& out) {
  auto it = std::find_if(m_slots.begin(), m_slots.end(),
                         [&](const auto& entry) { return entry.second.kickoffReqId == requestId; });
  // Slots with no kick-off pending hold an empty id, so an empty requestId would match one of
  // them.
  if (requestId.IsEmpty() || it == m_slots.end()) {
    JVT_LOG(1) << "[CMyDeviceListMgr::OnKickoffDeviceDone]-devicelist--, reqid not found, ignore, reqid:" << requestId;
    return 0;
  }
  out = it->second.info;
  JVT_LOG(1) << "[CMyDeviceListMgr::OnKickoffDeviceDone]-devicelist-, reqid:" << requestId << ", result:" << result
             << ", name:" << out.deviceName << ", deviceid:" << out.deviceId << ", resource:" << out.resource;
  // Result 0 means signed out. The device must leave m_devices too, or the next GetDeviceList
  // would bring it back.
  if (result == 0) {
    RemoveDevice(out.deviceId, out.resource);
    m_slots.erase(it);
  } else {
    // After a failure the pending mark goes, so the user can try again without waiting.
    it->second.kickoffReqId.Empty();
    it->second.kickoffReqTime = Jvt::Time();
  }
  return 1;
}

// Returns 1 only when a listed device's presence or status really changed. For a known resource
// out is filled even when 0 is returned.
int32_t CMyDeviceListMgr::OnMyDeviceListPresenceChange(const Jvt::CStringW& resource, const PresenceInput_s& input,
                                                       MyDeviceInfo_s& out) {
  auto it = m_slots.find(resource);
  if (it != m_slots.end()) out = it->second.info;
  const int32_t p = PresenceFromWire(input.presence);
  const int32_t s = NormalizePresence(input.status);
  if (it == m_slots.end()) {
    JVT_LOG(1) << "[CMyDeviceListMgr::OnMyDeviceListPresenceChange]-devicelist-, Not exist in my device list,ignore. "
                  "resource:" << resource;
    return 0;
  }
  const int32_t cls = ClassifyResource(resource);
  // The slot keeps its last presence here; GetDeviceList decides whether an offline phone or pad
  // shows 0 or 3.
  if (p == 0 && (cls == 2 || cls == 3)) {
    JVT_LOG(1) << "[CMyDeviceListMgr::OnMyDeviceListPresenceChange]-devicelist-, Mobile/Pad offline,ignore. resource:"
               << resource;
    return 0;
  }
  if (p == out.presence && s == out.status) {
    JVT_LOG(1) << "[CMyDeviceListMgr::OnMyDeviceListPresenceChange]-devicelist--, presence not change. resource:"
               << resource;
    return 0;
  }
  out.status = s;
  out.presence = p;
  out.canSignOut = p != 0 ? 1 : 0;
  // Only the slot is updated, as m_devices holds no presence; the next GetDeviceList reads it
  // afresh.
  it->second.info = out;
  JVT_LOG(1) << "[CMyDeviceListMgr::OnMyDeviceListPresenceChange]-devicelist-, presence changed. resource:" << resource
             << ", presence:" << p << ", status:" << s;
  return 1;
}

// Rebuilds the list from the presence now known; 0 when there is nothing to show.
int32_t CMyDeviceListMgr::OnMyDeviceListPresenceReady(std::vector<MyDeviceInfo_s>& out) {
  if (!GetDeviceList(out)) return 0;
  LogDevices("[CMyDeviceListMgr::OnMyDeviceListPresenceReady]", out);
  return 1;
}

// Returns all devices of the resource's class, not just that one, because phone or pad online is
// asked for the class as a whole and may alter each entry.
int32_t CMyDeviceListMgr::OnMyDeviceListMobileUnregister(const Jvt::CStringW& resource,
                                                         std::vector<MyDeviceInfo_s>& out) {
  std::vector<MyDeviceInfo_s> all;
  if (!GetDeviceList(all)) return 0;
  const int32_t cls = ClassifyResource(resource);
  out.clear();
  for (const MyDeviceInfo_s& d : all) {
    const bool take = d.resourceClass == cls;
    if (take) out.push_back(d);
    JVT_LOG(1) << "[CMyDeviceListMgr::OnMyDeviceListMobileUnregister]-devicelist-, resource:" << d.resource
               << ", presence:" << d.presence << ", needNotifyUI:" << (take ? 1 : 0);
  }
  return out.empty() ? 0 : 1;
}

// Also drops the request guard, so the next GetDevices isn't held back by an old request.
void CMyDeviceListMgr::ClearDeviceList() {
  m_slots.clear();
  m_devices.clear();
  ResetGetDevicesRequest();
}

// The empty id is what tells GetDevices that nothing is pending.
void CMyDeviceListMgr::ResetGetDevicesRequest() {
  m_getDevicesReqId.Empty();
  m_getDevicesReqTime = Jvt::Time();
}

}  // namespace ns_orva_messager
