// Library-internal: the messenger database's records written field by field into typed
// archives (CJvtArchiveObjHelper), so a stored row never depends on a struct's layout.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include <string>
#include "outside/jvt/messenger_records.h"

namespace jvt_msgdb {

using namespace orva_data;
using Jvt::CStringA;
using Jvt::CStringW;

// The typed archive of the message queue (CJvtArchiveObjHelper's format: a type byte, then the
// value little-endian; texts a 32-bit byte length and the bytes, wide ones UTF-16LE), written
// and read here directly: a message page decodes a thousand fields.
enum : uint8_t { t_i32 = 2, t_u32 = 3, t_i64 = 4, t_u64 = 5, t_narrow = 6, t_wide = 7 };

// Writing half of the archive. An io function passes a record's fields to operator(), and the
// overloads of f choose the encoding by the field's type.
struct wr {
  std::vector<uint8_t> out;
  // Lowest byte first: le(0x0102, 2) appends 02 and then 01.
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f(const int32_t& v) { out.push_back(t_i32); le(static_cast<uint32_t>(v), 4); }
  void f(const int64_t& v) { out.push_back(t_i64); le(static_cast<uint64_t>(v), 8); }
  void f(const uint64_t& v) { out.push_back(t_u64); le(v, 8); }
  void count(uint32_t n) { out.push_back(t_u32); le(n, 4); }
  void f(const CStringA& v) {
    out.push_back(t_narrow);
    le(v.str().size(), 4);
    out.insert(out.end(), v.str().begin(), v.str().end());
  }
  void f(const CStringW& v) {
    out.push_back(t_wide);
    // The byte length is not known until surrogate pairs have been made, so four bytes are held
    // open here and filled in after the loop.
    const size_t at = out.size();
    le(0, 4);
    uint32_t n = 0;
    for (wchar_t wc : v.str()) {
      auto c = static_cast<uint32_t>(wc);
      // A lone surrogate or a value beyond Unicode becomes U+FFFD, so the stored UTF-16 is well
      // formed.
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
      if (c >= 0x10000) {
        // U+1F600 leaves 0xF600 here, which splits into D83D and DE00 and adds four bytes to the
        // length.
        c -= 0x10000;
        le(0xD800 + (c >> 10), 2);
        le(0xDC00 + (c & 0x3FF), 2);
        n += 4;
      } else {
        le(c, 2);
        n += 2;
      }
    }
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  }
  template <class T>
  void f(const std::vector<T>& v) {
    // The count goes first because the reader needs it to know where the list ends and the next
    // field starts.
    count(static_cast<uint32_t>(v.size()));
    for (const T& e : v) f(e);
  }
  void f(const std::set<CStringW>& v) {
    count(static_cast<uint32_t>(v.size()));
    for (const CStringW& e : v) f(e);
  }
  // A fixed array is written without a count, so its size is part of the format: changing N shifts
  // every field stored behind it.
  template <size_t N>
  void f(const CStringW (&v)[N]) {
    for (const CStringW& e : v) f(e);
  }
  // The return type takes this overload out of the choice for types that have no io function. The
  // const_cast is there because io serves reading too and takes a plain reference; this side just
  // reads the record.
  template <class T>
  auto f(const T& r) -> decltype(io(*this, const_cast<T&>(r)), void()) {
    io(*this, const_cast<T&>(r));
  }
  template <class... T>
  void operator()(T&... v) {
    (f(v), ...);
  }
};

// Bounded reader with a sticky failure: a short field, another type or a length past the end.
struct rd {
  // The next unread byte and how many are left. The bytes are borrowed and must outlive the
  // reader.
  const uint8_t* p;
  size_t left;
  bool ok = true;
  rd(const uint8_t* data, size_t n) : p(data), left(n) {}
  // Leftover bytes count as failure too, so a row with more fields than the record lists is
  // refused.
  bool done() const { return ok && left == 0; }
  bool take(size_t n, const uint8_t** at) {
    // Once ok is false each later take fails as well, which lets callers read a whole record and
    // test once. The assignment also supplies the false result.
    if (!ok || left < n) return ok = false;
    *at = p;
    p += n;
    left -= n;
    return true;
  }
  // Reads a type byte and n value bytes: 02 05 00 00 00 read as t_i32 gives 5. The output is left
  // alone on failure, so a field keeps its earlier value.
  bool typed(uint8_t type, size_t n, uint64_t* v) {
    const uint8_t* at = nullptr;
    if (!take(1 + n, &at) || at[0] != type) return ok = false;
    uint64_t x = 0;
    for (size_t i = 0; i < n; ++i) x |= uint64_t{at[1 + i]} << (8 * i);
    *v = x;
    return true;
  }
  void f(int32_t& v) {
    uint64_t x = 0;
    if (typed(t_i32, 4, &x)) v = static_cast<int32_t>(static_cast<uint32_t>(x));
  }
  void f(int64_t& v) {
    uint64_t x = 0;
    // Rows stored before the file sizes were widened hold them as 32-bit values.
    if (ok && left > 0 && p[0] == t_i32) {
      // Going through int32_t keeps the sign: FF FF FF FF becomes -1, not 4294967295.
      if (typed(t_i32, 4, &x)) v = static_cast<int32_t>(static_cast<uint32_t>(x));
      return;
    }
    if (typed(t_i64, 8, &x)) v = static_cast<int64_t>(x);
  }
  void f(uint64_t& v) { typed(t_u64, 8, &v); }
  bool count(uint32_t* n) {
    uint64_t x = 0;
    // A damaged count is refused above 1048576 elements, before the list is touched.
    if (!typed(t_u32, 4, &x) || x > (1u << 20)) return ok = false;
    *n = static_cast<uint32_t>(x);
    return true;
  }
  void f(CStringA& v) {
    uint64_t n = 0;
    const uint8_t* at = nullptr;
    // take() checks the length against what is left before any text is assigned.
    if (typed(t_narrow, 4, &n) && take(n, &at)) v.str().assign(reinterpret_cast<const char*>(at), n);
  }
  void f(CStringW& v) {
    uint64_t n = 0;
    const uint8_t* at = nullptr;
    if (!typed(t_wide, 4, &n) || n % 2 != 0 || !take(n, &at)) {
      ok = false;
      return;
    }
    // Decoded straight into the record's text (a row of the big families holds some thirty),
    // sized once for the longest outcome and cut to what the pairs left.
    std::wstring& w = v.str();
    // One character per 16-bit unit is the most that can come out; each surrogate pair leaves one
    // fewer.
    w.resize(n / 2);
    wchar_t* out = w.data();
    size_t k = 0;
    for (size_t i = 0; i < n; i += 2) {
      uint32_t c = at[i] | (uint32_t{at[i + 1]} << 8);
      // The i + 3 test makes sure the second unit lies inside the text. D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200, which is U+1F600, and the extra step skips the second unit.
      if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
        const uint32_t d = at[i + 2] | (uint32_t{at[i + 3]} << 8);
        if (d >= 0xDC00 && d <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
          i += 2;
        } else {
          // Just the high half is replaced; the unit after it is decoded on its own in the next
          // round.
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      out[k++] = static_cast<wchar_t>(c);
    }
    w.resize(k);
  }
  // A text's field checked (type, even length, within the archive) and passed over.
  void skip(CStringW&) {
    uint64_t n = 0;
    const uint8_t* at = nullptr;
    // Unpaired surrogates are not looked for, as a full read accepts and replaces them; both ways
    // therefore refuse the same rows.
    if (!typed(t_wide, 4, &n) || n % 2 != 0 || !take(n, &at)) ok = false;
  }
  void skip(CStringA&) {
    uint64_t n = 0;
    const uint8_t* at = nullptr;
    if (typed(t_narrow, 4, &n)) take(n, &at);
  }
  template <class T>
  void f(std::vector<T>& v) {
    uint32_t n = 0;
    if (!count(&n)) return;
    v.clear();
    // The loop stops at the first bad element, leaving a partly filled list that the caller must
    // discard.
    for (uint32_t i = 0; i < n && ok; ++i) {
      v.emplace_back();
      f(v.back());
    }
  }
  void f(std::set<CStringW>& v) {
    uint32_t n = 0;
    if (!count(&n)) return;
    v.clear();
    for (uint32_t i = 0; i < n && ok; ++i) {
      CStringW s;
      f(s);
      // Equal texts collapse into one entry, so the set can end up smaller than the stored count.
      v.insert(std::move(s));
    }
  }
  template <size_t N>
  void f(CStringW (&v)[N]) {
    for (CStringW& e : v) f(e);
  }
  template <class T>
  auto f(T& r) -> decltype(io(*this, r), void()) {
    io(*this, r);
  }
  // The comma fold runs strictly left to right, so fields are consumed in the order io lists them.
  // After a failure the remaining fields are left unread.
  template <class... T>
  void operator()(T&... v) {
    (f(v), ...);
  }
};

// Each io function below is the single field list for both directions, so writing and reading
// cannot drift apart. The archive holds no field names or version: the order here is the stored
// format, and adding, removing or moving a field makes existing rows fail or land in the wrong
// members.
template <class A> void io(A& a, SessionDBRecord_s& r) {
  a(r.sessionId, r.isGroup, r.lastMessageTime, r.lastMessageId, r.unreadCount, r.readTime, r.sessionTime);
}
template <class A> void io(A& a, GroupDBRecord_s& r) {
  a(r.groupId, r.name, r.ownerJid, r.version, r.optionLow, r.admins);
}
template <class A> void io(A& a, SubscribeReqDBRecord_s& r) {
  a(r.requestId, r.peerJid, r.message, r.status, r.requestTime, r.kind, r.flag);
}
template <class A> void io(A& a, MessageExtension& r) { a(r.name, r.v1, r.v2, r.v3, r.v4, r.text1, r.text2); }
template <class A> void io(A& a, MessageDBRecord_s& r) {
  a(r.reserved, r.cipherText, r.keyText1, r.keyText2, r.v1Text3, r.v2SenderText, r.keyText3,
    r.v2FileText1, r.v2FileText2, r.v2FileText3, r.v2FileText4, r.v2FileText5);
}
// This list is also run by extra_rd, so every field type in it needs an overload of f there as
// well.
template <class A> void io(A& a, MessageDBRecordEx_s& r) {
  a(r.messageTime, r.senderName, r.peerJid, r.groupJid, r.isMine, r.type, r.body, r.state, r.read,
    r.messageId, r.serverTime, r.atList, r.stanza, r.flags, r.prevServerTime, r.editTime,
    r.extensions, r.e2e, r.features, r.giphyInfo, r.sessionId);
}
template <class A> void io(A& a, FileDownloadInfoDBRecord_s& r) {
  a(r.text1, r.text2, r.number1, r.number2, r.state, r.number3, r.webFileId);
}
template <class A> void io(A& a, FileShareInfoDBRecord_s& r) { a(r.webFileId, r.firstText, r.shareTime, r.lastText); }
template <class A> void io(A& a, MessageSendInfo_s& r) { a(r.messageId, r.sessionId, r.sendTime); }
template <class A> void io(A& a, BuddyDBRecord_s& r) {
  a(r.jid, r.telephone, r.firstName, r.lastName, r.email, r.localAvatarPath, r.pictureUrl,
    r.subscription, r.kind, r.vcardTime, r.vcardVersion, r.extraValue, r.localBigPicturePath,
    r.bigPictureUrl, r.flags, r.robotCommandsJson, r.unusedText1, r.unusedText2,
    r.organisationUnits, r.unusedValue, r.unusedText3, r.keptVCardText, r.profileValue,
    r.profileText, r.countryCode, r.profileTelephone, r.vcardField8, r.secondTelephone,
    r.pbxNumber, r.securityOption, r.accountStatus, r.savedText, r.screenName);
}
template <class A> void io(A& a, BuddyGroupRecord_s& r) { a(r.localId, r.name, r.groupId, r.version, r.type, r.options); }
template <class A> void io(A& a, BuddyGroupMemberChange_s& r) { a(r.localId, r.jid, r.action); }
template <class A> void io(A& a, FileDBRecord_s& r) {
  a(r.fileName, r.type, r.messageFileId, r.localPath, r.mediaLength, r.fileSize, r.previewPath,
    r.previewDownloaded, r.downloaded, r.sessionId, r.mediaAux, r.state, r.transferredSize,
    r.timestamp, r.messageId, r.webFileId, r.sentByMe, r.owner, r.integrationJson, r.interrupted,
    r.pictureTag);
}
template <class A> void io(A& a, WebFileInfo_s& r) {
  a(r.fileName, r.extension, r.webFileId, r.fileSize, r.timestamp, r.second, r.owner, r.flags,
    r.kind, r.integrationJson);
}
template <class A> void io(A& a, E2ESessionKey_s& r) {
  a(r.sessionId, r.threadId, r.ownerJid, r.key, r.createTime, r.value1, r.text1, r.text2, r.value2, r.value3);
}
template <class A> void io(A& a, StringQuad_s& r) { a(r.s); }
template <class A> void io(A& a, PeerDeviceInfo_s& r) {
  a(r.jid_, r.device_id_, r.csn_, r.cert_, r.private_pem_, r.pem_password_, r.add_time_);
}
template <class A> void io(A& a, DeviceListVersion_s& r) { a(r.jid_, r.sync_time_, r.version_); }
template <class A> void io(A& a, FriendshipInfo_s& r) {
  a(r.refresh, r.IsFriend, r.HasSharedBG, r.SharedMUC, r.sentOneToOne, r.recvOneToOne,
    r.sentGroup, r.recvGroup, r.reserved, r.presenceRequests, r.vcardRequests);
}
template <class A> void io(A& a, TmpPresenceChange_s& r) { a(r.added, r.removed, r.version); }
template <class A> void io(A& a, SearchItem_s& r) { a(r.type, r.text, r.time); }
template <class A> void io(A& a, AtEventDBRecord_s& r) { a(r.sessionId, r.atMsgId, r.atEventId, r.atList, r.msgTime); }
template <class A> void io(A& a, HistoryBlock_s& r) { a(r.id, r.reserved, r.begin, r.end); }
template <class A> void io(A& a, SyncedRange& r) { a(r.id, r.from, r.to); }
template <class A> void io(A& a, PSSyncRow_s& r) {
  a(r.id, r.storageNs, r.element, r.elementNs, r.attributes, r.containerAttributes);
}
template <class A> void io(A& a, CallHistoryInfo& r) {
  a(r.value1, r.value2, r.texts, r.value3, r.value4, r.value5, r.value6);
}
template <class A> void io(A& a, MarkUnreadItem_s& r) { a(r.sessionId, r.messageId, r.serverTime, r.flags, r.fifth); }
// The values are passed one by one because the array overloads of f take CStringW arrays alone.
template <class A> void io(A& a, BlockAllSettings_s& r) { a(r.v[0], r.v[1], r.v[2], r.v[3], r.v[4]); }

// A message row's extension items and end-to-end part alone: every other field is checked as
// a full read checks it but its text is not decoded, so a row refused by `unpack` is refused
// here too. The second stage of a message read wants nothing else of a row.
struct extra_rd {
  // The wrapped reader holds the position and the failure flag, so skipped and decoded fields
  // advance through the same bytes.
  rd r;
  void f(int32_t& v) { r.f(v); }
  void f(int64_t& v) { r.f(v); }
  void f(CStringW& v) { r.skip(v); }
  void f(CStringA& v) { r.skip(v); }
  // From here the plain reader takes over, so texts inside the extension items are decoded rather
  // than skipped.
  void f(std::vector<MessageExtension>& v) { r.f(v); }
  void f(MessageDBRecord_s& v) { r.f(v); }
  template <class... T>
  void operator()(T&... v) {
    (f(v), ...);
  }
};

// Numbers in the row are overwritten, while skipped texts keep what the row held before. The row
// is usable for its extras when this returns true.
inline bool unpack_extra(std::span<const uint8_t> b, MessageDBRecordEx_s* row) {
  extra_rd x{rd(b.data(), b.size())};
  io(x, *row);
  return x.r.done();
}

template <class R>
std::vector<uint8_t> pack(const R& r) {
  wr w;
  w.f(r);
  // A member of a local is not moved on return by itself; without std::move the bytes would be
  // copied.
  return std::move(w.out);
}

// True when every field matched and no byte was left over. On false the record may be partly
// filled, so it must not be used.
template <class R>
bool unpack(std::span<const uint8_t> b, R* r) {
  rd x(b.data(), b.size());
  x.f(*r);
  return x.done();
}
template <class R>
bool unpack(const std::vector<uint8_t>& b, R* r) {
  return unpack(std::span<const uint8_t>(b.data(), b.size()), r);
}

}  // namespace jvt_msgdb
