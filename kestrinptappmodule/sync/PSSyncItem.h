// The private-storage item and its key, shared by every private-storage sync service, the
// messenger's sync hub and the local store.
//
// A kind's items live in the XMPP private storage under one key: the element that holds them,
// the element's namespace and the namespace of the storage query ("jabber:iq:private" or
// "orva:iq:notify"). An item carries its key, its attribute map and the attributes of the
// element that enclosed it in a fetch or push.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_syncer {

using PSAttrMap = std::map<std::string, std::string>;

// The two storage-query namespaces.
inline constexpr const wchar_t* kPSPrivateNs = L"jabber:iq:private";
inline constexpr const wchar_t* kPSNotifyNs = L"orva:iq:notify";

// A kind's sync state is stored under two names, each this prefix followed by the element.
inline constexpr const char* kPSStateNamePrefix = "mm_ps_";
inline constexpr const char* kPSStateNamePrefix2 = "com.orva.us.ps.";

struct PSSyncKey_s {
  Jvt::CStringW element;
  Jvt::CStringW elementNs;
  Jvt::CStringW storageNs;

  // All three texts set.
  bool IsValid() const { return !element.IsEmpty() && !elementNs.IsEmpty() && !storageNs.IsEmpty(); }
  friend bool operator==(const PSSyncKey_s& a, const PSSyncKey_s& b) {
    return a.element == b.element && a.elementNs == b.elementNs && a.storageNs == b.storageNs;
  }
  // Orders keys for the services' key sets (element, then element namespace, then storage).
  friend bool operator<(const PSSyncKey_s& a, const PSSyncKey_s& b) {
    if (a.element.str() != b.element.str()) return a.element.str() < b.element.str();
    if (a.elementNs.str() != b.elementNs.str()) return a.elementNs.str() < b.elementNs.str();
    return a.storageNs.str() < b.storageNs.str();
  }
};

struct PSSyncItem_s {
  // A new GUID text; a copy (construction or assignment) takes the source's id.
  PSSyncItem_s();

  Jvt::CStringW id;
  PSSyncKey_s key;
  PSAttrMap attributes;
  PSAttrMap containerAttributes;

  bool IsValid() const { return key.IsValid(); }
  // Key and both maps (entry by entry, in order); the id is not compared.
  friend bool operator==(const PSSyncItem_s& a, const PSSyncItem_s& b) {
    return a.key == b.key && a.attributes == b.attributes &&
           a.containerAttributes == b.containerAttributes;
  }
};

// The text stored under `name` in the item's attributes, empty when absent. Under "v" it is the
// item's identity inside a list.
std::string GetItemValue(const PSSyncItem_s& item, const std::string& name = "v");

// The map as one compact JSON object, members in map order, values as strings, then a line
// feed; an empty map gives "null" and a line feed. Always true.
bool MapToJsonText(const PSAttrMap& map, std::string* text);

// The key of a private-storage kind (5 to 18); false and an empty key
// for a kind without one.
bool MakePSSyncKey(int kind, PSSyncKey_s* key);

// The key makers of the single-item kinds, by name.
namespace PSSyncItemKey {
void MakeOverallConfig(PSSyncKey_s* key);
void MakeDnd(PSSyncKey_s* key);
void MakeSnooze(PSSyncKey_s* key);
void MakeInCall(PSSyncKey_s* key);
void MakeDndNow(PSSyncKey_s* key);
void MakeUnreadPos(PSSyncKey_s* key);
void MakeUnreadBadge(PSSyncKey_s* key);
void MakeHintLine(PSSyncKey_s* key);
// The two list kinds the messenger itself keeps: recent chats and starred sessions.
void MakeRecentChat(PSSyncKey_s* key);
void MakeStarSession(PSSyncKey_s* key);
}  // namespace PSSyncItemKey

}  // namespace ns_orva_syncer
