#include "outside/xenlink/message_map.h"

#include <strophe.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "outside/xenlink/xmpp_client_impl.h"

namespace outside::xenlink {

using tqn_xmpp::NText;
using tqn_xmpp::WText;

namespace {

// ---- one walk over every field of the record and its parts ----

template <class V>
void walk(tqn_xmpp::XmppHistoryItem& h, V& v) {
  v.f("body", h.body); v.f("senderName", h.senderName); v.f("senderJid", h.senderJid);
  v.f("time", h.time);
}
template <class V>
void walk(tqn_xmpp::XmppExtensionItem& x, V& v) {
  v.arr("values", x.values); v.f("text1", x.text1); v.f("text2", x.text2);
}
template <class V>
void walk(tqn_xmpp::MessageBodyExtItem& x, V& v) {
  v.f("text1", x.text1); v.f("text2", x.text2); v.f("text3", x.text3); v.f("extra", x.extra);
}
template <class V>
void walk(tqn_xmpp::MessageBodyData& b, V& v) {
  v.arr("common", b.common);
  v.f("bodyKind", b.bodyKind);
  auto& a = b.partA;
  v.f("partA.kind", a.kind); v.f("partA.value2", a.value2); v.f("partA.pairFirst", a.pairFirst);
  v.f("partA.pairSecond", a.pairSecond); v.f("partA.key.value1", a.key.value1);
  v.f("partA.key.value2", a.key.value2); v.f("partA.key.text1", a.key.text1);
  v.f("partA.key.text2", a.key.text2); v.f("partA.key.text3", a.key.text3);
  v.f("partA.key.text4", a.key.text4); v.f("partA.text", a.text); v.f("partA.last", a.last);
  auto& p = b.partB;
  v.f("partB.kind", p.kind); v.list("partB.items", p.items);
  v.f("partB.n28", p.n28); v.f("partB.n60", p.n60); v.f("partB.n92", p.n92);
  v.f("partB.key124", p.key124); v.f("partB.key156", p.key156); v.f("partB.key188", p.key188);
  v.f("partB.keyWide", p.keyWide); v.f("partB.n252", p.n252); v.f("partB.n284", p.n284);
  v.f("partB.value316", p.value316); v.arr("partB.tail", p.tail);
}

template <class V>
void walk(tqn_xmpp::XmppMessageData& m, V& v) {
  // type, from, to, body and messageId travel as the stanza's own attributes and body.
  v.f("conversation", m.conversation); v.f("outgoing", m.outgoing); v.f("timeText", m.timeText);
  v.f("offline", m.offline); v.f("time", m.time); v.f("senderPhone", m.senderPhone);
  v.f("senderName", m.senderName); v.f("senderEmail", m.senderEmail); v.f("resource", m.resource);
  v.f("receiverInfo", m.receiverInfo); v.f("fileKind", m.fileKind); v.f("duration", m.duration);
  v.f("fileWebId", m.fileWebId); v.f("fileStorageId", m.fileStorageId);
  v.f("fileSize", m.fileSize); v.f("fileName", m.fileName); v.f("needAck", m.needAck);
  v.f("historyMark", m.historyMark); v.f("unused544", m.unused544);
  v.f("msgFlagBit4", m.msgFlagBit4); v.f("isMyNote", m.isMyNote);
  v.f("supportLevel", m.supportLevel); v.f("msgFlags", m.msgFlags); v.f("unused572", m.unused572);
  v.f("serverTime", m.serverTime); v.f("prevServerTime", m.prevServerTime);
  v.f("offlinePos", m.offlinePos); v.f("secondPos", m.secondPos); v.f("realTo", m.realTo);
  v.list("atList", m.atList); v.f("unused792", m.unused792); v.arr("unused796", m.unused796);
  v.arr("unused956", m.unused956); v.f("unused968", m.unused968);
  v.f("commandType", m.commandType); v.f("e2eStoreKind", m.e2eStoreKind);
  v.f("commandText", m.commandText); v.f("commandNamespace", m.commandNamespace);
  v.f("e2eText", m.e2eText); v.arr("unused1104", m.unused1104); v.f("unused1168", m.unused1168);
  v.f("unused1200", m.unused1200); v.f("unused1204", m.unused1204);
  v.list("unused1236", m.unused1236); v.f("unused1260", m.unused1260);
  v.f("unused1264", m.unused1264); v.f("unused1296", m.unused1296);
  v.f("unused1300", m.unused1300); v.list("unused1332", m.unused1332);
  v.f("subscriptionJid", m.subscriptionJid); v.f("subscriptionAnswer", m.subscriptionAnswer);
  v.f("giphyId", m.giphyId); v.f("giphy2", m.giphy2); v.f("giphy3", m.giphy3);
  v.arr("giphyWide", m.giphyWide); v.arr("giphyNarrow", m.giphyNarrow);
  v.list("history", m.history); v.list("extensions", m.extensions);
  v.part("bodyPart", m.bodyPart);
  auto& c = m.callInvite;
  v.f("call.action", c.action); v.f("call.rawText", c.rawText); v.f("call.caption", c.caption);
  v.f("call.myDeviceId", c.myDeviceId); v.f("call.destDeviceId", c.destDeviceId);
  v.f("call.notifyOtherDevice", c.notifyOtherDevice); v.f("call.groupName", c.groupName);
  v.f("call.groupMemberCount", c.groupMemberCount);
  auto& s = m.subscriptionSync;
  v.f("subSync.kind", s.kind); v.f("subSync.text1", s.text1); v.f("subSync.text2", s.text2);
  v.f("subSync.text3", s.text3); v.f("subSync.value1", s.value1); v.f("subSync.value2", s.value2);
  v.f("subSync.text4", s.text4);
  v.f("commonSyncA", m.commonSyncA); v.f("commonSyncB", m.commonSyncB);
  v.f("generalNotifyKind", m.generalNotifyKind); v.f("generalNotifyText1", m.generalNotifyText1);
  v.f("generalNotify", m.generalNotify);
  auto& fn = m.fileNotify;
  v.f("fileNotify.kind", fn.kind); v.arr("fileNotify.values", fn.values);
  v.f("fileNotify.text1", fn.text1); v.f("fileNotify.text2", fn.text2);
  v.f("fileNotify.text3", fn.text3); v.f("fileNotify.text4", fn.text4);
  v.list("fileNotify.list1", fn.list1); v.list("fileNotify.list2", fn.list2);
  v.f("fileNotify.value232", fn.value232); v.f("fileNotify.value240", fn.value240);
  v.f("fileNotify.value244", fn.value244); v.f("fileNotify.text5", fn.text5);
  v.arr("fileNotify.tail", fn.tail);
  auto& ad = m.addon;
  v.f("addon.kind", ad.addonKind); v.f("addon.jid", ad.addonJid); v.f("addon.text2", ad.text2);
  v.f("addon.senderJid", ad.addonSenderJid); v.f("addon.senderName", ad.addonSenderName);
  v.f("addon.mentionSet", ad.addonMentionSet); v.f("addon.mentionAll", ad.addonMentionAll);
  v.f("linkPreviewKind", m.linkPreviewKind); v.f("linkPreview", m.linkPreview);
  v.f("linkPreviewMeta", m.linkPreviewMeta);
  auto& r = m.revoke;
  v.f("revoke.peerJid", r.peerJid); v.f("revoke.sender", r.sender); v.f("revoke.unused3", r.unused3);
  v.f("revoke.to", r.to); v.f("revoke.groupId", r.groupId); v.f("revoke.messageId", r.messageId);
  v.f("revoke.messageTime", r.messageTime); v.f("revoke.actionTime", r.actionTime);
  v.f("revoke.requestMessageId", r.requestMessageId); v.f("revoke.extraTime", r.extraTime);
  auto& e = m.edit;
  v.f("edit.messageId", e.messageId); v.f("edit.messageTime", e.messageTime);
  v.f("edit.newBody", e.newBody); v.list("edit.extensions", e.extensions);
  v.list("edit.atList", e.atList); v.f("edit.fileId", e.fileId); v.f("edit.fileSize", e.fileSize);
  v.f("edit.peerJid", e.peerJid); v.f("edit.sender", e.sender); v.f("edit.unused5", e.unused5);
  v.f("edit.to", e.to); v.f("edit.groupId", e.groupId); v.f("edit.editTime", e.editTime);
  auto& at = m.at;
  v.f("at.time", at.time); v.f("at.sessionId", at.sessionId); v.f("at.messageId", at.messageId);
  v.f("at.senderJid", at.senderJid); v.f("at.text4", at.text4); v.f("at.toJid", at.toJid);
  v.f("at.text6", at.text6); v.f("at.text7", at.text7); v.f("at.text8", at.text8);
  v.list("at.mentions", at.mentions);
  // The delivery context of a message-service result (xmsContext) is the receiving client's own
  // and never travels: a sender could otherwise name another user's request as delivered.
  v.f("bpMark", m.bpMark);
  v.f("addonCommand.first", m.addonCommand.first); v.f("addonCommand.second", m.addonCommand.second);
  v.f("addonCommand.third", m.addonCommand.third);
  v.f("errorCode", m.errorCode); v.f("errorReason", m.errorReason); v.f("unused4980", m.unused4980);
  v.f("errorState", m.errorState); v.f("pbxActionKind", m.pbxActionKind);
  v.f("pbxUnreadCount", m.pbxUnreadCount); v.f("pbxOperator", m.pbxOperator);
  v.f("pbxVoiceMailId", m.pbxVoiceMailId);
  v.f("integration.kind", m.integrationInfo.kind); v.arr("integration.texts", m.integrationInfo.texts);
  v.f("integration.size", m.integrationInfo.size); v.f("unused5236", m.unused5236);
  v.f("sessionExtra.pushText", m.sessionExtra.pushText);
  v.list("sessionExtra.list", m.sessionExtra.list); v.f("sessionExtra.value", m.sessionExtra.value);
  v.f("pictureFlag", m.pictureFlag);
}

// ---- text forms of the field types ----

bool is_empty(const WText& w) { return w.IsEmpty(); }
bool is_empty(const NText& n) { return n.IsEmpty(); }

std::string text_of(const WText& w) {
  const NText n = Jvt::WideToUTF8(std::wstring_view(w, static_cast<size_t>(w.GetLength())));
  return std::string(n, static_cast<size_t>(n.GetLength()));
}
std::string text_of(const NText& n) { return std::string(n, static_cast<size_t>(n.GetLength())); }
std::string text_of(int32_t v) { return std::to_string(v); }
std::string text_of(int64_t v) { return std::to_string(v); }

bool from_text(const std::string& s, WText* w) {
  return Jvt::MultiByteToWide(s, w, 65001) || s.empty();
}
bool from_text(const std::string& s, NText* n) {
  *n = NText(s);
  return true;
}
bool from_text(const std::string& s, int32_t* v) { return Jvt::StringToInt(s, v); }
bool from_text(const std::string& s, int64_t* v) { return Jvt::StringToInt64(s, v); }

using Flat = std::map<std::string, std::string>;

// Flattens every field into path -> text; a list also gives its length under its own path.
struct Flattener {
  Flat* out;
  std::string prefix;
  template <class T>
  void f(const char* name, T& value) {
    (*out)[prefix + name] = text_of(value);
  }
  template <class T, size_t N>
  void arr(const char* name, T (&a)[N]) {
    for (size_t i = 0; i < N; ++i) (*out)[prefix + name + "." + std::to_string(i)] = text_of(a[i]);
  }
  template <class T>
  void part(const char* name, T& p) {
    Flattener sub{out, prefix + name + "."};
    walk(p, sub);
  }
  template <class T>
  void list(const char* name, std::vector<T>& l) {
    const std::string base = prefix + name;
    (*out)[base] = std::to_string(l.size());
    for (size_t i = 0; i < l.size(); ++i) {
      if constexpr (std::is_same_v<T, WText>) {
        (*out)[base + "." + std::to_string(i)] = text_of(l[i]);
      } else {
        Flattener sub{out, base + "." + std::to_string(i) + "."};
        walk(l[i], sub);
      }
    }
  }
};

// Fills fields from path -> text; unknown paths are ignored, bad values refused.
struct Filler {
  const Flat* in;
  std::string prefix;
  std::string* why;
  bool ok = true;
  const std::string* find(const std::string& path) {
    auto it = in->find(path);
    return it == in->end() ? nullptr : &it->second;
  }
  template <class T>
  void set(const std::string& path, T* value) {
    if (const std::string* s = find(path)) {
      if (!from_text(*s, value)) {
        ok = false;
        if (why->empty()) *why = "bad value for " + path;
      }
    }
  }
  template <class T>
  void f(const char* name, T& value) {
    set(prefix + name, &value);
  }
  template <class T, size_t N>
  void arr(const char* name, T (&a)[N]) {
    for (size_t i = 0; i < N; ++i) set(prefix + name + "." + std::to_string(i), &a[i]);
  }
  template <class T>
  void part(const char* name, T& p) {
    Filler sub{in, prefix + name + ".", why};
    walk(p, sub);
    ok = ok && sub.ok;
  }
  template <class T>
  void list(const char* name, std::vector<T>& l) {
    const std::string base = prefix + name;
    const std::string* n = find(base);
    if (!n) return;
    int count = 0;
    if (!Jvt::StringToInt(*n, &count) || count < 0 || static_cast<size_t>(count) > kMaxListItems) {
      ok = false;
      if (why->empty()) *why = "bad list length for " + base;
      return;
    }
    l.assign(static_cast<size_t>(count), T());
    for (size_t i = 0; i < l.size(); ++i) {
      if constexpr (std::is_same_v<T, WText>) {
        set(base + "." + std::to_string(i), &l[i]);
      } else {
        Filler sub{in, base + "." + std::to_string(i) + ".", why};
        walk(l[i], sub);
        ok = ok && sub.ok;
      }
    }
  }
};

// The initial values of the record's fixed fields (lists excluded), in walk order: integers as
// themselves, texts as 0 (a text's initial value is always empty).
struct DefaultsCollector {
  std::vector<int64_t>* out;
  void f(const char*, int32_t& v) { out->push_back(v); }
  void f(const char*, int64_t& v) { out->push_back(v); }
  template <class T>
  void f(const char*, T&) { out->push_back(0); }
  template <class T, size_t N>
  void arr(const char* name, T (&a)[N]) {
    for (size_t i = 0; i < N; ++i) f(name, a[i]);
  }
  template <class T>
  void part(const char*, T& p) { walk(p, *this); }
  template <class T>
  void list(const char*, std::vector<T>&) {}
};

const std::vector<int64_t>& fixed_defaults() {
  static const std::vector<int64_t> d = [] {
    std::vector<int64_t> v;
    tqn_xmpp::XmppMessageData m;
    DefaultsCollector c{&v};
    walk(m, c);
    return v;
  }();
  return d;
}

void escape_into(std::string* out, std::string_view s);

// Writes <f/> elements for the fields that differ from their initial values; paths are built
// only for what is written. Inside list items the initial values are 0 and empty.
struct Emitter {
  std::string* out;
  const std::vector<int64_t>* defaults;
  std::string prefix;
  size_t* index;       // position in the fixed fields (shared with sub-emitters)
  bool in_item = false;

