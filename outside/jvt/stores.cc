// The property, account and client action stores over the main database.
#include <openssl/crypto.h>

#include <climits>
#include <mutex>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_path.h"
#include "outside/jvt/main_db.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/secret_box.h"
#include "platform/text/text.h"

namespace Jvt {
namespace {

using Archive::CJvtArchiveObjHelper;

std::string stores_u8(const wchar_t* w) { return w ? plat::text::wide_to_utf8(w) : std::string(); }
CStringW wide(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

// --- property store ---

class prop_store final : public IOrvaAppPropData {
 public:
  bool GetSectionValues(const wchar_t* section,
                        std::vector<std::pair<CStringW, CStringW>>* out) override {
    if (out == nullptr) return false;
    out->clear();
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT key, value FROM props WHERE section = ?1 ORDER BY key");
    if (!q.ok()) return false;
    q.bind(1, stores_u8(section));
    while (q.step()) out->emplace_back(wide(q.text(0)), wide(q.text(1)));
    return !q.error();
  }
  bool SetStringValue(const wchar_t* key, const wchar_t* value, const wchar_t* section,
                      int) override {
    if (key == nullptr) return false;
    if (value == nullptr || *value == 0) return RemoveValue(key, section);
    return put(stores_u8(section), stores_u8(key), stores_u8(value));
  }
  int GetStringValue(const wchar_t* key, CStringW* value, const wchar_t* section) override {
    std::string v;
    if (!get(stores_u8(section), stores_u8(key), &v)) return 0;
    if (value) *value = wide(v);
    return 1;
  }
  int GetIntValue(const wchar_t* key, int32_t* value, const wchar_t* section) override {
    std::string v;
    int n = 0;
    if (!get(stores_u8(section), stores_u8(key), &v) || !StringToInt(std::string_view(v), &n)) return 0;
    if (value) *value = n;
    return 1;
  }
  bool SetIntValue(const wchar_t* key, int32_t value, const wchar_t* section) override {
    return key && put(stores_u8(section), stores_u8(key), std::to_string(value));
  }
  bool SetBoolValue(const wchar_t* key, bool value, const wchar_t* section) override {
    return key && put(stores_u8(section), stores_u8(key), value ? "1" : "0");
  }
  bool SetInt64Value(const wchar_t* key, int64_t value, const wchar_t* section) override {
    return key && put(stores_u8(section), stores_u8(key), std::to_string(value));
  }
  bool RemoveValue(const wchar_t* key, const wchar_t* section) override {
    if (key == nullptr) return false;
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("DELETE FROM props WHERE section = ?1 AND key = ?2");
    return q.ok() && q.bind(1, stores_u8(section)).bind(2, stores_u8(key)).run();
  }
  int GetBoolValue(const wchar_t* key, bool* value, const wchar_t* section) override {
    int32_t n = 0;
    if (!GetIntValue(key, &n, section)) return 0;
    if (value) *value = n != 0;
    return 1;
  }
  int GetInt64Value(const wchar_t* key, int64_t* value, const wchar_t* section) override {
    std::string v;
    int64_t n = 0;
    if (!get(stores_u8(section), stores_u8(key), &v) || !StringToInt64(std::string_view(v), &n)) return 0;
    if (value) *value = n;
    return 1;
  }
  bool SetLaunchValue(const wchar_t* key, const wchar_t* value) override {
    if (key == nullptr) return false;
    std::lock_guard<std::recursive_mutex> g(db::lock());
    if (value == nullptr || *value == 0) {
      db::stmt q("DELETE FROM launch WHERE key = ?1");
      return q.ok() && q.bind(1, stores_u8(key)).run();
    }
    db::stmt q("INSERT INTO launch(key, value) VALUES(?1, ?2) "
               "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    return q.ok() && q.bind(1, stores_u8(key)).bind(2, stores_u8(value)).run();
  }
  int GetLaunchValue(const wchar_t* key, CStringW* value) override {
    if (key == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT value FROM launch WHERE key = ?1");
    if (!q.ok() || !q.bind(1, stores_u8(key)).step()) return 0;
    if (value) *value = wide(q.text(0));
    return 1;
  }
  bool KeyExists(const wchar_t* key, const wchar_t* section) override {
    return key && get(stores_u8(section), stores_u8(key), nullptr);
  }
  bool AddKey(const wchar_t* key, const wchar_t* section) override {
    if (key == nullptr) return false;
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("INSERT OR IGNORE INTO props(section, key, value) VALUES(?1, ?2, '')");
    return q.ok() && q.bind(1, stores_u8(section)).bind(2, stores_u8(key)).run();
  }

 private:
  bool put(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("INSERT INTO props(section, key, value) VALUES(?1, ?2, ?3) "
               "ON CONFLICT(section, key) DO UPDATE SET value = excluded.value");
    return q.ok() && q.bind(1, section).bind(2, key).bind(3, value).run();
  }
  bool get(const std::string& section, const std::string& key, std::string* value) {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT value FROM props WHERE section = ?1 AND key = ?2");
    if (!q.ok() || !q.bind(1, section).bind(2, key).step()) return false;
    if (value) *value = q.text(0);
    return true;
  }
};

// --- account store ---

constexpr const char* kAccountAad = "jvt.account.secret.v1";

void write_public(CJvtArchiveObjHelper& a, const UserAccountRecord& r) {
  a.WriteInt32(r.loginType);
  a.WriteString(r.screenName);
  a.WriteString(r.snsUserId);
  a.WriteString(r.userId);
  a.WriteString(r.accountId);
  a.WriteInt32(r.role);
  a.WriteInt32(r.userType);
  a.WriteInt32(r.accountType);
  a.WriteInt32(r.canUpgrade);
  a.WriteString(r.profileText11);
  a.WriteInt64(r.tokenCreateTime.ToInternalValue());
  a.WriteInt32(r.tokenExpiresIn);
  a.WriteString(r.bigPictureUrl);
  a.WriteString(r.smallPictureUrl);
  a.WriteString(r.vcardPath);
  a.WriteString(r.mailBody);
  a.WriteString(r.mailSubject);
  a.WriteString(r.profile.text0);
  a.WriteString(r.profile.snsEmail);
  a.WriteInt32(r.profile.flag);
  for (const auto& t : r.profile.texts) a.WriteString(t);
  a.WriteString(r.facebookId);
  a.WriteString(r.email);
  a.WriteString(r.firstName);
  a.WriteString(r.lastName);
  a.WriteInt32(r.enableColocation);
  a.WriteString(r.coRegion);
  a.WriteString(r.text31a);
  a.WriteString(r.text31b);
  a.WriteString(r.partnerUserId);
  a.WriteString(r.partnerInfo);
  a.WriteString(r.text33b);
}

bool read_public(CJvtArchiveObjHelper& a, UserAccountRecord* r) {
  int64_t t = 0;
  bool ok = a.ReadInt32(&r->loginType) && a.ReadString(&r->screenName) &&
            a.ReadString(&r->snsUserId) && a.ReadString(&r->userId) && a.ReadString(&r->accountId) &&
            a.ReadInt32(&r->role) && a.ReadInt32(&r->userType) && a.ReadInt32(&r->accountType) &&
            a.ReadInt32(&r->canUpgrade) && a.ReadString(&r->profileText11) && a.ReadInt64(&t) &&
            a.ReadInt32(&r->tokenExpiresIn) && a.ReadString(&r->bigPictureUrl) &&
            a.ReadString(&r->smallPictureUrl) && a.ReadString(&r->vcardPath) &&
            a.ReadString(&r->mailBody) && a.ReadString(&r->mailSubject) &&
            a.ReadString(&r->profile.text0) && a.ReadString(&r->profile.snsEmail) &&
            a.ReadInt32(&r->profile.flag);
  for (auto& s : r->profile.texts) ok = ok && a.ReadString(&s);
  ok = ok && a.ReadString(&r->facebookId) && a.ReadString(&r->email) &&
       a.ReadString(&r->firstName) && a.ReadString(&r->lastName) &&
       a.ReadInt32(&r->enableColocation) && a.ReadString(&r->coRegion) &&
       a.ReadString(&r->text31a) && a.ReadString(&r->text31b) &&
       a.ReadString(&r->partnerUserId) && a.ReadString(&r->partnerInfo) &&
       a.ReadString(&r->text33b) && a.done();
  r->tokenCreateTime = Time::FromInternalValue(t);
  return ok;
}

void write_secret(CJvtArchiveObjHelper& a, const UserAccountRecord& r) {
  a.WriteString(r.nosCredential);
  a.WriteString(r.googleAccessToken);
  a.WriteString(r.googleRefreshToken);
  a.WriteString(r.facebookToken);
  a.WriteString(r.localToken);
  a.WriteString(r.password);
  a.WriteString(r.ssoToken);
  a.WriteString(r.accessKey);
}

bool read_secret(CJvtArchiveObjHelper& a, UserAccountRecord* r) {
  return a.ReadString(&r->nosCredential) && a.ReadString(&r->googleAccessToken) &&
         a.ReadString(&r->googleRefreshToken) && a.ReadString(&r->facebookToken) &&
         a.ReadString(&r->localToken) && a.ReadString(&r->password) &&
         a.ReadString(&r->ssoToken) && a.ReadString(&r->accessKey) && a.done();
}

void OPENSSL_cleanse_string(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

std::string bytes_of(CJvtArchiveObjHelper& a) {
  const auto v = a.TakeBytes();
  return std::string(v.begin(), v.end());
}

std::string account_key(const UserAccountRecord& r) {
  CStringW key;
  r.GetSNSID(&key);
  return plat::text::wide_to_utf8(key.view());
}

// The record of a row (public, secret); false when either part does not read.
bool decode(const std::string& pub, const std::string& box, UserAccountRecord* out) {
  UserAccountRecord r;
  CJvtArchiveObjHelper a(reinterpret_cast<const uint8_t*>(pub.data()), pub.size());
  if (!read_public(a, &r)) return false;
  std::string plain;
  if (!secret::open(box, kAccountAad, &plain)) {
    JVT_LOG(3) << "[Jvt::AccountStore] Error! the secrets of a saved account do not open";
    return false;
  }
  CJvtArchiveObjHelper s(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  const bool ok = read_secret(s, &r);
  OPENSSL_cleanse_string(plain);
  if (!ok) return false;
  if (out) *out = std::move(r);
  return true;
}

class account_store final : public IOrvaAccountManager {
 public:
  bool PrepareAccount(int32_t) override { return db::connection() != nullptr; }

  int ReadAccount(int32_t login_type, const wchar_t* key, UserAccountRecord* out) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT public, secret FROM accounts WHERE login_type = ?1 AND key = ?2");
    if (!q.ok() || !q.bind(1, int64_t{login_type}).bind(2, stores_u8(key)).step()) return 0;
    return decode(q.blob(0), q.blob(1), out) ? 1 : 0;
  }

  bool ListAccounts(int32_t login_type, std::vector<UserAccountRecord>* out) override {
    if (out == nullptr) return false;
    out->clear();
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT public, secret FROM accounts WHERE login_type = ?1 ORDER BY seq DESC");
    if (!q.ok()) return false;
    q.bind(1, int64_t{login_type});
    while (q.step()) {
      UserAccountRecord r;
      if (decode(q.blob(0), q.blob(1), &r)) out->push_back(std::move(r));
    }
    return !q.error();
  }

  bool SetActiveAccount(int32_t login_type, const wchar_t* key) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    if (login_type == SNS_NONE) {
      db::stmt q("DELETE FROM active");
      return q.ok() && q.run();
    }
    std::string k;
    if (!resolve(login_type, key, &k)) return false;
    db::stmt q("INSERT INTO active(id, login_type, key) VALUES(1, ?1, ?2) "
               "ON CONFLICT(id) DO UPDATE SET login_type = excluded.login_type, key = excluded.key");
    return q.ok() && q.bind(1, int64_t{login_type}).bind(2, k).run();
  }

  bool RemoveAccount(int32_t login_type, const wchar_t* key) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    std::string k;
    if (!resolve(login_type, key, &k)) return false;
    db::stmt q("DELETE FROM accounts WHERE login_type = ?1 AND key = ?2");
    return q.ok() && q.bind(1, int64_t{login_type}).bind(2, k).run();
  }

  bool SaveAccount(const UserAccountRecord& record, int flag) override {
    CJvtArchiveObjHelper pub, sec;
    write_public(pub, record);
    write_secret(sec, record);
    std::string plain = bytes_of(sec);
    const std::string box = secret::seal(plain, kAccountAad);
    OPENSSL_cleanse_string(plain);
    if (box.empty()) return false;
    const std::string p = bytes_of(pub);
    const std::string key = account_key(record);
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("INSERT INTO accounts(login_type, key, seq, public, secret) "
               "VALUES(?1, ?2, (SELECT COALESCE(MAX(seq), 0) + 1 FROM accounts), ?3, ?4) "
               "ON CONFLICT(login_type, key) DO UPDATE SET seq = excluded.seq, "
               "public = excluded.public, secret = excluded.secret");
    if (!q.ok() || !q.bind(1, int64_t{record.loginType}).bind(2, key).bind_blob(3, p.data(), p.size())
                        .bind_blob(4, box.data(), box.size()).run())
      return false;
    if (flag == 1) return SetActiveAccount(record.loginType, plat::text::utf8_to_wide(key).c_str());
    return true;
  }

  bool RemoveAccountsOfType(int32_t login_type) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("DELETE FROM accounts WHERE login_type = ?1");
    return q.ok() && q.bind(1, int64_t{login_type}).run();
  }

  int ReadActiveAccount(UserAccountRecord* out) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT a.public, a.secret FROM active v JOIN accounts a "
               "ON a.login_type = v.login_type AND a.key = v.key WHERE v.id = 1");
    if (!q.ok() || !q.step()) return 0;
    return decode(q.blob(0), q.blob(1), out) ? 1 : 0;
  }

