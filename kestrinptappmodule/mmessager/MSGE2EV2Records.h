// What the certificate-based protocol (V2) shares: the V2 fields of a message body by their
// names, the text forms that travel (CM item, ciphered-key text), the DH cache record, the
// work waiting for a peer certificate, a V2 action, the bind tracker, and the thread-id rule.
// The body's V2 part is the XMPP layer's part B; the accessors below name its fields (the
// table is in docs/e2e.md).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"
#include "outside/xenlink/xmpp_records.h"

namespace KV_webservice {
class XMSBaseRequest;
}

namespace ns_orva_messager {

// Action types of a V2 body (body kind 1).
enum {
  kE2Ev2CipheredText = 20,
  kE2Ev2KeyRequest = 21,
  kE2Ev2KeyResponse = 22,
  kE2Ev2CipheredFile = 23,
};

// --- the V2 fields of a message body, in their order ---
template <class Body> auto& actionType(Body& b) { return b.partB.kind; }
template <class Body> auto& cmItems(Body& b) { return b.partB.items; }
template <class Body> auto& keyId(Body& b) { return b.partB.n28; }
template <class Body> auto& senderCsn(Body& b) { return b.partB.n60; }
template <class Body> auto& keyCreateTime(Body& b) { return b.partB.n92; }
template <class Body> auto& requesterDeviceId(Body& b) { return b.partB.key124; }
template <class Body> auto& requesterCsn(Body& b) { return b.partB.key156; }
template <class Body> auto& sessionId(Body& b) { return b.partB.key188; }
template <class Body> auto& targetUsers(Body& b) { return b.partB.keyWide; }
template <class Body> auto& ckCsn(Body& b) { return b.partB.n252; }
template <class Body> auto& cipheredKey(Body& b) { return b.partB.n284; }
template <class Body> auto& errorCode(Body& b) { return b.partB.value316; }
template <class Body> auto& fileKeyInfo(Body& b) { return b.partB.tail[0]; }
template <class Body> auto& encryptedPreview(Body& b) { return b.partB.tail[1]; }
template <class Body> auto& previewExtension(Body& b) { return b.partB.tail[2]; }
// The three strings of the file-integration item, in a CM item's order (i = 0..2).
template <class Body> auto& fileIntegrationItem(Body& b, int i) { return b.partB.tail[3 + i]; }

// --- the V1 fields: part A of a body is the action's `E2EActionInfo`, its key part the
// `E2EKeyInfo` (the table is in docs/e2e.md) ---
using E2EActionInfo = tqn_xmpp::MessageFileList;
using E2EKeyInfo = tqn_xmpp::E2EKeyInfo;
template <class T, class R>
concept E2EV1Record = std::same_as<std::remove_const_t<T>, R>;
template <E2EV1Record<E2EActionInfo> A> auto& action(A& a) { return a.kind; }
template <E2EV1Record<E2EActionInfo> A> auto& error(A& a) { return a.value2; }
template <E2EV1Record<E2EActionInfo> A> auto& cipher(A& a) { return a.pairFirst; }
template <E2EV1Record<E2EActionInfo> A> auto& iv(A& a) { return a.pairSecond; }
template <E2EV1Record<E2EActionInfo> A> auto& keyInfo(A& a) { return a.key; }
template <E2EV1Record<E2EActionInfo> A> auto& messageID(A& a) { return a.text; }
template <E2EV1Record<E2EActionInfo> A> auto& extraValue(A& a) { return a.last; }
template <E2EV1Record<E2EKeyInfo> K> auto& createTime(K& k) { return k.value1; }
template <E2EV1Record<E2EKeyInfo> K> auto& owner(K& k) { return k.text1; }
template <E2EV1Record<E2EKeyInfo> K> auto& certificate(K& k) { return k.text2; }
template <E2EV1Record<E2EKeyInfo> K> auto& exchangeData(K& k) { return k.text3; }
template <E2EV1Record<E2EKeyInfo> K> auto& wrappedKey(K& k) { return k.text4; }

// Five narrow strings; V2 fills the first three with hex(out2), hex(out1), hex(out3).
struct CMItem {
  Jvt::CStringA text[5];

  // From a ciphered block; false when a hexadecimal step fails.
  static bool FromBlock(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CipherBlock& block, CMItem& out);
  // Back into out1..out3; false when a part is not hexadecimal.
  bool ToBlock(Jvt::IOrvaCryptoUtil* crypto, Jvt::CipherBlock& block) const;
  // The body's list entry and back (the body holds the three strings as wide text).
  tqn_xmpp::MessageBodyExtItem ToBodyItem() const;
  static CMItem FromBodyItem(const tqn_xmpp::MessageBodyExtItem& item);
};

// The ciphered-key text: hex(out2) ":" hex(out3). Composing needs both parts; reading splits at
// the first colon and fails without one or on a part that is not hexadecimal.
bool ComposeCipheredKeyText(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CipherBlock& block, Jvt::CStringA& out);
bool ParseCipheredKeyText(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& text, Jvt::CipherBlock& block);

// The bytes of hexadecimal wide text, as the crypto utility's HexToBin gives them for the text's
// UTF-8 form (an odd length or any other character fails, `out` left empty), read from the
// wide text itself: a message's CM item is kilobytes of hex, and its narrow copy cost more than
// reading it.
bool WideHexToBytes(const Jvt::CStringW& text, Jvt::CStringA& out);

// The DH value of (my certificate, a peer certificate).
struct DHConfigRecord {
  Jvt::CStringW peerCsn;
  Jvt::CStringW peerJid;
  Jvt::CStringW dhValue;  // hex of the block's text
  Jvt::CStringW myCsn;

  // The database's form: peer CSN [0], peer JID [1], DH value [2], my CSN [3].
  orva_data::StringQuad_s ToQuad() const;
  static DHConfigRecord FromQuad(const orva_data::StringQuad_s& quad);
};

// One V2 action as it is handled: the peer it came from or goes to, and its body.
struct E2Ev2Action {
  Jvt::CStringW peerJid;
  tqn_xmpp::MessageBodyData body;

  bool IsValid() const { return !peerJid.IsEmpty() && body.HasTypedPart(); }
};

// Work waiting for a peer's certificate. The parked reply is not owned: whoever resumes the memo
// hands it on or releases it.
struct CertQueryMemo {
  void* parked_response_ = nullptr;
  Jvt::CStringA key_id_;
  Jvt::CStringW session_id_;
  E2Ev2Action action_;
};

// A bind request in flight and its failures. The request is owned until the runner takes it.
struct BindTracker {
  int failCount = 0;
  Jvt::Time lastFailure;
  KV_webservice::XMSBaseRequest* request = nullptr;
};

// The thread id handed to the crypto utility: the ciphering side uses its session id; the
// deciphering side uses my JID when its session id is the other party's JID (a 1:1 chat, where
// the other side's session id is my JID), else its session id.
Jvt::CStringW E2Ev2ThreadId(const Jvt::CStringW& sessionId, const Jvt::CStringW& myJid,
                            const Jvt::CStringW& otherJid, bool deciphering);

}  // namespace ns_orva_messager