  bool is_default(int64_t v) {
    if (in_item) return v == 0;
    return (*index)++ < defaults->size() && (*defaults)[*index - 1] == v;
  }
  bool is_default_text(bool empty) {
    if (!in_item) ++*index;
    return empty;
  }
  void put(const char* name, const std::string* suffix, std::string_view value) {
    *out += "<f n=\"";
    escape_into(out, prefix);
    escape_into(out, name);
    if (suffix) escape_into(out, *suffix);
    *out += "\">";
    escape_into(out, value);
    *out += "</f>";
  }
  void f(const char* name, int32_t& v, const std::string* sfx = nullptr) {
    if (!is_default(v)) put(name, sfx, std::to_string(v));
  }
  void f(const char* name, int64_t& v, const std::string* sfx = nullptr) {
    if (!is_default(v)) put(name, sfx, std::to_string(v));
  }
  template <class T>
  void f(const char* name, T& v, const std::string* sfx = nullptr) {
    if (!is_default_text(is_empty(v))) put(name, sfx, text_of(v));
  }
  template <class T, size_t N>
  void arr(const char* name, T (&a)[N]) {
    for (size_t i = 0; i < N; ++i) {
      const std::string sfx = "." + std::to_string(i);
      f(name, a[i], &sfx);
    }
  }
  template <class T>
  void part(const char* name, T& p) {
    Emitter sub{out, defaults, prefix + name + ".", index, in_item};
    walk(p, sub);
  }
  template <class T>
  void list(const char* name, std::vector<T>& l) {
    if (l.empty()) return;
    put(name, nullptr, std::to_string(l.size()));
    for (size_t i = 0; i < l.size(); ++i) {
      const std::string item = prefix + name + "." + std::to_string(i);
      if constexpr (std::is_same_v<T, WText>) {
        if (!l[i].IsEmpty()) {
          Emitter sub{out, defaults, item, index, true};
          sub.put("", nullptr, text_of(l[i]));
        }
      } else {
        Emitter sub{out, defaults, item + ".", index, true};
        walk(l[i], sub);
      }
    }
  }
};

Flat flatten(const tqn_xmpp::XmppMessageData& m) {
  Flat out;
  Flattener v{&out, {}};
  walk(const_cast<tqn_xmpp::XmppMessageData&>(m), v);  // the flattener only reads
  return out;
}


void escape_into(std::string* out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '&': *out += "&amp;"; break;
      case '"': *out += "&quot;"; break;
      case '\'': *out += "&apos;"; break;
      // Kept as references so attribute-value normalisation cannot change them.
      case '\n': *out += "&#10;"; break;
      case '\r': *out += "&#13;"; break;
      case '\t': *out += "&#9;"; break;
      default: *out += c;
    }
  }
}

