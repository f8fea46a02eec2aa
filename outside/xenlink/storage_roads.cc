// Private storage over the client's connection: fetches and stores of XEP-0049 elements
// ("jabber:iq:private", item changes through our server module) and of "orva:iq:notify", one
// request id per call (a batch's sub-requests travel as IQs of their own), answers to client
// sink slots 23 and 24, pushes of my other sessions' changes to slot 25. The caller keeps its
// requests: it fills them from these answers and calls their Done.
#include <strophe.h>

#include <cstring>
#include <memory>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/connection.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

constexpr const char* kPrivateNs = "jabber:iq:private";
constexpr const char* kNotifyNs = "orva:iq:notify";
constexpr const char* kItemNs = "orva:psitem";

bool is_name(const std::string& s) {
  if (s.empty() || s.size() > 256) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '=' || c == '/')
      return false;
  return true;
}

std::string attrs_xml(const tqn_xmpp::AttrMap& m, bool* ok) {
  std::string out;
  for (const auto& [k, v] : m) {
    if (!is_name(k) || k == "xmlns") *ok = false;
    out += " " + k + "='" + XmlEscape(v) + "'";
  }
  return out;
}

// The element of a request with its items; empty when a name is unusable.
std::string element_xml(const std::string& element, const std::string& ns, const tqn_xmpp::AttrMap& extra,
                        const std::vector<tqn_xmpp::AttrMap>& items) {
  bool ok = is_name(element) && !ns.empty();
  std::string out = "<" + element + " xmlns='" + XmlEscape(ns) + "'" + attrs_xml(extra, &ok);
  if (items.empty()) {
    out += "/>";
  } else {
    out += ">";
    for (const auto& i : items) out += "<item" + attrs_xml(i, &ok) + "/>";
    out += "</" + element + ">";
  }
  return ok ? out : std::string();
}


xmpp_stanza_t* first_child_element(xmpp_stanza_t* s) {
  for (xmpp_stanza_t* c = s ? xmpp_stanza_get_children(s) : nullptr; c; c = xmpp_stanza_get_next(c))
    if (xmpp_stanza_is_tag(c)) return c;
  return nullptr;
}

// The storage of a request: its own, else its batch's, else XEP-0049.
std::string storage_of(const tqn_xmpp::PSRequest& r, const std::string& batchNs) {
  if (!r.storageNamespace.empty()) return r.storageNamespace;
  return batchNs.empty() ? kPrivateNs : batchNs;
}

// The IQ of a fetch, or empty.
std::string fetch_iq(const std::string& id, const std::string& domain, const tqn_xmpp::PSFetchRequest& r,
                     const std::string& batchNs = {}) {
  const std::string ns = storage_of(r, batchNs);
  if (ns != kPrivateNs && ns != kNotifyNs) return {};
  const std::string el = element_xml(r.element, r.elementNamespace, {}, {});
  if (el.empty()) return {};
  // XEP-0049 goes to my account, our notify storage to the server.
  const std::string to = ns == kNotifyNs ? " to='" + domain + "'" : std::string();
  return "<iq type='get' id='" + id + "'" + to + "><query xmlns='" + ns + "'>" + el + "</query></iq>";
}

// The IQ of a store, or empty: an item change goes through our module (the notify storage's own
// for its elements), a whole element (no action) is a plain XEP-0049 or notify set.
std::string store_iq(const std::string& id, const std::string& domain, const tqn_xmpp::PSStoreRequest& r,
                     const std::string& batchNs = {}) {
  const std::string ns = storage_of(r, batchNs);
  const std::string el = element_xml(r.element, r.elementNamespace, r.extraAttributes, r.items);
  if (el.empty()) return {};
  std::string action = r.action;
  if (action.empty()) action = r.operation == 2 ? "add" : r.operation == 3 ? "remove" : r.operation == 4 ? "update" : "";
  if (ns == kPrivateNs && !action.empty()) {
    if (action != "add" && action != "remove" && action != "update") return {};
    return "<iq type='set' id='" + id + "' to='" + domain + "'><items xmlns='" + kItemNs + "' action='" +
           action + "'>" + el + "</items></iq>";
  }
  if (ns != kPrivateNs && ns != kNotifyNs) return {};
  // An item change of the notify storage names its action: the server changes those items and
  // keeps the element's others.
  std::string changes;
  if (ns == kNotifyNs && !action.empty() && !r.items.empty()) {
    if (action != "add" && action != "remove" && action != "update") return {};
    changes = " action='" + action + "'";
  }
  const std::string to = ns == kNotifyNs ? " to='" + domain + "'" : std::string();
  return "<iq type='set' id='" + id + "'" + to + "><query xmlns='" + ns + "'" + changes + ">" + el + "</query></iq>";
}

int32_t answer_code(xmpp_stanza_t* answer) { return StanzaAttr(answer, "type") == "result" ? 0 : 1; }

}  // namespace