  int ReadActiveAccountFromData(UserAccountRecord* out) override { return ReadActiveAccount(out); }

 private:
  // An empty key names the type's most recently saved account.
  bool resolve(int32_t login_type, const wchar_t* key, std::string* out) {
    if (key != nullptr && *key != 0) {
      *out = stores_u8(key);
      return true;
    }
    db::stmt q("SELECT key FROM accounts WHERE login_type = ?1 ORDER BY seq DESC LIMIT 1");
    if (!q.ok() || !q.bind(1, int64_t{login_type}).step()) return false;
    *out = q.text(0);
    return true;
  }
};

// --- client action store ---

// An action's texts can carry what a later start needs to join a meeting (its password, a
// sign-in token): each is kept sealed at rest, as the account secrets are.
constexpr const char* kActionAad = "jvt.action.param.v1";

class action_store final : public IOrvaClientActionData {
 public:
  int32_t AddAction(const ClientActionRecord& a) override {
    std::string boxes[5];
    const CStringW* params[5] = {&a.param1, &a.param2, &a.param3, &a.param4, &a.param5};
    for (int i = 0; i < 5; ++i) {
      std::string plain = stores_u8(*params[i]);
      boxes[i] = secret::seal(plain, kActionAad);
      OPENSSL_cleanse_string(plain);
      if (boxes[i].empty()) {
        JVT_LOG(3) << "[Jvt::ActionStore] Error! an action cannot be sealed, not stored";
        return -1;
      }
    }
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("INSERT INTO actions(type, reserved, p1, p2, p3, p4, p5, create_time) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!q.ok()) return -1;
    q.bind(1, int64_t{a.type}).bind(2, int64_t{a.reserved});
    for (int i = 0; i < 5; ++i) q.bind_blob(3 + i, boxes[i].data(), boxes[i].size());
    if (!q.bind(8, a.createTime).run()) return -1;
    db::stmt id("SELECT last_insert_rowid()");
    if (!id.ok() || !id.step()) return -1;
    const int64_t v = id.int64(0);
    return v > 0 && v <= INT32_MAX ? static_cast<int32_t>(v) : -1;
  }
  // A row whose texts do not open (another user's key, changed bytes) is not handed out.
  int QueryAction(int32_t id, ClientActionRecord* out) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT id, type, reserved, p1, p2, p3, p4, p5, create_time FROM actions WHERE id = ?1");
    if (!q.ok() || !q.bind(1, int64_t{id}).step()) return 0;
    ClientActionRecord r;
    if (!row(q, &r)) return 0;
    if (out) *out = std::move(r);
    return 1;
  }
  bool DeleteAction(int32_t id) override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("DELETE FROM actions WHERE id = ?1");
    return q.ok() && q.bind(1, int64_t{id}).run();
  }
  bool QueryAllActions(std::vector<ClientActionRecord>* out) override {
    if (out == nullptr) return false;
    out->clear();
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("SELECT id, type, reserved, p1, p2, p3, p4, p5, create_time FROM actions ORDER BY id");
    if (!q.ok()) return false;
    while (q.step()) {
      ClientActionRecord r;
      if (row(q, &r)) out->push_back(std::move(r));
    }
    return !q.error();
  }
  bool DeleteAllActions() override {
    std::lock_guard<std::recursive_mutex> g(db::lock());
    db::stmt q("DELETE FROM actions");
    return q.ok() && q.run();
  }