const char* type_name(int32_t t) {
  switch (t) {
    case 1: return "chat";
    case 2: return "error";
    case 4: return "groupchat";
    default: return nullptr;
  }
}

}  // namespace

xmpp_ctx_t* StropheParseContext() {
  static std::once_flag once;
  std::call_once(once, [] { xmpp_initialize(); });
  // One context per thread: libstrophe contexts are not shared between threads.
  thread_local struct holder {
    xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
    ~holder() {
      if (ctx) xmpp_ctx_free(ctx);
    }
  } h;
  return h.ctx;
}

namespace {

}  // namespace

std::string RecordToStanza(const tqn_xmpp::XmppMessageData& msg) {
  std::string out = "<message";
  if (const char* t = type_name(msg.type)) {
    out += " type=\"";
    out += t;
    out += '"';
  }
  auto attr = [&](const char* name, const WText& w) {
    if (w.IsEmpty()) return;
    out += ' ';
    out += name;
    out += "=\"";
    escape_into(&out, text_of(w));
    out += '"';
  };
  attr("to", msg.to);
  attr("from", msg.from);
  attr("id", msg.messageId);
  out += '>';
  if (!msg.body.IsEmpty()) {
    out += "<body>";
    escape_into(&out, text_of(msg.body));
    out += "</body>";
  }
  if (msg.commandType != -1) {
    out += "<cmd xmlns=\"";
    out += kCmdNs;
    out += "\" type=\"" + std::to_string(msg.commandType) + "\"/>";
  }
  std::string ext;
  size_t index = 0;
  Emitter e{&ext, &fixed_defaults(), {}, &index};
  walk(const_cast<tqn_xmpp::XmppMessageData&>(msg), e);  // the emitter only reads
  if (!ext.empty()) {
    out += "<x xmlns=\"";
    out += kMsgNs;
    out += "\">";
    out += ext;
    out += "</x>";
  }
  out += "</message>";
  return out;
}

