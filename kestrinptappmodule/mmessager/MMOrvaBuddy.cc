/*
 * Builds, updates and saves the record of one contact. Data comes in as a database row through
 * ReadFrom or as a vCard through UpdateBuddyInfo; both store raw texts in m_vcard and then run
 * SetScreenName and SetPbxNumber, which derive the name parts and the parsed numbers. WriteTo puts
 * the same members back into a row. JSON texts for robot commands, extension and PBX numbers pass
 * through one parse helper, and input that does not parse is logged rather than thrown. Two kinds
 * of cache depend on the record: a process-wide number generation and the per-record match texts,
 * so code that writes a member they cover must also mark them stale.
 */
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"

#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "kestrinptappmodule/mmessager/MMBlockPool.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/jvt_log.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

std::filesystem::path ToPath(const Jvt::CStringW& w) {
  // The converted UTF-8 text is a temporary that lives to the end of this expression, so its view
  // must be copied into a std::string here and not kept.
  return std::filesystem::path(std::string(Jvt::WideToUTF8(w.view()).view()));
}

// 1 when the file exists and is not empty.
bool FileHasData(const Jvt::CStringW& path) {
  std::error_code ec;
  // The error_code form reports a missing file through ec instead of throwing. On failure the size
  // is the largest unsigned value, so the size test alone would take a missing file for a full
  // one.
  auto size = std::filesystem::file_size(ToPath(path), ec);
  return !ec && size > 0;
}

bool ParseJson(const Jvt::CStringW& text, Json::Value* out, std::string* error) {
  // The UTF-8 text must be a named local, because the parser is given only a view into its buffer.
  Jvt::CStringA utf8 = Jvt::WideToUTF8(text.view());
  return tqn::json::parse(std::string_view(utf8.GetString(), static_cast<size_t>(utf8.GetLength())), out, error);
}

// A whole number within the 64-bit range, else 0.
int64_t ReadInt64(const Json::Value& obj, const char* name) {
  if (!obj.isObject() || !obj.isMember(name)) return 0;
  const Json::Value& v = obj[name];
  // JsonCpp also accepts a real without a fraction here, so 3.0 reads as 3, while the string "3"
  // gives 0.
  if (v.isInt64()) return v.asInt64();
  return 0;
}

Jvt::CStringW StringMember(const Json::Value& obj, const char* name) {
  // The object test comes first because JsonCpp refuses member look-ups on arrays and plain
  // values. A missing member, one of another type and an empty string give the same empty result.
  if (!obj.isObject() || !obj.isMember(name) || !obj[name].isString()) return {};
  return Jvt::UTF8ToWide(obj[name].asString());
}