 private:
  static bool row(db::stmt& q, ClientActionRecord* r) {
    r->id = static_cast<int32_t>(q.int64(0));
    r->type = static_cast<int32_t>(q.int64(1));
    r->reserved = static_cast<int32_t>(q.int64(2));
    CStringW* params[5] = {&r->param1, &r->param2, &r->param3, &r->param4, &r->param5};
    for (int i = 0; i < 5; ++i) {
      std::string plain;
      if (!secret::open(q.blob(3 + i), kActionAad, &plain)) {
        JVT_LOG(3) << "[Jvt::ActionStore] Error! saved action " << r->id << " does not open";
        return false;
      }
      *params[i] = wide(plain);
      OPENSSL_cleanse_string(plain);
    }
    r->createTime = q.int64(8);
    return true;
  }
};

}  // namespace

bool UserAccountRecord::GetSNSID(CStringW* out) const {
  if (out == nullptr) return false;
  switch (loginType) {
    case SNS_NONE: return false;
    case SNS_FACEBOOK: *out = facebookId; break;
    case SNS_GOOGLE: *out = profile.snsEmail; break;
    case SNS_ORVA_95: case SNS_ORVA_96: case SNS_ORVA: case SNS_SSO: *out = email; break;
    case SNS_PARTNER: *out = partnerUserId; break;
    default: break;
  }
  return !out->IsEmpty();
}

bool operator==(const UserAccountRecord& a, const UserAccountRecord& b) {
  CJvtArchiveObjHelper pa, pb, sa, sb;
  write_public(pa, a);
  write_public(pb, b);
  write_secret(sa, a);
  write_secret(sb, b);
  return pa.TakeBytes() == pb.TakeBytes() && sa.TakeBytes() == sb.TakeBytes();
}

IOrvaAppPropData* GetOrvaAppPropData() {
  static auto* s = new prop_store;
  if (testing_null_getters() || db::connection() == nullptr) return nullptr;
  return s;
}

IOrvaAccountManager* GetOrvaAccountManager() {
  static auto* s = new account_store;
  if (testing_null_getters() || db::connection() == nullptr) return nullptr;
  return s;
}

IOrvaClientActionData* GetOrvaClientActionData() {
  static auto* s = new action_store;
  if (testing_null_getters() || db::connection() == nullptr) return nullptr;
  return s;
}

}  // namespace Jvt
