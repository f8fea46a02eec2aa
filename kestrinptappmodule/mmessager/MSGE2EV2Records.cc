/*
 * Turns V2 key-exchange data from one form into another: cipher blocks to hexadecimal text and
 * back, that text to message body entries, and a DH record to the four-string row of the database.
 * Steps that read or write hexadecimal answer false on failure, while the others copy or re-encode
 * and have no failure result. The two directions of a pair rely on the same slot order, so a
 * change in one must be made in the other.
 */
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ns_orva_messager {
namespace {

// A missing utility counts as a failed conversion, so callers need no null test of their own.
bool Hex(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& bytes, Jvt::CStringA& out) {
  out.Empty();
  return crypto != nullptr && crypto->DoHex(bytes, &out) != 0;
}

bool Bin(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& text, Jvt::CStringA& out) {
  out.Empty();
  return crypto != nullptr && crypto->HexToBin(text, &out) != 0;
}

}  // namespace

namespace {

#if defined(__SSE2__)
// 32 wide hexadecimal digits at `in` into 16 bytes at `to`; false on any unit that is not one.
// The units are narrowed with saturation, so anything outside ASCII becomes 0 or 255 and fails
// as a digit.
bool WideHex32(const wchar_t* in, char* to) {
  // One 128-bit load must hold exactly four digits; with two-byte units the pointer steps below
  // would cover the wrong span of text.
  static_assert(sizeof(wchar_t) == 4, "four-byte wide units");
  const auto* p = reinterpret_cast<const __m128i*>(in);
  int valid = 0xFFFF;
  __m128i nibbles[2];
  for (int h = 0; h < 2; ++h) {
    // Saturation matters here: plain truncation would turn U+0141 into 0x41, which is 'A', and
    // accept it as a digit.
    const __m128i w0 = _mm_packs_epi32(_mm_loadu_si128(p + 4 * h), _mm_loadu_si128(p + 4 * h + 1));
    const __m128i w1 = _mm_packs_epi32(_mm_loadu_si128(p + 4 * h + 2), _mm_loadu_si128(p + 4 * h + 3));
    const __m128i bytes = _mm_packus_epi16(w0, w1);
    // The subtraction wraps, so characters below '0' become large and one unsigned test, min(d, 9)
    // == d, checks both ends of the range. Letters are first folded to lower case: 'F' is 0x46,
    // then 0x66, then 5, and adding 10 gives 15.
    const __m128i d = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i l = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    valid &= _mm_movemask_epi8(_mm_or_si128(isDigit, isLetter));
    nibbles[h] = _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, _mm_set1_epi8(10))));
  }
  // Tested before the store, so a bad digit in either half leaves `to` untouched.
  if (valid != 0xFFFF) return false;
  // Each 16-bit lane holds (high digit, low digit): high << 4 | low, packed back to bytes.
  const __m128i low = _mm_set1_epi16(0x00FF);
  // The first character sits in the low byte of its lane. For "3F" the lane is 0x0F03: the low
  // byte shifted gives 0x30, the high byte moved down gives 0x0F, together 0x3F.
  const __m128i b0 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles[0], low), 4), _mm_srli_epi16(nibbles[0], 8));
  const __m128i b1 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles[1], low), 4), _mm_srli_epi16(nibbles[1], 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(b0, b1));
  return true;
}
#endif

}  // namespace

bool WideHexToBytes(const Jvt::CStringW& text, Jvt::CStringA& out) {
  out.Empty();
  const std::wstring_view t = text.view();
  // Empty text passes and yields true with an empty `out`.
  if (t.size() % 2 != 0) return false;
  static const auto digit = [] {
    std::array<int8_t, 128> d{};
    d.fill(-1);
    for (int i = 0; i < 10; ++i) d['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) d['a' + i] = d['A' + i] = static_cast<int8_t>(10 + i);
    return d;
  }();
  // Digits are decoded into a local string, so a bad one found late still leaves `out` empty.
  std::string bytes(t.size() / 2, '\0');
  size_t i = 0;
#if defined(__SSE2__)
  // Blocks of 16 bytes in vector registers: a ciphered message is kilobytes of hex.
  for (; i + 16 <= bytes.size(); i += 16) {
    if (!WideHex32(t.data() + 2 * i, bytes.data() + i)) return false;
  }
#endif
  // Takes what the vector blocks left, or everything without SSE2: 40 digits make 20 bytes, 16
  // from one block and 4 here.
  for (; i < bytes.size(); ++i) {
    const auto a = static_cast<uint32_t>(t[2 * i]);
    const auto b = static_cast<uint32_t>(t[2 * i + 1]);
    // Keeps both units inside the 128-entry table before it is indexed.
    if ((a | b) >= 128) return false;
    const int hi = digit[a];
    const int lo = digit[b];
    // The table gives -1 for a non-digit, so the OR is negative when either one is bad.
    if ((hi | lo) < 0) return false;
    bytes[i] = static_cast<char>(hi << 4 | lo);
  }
  out = Jvt::CStringA(std::move(bytes));
  return true;
}

// Slot 0 takes out2 and slot 1 takes out1, not the numeric order. Slots 3 and 4 stay empty, and
// after a failure earlier slots may already be filled.
bool CMItem::FromBlock(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CipherBlock& block, CMItem& out) {
  out = CMItem();
  return Hex(crypto, block.out2, out.text[0]) && Hex(crypto, block.out1, out.text[1]) &&
         Hex(crypto, block.out3, out.text[2]);
}

// Writes straight into `block`, so a failure can leave it partly changed.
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
  // The fill character is the separator itself. With 2 bytes in out2 and 3 in out3 the text has 11
  // characters, the colon stays at index 4 and the second part starts at 5.
  std::string text(2 * (a.size() + b.size()) + 1, ':');
  auto put = [&text](std::string_view part, size_t at) {
    for (const char c : part) {
      // Without the cast a byte such as 0xE3 could be negative and index before the table.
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
  // Reached only when both parts were read, so a failed parse leaves the caller's block as it was.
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
