#include "outside/xenlink/tests/message_kinds.h"

namespace xenlink_test {

using namespace tqn_xmpp;

const std::vector<message_kind>& message_kinds() {
  static const std::vector<message_kind> k = {
      {"plain text", [](XmppMessageData& m) { m.body = L"hello <b> & \"q\" \u00e9\u4e2d\r\n\tend"; }},
      {"blanks in attributes", [](XmppMessageData& m) { m.to = L"b\n@x"; m.senderName = L" a\tb "; }},
      {"file", [](XmppMessageData& m) {
         m.fileKind = 5; m.fileWebId = L"w1"; m.fileStorageId = L"s1"; m.fileSize = L"1234";
         m.fileName = L"report.pdf";
       }},
      {"e2e part A", [](XmppMessageData& m) {
         m.bodyPart.partA.kind = 9; m.bodyPart.partA.key.text1 = "k1";
         m.bodyPart.partA.key.value1 = 13400000000000000LL;  // a create time beyond 32 bits
         m.bodyPart.common[7] = L"eighth"; m.e2eText = L"cipher"; m.e2eStoreKind = 35;
       }},
      {"e2e part B", [](XmppMessageData& m) {
         m.bodyPart.bodyKind = 1; m.bodyPart.partB.kind = 20;
         m.bodyPart.partB.items.push_back({L"a", L"b", L"c", "x"});
         m.bodyPart.partB.items.push_back({L"d", L"", L"f", ""});
         m.bodyPart.partB.n28 = "n28"; m.bodyPart.partB.n60 = "n60"; m.bodyPart.partB.tail[5] = "t";
       }},
      {"revoke", [](XmppMessageData& m) {
         m.commandType = 3; m.commandNamespace = L"orva:imcmd"; m.revoke.messageId = L"m9";
         m.revoke.messageTime = L"1700000000000"; m.revoke.groupId = L"room@muc";
       }},
      {"edit", [](XmppMessageData& m) {
         m.commandType = 3; m.edit.messageId = L"m9"; m.edit.messageTime = L"5";
         m.edit.newBody = L"new"; m.edit.atList = {L"a@x", L"b@x"};
         m.edit.extensions.push_back({{1, 2, 3, 4}, L"t1", L"t2"});
       }},
      {"@-list", [](XmppMessageData& m) {
         m.commandType = 4; m.atList = {L"a@x"}; m.at.time = 77; m.at.sessionId = L"room@muc";
         m.at.messageId = L"m1"; m.at.mentions = {L"a@x", L"c@x"};
       }},
      {"call action", [](XmppMessageData& m) {
         m.callInvite.action = 2; m.callInvite.rawText = "raw"; m.callInvite.groupName = L"g";
         m.callInvite.groupMemberCount = 4;
       }},
      {"sync actions", [](XmppMessageData& m) {
         m.commandType = 5; m.commonSyncA = "sync"; m.commonSyncB = 3;
         m.subscriptionSync.kind = 2; m.subscriptionSync.text1 = L"b@x";
         m.fileNotify.kind = 1; m.fileNotify.text2 = L"f"; m.fileNotify.list1 = {L"l"};
       }},
      {"extension items and history", [](XmppMessageData& m) {
         m.extensions.push_back({{0, -1, 2, 3}, L"", L"two"});
         m.history.push_back({L"b1", L"Ann", L"ann@x", 100});
         m.history.push_back({L"b2", L"Bob", L"bob@x", -5});
         m.addonCommand = {L"cmd", L"sess", L"robot@x"}; m.addon.addonKind = 8;
         m.addon.addonJid = L"robot@x"; m.time = 1700000000LL * 1000000; m.supportLevel = 1LL << 40;
         m.sessionExtra.value = 0; m.needAck = 0; m.bpMark = 2;
       }},
  };
  return k;
}

}  // namespace xenlink_test
