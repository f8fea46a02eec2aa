// The wrapper's receive road over records built from arbitrary bytes: kinds, parts, texts,
// positions, mention sets and carried history go to both sinks of a wrapper over the scripted
// client and a recording messenger that takes every message it is handed. Whatever the record,
// the dispatch ends, and every message made is either taken or freed (the sanitizers see a
// leak otherwise).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMMXmppSink.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"

namespace {

// Turns the fuzz input into a stream of small values. It keeps pointers into the input without
// copying, and reads past the end give zero, so a record can be filled from however few bytes
// remain.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  bool Flag() { return (Byte() & 1) != 0; }
  // Gives 0 to values - 1 and needs values above zero: a byte of 25 with Small(11) gives 3.
  int32_t Small(int32_t values) { return static_cast<int32_t>(Byte() % values); }
  // A short text of the input's bytes; some of them from a few known JIDs so the equality
  // tests of the dispatch are reached.
  std::string Text() {
    static const char* known[] = {"me@corp.test", "ann@corp.test", "room@conference.corp.test", "40/57", "20/15",
                                  "1615107900000", "accept", "decline", "WyJhQGgiXQ==", "../x", ""};
    const uint8_t pick = Byte();
    // A quarter of the pick values take a known text: 13 % 11 gives entry 2, the room. Once the
    // input is used up, the pick is 0 and the text is the first JID, not an empty one.
    if (pick < 64) return known[pick % (sizeof(known) / sizeof(known[0]))];
    std::string out;
    const int n = Small(24);
    for (int i = 0; i < n && p_ < end_; ++i) out += static_cast<char>(Byte());
    return out;
  }
  Jvt::CStringW W() { return Jvt::UTF8ToWide(Text()); }
  // Passing through c_str ends the narrow text at its first zero byte.
  Jvt::CStringA N() { return Jvt::CStringA(Text().c_str()); }
  bool Done() const { return p_ >= end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The order of the reads fixes which input byte feeds which field, so adding or moving one changes
// what saved inputs mean. Groups behind an `if (in.Flag())` are skipped once the input is used up.
void Fill(Bytes& in, tqn_xmpp::XmppMessageData& m) {
  static const int32_t types[] = {1, 2, 4, 32};
  static const int32_t kinds[] = {1, 2, 3, 4, 5, 6, 12, 13, 14, 16, 17};
  m.type = types[in.Small(4)];
  m.from = in.W();
  m.to = in.W();
  m.conversation = in.W();
  m.body = in.W();
  m.offline = in.Small(2);
  m.offlinePos = in.W();
  m.secondPos = in.W();
  m.needAck = in.Small(2);
  // Either 0 or a multiple of 2^40: byte 1 gives 1099511627776.
  m.time = in.Flag() ? 0 : static_cast<int64_t>(in.Byte()) << 40;
  m.serverTime = in.W();
  m.prevServerTime = in.W();
  m.messageId = in.W();
  m.realTo = in.W();
  m.isMyNote = in.Small(2);
  m.historyMark = in.Flag() ? in.W() : Jvt::CStringW();
  m.errorCode = in.Small(4) == 0 ? 1 : 0;
  m.bpMark = in.Small(8) == 0 ? 2 : 1;
  m.fileKind = kinds[in.Small(11)];
  m.fileWebId = in.W();
  m.fileStorageId = in.W();
  m.fileName = in.W();
  m.fileSize = in.W();
  m.duration = in.W();
  // The shift is at most 39, so even 255 stays below 2^47 and cannot overflow.
  m.supportLevel = static_cast<int64_t>(in.Byte()) << (in.Small(40));
  m.msgFlags = in.Byte();
  m.bodyPart.partA.kind = in.Small(12);
  m.bodyPart.bodyKind = in.Small(3) == 0 ? 1 : 0;
  m.e2eText = in.W();
  if (in.Flag()) m.callInvite.action = in.Small(4);
  if (in.Flag()) {
    m.fileNotify.kind = in.Small(3) - 1;
    m.fileNotify.text1 = in.W();
    m.fileNotify.text2 = in.W();
  }
  m.linkPreviewKind = in.Small(3) - 1;
  m.linkPreview = in.N();
  m.linkPreviewMeta = in.Flag() ? in.W() : Jvt::CStringW();
  m.pbxActionKind = in.Small(3) - 1;
  m.subscriptionSync.kind = in.Small(3) == 0 ? 1 : 0;
  m.generalNotify = in.Flag() ? in.W() : Jvt::CStringW();
  if (in.Flag()) {
    m.commonSyncA = in.N();
    m.commonSyncB = in.Small(3);
  }
  if (in.Flag()) {
    m.revoke.messageId = in.W();
    m.revoke.messageTime = in.W();
    m.revoke.sender = in.W();
  }
  if (in.Flag()) {
    m.edit.messageId = in.W();
    m.edit.messageTime = in.W();
    m.edit.sender = in.W();
  }
  if (in.Flag()) {
    m.at.messageId = in.W();
    m.at.sessionId = in.W();
    m.at.senderJid = in.W();
    m.at.time = in.Byte();
    for (int i = in.Small(3); i > 0; --i) m.at.mentions.push_back(in.W());
  }
  if (in.Flag()) {
    // Kind 8 is favoured: an odd flag byte chooses it outright, and an even one spreads the kind
    // over -1 to 8.
    m.addon.addonKind = in.Flag() ? 8 : in.Small(10) - 1;
    m.addon.addonJid = in.W();
    m.addon.addonSenderJid = in.Flag() ? m.from : in.W();
    m.addon.addonMentionSet = in.N();
    m.addon.addonMentionAll = in.Small(2);
  }
  m.subscriptionJid = in.W();
  m.subscriptionAnswer = in.W();
  m.giphyId = in.Flag() ? in.W() : Jvt::CStringW();
  m.giphy3 = in.W();
  m.giphyNarrow[0] = in.N();
  for (int i = in.Small(4); i > 0; --i) {
    tqn_xmpp::XmppHistoryItem item;
    item.body = in.W();
    item.senderJid = in.W();
    item.senderName = in.W();
    // The largest value, 255 << 23, is 2139095040 and still fits int32_t; one more bit of shift
    // would not.
    item.time = static_cast<int32_t>(in.Byte()) << in.Small(24);
    m.history.push_back(item);
  }
  m.pictureFlag = in.Small(2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ns_orva_messager;
  Bytes in(data, size);
  testing::ScriptedXmppClient* client = nullptr;
  auto previous = testing::ScriptedXmppClient::Install(&client);
  auto wrapper = std::make_unique<COrvaMMXmppWrapper>();
  testing::SetXmppClientFactory(previous);
  testing::RecordingMMXmppSink sink;
  const bool knownSessions = in.Flag();
  sink.makeMessage = [&](const Jvt::CStringW& session, int32_t detached) -> IOrvaMessage* {
    // A detached request gets a message even when the sessions are unknown.
    if (!knownSessions && detached == 0) return nullptr;
    return new COrvaMessage(session, nullptr, nullptr);
  };
  const int32_t takeAnswer = in.Small(2);
  sink.takeReceived = [&](IOrvaMessage* m) {
    // Ownership passes with the call: the sink frees the message whichever answer it gives, so 0
    // and 1 vary just what the wrapper is told.
    COrvaMMXmppWrapper::FreeUnplacedMessage(dynamic_cast<COrvaMessage*>(m));
    return takeAnswer;
  };
  sink.base64Decode = [](const Jvt::CStringA& base64, Jvt::CStringA& out) {
    out = base64;  // the mention set's text as the decoded JSON
    // An empty text or one starting with '!' counts as a failed decode, so both outcomes can be
    // produced.
    return !base64.IsEmpty() && base64.GetAt(0) != '!';
  };
  sink.dataFolder = L"/data/fuzz/";
  wrapper->SetMessengerSink(&sink);
  // Fill reads at least one byte while input remains, so the loop ends. A record that runs out of
  // input is completed with zeros.
  while (!in.Done()) {
    tqn_xmpp::XmppMessageData m;
    Fill(in, m);
    if (in.Flag()) {
      wrapper->OnChatMsgReceived(m.conversation, m);
    } else {
      wrapper->OnIMReceived(m);
    }
    // The same record is also abandoned after its dispatch, whichever road it took.
    wrapper->OnIMAbandoned(m);
    sink.calls.clear();
  }
  // Destroyed by hand before the sink it was given, which would otherwise go first, being declared
  // later.
  wrapper.reset();
  return 0;
}
