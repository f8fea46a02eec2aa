// The hub's tick over its registries, the routing of private-storage pushes and the reading of
// private-store fetch answers.
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"

#include <tinyxml2.h>

#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

using ns_orva_syncer::PSSyncableService;
using ns_orva_syncer::PSSyncItem_s;
using ns_orva_syncer::PSSyncKey_s;
using ns_orva_syncer::SyncChangeList;

void SyncableServiceHub::TickAll() {
  for (const std::set<ns_orva_syncer::SyncableService*>& registry : m_registries) {
    // A copy: a service's step may register or unregister services.
    const std::vector<ns_orva_syncer::SyncableService*> services(registry.begin(), registry.end());
    for (ns_orva_syncer::SyncableService* service : services) service->SyncIfDue();
  }
}

PSSyncableService* SyncableServiceHub::FindPushTarget(const PSSyncKey_s& key) {
  for (ns_orva_syncer::SyncableService* service : m_registries[Index(kPrivateStoreServices)]) {
    auto* ps = dynamic_cast<PSSyncableService*>(service);
    if (ps != nullptr && ps->HandlesKey(key)) return ps;
  }
  return nullptr;
}

int32_t SyncableServiceHub::PushChangeType(int32_t kind, const std::string& storageNs, const std::string& elementNs) {
  using namespace ns_orva_syncer;
  switch (kind) {
    // The starred sessions of private storage are pushed whole: the push replaces the list.
    case 1: return storageNs == "jabber:iq:private" && elementNs == "orva:iq:starsession" ? OverWrite : Update;
    case 2: return Add;
    case 3: return Delete;
    case 4: return Update;
    default: return 0;
  }
}

void SyncableServiceHub::CollectPushChanges(const tqn_xmpp::PrivateStorePush& push,
                                            std::map<PSSyncKey_s, SyncChangeList>& out) {
  // The client hands one pushed element: its kind is the push's action and its child items
  // are the item attribute maps (without any, the element's own attributes make the item).
  PSSyncKey_s key;
  key.element = Jvt::UTF8ToWide(push.element);
  key.elementNs = Jvt::UTF8ToWide(push.elementNamespace);
  key.storageNs = Jvt::UTF8ToWide(push.storageNamespace);
  PSSyncableService* service = FindPushTarget(key);
  if (service == nullptr) return;
  SyncChangeList& changes = out[key];
  const int32_t type = PushChangeType(push.action, push.storageNamespace, push.elementNamespace);
  std::vector<PSSyncItem_s> items;
  if (push.items.empty()) {
    // An element without items is one item: the element's own values.
    PSSyncItem_s item;
    item.key = key;
    item.attributes = push.attributes;
    items.push_back(std::move(item));
  } else {
    // One item per child; each also carries the element's own values, as the items of a
    // fetch carry the attributes of the element that encloses them.
    for (const tqn_xmpp::AttrMap& attributes : push.items) {
      PSSyncItem_s item;
      item.key = key;
      item.attributes = attributes;
      item.containerAttributes = push.attributes;
      items.push_back(std::move(item));
    }
  }
  ns_orva_syncer::SyncEntityPtr entity;
  service->CreateEntity(items, &entity);
  changes.emplace_back(type, entity);
  // The change holds the entity now; the hub's reference goes.
  entity.Release();
}

void SyncableServiceHub::OnPrivateStorePush(const tqn_xmpp::PrivateStorePush& push) {
  JVT_LOG(1) << "[SyncableServiceHub::OnPrivateStorePush]";
  std::map<PSSyncKey_s, SyncChangeList> changes;
  CollectPushChanges(push, changes);
  for (const auto& [key, list] : changes) {
    if (PSSyncableService* service = FindPushTarget(key)) service->ApplyServerChanges(list);
  }
}

namespace {

tqn_xmpp::AttrMap AttributesOf(const tinyxml2::XMLElement* e) {
  tqn_xmpp::AttrMap out;
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
    const std::string name = a->Name();
    if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
    out[name] = a->Value();
  }
  return out;
}

bool HasElement(const Jvt::CStringA& xml, const char* name) {
  for (const PSResultElement_s& element : ParsePSResult(std::string(xml.GetString(), xml.GetLength()))) {
    if (element.name == name) return true;
  }
  return false;
}

}  // namespace

std::vector<PSResultElement_s> ParsePSResult(const std::string& xml) {
  std::vector<PSResultElement_s> out;
  tinyxml2::XMLDocument doc;
  if (xml.empty() || doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr) {
    return out;
  }
  const tinyxml2::XMLElement* root = doc.RootElement();
  const auto add = [&out](const tinyxml2::XMLElement* e) {
    PSResultElement_s element;
    element.name = e->Name();
    const char* ns = e->Attribute("xmlns");
    element.ns = ns != nullptr ? ns : "";
    element.attributes = AttributesOf(e);
    for (const tinyxml2::XMLElement* i = e->FirstChildElement(); i != nullptr; i = i->NextSiblingElement())
      element.items.push_back(AttributesOf(i));
    out.push_back(std::move(element));
  };
  // A storage query holds the namespace elements; otherwise the answer is the one element.
  if (std::string(root->Name()) == "query") {
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) add(e);
  } else {
    add(root);
  }
  return out;
}

// A push from another device of the user reaches the hub, when there is one.
void COrvaMessenger::HandlePrivateStorePush(const tqn_xmpp::PrivateStorePush& push) {
  if (auto* hub = member_as<SyncableServiceHub>(MessengerMember::SyncableServiceHub)) hub->OnPrivateStorePush(push);
}

bool PSResultHasRecentChat(const Jvt::CStringA& xml) { return HasElement(xml, "recentchat"); }
bool PSResultHasStarSession(const Jvt::CStringA& xml) { return HasElement(xml, "starsession"); }

}  // namespace ns_orva_messager
