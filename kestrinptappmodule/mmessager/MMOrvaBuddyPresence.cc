// A contact's presence over its devices: one entry per device resource, merged into what the
// user interface shows.
#include <string>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {
// Device entries are kept by class and then by resource text, and UpdateOrvaResource is the way
// in: it translates the wire values, edits one entry and compares the contact before and after.
// MergeResourceClass reduces a class to one presence and status pair, and the getters rank those
// pairs across classes. The phone and pad flags live apart from the entries: they stay set when an
// entry goes and are cleared by UnregisterNOS or ClearAllResource.
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

// Wire values 0 and 1 fall together as 3. An unknown value becomes 0, which UpdateOrvaResource
// handles as the device going offline.
int32_t PresenceFromWire(int32_t wire) {
  switch (wire) {
    case 0: case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

// A different mapping from PresenceFromWire: 0 gives 5, 3 gives 0, and 4 is the one value that
// stays as it is. An input of 1 or one out of range gives 2.
int32_t PresenceFromFreeBusy(int32_t internal) {
  switch (internal) {
    case 0: return 5;
    case 2: return 3;
    case 3: return 0;
    case 4: return 4;
    default: return 2;
  }
}

// Out-of-range values become 0 rather than the nearest bound, so 5 gives 0 and not 4.
int32_t NormalizePresence(int32_t status) { return status >= 1 && status <= 4 ? status : 0; }

// The first marker found wins, in the order tested: a resource holding both "_pad" and "_mobile"
// is class 3. The search is case-sensitive, and 0 means no known class.
int32_t ClassifyResource(const Jvt::CStringW& resource) {
  if (resource.Find(L"_pc") >= 0) return 1;
  if (resource.Find(L"_pad") >= 0) return 3;
  if (resource.Find(L"_mobile") >= 0) return 2;
  return 0;
}

void COrvaCapbility::Update(const Jvt::CStringW& text) {
  // Empty text clears just this flag; the mode and client id keep their earlier values. Likewise,
  // a key absent from the text leaves its field as it was.
  hasCapability = text.IsEmpty() ? 0 : 1;
  if (text.IsEmpty()) return;
  int start = 0;
  // "e2e:force;cid:7" has length 15: the first piece ends at 9, the next runs from 10 to 15, and
  // start becomes 16, which ends the loop.
  while (start <= text.GetLength()) {
    int end = text.Find(L';', start);
    if (end < 0) end = text.GetLength();
    Jvt::CStringW piece = text.Mid(start, end - start);
    // Moved on before the checks below, so that a malformed piece followed by continue cannot
    // repeat forever.
    start = end + 1;
    // Only the first colon splits, so a value may hold colons itself: "cid:a:b" gives "a:b".
    int colon = piece.Find(L':');
    Jvt::CStringW key = colon >= 0 ? piece.Left(colon) : piece;
    Jvt::CStringW value = colon >= 0 ? piece.Mid(colon + 1) : Jvt::CStringW();
    key.Trim();
    value.Trim();
    if (key.IsEmpty() || value.IsEmpty()) {
      JVT_LOG(3) << "[COrvaCapbility::Update] Mal-format...";
      continue;
    }
    JVT_LOG(0) << "[COrvaCapbility::Update] [key=" << key << "][value=" << value << "]";
    if (key == L"e2e") e2eMode = value == L"force" ? 2 : value == L"optional" ? 1 : 0;
    else if (key == L"cid") clientId = value;
  }
}

// Writes the form Update reads, for example "e2e:force;cid:7". The mode is always written, as
// "none" for anything but 1 and 2, while an empty client id is left out.
Jvt::CStringW COrvaCapbility::ToString() const {
  Jvt::CStringW out = Jvt::CStringW(L"e2e") + L":" +
                      (e2eMode == 1 ? L"optional" : e2eMode == 2 ? L"force" : L"none");
  if (!clientId.IsEmpty()) out += Jvt::CStringW(L";") + L"cid" + L":" + clientId;
  return out;
}

// A lone entry is returned as it is; with several, the passes below choose one. Both values come
// from the same device, never mixed from two.
PresencePair COrvaBuddy::MergeResourceClass(int32_t resourceClass) const {
  auto it = m_resources.find(resourceClass);
  if (it == m_resources.end() || it->second.empty()) return {0, 0};
  const auto& entries = it->second;
  if (entries.size() == 1) {
    const auto& e = entries.begin()->second;
    return {e.presence, e.status};
  }
  struct Pass { bool byPresence; int32_t value; };
  const Pass passes[] = {{true, 4}, {false, 4}, {false, 1}, {false, 3},
                         {false, 2}, {true, 3}, {true, 1}};
  // The passes run from strongest to weakest, and the first entry to meet one wins. Given {3,0}
  // and {1,2}, status 2 is tried before presence 3, so the result is {1,2}.
  for (const auto& p : passes)
    for (const auto& [text, e] : entries)
      if ((p.byPresence ? e.presence : e.status) == p.value) return {e.presence, e.status};
  return {0, 0};
}

int32_t COrvaBuddy::IsDesktopOnline() const {
  if (IsRobot()) return 1;
  return m_resources.count(1) && MergeResourceClass(1).first != 0 ? 1 : 0;
}

int32_t COrvaBuddy::IsPadOnline() const { return IsRobot() ? 0 : m_padOnline; }

int32_t COrvaBuddy::IsMobileOnline() const { return IsPhoneOnline() || IsPadOnline() ? 1 : 0; }

int32_t COrvaBuddy::GetPresence() const {
  if (IsRobot()) return 3;
  // A 4 on any class wins, then a 2 on any class, ahead of the desktop's own value. With the
  // desktop at 1 and a pad at 4 the answer is 4.
  for (const auto& [cls, m] : m_resources)
    if (MergeResourceClass(cls).first == 4) return 4;
  for (const auto& [cls, m] : m_resources)
    if (MergeResourceClass(cls).first == 2) return 2;
  // Without a desktop, a phone or pad shows as 3 whatever lower value its entry holds.
  if (!IsDesktopOnline()) return IsMobileOnline() ? 3 : 0;
  return MergeResourceClass(1).first;
}

int32_t COrvaBuddy::GetPresenceStatus() const {
  for (int32_t wanted : {4, 1, 3, 2})
    for (const auto& [cls, m] : m_resources)
      if (MergeResourceClass(cls).second == wanted) return wanted;
  return 0;
}

PresenceV2_s COrvaBuddy::GetPresenceV2() const {
  if (IsRobot()) return {1, 3, 0};
  for (const auto& [cls, m] : m_resources) {
    PresencePair p = MergeResourceClass(cls);
    if (p.first == 4) return {cls, 4, p.second};
  }
  // The order of this list is the ranking, not the numeric order: a status of 1 on one class beats
  // a 3 on another. GetPresenceStatus uses the same order.
  for (int32_t wanted : {4, 1, 3, 2})
    for (const auto& [cls, m] : m_resources) {
      PresencePair p = MergeResourceClass(cls);
      if (p.second == wanted) return {cls, p.first, wanted};
    }
  if (IsDesktopOnline()) {
    PresencePair p = MergeResourceClass(1);
    return {1, p.first, p.second};
  }
  // These flags can be set with no entry left, so a fixed presence of 3 stands in. The phone is
  // tried before the pad.
  if (m_phoneOnline) return {2, 3, 0};
  if (m_padOnline) return {3, 3, 0};
  return {1, 0, 0};
}

int32_t COrvaBuddy::HasResourceCapability() const {
  for (const auto& [cls, m] : m_resources)
    for (const auto& [text, e] : m)
      if (e.capability.hasCapability) return 1;
  return 0;
}

int32_t COrvaBuddy::HasOnlineResourceWithCapability() const {
  for (const auto& [cls, m] : m_resources) {
    // Classes that merge to presence 0 are skipped, which is the difference from
    // HasResourceCapability.
    if (MergeResourceClass(cls).first == 0) continue;
    for (const auto& [text, e] : m)
      if (e.capability.hasCapability) return 1;
  }
  return 0;
}

// Returns {changed, needSync}: whether the shown state or capability changed, and whether the
// encryption mode has to be stored. A resource of unknown class changes nothing.
PresencePair COrvaBuddy::UpdateOrvaResource(const Jvt::CStringW& resource,
                                            const PresenceInput_s& input,
                                            const Jvt::CStringW& capability) {
  const int32_t cls = ClassifyResource(resource);
  if (cls == 0) return {0, 0};
  const int32_t p = PresenceFromWire(input.presence);
  const int32_t s = NormalizePresence(input.status);
  if (cls == 2) {
    // An offline notice for a phone that is not marked online is dropped before anything is
    // touched; the pad branch does the same.
    if (p == 0 && !m_phoneOnline) return {0, 0};
    if (!m_phoneOnline) m_phoneOnline = 1;
  } else if (cls == 3) {
    if (p == 0 && !IsPadOnline()) return {0, 0};
    if (!IsPadOnline()) m_padOnline = 1;
  }
  // Taken before the entries are edited, so that the comparison at the end has the earlier state
  // to work with.
  const PresenceV2_s before = GetPresenceV2();
  const int32_t capBefore = HasResourceCapability();
  // This creates the class slot even when the device is going offline; an empty slot is removed
  // again below.
  auto& entries = m_resources[cls];
  if (p == 0) {
    entries.erase(resource);
  } else {
    auto it = entries.find(resource);
    if (it == entries.end()) {
      BuddyResource_s fresh;
      fresh.resource = resource;
      it = entries.emplace(resource, fresh).first;
    }
    BuddyResource_s& e = it->second;
    e.priority = input.priority;
    e.presence = p;
    e.status = s;
    e.capability.Update(capability);
    e.updateTime = Jvt::Time::MM_Now();
  }
  int32_t changed = HasResourceCapability() != capBefore ? 1 : 0;
  int32_t needSync = 0;
  // Keeps every stored class non-empty. The erase also ends the life of entries, so the reference
  // must not be used after it.
  if (entries.empty()) {
    m_resources.erase(cls);
  } else if (p != 0 && !capability.IsEmpty()) {
    // The class takes its strongest mode: entries with 1 and 0 give 1, and a single 2 settles it.
    // This runs only when a capability text came with an online device.
    int32_t mode = 0;
    for (const auto& [text, e] : entries) {
      if (e.capability.e2eMode == 2) { mode = 2; break; }
      if (e.capability.e2eMode == 1) mode = 1;
    }
    if (mode != m_e2eMode) {
      m_e2eMode = mode;
      needSync = 1;
    }
  }
  const PresenceV2_s after = GetPresenceV2();
  if (needSync || after.resourceClass != before.resourceClass ||
      after.presence != before.presence || after.status != before.status)
    changed = 1;
  JVT_LOG(1) << "[COrvaBuddy::UpdateOrvaResource] --presence--, jid:" << GetJid()
             << " resource:" << resource << " presence:" << Num(input.presence)
             << " status:" << Num(input.status) << " merged:" << Num(GetPresence()) << "/"
             << Num(GetPresenceStatus()) << " desktop:" << Num(IsDesktopOnline())
             << " mobile:" << Num(IsMobileOnline()) << " pad:" << Num(IsPadOnline())
             << " pc:" << Num(MergeResourceClass(1).first) << "/" << Num(MergeResourceClass(1).second)
             << " phone:" << Num(MergeResourceClass(2).first) << "/" << Num(MergeResourceClass(2).second)
             << " padMerge:" << Num(MergeResourceClass(3).first) << "/" << Num(MergeResourceClass(3).second)
             << " priority:" << Num(input.priority) << " old:{" << Num(before.resourceClass) << ","
             << Num(before.presence) << "," << Num(before.status) << "} new:{"
             << Num(after.resourceClass) << "," << Num(after.presence) << "," << Num(after.status)
             << "} needSyncDB:" << Num(needSync) << " PresenceChanged:" << Num(changed);
  return {changed, needSync};
}

// Drops the whole class of the given resource, with all its entries, not just the one named.
int32_t COrvaBuddy::UnregisterNOS(const Jvt::CStringW& resource) {
  const int32_t cls = ClassifyResource(resource);
  // Only a registration that was there counts as a change (the caller tells the user
  // interface on a change).
  bool changed = m_resources.erase(cls) != 0;
  if (cls == 2 && m_phoneOnline != 0) {
    m_phoneOnline = 0;
    changed = true;
  }
  if (cls == 3 && m_padOnline != 0) {
    m_padOnline = 0;
    changed = true;
  }
  JVT_LOG(1) << "[COrvaBuddy::UnregisterNOS] --presence--, jid:" << GetJid() << " resource:"
             << resource << " presence:" << Num(GetPresence()) << " status:"
             << Num(GetPresenceStatus());
  return changed ? 1 : 0;
}

void COrvaBuddy::ClearAllResource(int32_t syncStatus) {
  // Called while the entries are still there, so its log line shows the presence that is about to
  // be cleared.
  SetPresenceSyncStatus(syncStatus);
  m_resources.clear();
  m_phoneOnline = 0;
  m_padOnline = 0;
}

void COrvaBuddy::SetPresenceSyncStatus(int32_t sync) {
  if (GetPresence() != 0 || sync != 0)
    JVT_LOG(0) << "COrvaBuddy::SetPresenceSyncStatus " << " jid:" << GetJid()
               << "    presence:" << Num(GetPresence()) << "  isSync:" << Num(sync);
  m_presenceSyncStatus = sync;
}

// The device's own stored values, not merged with others of its class; an unknown resource gives
// {0, 0}.
PresencePair COrvaBuddy::GetResourcePresence(const Jvt::CStringW& resource) const {
  auto it = m_resources.find(ClassifyResource(resource));
  if (it == m_resources.end()) return {0, 0};
  auto e = it->second.find(resource);
  return e == it->second.end() ? PresencePair{0, 0} : PresencePair{e->second.presence, e->second.status};
}

void COrvaBuddy::GetPcResourceList(std::vector<Jvt::CStringW>* out) const {
  out->clear();
  auto it = m_resources.find(1);
  if (it == m_resources.end()) return;
  for (const auto& [text, e] : it->second) out->push_back(text);
}

// Each resource is followed by a semicolon, the last one too; with no entries the text is empty.
Jvt::CStringW COrvaBuddy::GetResourceListText() const {
  Jvt::CStringW out;
  for (const auto& [cls, m] : m_resources)
    for (const auto& [text, e] : m) out += text + L";";
  return out;
}

int32_t COrvaBuddy::GetResourceCount() const {
  int32_t n = 0;
  for (const auto& [cls, m] : m_resources) n += static_cast<int32_t>(m.size());
  return n;
}

}  // namespace ns_orva_messager
