// The data model's two contact orders over lists of JIDs: by presence and last message, and by
// a search keyword and the contacts' names. Each reads its keys once and sorts stably, so
// contacts equal on every key keep their order.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

// Sort keys of one contact next to its JID. A time of 0 stands for a contact without a session, or
// one whose last message time is 0.
struct PresenceContactEntry_s {
  bool hasPresence = false;
  int64_t time = 0;
  Jvt::CStringW id;
};

// Contacts with presence come first, then those with a message time, then the newest. A without
// presence at time 50, B present at 0 and C present at 20 sort as C, B, A.
bool PresenceContactLess(const PresenceContactEntry_s& a, const PresenceContactEntry_s& b) {
  if (a.hasPresence != b.hasPresence) return a.hasPresence;
  if ((a.time != 0) != (b.time != 0)) return a.time != 0;
  return a.time > b.time;
}

struct KeywordContactEntry_s {
  bool known = false;
  bool startsWithKeyword = false;
  std::wstring name;  // lower case
  Jvt::CStringW id;
};

// Known contacts come before unknown ones, and names starting with the keyword before the rest.
// For the keyword "an", Bob, Anna and Andy become Andy, Anna, Bob. Names compare by character
// code, not by language rules.
bool KeywordContactLess(const KeywordContactEntry_s& a, const KeywordContactEntry_s& b) {
  if (a.known != b.known) return a.known;
  if (!a.known) return false;  // unknown JIDs keep their order
  if (a.startsWithKeyword != b.startsWithKeyword) return a.startsWithKeyword;
  return a.name < b.name;
}


}  // namespace

void COrvaMessengerData::SortContactIDsByPresence(std::vector<Jvt::CStringW>& ids, int32_t& outChanged) {
  std::vector<PresenceContactEntry_s> entries;
  entries.reserve(ids.size());
  // Each JID is moved out after its two lookups, so ids holds emptied strings until the last loop
  // refills it; leaving the method in between would lose the list.
  for (Jvt::CStringW& id : ids) {
    IOrvaBuddy* buddy = GetBuddyByJID(id, 0);
    COrvaChatSession* session = FindChatSessionByID(id);
    entries.push_back({buddy != nullptr && buddy->GetPresence() != 0,
                       session != nullptr ? session->GetLastMessageTime().ToInternalValue() : 0, std::move(id)});
  }
  bool changed = false;
  std::stable_sort(entries.begin(), entries.end(), [&](const PresenceContactEntry_s& a, const PresenceContactEntry_s& b) {
    const bool less = PresenceContactLess(a, b);
    if (!less) changed = true;
    return less;
  });
  for (size_t i = 0; i < entries.size(); ++i) ids[i] = std::move(entries[i].id);
  if (changed) outChanged = 1;
}

void COrvaMessengerData::SortContactIDsByKeyword(std::vector<Jvt::CStringW>& ids, const Jvt::CStringW& keyword) {
  const std::wstring key = plat::text::fold_case(keyword.view());
  std::vector<KeywordContactEntry_s> entries;
  entries.reserve(ids.size());
  for (Jvt::CStringW& id : ids) {
    KeywordContactEntry_s entry;
    if (IOrvaBuddy* buddy = GetBuddyByJID(id, 0)) {
      entry.known = true;
      // Display name, then last name, then the JID itself, so a known contact without names still
      // has something to sort by.
      Jvt::CStringW name = buddy->GetDisplayName();
      if (name.IsEmpty()) name = buddy->GetLastName();
      if (name.IsEmpty()) name = id;
      entry.name = plat::text::fold_case(name.view());
      // compare cuts off at the end of a shorter name, which then simply does not match. An empty
      // keyword marks nobody, leaving plain name order.
      entry.startsWithKeyword = !key.empty() && entry.name.compare(0, key.size(), key) == 0;
    }
    // Moved last, because the lookup and the name fallback above still read it.
    entry.id = std::move(id);
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), KeywordContactLess);
  for (size_t i = 0; i < entries.size(); ++i) ids[i] = std::move(entries[i].id);
}

}  // namespace ns_orva_messager