// One id for the caller; each IQ its own id, the answers counted until the last. A single
// fetch (fetch true) is answered with the element, anything else with the result code.
int32_t XmppClient::SendPsIqs(std::vector<std::string> iqs, std::vector<std::string> ids, bool fetch,
                              tqn_xmpp::WText* outId) {
  if (iqs.empty()) return tqn_xmpp::kXmppBadArgument;
  for (const auto& q : iqs)
    if (q.empty()) return tqn_xmpp::kXmppBadArgument;
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_ || !conn_->signed_on()) return tqn_xmpp::kXmppFailed;
  const std::string reqId = ids.size() == 1 ? ids[0] : NewId();
  const uint64_t gen = generation_;
  struct state_t {
    size_t left;
    int32_t result = 0;
  };
  auto state = std::make_shared<state_t>(state_t{iqs.size()});
  const bool ok = conn_->Run([this, gen, iqs = std::move(iqs), ids = std::move(ids), reqId, fetch, state](xmpp_conn_t* c) {
    for (size_t i = 0; i < iqs.size(); ++i) {
      pendingIq_[ids[i]] = [this, gen, reqId, fetch, state](xmpp_stanza_t* answer) {
        const int32_t code = answer_code(answer);
        if (code != 0) state->result = code;
        if (fetch && code == 0) {
          // The element as the server returned it, for the caller to read.
          xmpp_stanza_t* q = first_child_element(answer);
          std::string xml = StanzaText(first_child_element(q));
          const tqn_xmpp::WText id = Jvt::UTF8ToWide(reqId);
          PostLive(gen, [this, id, xml] {
            if (clientSink_) clientSink_->OnPrivateStoreFetchResponse(id, tqn_xmpp::NText(xml.c_str()));
          });
          return;
        }
        if (--state->left > 0) return;
        const tqn_xmpp::WText id = Jvt::UTF8ToWide(reqId);
        const int32_t result = state->result;
        PostLive(gen, [this, id, result] {
          if (clientSink_) clientSink_->OnPrivateStoreResult(id, result);
        });
      };
      xmpp_send_raw(c, iqs[i].data(), iqs[i].size());
    }
  });
  if (!ok) return tqn_xmpp::kXmppFailed;
  if (outId) *outId = Jvt::UTF8ToWide(reqId);
  return tqn_xmpp::kXmppOk;
}

int32_t XmppClient::PSFetch(tqn_xmpp::PSFetchRequest* req, tqn_xmpp::WText* outId) {
  if (!req) return tqn_xmpp::kXmppBadArgument;
  const std::string id = NewId();
  return SendPsIqs({fetch_iq(id, myDomain_, *req)}, {id}, true, outId);
}

int32_t XmppClient::PSStore(tqn_xmpp::PSStoreRequest* req, tqn_xmpp::WText* outId) {
  if (!req) return tqn_xmpp::kXmppBadArgument;
  const std::string id = NewId();
  return SendPsIqs({store_iq(id, myDomain_, *req)}, {id}, false, outId);
}

int32_t XmppClient::PSBatchFetch(tqn_xmpp::BatchPSFetchRequest* req, tqn_xmpp::WText* outId) {
  if (!req || req->subRequests.empty()) return tqn_xmpp::kXmppBadArgument;
  std::vector<std::string> iqs, ids;
  for (const auto& sub : req->subRequests) {
    if (!sub) return tqn_xmpp::kXmppBadArgument;
    ids.push_back(NewId());
    iqs.push_back(fetch_iq(ids.back(), myDomain_, *sub, req->storageNamespace));
  }
  return SendPsIqs(std::move(iqs), std::move(ids), false, outId);
}

int32_t XmppClient::PSBatchStore(tqn_xmpp::BatchPSStoreRequest* req, tqn_xmpp::WText* outId) {
  if (!req || req->subRequests.empty()) return tqn_xmpp::kXmppBadArgument;
  std::vector<std::string> iqs, ids;
  for (const auto& sub : req->subRequests) {
    if (!sub) return tqn_xmpp::kXmppBadArgument;
    ids.push_back(NewId());
    iqs.push_back(store_iq(ids.back(), myDomain_, *sub, req->storageNamespace));
  }
  return SendPsIqs(std::move(iqs), std::move(ids), false, outId);
}