// Splits at ";" and drops blank pieces: "A; B;;" gives "A" and "B". The second piece is cut as "
// B" and then trimmed.
std::vector<Jvt::CStringW> SplitUnits(const Jvt::CStringW& text) {
  std::vector<Jvt::CStringW> out;
  int start = 0;
  // The "<=" lets a last pass run with start equal to the length; its piece is empty and dropped.
  // The loop ends because start moves past end each time.
  while (start <= text.GetLength()) {
    int end = text.Find(L';', start);
    if (end < 0) end = text.GetLength();
    Jvt::CStringW piece = text.Mid(start, end - start);
    piece.Trim();
    if (!piece.IsEmpty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// One equal pair is enough, and an empty list on either side gives false.
bool ShareUnit(const std::vector<Jvt::CStringW>& a, const std::vector<Jvt::CStringW>& b) {
  for (const auto& x : a)
    for (const auto& y : b)
      if (x == y) return true;
  return false;
}

// A name made from a peer's JID and a server's URL must name one file inside the picture
// folder: separators, NUL and control characters become "_", "." and ".." get a "_" in front,
// and the name is cut at a character boundary to 200 bytes of UTF-8.
Jvt::CStringW SafeFileName(const Jvt::CStringW& in) {
  Jvt::CStringW out;
  size_t bytes = 0;
  for (int i = 0; i < in.GetLength(); ++i) {
    wchar_t c = in.GetAt(i);
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7f) c = L'_';
    size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // The test runs before the character is added, so a character is kept whole or left out: with
    // 199 bytes used, a three-byte character ends the name at 199.
    if (bytes + n > 200) break;
    bytes += n;
    out += c;
  }
  if (out == L"." || out == L"..") out = L"_" + out;
  return out;
}

}  // namespace

// The record owns m_pbx from here to the destructor. Copying is deleted in the class, so two
// records cannot delete the same object.
COrvaBuddy::COrvaBuddy() : m_pbx(new CCloudSIPCallNumber) {}

COrvaBuddy::~COrvaBuddy() { delete m_pbx; }

namespace {

// 64 records to a slab (some 76 KB): small enough for the heap's ordinary pieces, large
// enough that a sign-in takes a slab only every 64 contacts. Never destroyed: records can
// still be freed by destructors that run after this file's statics would be gone.
CFixedBlockPool& BuddyRecordPool() {
  static CFixedBlockPool* pool = new CFixedBlockPool(sizeof(COrvaBuddy), 64);
  return *pool;
}

}  // namespace

void* COrvaBuddy::operator new(std::size_t bytes) {
  // A derived class inherits this operator, and a larger object would overrun a pool block, so
  // other sizes go to the global heap.
  if (bytes != sizeof(COrvaBuddy)) return ::operator new(bytes);
  return BuddyRecordPool().Allocate();
}

void COrvaBuddy::operator delete(void* record, std::size_t bytes) noexcept {
  // This must be the same size test as in operator new, so that a block goes back to where it came
  // from. The virtual destructor makes the size passed here that of the object's real type, even
  // when deleted through a base pointer.
  if (bytes != sizeof(COrvaBuddy)) {
    ::operator delete(record);
    return;
  }
  BuddyRecordPool().Free(record);
}

COrvaBuddy* COrvaBuddy::CreateOrvaBuddy(IOrvaMsgContext* owner) {
  // Null when memory runs out, as a nothrow allocation answered.
  COrvaBuddy* b = nullptr;
  try {
    // The catch covers both allocations, the record itself and the number object its constructor
    // makes. When the second fails, the language hands the record's block back through the
    // matching operator delete.
    b = new COrvaBuddy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The owner is only pointed to, not deleted by the record, so it has to outlive the record's use
  // of it.
  b->m_owner = owner;
  return b;
}

Jvt::CStringW COrvaBuddy::JoinNames(const Jvt::CStringW& first, const Jvt::CStringW& last) {
  if (first.IsEmpty()) return last;
  if (last.IsEmpty()) return first;
  return first + L" " + last;
}

// Takes the first text that is not empty: the screen name (only if the owner's MsgContext_Slot00
// allows it), first and last name joined, the e-mail address, then the telephone number. The last
// may itself be empty.
Jvt::CStringW COrvaBuddy::GetDisplayName() const {
  if (m_owner && m_owner->MsgContext_Slot00() && !m_vcard.fields[5].IsEmpty())
    return m_vcard.fields[5];
  Jvt::CStringW joined = JoinNames(m_vcard.fields[3], m_vcard.fields[4]);
  if (!joined.IsEmpty()) return joined;
  Jvt::CStringW email = GetEmail();
  if (!email.IsEmpty()) return email;
  return m_vcard.fields[1];
}

// A stored text without "@" counts as no address. WriteTo saves through this getter, so such a
// text does not reach the row.
Jvt::CStringW COrvaBuddy::GetEmail() const {
  return m_vcard.fields[6].Find(L'@') >= 0 ? m_vcard.fields[6] : Jvt::CStringW();
}

// Checks the disk on each call with a path set. When the file is gone or empty, the path and its
// flag are cleared together, so later calls answer 0 without a disk access until a new path is
// set.
int32_t COrvaBuddy::HasLocalAvatar() {
  if (m_localAvatarPath.IsEmpty()) return 0;
  if (FileHasData(m_localAvatarPath)) return 1;
  m_localAvatarPath.Empty();
  m_hasLocalAvatar = 0;
  return 0;
}

Jvt::CStringW COrvaBuddy::GetLocalAvatarPath() {
  // Called for its side effect: it empties the path if the file no longer has data.
  HasLocalAvatar();
  return m_localAvatarPath;
}


// The alert ends lazily: the first call after the expiry resets the time to null, which means off.
// At the exact expiry time it is still on.
int32_t COrvaBuddy::IsAvailableAlertOn() {
  if (m_availableAlertExpiry.is_null()) return 0;
  if (!(Jvt::Time::MM_Now() > m_availableAlertExpiry)) return 1;
  m_availableAlertExpiry = Jvt::Time();
  return 0;
}

Jvt::CStringW COrvaBuddy::GetLocalBigPicturePath() {
  if (m_localBigPicturePath.IsEmpty() || FileHasData(m_localBigPicturePath))
    return m_localBigPicturePath;
  m_localBigPicturePath.Empty();
  return {};
}

// Mode 2 on either side gives 2; other combinations give 3.
int32_t COrvaBuddy::E2EAbility(int32_t mine) const {
  int32_t r = (mine == 2 || m_e2eMode == 2) ? 2 : 3;
  JVT_LOG(1) << "[COrvaBuddy::E2EAbility] email:" << GetEmail() << " ability:"
             << std::to_string(r);
  return r;
}

int32_t COrvaBuddy::IsPrefixedRobot() const {
  // Find must answer 0, meaning the prefix stands at the very start; a "robot_" further inside the
  // JID does not count.
  return m_kind == 1 && m_vcard.fields[0].Find(L"robot_") == 0;
}

int32_t COrvaBuddy::IsUnprefixedRobot() const {
  // Not found (-1) and found later both differ from 0, so for kind 1 this is the exact opposite of
  // IsPrefixedRobot.
  return m_kind == 1 && m_vcard.fields[0].Find(L"robot_") != 0;
}

// The result has at least one entry: an empty list first gets one that holds just the JID. The
// reference points at the member, so its entries do not survive a later ParseRobotCommandsJson
// that rebuilds the list.
const std::vector<tqn_xmpp::StringTriple_s>& COrvaBuddy::GetRobotCommands() {
  if (m_robotCommands.empty()) {
    tqn_xmpp::StringTriple_s t;
    t.first = m_vcard.fields[0];
    m_robotCommands.push_back(t);
  }
  return m_robotCommands;
}

// Code "86" or "+86" with phone "555" gives "+86555". Without a code the phone is returned as it
// is; a code without a phone gives an empty text.
Jvt::CStringW COrvaBuddy::GetFullPhoneNumber() const {
  if (m_countryCode.IsEmpty()) return m_profilePhone;
  if (m_profilePhone.IsEmpty()) return {};
  if (m_countryCode.GetAt(0) != L'+') return L"+" + m_countryCode + m_profilePhone;
  return m_countryCode + m_profilePhone;
}

// Follows the branches of GetFullPhoneNumber one by one, so a change to either must be made in
// both. With code "1" and phone "555", "+1555" loses its "+", and the remaining four characters
// match 1 + 3.
bool COrvaBuddy::IsFullPhoneNumber(const Jvt::CStringW& number) const {
  if (m_countryCode.IsEmpty()) return m_profilePhone == number;
  if (m_profilePhone.IsEmpty()) return number.IsEmpty();
  std::wstring_view rest = number.view();
  if (m_countryCode.GetAt(0) != L'+') {
    if (rest.empty() || rest[0] != L'+') return false;
    rest.remove_prefix(1);
  }
  const std::wstring_view code = m_countryCode.view(), phone = m_profilePhone.view();
  // The length test comes first: it rules out extra characters and keeps the second substr within
  // range.
  return rest.size() == code.size() + phone.size() && rest.substr(0, code.size()) == code &&
         rest.substr(code.size()) == phone;
}

int32_t COrvaBuddy::ContainsText(const Jvt::CStringW& text, const Jvt::CStringW& part) const {
  return !text.IsEmpty() && !part.IsEmpty() && text.Find(part.GetString()) >= 0;
}

// A key that is missing or of another type leaves its member as it was, so {"ext":"12"} changes
// only the extension.
bool COrvaBuddy::ParsePbxNumberJson(const Jvt::CStringW& json, CCloudSIPCallNumber* pbx) {
  Json::Value root;
  std::string error;
  if (!ParseJson(json, &root, &error) || !root.isObject()) return false;
  if (root.isMember("cn") && root["cn"].isString())
    pbx->companyNumber = Jvt::UTF8ToWide(root["cn"].asString());
  if (root.isMember("ext") && root["ext"].isString())
    pbx->extension = Jvt::UTF8ToWide(root["ext"].asString());
  if (root.isMember("dn") && root["dn"].isArray()) {
    // The list is gathered aside and moved in, so "dn" replaces the old numbers instead of adding
    // to them. An empty array empties the list, and elements that are not strings are skipped.
    std::vector<Jvt::CStringW> numbers;
    for (const auto& v : root["dn"])
      if (v.isString()) numbers.push_back(Jvt::UTF8ToWide(v.asString()));
    pbx->directNumbers = std::move(numbers);
  }
  return true;
}

namespace {
std::atomic<uint64_t> g_numbersGeneration{1};
}  // namespace

// Relaxed order makes the counter itself atomic but orders nothing else: seeing a new generation
// does not by itself make another thread's writes to a buddy visible.
uint64_t COrvaBuddy::NumbersGeneration() { return g_numbersGeneration.load(std::memory_order_relaxed); }

void COrvaBuddy::NumbersChanged() { g_numbersGeneration.fetch_add(1, std::memory_order_relaxed); }

void COrvaBuddy::SetPbxNumber(const Jvt::CStringW& json) {
  NumbersChanged();  // also for the numbers an update or a row wrote before calling here
  MatchTextsChanged();
  if (!m_pbx) return;
  // An empty text means no PBX numbers, so the parsed record and the stored text are cleared
  // together.
  if (json.IsEmpty()) {
    m_pbx->Clear();
    m_vcard.fields[11].Empty();
    return;
  }
  m_vcard.fields[11] = json;
  if (!ParsePbxNumberJson(json, m_pbx))
    JVT_LOG(3) << "[COrvaBuddy::SetPbxNumber] failed due to invalid data.";
}

void COrvaBuddy::DeleteLocalBigPicture() {
  if (m_localBigPicturePath.IsEmpty()) return;
  std::error_code ec;
  // The error_code form keeps a missing or locked file from throwing. The path is emptied whether
  // or not the removal worked.
  std::filesystem::remove(ToPath(m_localBigPicturePath), ec);
  m_localBigPicturePath.Empty();
}

// Keeps the text as given and splits it for matching: the first word becomes part 1, the rest part
// 2 with single blanks. "Ann  Mary Lee" gives "Ann" and "Mary Lee".
void COrvaBuddy::SetScreenName(const Jvt::CStringW& text) {
  MatchTextsChanged();
  m_vcard.fields[5] = text;
  std::vector<Jvt::CStringW> words;
  int start = 0;
  while (start <= text.GetLength()) {
    int end = text.Find(L' ', start);
    if (end < 0) end = text.GetLength();
    // Two blanks in a row make end equal to start, so no empty word is stored.
    if (end > start) words.push_back(text.Mid(start, end - start));
    start = end + 1;
  }
  m_namePart1.Empty();
  m_namePart2.Empty();
  if (!words.empty()) m_namePart1 = words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    if (i > 1) m_namePart2 += L" ";
    m_namePart2 += words[i];
  }
}

// Only a new, non-empty URL derives a new big picture URL and deletes the local file, which shows
// the former picture. Setting the same URL again keeps the file, and an empty URL clears just the
// URL itself.
void COrvaBuddy::SetPictureUrl(const Jvt::CStringW& url) {
  if (!url.IsEmpty() && !(url == m_vcard.fields[7])) {
    m_vcard.fields[7] = url;
    m_bigPictureUrl = url + L"?type=large";
    DeleteLocalBigPicture();
    return;
  }
  m_vcard.fields[7] = url;
}

Jvt::CStringW COrvaBuddy::GetBigPictureFileName() const {
  const Jvt::CStringW& jid = m_vcard.fields[0];
  Jvt::CStringW name;
  if (!jid.IsEmpty()) {
    int at = jid.Find(L'@');
    name = L"pic_" + (at > 0 ? jid.Left(at - 1) : jid);
  }
  // Adds the last path segment before the "?", so the name changes with the picture:
  // "x/abc?type=large" adds "_abc". A URL without "?" or "/" adds nothing.
  int q = m_bigPictureUrl.ReverseFind(L'?');
  if (q > 0) {
    int slash = m_bigPictureUrl.Left(q).ReverseFind(L'/');
    if (slash >= 0) name += L"_" + m_bigPictureUrl.Mid(slash + 1, q - slash - 1);
  }
  return SafeFileName(name);
}

// Compares names only and does not look at the disk: the local path must contain the name built
// from the present JID and big picture URL.
int32_t COrvaBuddy::IsBigPictureFileCurrent() const {
  if (m_bigPictureUrl.IsEmpty()) return 0;
  Jvt::CStringW name = GetBigPictureFileName();
  return !name.IsEmpty() && m_localBigPicturePath.Find(name.GetString()) >= 0 ? 1 : 0;
}

// Not the plain opposite of HasCommonOrgUnit: when either side has no units, both answer 0, since
// nothing can be said.
int32_t COrvaBuddy::IsNotSameOrgUnitReally(const Jvt::CStringW& mine) const {
  if (mine.IsEmpty() || m_vcard.fields[9].IsEmpty()) return 0;
  if (ShareUnit(SplitUnits(m_vcard.fields[9]), SplitUnits(mine))) return 0;
  JVT_LOG(0) << "[COrvaBuddy::IsNotSameOrgUnitReally] jid:" << m_vcard.fields[0]
             << " firstName:" << m_vcard.fields[3] << " lastName:" << m_vcard.fields[4]
             << " orgUnits:" << m_vcard.fields[9] << " mine:" << mine;
  return 1;
}

int32_t COrvaBuddy::HasCommonOrgUnit(const Jvt::CStringW& mine) const {
  if (mine.IsEmpty() || m_vcard.fields[9].IsEmpty()) return 0;
  return ShareUnit(SplitUnits(m_vcard.fields[9]), SplitUnits(mine)) ? 1 : 0;
}

void COrvaBuddy::SetExtension(const Jvt::CStringW& json) {
  m_extensionJson = json;
  Json::Value v;
  // The modify time moves only when the text parses; JSON without a whole "cmdModifyTime" sets it
  // to 0.
  if (ParseExtensionToJson(&v)) m_extModifyTime = ReadInt64(v, "cmdModifyTime");
}

int32_t COrvaBuddy::ParseExtensionToJson(Json::Value* value) const {
  if (m_extensionJson.IsEmpty()) return 0;
  std::string error;
  if (!ParseJson(m_extensionJson, value, &error)) {
    JVT_LOG(1) << "[COrvaBuddy::ParseExtensionToJson]parse json failed:" << error
               << ", json:" << m_extensionJson;
    return 0;
  }
  return 1;
}

void COrvaBuddy::ParseRobotCommandsJson(const Jvt::CStringW& json) {
  // Only robots whose JID starts with "robot_" pass, so the kind and the JID must be set before
  // this call.
  if (!IsRobot() || IsUnprefixedRobot() || json.IsEmpty()) return;
  Json::Value root;
  std::string error;
  if (!ParseJson(json, &root, &error)) {
    JVT_LOG(1) << "[COrvaBuddy::ParseRobotCommandsJson]parse json failed:" << error
               << ", json:" << json;
    return;
  }
  m_cmdModifyTime = ReadInt64(root, "cmdModifyTime");
  // Cleared only after a successful parse, so broken JSON keeps the old commands, while valid JSON
  // without "commands" leaves the list empty.
  m_robotCommands.clear();
  if (root.isObject() && root.isMember("commands") && root["commands"].isArray()) {
    for (const auto& e : root["commands"]) {
      tqn_xmpp::StringTriple_s t;
      t.first = m_vcard.fields[0];
      t.second = StringMember(e, "command");
      t.third = StringMember(e, "shortDescription");
      m_robotCommands.push_back(t);
    }
  }
  SetExtension(StringMember(root, "extension"));
}

// Writes the keys ParseRobotCommandsJson reads. The JID in each entry's first text is left out,
// because reading fills it in again from the record.
Jvt::CStringW COrvaBuddy::BuildRobotCommandsJson() const {
  if (!IsRobot() || IsUnprefixedRobot()) return {};
  Json::Value root;
  if (m_cmdModifyTime > 0) root["cmdModifyTime"] = Json::Int64(m_cmdModifyTime);
  if (!m_extensionJson.IsEmpty())
    root["extension"] = std::string(Jvt::WideToUTF8(m_extensionJson.view()).view());
  if (!m_robotCommands.empty()) {
    Json::Value arr(Json::arrayValue);
    for (const auto& c : m_robotCommands) {
      Json::Value o;
      o["command"] = std::string(Jvt::WideToUTF8(c.second.view()).view());
      o["shortDescription"] = std::string(Jvt::WideToUTF8(c.third.view()).view());
      arr.append(o);
    }
    root["commands"] = arr;
  }
  // With no member set the value is still null; returning here stores an empty text instead of the
  // word "null".
  if (root.isNull()) return {};
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Jvt::UTF8ToWide(Json::writeString(w, root));
}

// Returns 1 on each path; whether the picture URL changed is told only through pictureChanged,
// which may be null.
int32_t COrvaBuddy::UpdateBuddyInfo(const tqn_xmpp::VCardInfo_s& vcard, int32_t* pictureChanged,
                                    int32_t kind) {
  if (pictureChanged) *pictureChanged = 0;
  const Jvt::Time now = Jvt::Time::MM_Now();
  // These kinds ignore the vCard and note only the attempt: kind 2 sets state 5, kind 4 sets state
  // 4, kinds 1 and 5 set state 3.
  if (kind == 1 || kind == 5 || kind == 2 || kind == 4) {
    m_vcardAttemptTime = now;
    m_vcardFetchState = kind == 2 ? 5 : kind == 4 ? 4 : 3;
    return 1;
  }
  if (kind == 3) {
    // Kind 3 carries a version only. An equal version renews the success time without touching the
    // data; a different one leaves time and state alone.
    if (m_vcard.fields[13] == vcard.fields[13]) {
      m_vcardSuccessTime = now;
      m_vcardFetchState = 1;
    } else {
      JVT_LOG(1) << "[COrvaBuddy::UpdateBuddyInfo] xms_vcard--, vCardVersion mismatch, jid:"
                 << m_vcard.fields[0] << " old:" << m_vcard.fields[13]
                 << " new:" << vcard.fields[13];
    }
    return 1;
  }
  if (kind == 0) {
    m_vcardSuccessTime = now;
    m_vcardFetchState = 1;
  }
  bool any = false;
  // A card with fields 1 to 6 all empty carries no contact data and must not wipe the known one.
  // For kind 0 the success has been recorded by then.
  for (int i = 1; i <= 6; ++i) any = any || !vcard.fields[i].IsEmpty();
  if (!any) return 1;
  // Must run before the assignment below, which overwrites the old URL; the same holds for the old
  // e-mail address.
  if (pictureChanged && !(vcard.fields[7] == m_vcard.fields[7])) *pictureChanged = 1;
  Jvt::CStringW oldEmail = m_vcard.fields[6];
  m_vcard = vcard;
  NumbersChanged();
  MatchTextsChanged();
  // The new card replaced the whole record. An address missing from it is restored only for
  // subscription 1 or 9, or when the owner holds a subscribe request from this JID.
  if (m_vcard.fields[6].IsEmpty() && !oldEmail.IsEmpty() &&
      (IsSubscriptionType1Or9() || (m_owner && m_owner->HasSubscribeRequestFrom(m_vcard.fields[0]))))
    m_vcard.fields[6] = oldEmail;
  // Without a screen name, first and last name stand in, so "Ann" and "Lee" give "Ann Lee" before
  // the split into name parts.
  if (m_vcard.fields[5].IsEmpty()) m_vcard.fields[5] = JoinNames(m_vcard.fields[3], m_vcard.fields[4]);
  SetScreenName(m_vcard.fields[5]);
  // The assignment replaced only the JSON text; this call brings m_pbx in line with it.
  SetPbxNumber(m_vcard.fields[11]);
  // An empty field keeps the text saved from an earlier card.
  if (!m_vcard.fields[10].IsEmpty()) m_keptVCardText = m_vcard.fields[10];
  // A text other than "inactive" leaves the status unchanged.
  if (m_vcard.fields[12].IsEmpty()) m_accountStatus = 0;
  else if (m_vcard.fields[12] == L"inactive") m_accountStatus = 1;
  return 1;
}

// A copy of the row, its texts then moved in: the sign-in reads through the overload below.
void COrvaBuddy::ReadFrom(const orva_data::BuddyDBRecord_s& row) { ReadFrom(orva_data::BuddyDBRecord_s(row)); }

// The row's texts are moved, not copied: at sign-in every buddy of the file passes here, and a
// second allocation per text was the larger part of building the buddies.
void COrvaBuddy::ReadFrom(orva_data::BuddyDBRecord_s&& row) {
  // The JID comes first because the robot command parser further down tests its prefix and copies
  // it into each command.
  m_vcard.fields[0] = std::move(row.jid);
  m_vcard.fields[1] = std::move(row.telephone);
  m_vcard.fields[3] = std::move(row.firstName);
  m_vcard.fields[4] = std::move(row.lastName);
  m_vcard.fields[6] = std::move(row.email);
  m_localAvatarPath = std::move(row.localAvatarPath);
  if (!m_localAvatarPath.IsEmpty()) m_hasLocalAvatar = 1;
  // Must come before the row's big picture values: it derives a big picture URL and may empty the
  // local path, and the values stored in the row then take precedence.
  SetPictureUrl(row.pictureUrl);
  m_subscription = row.subscription;
  m_kind = static_cast<int32_t>(row.kind);
  m_vcardSuccessTime = Jvt::Time::FromTimeT(static_cast<time_t>(row.vcardTime));
  m_vcard.fields[13] = std::move(row.vcardVersion);
  m_extraValue = row.extraValue;
  if (!row.localBigPicturePath.IsEmpty()) m_localBigPicturePath = std::move(row.localBigPicturePath);
  // An empty column keeps the URL that SetPictureUrl derived.
  if (!row.bigPictureUrl.IsEmpty()) m_bigPictureUrl = std::move(row.bigPictureUrl);
  if (row.flags & 1) m_e2eMode = 2;
  // Needs the JID and kind set above; with kind still 0 the call would return without reading
  // anything.
  ParseRobotCommandsJson(row.robotCommandsJson);
  m_vcard.fields[9] = std::move(row.organisationUnits);
  m_keptVCardText = std::move(row.keptVCardText);
  m_profileValue = row.profileValue;
  m_profileText = std::move(row.profileText);
  m_countryCode = std::move(row.countryCode);
  m_profilePhone = std::move(row.profileTelephone);
  SetVCardField8(row.vcardField8);
  m_vcard.fields[2] = std::move(row.secondTelephone);
  NumbersChanged();
  MatchTextsChanged();
  // Runs after the telephone numbers are in place and parses the JSON into m_pbx as well as
  // storing the text.
  SetPbxNumber(row.pbxNumber);
  m_securityOption = row.securityOption;
  m_accountStatus = static_cast<int32_t>(row.accountStatus);
  m_savedText = std::move(row.savedText);
  // Goes through the setter so that both name parts are derived from the stored name.
  SetScreenName(row.screenName);
  if (m_securityOption == 17)
    JVT_LOG(1) << "[COrvaBuddy::ReadFrom] securityOption:17 subscription:"
               << std::to_string(m_subscription) << " jid:" << m_vcard.fields[0];
}

// Vcard attempt time, fetch state, presence and match rank are not written, so they do not survive
// a save and reload.
void COrvaBuddy::WriteTo(orva_data::BuddyDBRecord_s* row) const {
  auto* self = const_cast<COrvaBuddy*>(this);  // the getters drop stale file paths
  row->jid = m_vcard.fields[0];
  row->telephone = m_vcard.fields[1];
  row->firstName = m_vcard.fields[3];
  row->lastName = m_vcard.fields[4];
  row->email = GetEmail();
  row->localAvatarPath = self->GetLocalAvatarPath();
  row->pictureUrl = GetPictureUrl();
  row->subscription = m_subscription;
  row->kind = static_cast<int64_t>(m_kind);
  row->vcardTime = static_cast<int64_t>(m_vcardSuccessTime.ToTimeT());
  row->vcardVersion = m_vcard.fields[13];
  row->extraValue = m_extraValue;
  row->localBigPicturePath = self->GetLocalBigPicturePath();
  row->bigPictureUrl = m_bigPictureUrl;
  // Sets bit 0 only; the other bits stay as the caller's row had them. ReadFrom turns this bit
  // back into mode 2.
  if (m_e2eMode == 2) row->flags |= 1;
  row->robotCommandsJson = BuildRobotCommandsJson();
  row->unusedText1.Empty();
  row->unusedText2.Empty();
  row->organisationUnits = m_vcard.fields[9];
  row->keptVCardText = m_keptVCardText;
  row->profileValue = m_profileValue;
  row->profileText = m_profileText;
  row->countryCode = m_countryCode;
  row->profileTelephone = m_profilePhone;
  row->vcardField8 = GetVCardField8();
  row->secondTelephone = m_vcard.fields[2];
  row->pbxNumber = GetExtraString();
  row->securityOption = m_securityOption;
  row->accountStatus = static_cast<int64_t>(m_accountStatus);
  row->savedText = m_savedText;
  row->screenName = m_vcard.fields[5];
  if (m_securityOption == 17)
    JVT_LOG(1) << "[COrvaBuddy::WriteTo] securityOption:17 subscription:"
               << std::to_string(m_subscription) << " jid:" << m_vcard.fields[0];
}

}  // namespace ns_orva_messager
