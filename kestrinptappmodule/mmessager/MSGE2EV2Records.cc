#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

bool WideHexToBytes(const Jvt::CStringW& text, Jvt::CStringA& out) {
  out.Empty();
  const std::wstring_view t = text.view();
  if (t.size() % 2 != 0) return false;
  static const auto digit = [] {
    std::array<int8_t, 128> d{};
    d.fill(-1);
    for (int i = 0; i < 10; ++i) d['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) d['a' + i] = d['A' + i] = static_cast<int8_t>(10 + i);
    return d;
  }();
  std::string bytes(t.size() / 2, '\0');
  // Branch-free per block of 16 bytes: a bad digit makes the block's flag negative, a unit
  // outside ASCII sets a high bit of its mask; both are looked at once per block.
  size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    int bad = 0;
    uint32_t wide = 0;
    const wchar_t* __restrict in = t.data() + 2 * i;
    char* __restrict to = bytes.data() + i;
    for (size_t k = 0; k < 16; ++k) {
      const auto a = static_cast<uint32_t>(in[2 * k]);
      const auto b = static_cast<uint32_t>(in[2 * k + 1]);
      wide |= a | b;
      const int hi = digit[a & 127];
      const int lo = digit[b & 127];
      bad |= hi | lo;
      to[k] = static_cast<char>((hi & 15) << 4 | (lo & 15));
    }
    if (bad < 0 || wide >= 128) return false;
  }
  for (; i < bytes.size(); ++i) {
    const auto a = static_cast<uint32_t>(t[2 * i]);
    const auto b = static_cast<uint32_t>(t[2 * i + 1]);
    if ((a | b) >= 128) return false;
    const int hi = digit[a];
    const int lo = digit[b];
    if ((hi | lo) < 0) return false;
    bytes[i] = static_cast<char>(hi << 4 | lo);
  }
  out = Jvt::CStringA(std::move(bytes));
  return true;
}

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
  if (crypto == nullptr || block.out2.IsEmpty() || block.out3.IsEmpty()) return false;
  // Lower-case hex, as the utility's DoHex, written into one string: one text is made for every
  // copy of a key a binding sends.
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string_view a = block.out2.view(), b = block.out3.view();
  std::string text(2 * (a.size() + b.size()) + 1, ':');
  auto put = [&text](std::string_view part, size_t at) {
    for (const char c : part) {
      const auto u = static_cast<unsigned char>(c);
      text[at++] = kDigits[u >> 4];
      text[at++] = kDigits[u & 15];
    }
  };
  put(a, 0);
  put(b, 2 * a.size() + 1);  // after the colon
  out = Jvt::CStringA(std::move(text));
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
