/*
 * Drives private-storage requests through an XMPP client and back to the services under test. A
 * Run call gives the request to the client and stores it in the tracker under the id received;
 * OnFetchResponse or OnResult later takes it out by that id and calls Done. Pushes take a separate
 * path: they belong to no request and go straight to a service as server changes. The recording
 * runner involves no client and only gives its kept requests back.
 */
#include "kestrinptappmodule/sync/testing/PSTestRunner.h"

#include <tinyxml2.h>

#include <map>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_syncer::testing {

// Operation 1 is Update or OverWrite here, whereas PSChangeTypeOf reads it as Add.
int32_t PushChangeType(const std::string& storageNs, const std::string& elementNs, int32_t operation) {
  switch (operation) {
    case 1: return storageNs == "jabber:iq:private" && elementNs == "orva:iq:starsession" ? OverWrite : Update;
    case 2: return Add;
    case 3: return Delete;
    case 4: return Update;
    default: return 0;
  }
}

// Takes ownership of the request: it ends up in the tracker or is deleted without Done. The id is
// set first because the tracker receives nothing but the request. An answer has to arrive after
// this has run, or TakeRequest finds nothing under its id.
template <typename R>
void PSClientRunner::Track(R* req, int32_t rc, const tqn_xmpp::WText& id) {
  if (rc != tqn_xmpp::kXmppOk) {
    ++refused;
    delete req;
    return;
  }
  req->requestId = id;
  if (tracker_.TrackRequest(req) == 0) {
    ++refused;
    delete req;
  }
}

void PSClientRunner::RunBatchStore(tqn_xmpp::BatchPSStoreRequest* req) {
  if (!req) return;
  tqn_xmpp::WText id;
  // Without a client the call counts as failed, so Track deletes the request and raises refused.
  Track(req, client_ ? client_->PSBatchStore(req, &id) : tqn_xmpp::kXmppFailed, id);
}

void PSClientRunner::RunBatchFetch(tqn_xmpp::BatchPSFetchRequest* req) {
  if (!req) return;
  tqn_xmpp::WText id;
  Track(req, client_ ? client_->PSBatchFetch(req, &id) : tqn_xmpp::kXmppFailed, id);
}

void PSClientRunner::RunStore(tqn_xmpp::PSStoreRequest* req) {
  if (!req) return;
  tqn_xmpp::WText id;
  Track(req, client_ ? client_->PSStore(req, &id) : tqn_xmpp::kXmppFailed, id);
}

void PSClientRunner::RunFetch(tqn_xmpp::PSFetchRequest* req) {
  if (!req) return;
  tqn_xmpp::WText id;
  Track(req, client_ ? client_->PSFetch(req, &id) : tqn_xmpp::kXmppFailed, id);
}

namespace {

tqn_xmpp::AttrMap PSRunnerAttributes(const tinyxml2::XMLElement* e) {
  tqn_xmpp::AttrMap out;
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    const std::string name = a->Name();
    // Namespace declarations are left out, since the XML parser lists them among the ordinary
    // attributes.
    if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
    out[name] = a->Value();
  }
  return out;
}

}  // namespace

void PSClientRunner::OnFetchResponse(const tqn_xmpp::WText& reqId, const std::string& xml) {
  // Taking the request out before Done matters because Done may delete it; a second answer with
  // the same id then finds nothing.
  tqn_xmpp::PSRequest* req = tracker_.TakeRequest(reqId);
  if (!req) return;
  if (auto* fetch = dynamic_cast<tqn_xmpp::PSFetchRequest*>(req)) {
    tinyxml2::XMLDocument doc;
    // Empty or malformed XML still leads to Done, with no results and no container attributes.
    if (!xml.empty() && doc.Parse(xml.c_str(), xml.size()) == tinyxml2::XML_SUCCESS && doc.RootElement()) {
      const tinyxml2::XMLElement* root = doc.RootElement();
      fetch->containerAttributes = PSRunnerAttributes(root);
      for (const tinyxml2::XMLElement* i = root->FirstChildElement(); i; i = i->NextSiblingElement())
        fetch->results.push_back(PSRunnerAttributes(i));
    }
  }
  req->Done();
}

void PSClientRunner::OnResult(const tqn_xmpp::WText& reqId, int32_t result) {
  tqn_xmpp::PSRequest* req = tracker_.TakeRequest(reqId);
  if (!req) return;
  req->result = result;
  req->Done();
}

void PSClientRunner::OnPush(const tqn_xmpp::PrivateStorePush& push) {
  PSSyncKey_s key;
  key.element = Jvt::UTF8ToWide(push.element);
  key.elementNs = Jvt::UTF8ToWide(push.elementNamespace);
  key.storageNs = Jvt::UTF8ToWide(push.storageNamespace);
  PSSyncableService* service = nullptr;
  for (PSSyncableService* s : services_) {
    // The first service added that handles the key gets the push; later ones are not asked.
    if (s && s->HandlesKey(key)) {
      service = s;
      break;
    }
  }
  if (!service) return;
  std::vector<PSSyncItem_s> records;
  for (const tqn_xmpp::AttrMap& m : push.items) {
    PSSyncItem_s r;
    r.key = key;
    r.attributes = m;
    records.push_back(std::move(r));
  }
  if (records.empty()) {
    // An element without items: one record of the element itself, its values its own.
    PSSyncItem_s r;
    r.key = key;
    r.attributes = push.attributes;
    records.push_back(std::move(r));
  }
  SyncEntityPtr entity;
  service->CreateEntity(records, &entity);
  // All items of a push travel as one entity in a single change.
  service->ApplyServerChanges(
      SyncChangeList{SyncChange(PushChangeType(push.storageNamespace, push.elementNamespace, push.action), entity)});
}

tqn_xmpp::PSRequest* RecordingPSRunner::Take() {
  if (kept.empty()) return nullptr;
  // Released before the erase, which would otherwise delete the request being returned.
  tqn_xmpp::PSRequest* req = kept.front().release();
  kept.erase(kept.begin());
  return req;
}

}  // namespace ns_orva_syncer::testing