// A push of my other session's change: only from my server or my own account.
bool XmppClient::OnStoragePush(uint64_t gen, xmpp_stanza_t* st) {
  xmpp_stanza_t* push = xmpp_stanza_get_child_by_name_and_ns(st, "push", kItemNs);
  const char* ns = kPrivateNs;
  if (!push) {
    push = xmpp_stanza_get_child_by_name_and_ns(st, "push", kNotifyNs);
    ns = kNotifyNs;
  }
  if (!push) return false;
  const std::string from = StanzaAttr(st, "from");
  if (!from.empty() && from != myDomain_ && from != myBare_) {
    TQN_LOG_ERROR("xenlink: a private-storage push not from my account was dropped\n");
    return true;
  }
  tqn_xmpp::PrivateStorePush p;
  p.storageNamespace = ns;
  p.action = static_cast<int32_t>(std::strtol(StanzaAttr(push, "action").c_str(), nullptr, 10));
  xmpp_stanza_t* el = first_child_element(push);
  if (el) {
    p.element = xmpp_stanza_get_name(el) ? xmpp_stanza_get_name(el) : "";
    p.elementNamespace = xmpp_stanza_get_ns(el) ? xmpp_stanza_get_ns(el) : "";
    {
      const char* attrs[64];
      const int n = xmpp_stanza_get_attributes(el, attrs, 64);
      for (int k = 0; k + 1 < n; k += 2)
        if (std::strcmp(attrs[k], "xmlns") != 0) p.attributes[attrs[k]] = attrs[k + 1];
    }
    for (xmpp_stanza_t* i = xmpp_stanza_get_children(el); i; i = xmpp_stanza_get_next(i)) {
      if (!xmpp_stanza_is_tag(i)) continue;
      tqn_xmpp::AttrMap m;
      const char* attrs[64];
      const int n = xmpp_stanza_get_attributes(i, attrs, 64);
      for (int k = 0; k + 1 < n; k += 2) m[attrs[k]] = attrs[k + 1];
      p.items.push_back(std::move(m));
    }
  }
  PostLive(gen, [this, p] {
    if (clientSink_) clientSink_->OnPrivateStorePush(p);
  });
  return true;
}

// ---- saved and last-opened sessions ("orva:sessions")

int32_t XmppClient::SessionsIq(const char* kind, const std::vector<tqn_xmpp::WText>* list, tqn_xmpp::WText* outId) {
  std::string items;
  if (list) {
    for (const auto& j : *list) {
      const std::string s = Utf8(j);
      if (s.empty()) return tqn_xmpp::kXmppBadArgument;
      items += "<session jid='" + XmlEscape(s) + "'/>";
    }
  }
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const bool saved = std::strcmp(kind, "saved") == 0;
  const bool fetch = list == nullptr;
  const int32_t r = SendIq(
      id,
      "<iq type='" + std::string(fetch ? "get" : "set") + "' id='" + id + "' to='" + myDomain_ +
          "'><sessions xmlns='orva:sessions' kind='" + kind + "'>" + items + "</sessions></iq>",
      [this, gen, saved, fetch](xmpp_stanza_t* answer) {
        if (StanzaAttr(answer, "type") != "result") {
          TQN_LOG_ERROR("xenlink: the server refused a session list request\n");
          return;
        }
        if (!fetch) return;  // a store has no answer slot
        std::vector<tqn_xmpp::WText> got;
        xmpp_stanza_t* q = xmpp_stanza_get_child_by_name_and_ns(answer, "sessions", "orva:sessions");
        for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c; c = xmpp_stanza_get_next(c)) {
          const char* n = xmpp_stanza_get_name(c);
          if (n && std::strcmp(n, "session") == 0) got.push_back(Jvt::UTF8ToWide(StanzaAttr(c, "jid")));
        }
        PostLive(gen, [this, saved, got] {
          if (!clientSink_) return;
          if (saved) clientSink_->NotifyFetchSavedSessionSuccess(got);
          else clientSink_->NotifyFetchLastOpenedSessionSuccess(got);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = Jvt::UTF8ToWide(id);
  return r;
}

// ---- the message erase time ("orva:erase")

int32_t XmppClient::FetchMessageEraseTime() {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  return SendIq(id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'><erase xmlns='orva:erase'/></iq>",
                [this, gen, id](xmpp_stanza_t* answer) {
                  xmpp_stanza_t* e = xmpp_stanza_get_child_by_name_and_ns(answer, "erase", "orva:erase");
                  std::string time = e ? StanzaAttr(e, "time") : std::string();
                  // Only a decimal time is passed on.
                  bool decimal = !time.empty() && time.size() <= 20;
                  for (char ch : time) decimal = decimal && ch >= '0' && ch <= '9';
                  const int32_t result = StanzaAttr(answer, "type") == "result" && decimal ? 0 : 1;
                  if (result != 0) time.clear();
                  PostLive(gen, [this, id, result, time] {
                    if (clientSink_)
                      clientSink_->OnHistoryEraseTime(Jvt::UTF8ToWide(id), result,
                                                      tqn_xmpp::NText(time.c_str()));
                  });
                });
}

// ---- the signature ("orva:signature")

int32_t XmppClient::SetSignature(const tqn_xmpp::WText& signature, int32_t word, tqn_xmpp::WText* outId) {
  if (signature.GetLength() > 1024) return tqn_xmpp::kXmppBadArgument;
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(id,
                           "<iq type='set' id='" + id + "' to='" + myDomain_ + "'><signature xmlns='orva:signature' word='" +
                               std::to_string(word) + "'>" + XmlEscape(Utf8(signature)) + "</signature></iq>",
                           [this, gen, id](xmpp_stanza_t* answer) {
                             const int32_t error = StanzaAttr(answer, "type") == "result" ? 0 : 1;
                             PostLive(gen, [this, id, error] {
                               if (clientSink_) clientSink_->OnSetSignature(Jvt::UTF8ToWide(id), error);
                             });
                           });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = Jvt::UTF8ToWide(id);
  return r;
}

}  // namespace outside::xenlink