bool StanzaToRecord(std::string_view xml, tqn_xmpp::XmppMessageData* msg, std::string* why) {
  std::string scratch;
  if (!why) why = &scratch;
  why->clear();
  if (!IsOneElement(xml)) {
    *why = "not one bounded, well-formed element";
    return false;
  }
  xmpp_ctx_t* ctx = StropheParseContext();
  if (!ctx) {
    *why = "no parser";
    return false;
  }
  const std::string text(xml);
  xmpp_stanza_t* st = xmpp_stanza_new_from_string(ctx, text.c_str());
  if (!st) {
    *why = "not XML";
    return false;
  }
  struct release {
    xmpp_stanza_t* s;
    ~release() { xmpp_stanza_release(s); }
  } guard{st};
  const char* name = xmpp_stanza_get_name(st);
  if (!name || std::string_view(name) != "message") {
    *why = "not a message";
    return false;
  }
  auto wide_attr = [&](const char* a, WText* out) {
    const char* v = xmpp_stanza_get_attribute(st, a);
    if (v && !from_text(v, out)) *why = std::string("bad ") + a;
  };
  const char* type = xmpp_stanza_get_type(st);
  msg->type = !type ? 32
              : std::string_view(type) == "chat" ? 1
              : std::string_view(type) == "error" ? 2
              : std::string_view(type) == "groupchat" ? 4
                                                       : 32;
  wide_attr("to", &msg->to);
  wide_attr("from", &msg->from);
  wide_attr("id", &msg->messageId);
  if (xmpp_stanza_t* body = xmpp_stanza_get_child_by_name(st, "body")) {
    if (char* t = xmpp_stanza_get_text(body)) {
      if (!from_text(t, &msg->body)) *why = "bad body";
      xmpp_free(ctx, t);
    }
  }
  if (!why->empty()) return false;
  Flat in;
  if (xmpp_stanza_t* x = xmpp_stanza_get_child_by_name_and_ns(st, "x", kMsgNs)) {
    for (xmpp_stanza_t* c = xmpp_stanza_get_children(x); c; c = xmpp_stanza_get_next(c)) {
      const char* cn = xmpp_stanza_get_name(c);
      const char* path = xmpp_stanza_get_attribute(c, "n");
      if (!cn || std::string_view(cn) != "f" || !path) continue;
      char* t = xmpp_stanza_get_text(c);
      in[path] = t ? t : "";
      if (t) xmpp_free(ctx, t);
    }
  }
  Filler v{&in, {}, why};
  walk(*msg, v);
  if (!v.ok) return false;
  if (xmpp_stanza_t* cmd = xmpp_stanza_get_child_by_name_and_ns(st, "cmd", kCmdNs)) {
    const char* t = xmpp_stanza_get_attribute(cmd, "type");
    int ct = -1;
    if (!t || !Jvt::StringToInt(t, &ct)) {
      *why = "bad command type";
      return false;
    }
    msg->commandType = ct;
  }
  return true;
}

bool RecordsEqual(const tqn_xmpp::XmppMessageData& a, const tqn_xmpp::XmppMessageData& b,
                  std::string* diff) {
  if (a.type != b.type || !(a.from == b.from) || !(a.to == b.to) || !(a.body == b.body) ||
      !(a.messageId == b.messageId)) {
    if (diff) *diff = "type/from/to/body/messageId";
    return false;
  }
  const Flat fa = flatten(a), fb = flatten(b);
  if (fa == fb) return true;
  if (diff) {
    for (const auto& [k, v] : fa) {
      auto it = fb.find(k);
      if (it == fb.end() || it->second != v) {
        *diff = k;
        break;
      }
    }
    if (diff->empty()) *diff = "(a list of the second is longer)";
  }
  return false;
}

}  // namespace outside::xenlink
