/*
 * Gives private-storage items their identity, their keys and their JSON text form. Keys come from
 * one constant table searched by kind number, and the named key makers are fixed-number calls into
 * that search. The JSON writer here produces the text that stored rows carry, so its exact bytes
 * matter beyond this code.
 */
#include "kestrinptappmodule/sync/PSSyncItem.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "outside/jvt/services.h"

namespace ns_orva_syncer {

PSSyncItem_s::PSSyncItem_s() : id(Jvt::JvtGUID().GetStr()) {}

// Searches without inserting; a caller cannot tell an absent name from one stored with an empty
// text.
std::string GetItemValue(const PSSyncItem_s& item, const std::string& name) {
  auto it = item.attributes.find(name);
  return it == item.attributes.end() ? std::string() : it->second;
}

bool MapToJsonText(const PSAttrMap& map, std::string* text) {
  // The bytes of the compact single-line writer the stored rows and requests have always been
  // made with: members in map order, no blanks, non-ASCII as \u escapes, a closing line feed.
  Json::Value root;  // null while the map is empty
  // Map order decides member order: v=a and t=1 give {"t":"1","v":"a"}, with the number still a
  // quoted string.
  for (const auto& [k, v] : map) root[k] = v;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(root, &out);
  // The stream writer ends without a line feed of its own, so it is added here.
  out << '\n';
  if (text) *text = out.str();
  return true;
}

namespace {

struct KindKey {
  int kind;
  const wchar_t* element;
  const wchar_t* elementNs;
  const wchar_t* storageNs;
};

// The columns cannot be derived from each other: kind 11 has element "in_call" but a namespace
// ending in "incall", and kinds 8 and 11 use the private storage namespace although their element
// namespaces begin with "orva:notify:".
constexpr KindKey kKindKeys[] = {
    {5, L"mucnotify", L"orva:notify:mucnotify", kPSNotifyNs},
    {6, L"persons", L"orva:notify:persons", kPSNotifyNs},
    {7, L"keywords", L"orva:notify:keywords", kPSNotifyNs},
    {8, L"overallconfig", L"orva:notify:overallconfig", kPSPrivateNs},
    {9, L"dnd", L"orva:notify:dnd", kPSNotifyNs},
    {10, L"snooze", L"orva:notify:snooze", kPSNotifyNs},
    {11, L"in_call", L"orva:notify:incall", kPSPrivateNs},
    {12, L"dndnow", L"orva:notify:dndnow", kPSNotifyNs},
    {13, L"recentchat", L"orva:iq:recentchat", kPSPrivateNs},
    {14, L"starsession", L"orva:iq:starsession", kPSPrivateNs},
    {15, L"unreadpos", L"orva:iq:unreadpos", kPSPrivateNs},
    {16, L"unreadbadge", L"orva:iq:unreadbadge", kPSPrivateNs},
    {17, L"channelunreadbadge", L"orva:iq:channelunreadbadge", kPSPrivateNs},
    {18, L"hintline", L"orva:iq:hintline", kPSPrivateNs},
};

}  // namespace

// An unknown kind clears *key, so a reused key cannot keep an earlier kind's texts. A null key
// answers false even for a known kind.
bool MakePSSyncKey(int kind, PSSyncKey_s* key) {
  if (!key) return false;
  for (const KindKey& k : kKindKeys) {
    if (k.kind == kind) {
      key->element = k.element;
      key->elementNs = k.elementNs;
      key->storageNs = k.storageNs;
      return true;
    }
  }
  *key = PSSyncKey_s();
  return false;
}

namespace PSSyncItemKey {
// These makers drop the result because each number they pass is in the table; with a null key they
// do nothing.
void MakeOverallConfig(PSSyncKey_s* key) { MakePSSyncKey(8, key); }
void MakeDnd(PSSyncKey_s* key) { MakePSSyncKey(9, key); }
void MakeSnooze(PSSyncKey_s* key) { MakePSSyncKey(10, key); }
void MakeInCall(PSSyncKey_s* key) { MakePSSyncKey(11, key); }
void MakeDndNow(PSSyncKey_s* key) { MakePSSyncKey(12, key); }
void MakeUnreadPos(PSSyncKey_s* key) { MakePSSyncKey(15, key); }
void MakeUnreadBadge(PSSyncKey_s* key) { MakePSSyncKey(16, key); }
void MakeHintLine(PSSyncKey_s* key) { MakePSSyncKey(18, key); }
void MakeRecentChat(PSSyncKey_s* key) { MakePSSyncKey(13, key); }
void MakeStarSession(PSSyncKey_s* key) { MakePSSyncKey(14, key); }
}  // namespace PSSyncItemKey

}  // namespace ns_orva_syncer
