#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"

namespace ns_orva_messager {
namespace {

bool Hex(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& bytes, Jvt::CStringA& out) {
  out.Empty();
  return crypto != nullptr && crypto->DoHex(bytes, &out) != 0;
}

bool Bin(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& text, Jvt::CStringA& out) {
  out.Empty();
  return crypto != nullptr && crypto->HexToBin(text, &out) != 0;
}

}  // namespace

bool CMItem::FromBlock(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CipherBlock& block, CMItem& out) {
  out = CMItem();
  return Hex(crypto, block.out2, out.text[0]) && Hex(crypto, block.out1, out.text[1]) &&
         Hex(crypto, block.out3, out.text[2]);
}

bool CMItem::ToBlock(Jvt::IOrvaCryptoUtil* crypto, Jvt::CipherBlock& block) const {
  return Bin(crypto, text[0], block.out2) && Bin(crypto, text[1], block.out1) && Bin(crypto, text[2], block.out3);
}

tqn_xmpp::MessageBodyExtItem CMItem::ToBodyItem() const {
  tqn_xmpp::MessageBodyExtItem item;
  item.text1 = Jvt::UTF8ToWide(text[0].view());
  item.text2 = Jvt::UTF8ToWide(text[1].view());
  item.text3 = Jvt::UTF8ToWide(text[2].view());
  return item;
}

CMItem CMItem::FromBodyItem(const tqn_xmpp::MessageBodyExtItem& item) {
  CMItem out;
  out.text[0] = Jvt::WideToUTF8(item.text1.view());
  out.text[1] = Jvt::WideToUTF8(item.text2.view());
  out.text[2] = Jvt::WideToUTF8(item.text3.view());
  return out;
}

bool ComposeCipheredKeyText(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CipherBlock& block, Jvt::CStringA& out) {
  out.Empty();
  Jvt::CStringA first, second;
  if (block.out2.IsEmpty() || block.out3.IsEmpty() || !Hex(crypto, block.out2, first) ||
      !Hex(crypto, block.out3, second) || first.IsEmpty() || second.IsEmpty()) {
    return false;
  }
  out = first + ":" + second;
  return true;
}

bool ParseCipheredKeyText(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& text, Jvt::CipherBlock& block) {
  const int colon = text.Find(':');
  if (colon < 0) return false;
  Jvt::CStringA out2, out3;
  if (!Bin(crypto, text.Left(colon), out2) || !Bin(crypto, text.Mid(colon + 1), out3) || out2.IsEmpty() ||
      out3.IsEmpty()) {
    return false;
  }
  block.out2 = out2;
  block.out3 = out3;
  return true;
}

orva_data::StringQuad_s DHConfigRecord::ToQuad() const {
  orva_data::StringQuad_s q;
  q.s[0] = peerCsn;
  q.s[1] = peerJid;
  q.s[2] = dhValue;
  q.s[3] = myCsn;
  return q;
}

DHConfigRecord DHConfigRecord::FromQuad(const orva_data::StringQuad_s& q) {
  DHConfigRecord r;
  r.peerCsn = q.s[0];
  r.peerJid = q.s[1];
  r.dhValue = q.s[2];
  r.myCsn = q.s[3];
  return r;
}

Jvt::CStringW E2Ev2ThreadId(const Jvt::CStringW& sessionId, const Jvt::CStringW& myJid,
                            const Jvt::CStringW& otherJid, bool deciphering) {
  if (deciphering && sessionId == otherJid) return myJid;
  return sessionId;
}

}  // namespace ns_orva_messager
