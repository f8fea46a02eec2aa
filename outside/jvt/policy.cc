/*
 * Answers policy queries by numeric id from two layers: forced values, which come from a JSON file
 * or a push, and below them the user's own value from a setting source or the property store. One
 * process-wide provider keeps the forced values, the source and the observers under a mutex and
 * loads the file on first use. Changes are worked out under that lock and then posted to each
 * observer's own message loop. The last part manages the desktop autostart entry and a security
 * switch in the property store.
 */
#include "outside/jvt/policy.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace Jvt {
namespace {

constexpr size_t kMaxPolicyFile = 1 << 20;
constexpr const wchar_t* kUserSection = L"JvtPolicy";

// Just the member named by kind counts, yet the comparison covers all of them. That works because
// the parser starts from a default value and fills in one.
struct value_t {
  enum kind_t { boolean, number, text } kind = boolean;
  bool b = false;
  int64_t n = 0;
  std::wstring s;
  bool operator==(const value_t&) const = default;
};
using policy_map = std::map<int, value_t>;

// A flat JSON object {"<id>": true | false | integer | "text", ...}; false on anything else.
class json_reader {
 public:
  // The text is viewed, not copied, and must outlive the reader.
  explicit json_reader(std::string_view t) : t_(t) {}
  // Entries go into the map as they are read, so after a false result it may hold the part before
  // the error and must be thrown away. A repeated id keeps its last value.
  bool parse(policy_map* out) {
    ws();
    if (!eat('{')) return false;
    ws();
    if (eat('}')) return end();
    for (;;) {
      std::string key;
      ws();
      if (!str(&key)) return false;
      int id = 0;
      if (!StringToInt(std::string_view(key), &id) || id < 0) return false;
      ws();
      if (!eat(':')) return false;
      ws();
      value_t v;
      if (!value(&v)) return false;
      (*out)[id] = std::move(v);
      // A comma must be followed by another key, so a trailing comma fails.
      ws();
      if (eat('}')) return end();
      if (!eat(',')) return false;
    }
  }

 private:
  // Nothing but white space may follow the closing brace.
  bool end() {
    ws();
    return i_ == t_.size();
  }
  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    // This matches a prefix; with "trueish" the rest fails at the next separator test. The
    // position stays within the text, so substr cannot throw.
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool hex4(uint32_t* v) {
    if (i_ + 4 > t_.size()) return false;
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_++];
      *v <<= 4;
      if (c >= '0' && c <= '9') *v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') *v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') *v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool str(std::string* out) {
    if (!eat('"')) return false;
    std::u16string u16;
    // Collects the UTF-8 text, which reaches the caller once the closing quote is found.
    std::string raw;
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '"') {
        out->append(raw);
        return true;
      }
      // JSON allows control characters in a string just in escaped form.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        raw += c;
        continue;
      }
      if (i_ >= t_.size()) return false;
      const char e = t_[i_++];
      switch (e) {
        case '"': raw += '"'; break;
        case '\\': raw += '\\'; break;
        case '/': raw += '/'; break;
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 't': raw += '\t'; break;
        case 'u': {
          uint32_t v = 0;
          if (!hex4(&v)) return false;
          std::u16string units(1, static_cast<char16_t>(v));
          if (v >= 0xD800 && v <= 0xDBFF && t_.substr(i_, 2) == "\\u") {
            i_ += 2;
            uint32_t lo = 0;
            if (!hex4(&lo)) return false;
            units += static_cast<char16_t>(lo);
          }
          raw += plat::text::utf16_to_utf8(units);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool value(value_t* v) {
    if (word("true")) {
      v->kind = value_t::boolean;
      v->b = true;
      return true;
    }
    if (word("false")) {
      v->kind = value_t::boolean;
      v->b = false;
      return true;
    }
    if (i_ < t_.size() && t_[i_] == '"') {
      std::string s;
      if (!str(&s)) return false;
      v->kind = value_t::text;
      v->s = plat::text::utf8_to_wide(s);
      return true;
    }
    // Whatever is not a boolean or text must be a whole number. null, lists and nested objects
    // leave j at i_ and fail; 1.5 is read as 1, and the point then fails the separator test in
    // parse().
    size_t j = i_;
    if (j < t_.size() && t_[j] == '-') ++j;
    while (j < t_.size() && t_[j] >= '0' && t_[j] <= '9') ++j;
    if (j == i_) return false;
    int64_t n = 0;
    if (!StringToInt64(t_.substr(i_, j - i_), &n)) return false;
    i_ = j;
    v->kind = value_t::number;
    v->n = n;
    return true;
  }

  std::string_view t_;
  size_t i_ = 0;
};

// True with an empty map when no file is named or it cannot be opened; false when its contents are
// too long or do not parse.
bool read_policy_file(policy_map* out) {
  out->clear();
  const char* path = std::getenv("PLAT_JVT_POLICY_FILE");
  if (path == nullptr || *path == 0) return true;
  std::ifstream f(path, std::ios::binary);
  if (!f) return true;  // no file: nothing forced
  // One byte more than the limit is requested, so a file that is too long can be told from one of
  // exactly 1048576 bytes.
  std::string text(kMaxPolicyFile + 1, '\0');
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(f.gcount()));
  if (text.size() > kMaxPolicyFile || !json_reader(plat::text::decode_file_text(text)).parse(out)) {
    JVT_LOG(3) << "[Jvt::Policy] Error! the policy file is not a flat JSON object of ids; nothing forced";
    // Values read before the error are dropped too: a file counts as a whole or not at all.
    out->clear();
    return false;
  }
  return true;
}

// One registration: the ids watched and the loop to call on. The alive flag is shared with posted
// tasks, so they can still test it after the entry is gone.
struct observer_entry {
  qpref::IPolicyUpdateObserver* observer;
  std::set<qpref::qPolicyId> ids;
  MessageLoop* loop;
  std::shared_ptr<std::atomic<bool>> alive;
};

class provider final : public qpref::IPolicyProvider {
 public:
  bool RegisterObserver(qpref::IPolicyUpdateObserver* o, const std::set<qpref::qPolicyId>& ids) override {
    if (o == nullptr) return false;
    std::lock_guard<std::mutex> g(mu_);
    for (auto& e : observers_)
      if (e.observer == o) {
        // Registering again adds ids to the existing entry; the loop from the first registration
        // stays.
        e.ids.insert(ids.begin(), ids.end());
        return true;
      }
    // The calling thread's loop is kept and notify() posts to it, so registration belongs on a
    // thread that has one.
    observers_.push_back({o, ids, MessageLoop::current(), std::make_shared<std::atomic<bool>>(true)});
    return true;
  }
  bool UnregisterObserver(qpref::IPolicyUpdateObserver* o) override {
    std::lock_guard<std::mutex> g(mu_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [o](const auto& e) { return e.observer == o; });
    if (it == observers_.end()) return false;
    // Tasks already posted hold the same flag and will skip the call. Unregister on the observer's
    // own loop, so that no callback can be running at that moment.
    it->alive->store(false);
    observers_.erase(it);
    return true;
  }
  void SetPolicySettingSource(IPolicySettingSource* s) override {
    std::lock_guard<std::mutex> g(mu_);
    source_ = s;
  }
  void SetInMeeting(bool v) override { in_meeting_.store(v); }
  bool IsInMeeting() const override { return in_meeting_.load(); }
  bool Refresh() override {
    policy_map fresh;
    const bool ok = read_policy_file(&fresh);
    // Done even when reading failed: the empty map then clears every forced value, pushed ones
    // included.
    replace_forced(std::move(fresh), false);
    return ok;
  }

  // Forced values: loaded on first use.
  bool forced(int id, value_t* v) {
    // The value is copied out under the lock, so a later change cannot disturb the caller's copy.
    std::lock_guard<std::mutex> g(mu_);
    load_locked();
    auto it = forced_.find(id);
    if (it == forced_.end()) return false;
    *v = it->second;
    return true;
  }
  // The lock is released before the caller uses the pointer, so a source must stay alive while
  // queries can be running.
  IPolicySettingSource* source() {
    std::lock_guard<std::mutex> g(mu_);
    return source_;
  }
  // With {1: true, 2: 5} forced and {2: 6, 3: true} coming in, a merge reports 2 and 3 and keeps
  // 1. A replacement reports 1, 2 and 3, as 1 is dropped.
  void replace_forced(policy_map fresh, bool merge) {
    std::set<int> changed;
    {
      std::lock_guard<std::mutex> g(mu_);
      // The file must be loaded first: it is the base for the comparison, and loading it later
      // would wipe out what is stored here.
      load_locked();
      if (merge) {
        for (auto& [id, v] : fresh) {
          auto it = forced_.find(id);
          if (it == forced_.end() || !(it->second == v)) changed.insert(id);
          forced_[id] = v;
        }
      } else {
        for (const auto& [id, v] : forced_) {
          auto it = fresh.find(id);
          if (it == fresh.end() || !(it->second == v)) changed.insert(id);
        }
        for (const auto& [id, v] : fresh)
          if (!forced_.count(id)) changed.insert(id);
        forced_ = std::move(fresh);
      }
    }
    // Outside the locked block because notify() takes the same mutex, which cannot be locked twice
    // by one thread.
    notify(changed);
  }
  // Tells each observer once, on its loop, of its ids among `changed`.
  void notify(const std::set<int>& changed) {
    if (changed.empty()) return;
    std::vector<observer_entry> targets;
    {
      std::lock_guard<std::mutex> g(mu_);
      // A copy, so that posting happens without the lock and observers may register or unregister
      // meanwhile.
      targets = observers_;
    }
    for (auto& e : targets) {
      std::set<qpref::qPolicyId> mine;
      // Both ranges must be sorted in the same order, which the sets provide.
      std::set_intersection(e.ids.begin(), e.ids.end(), changed.begin(), changed.end(),
                            std::inserter(mine, mine.begin()));
      if (mine.empty()) continue;
      // Everything the task needs is captured by value, since `targets` is gone by the time it
      // runs.
      e.loop->PostTask([o = e.observer, alive = e.alive, mine] {
        if (alive->load()) o->OnPolicyUpdated(mine);
      });
    }
  }
  bool add_setting_observer(IPolicySettingObserver* o) {
    if (o == nullptr) return false;
    std::lock_guard<std::mutex> g(mu_);
    // Adding an observer twice is refused, so each gets one call per change.
    if (std::find(setting_observers_.begin(), setting_observers_.end(), o) != setting_observers_.end())
      return false;
    setting_observers_.push_back(o);
    return true;
  }
  bool remove_setting_observer(IPolicySettingObserver* o) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = std::find(setting_observers_.begin(), setting_observers_.end(), o);
    if (it == setting_observers_.end()) return false;
    setting_observers_.erase(it);
    return true;
  }
  // Returns a copy, so an observer may add or remove observers from within its callback without
  // blocking on the mutex.
  std::vector<IPolicySettingObserver*> setting_observers() {
    std::lock_guard<std::mutex> g(mu_);
    return setting_observers_;
  }

 private:
  // The caller must hold mu_. The flag is set before reading, so a bad file is tried and logged
  // once rather than on every query; Refresh() reads again.
  void load_locked() {
    if (loaded_) return;
    loaded_ = true;
    read_policy_file(&forced_);
  }

  std::mutex mu_;
  bool loaded_ = false;
  policy_map forced_;
  std::vector<observer_entry> observers_;
  std::vector<IPolicySettingObserver*> setting_observers_;
  IPolicySettingSource* source_ = nullptr;
  // Atomic, so the meeting state is read and set without the mutex.
  std::atomic<bool> in_meeting_{false};
};

provider& prov() {
  // The object is not deleted, so code that runs during static destruction can still use it.
  static auto* p = new provider;
  return *p;
}

// The user's value: the policy-setting source first, then the property store.
bool user_value(int id, std::wstring* out) {
  // A source that reports a value wins; if it has none, the search goes on in the property store.
  if (IPolicySettingSource* s = prov().source()) {
    CStringW v;
    if (s->ReadUserSetting(id, &v)) {
      *out = v.str();
      return true;
    }
  }
  IOrvaAppPropData* props = GetOrvaAppPropData();
  if (props == nullptr) return false;
  CStringW v;
  const std::wstring key = std::to_wstring(id);
  if (!props->GetStringValue(key.c_str(), &v, kUserSection)) return false;
  *out = v.str();
  return true;
}

bool user_update(int id, const std::wstring& text, int notify) {
  IOrvaAppPropData* props = GetOrvaAppPropData();
  if (props == nullptr) return false;
  const std::wstring key = std::to_wstring(id);
  CStringW old;
  // The old value must be read before the write, or there would be nothing to compare with.
  const bool had = props->GetStringValue(key.c_str(), &old, kUserSection) != 0;
  if (!props->SetStringValue(key.c_str(), text.c_str(), kUserSection, 0)) return false;
  value_t forced;
  const bool is_forced = prov().forced(id, &forced);
  // Policy observers hear of it when the text is new or different and no forced value hides it,
  // since otherwise the result of a query stays the same.
  if (!is_forced && (!had || old.str() != text)) prov().notify({id});
  // These observers are called directly on the calling thread before the function returns, even if
  // the text did not change or the id is forced.
  if (notify != 0)
    for (IPolicySettingObserver* o : prov().setting_observers()) o->OnPolicySettingChanged(id);
  return true;
}

}  // namespace

int QueryBooleanPolicyValueFromMemory(int id, bool* value, bool* forced, void*) {
  value_t v;
  if (prov().forced(id, &v)) {
    if (forced) *forced = true;
    // A forced text reads as false; a number is true unless it is zero.
    if (value) *value = v.kind == value_t::boolean ? v.b : v.kind == value_t::number ? v.n != 0 : false;
    return 1;
  }
  if (forced) *forced = false;
  std::wstring u;
  if (!user_value(id, &u)) return 0;
  int64_t n = 0;
  // A user value of "true" or "2" gives true and "0" gives false. Text that is not a number also
  // gives false, with the query still counting as answered.
  if (value) *value = u == L"true" || (StringToInt64(std::wstring_view(u), &n) && n != 0);
  return 1;
}

int QueryInt32PolicyValueFromMemory(int id, int32_t* value, bool* forced, void*) {
  value_t v;
  if (prov().forced(id, &v)) {
    // A forced text has no integer form, so the query fails here rather than falling back to the
    // user's value.
    if (v.kind == value_t::text) return 0;
    if (forced) *forced = true;
    if (value) *value = v.kind == value_t::boolean ? (v.b ? 1 : 0) : static_cast<int32_t>(v.n);
    return 1;
  }
  if (forced) *forced = false;
  std::wstring u;
  int n = 0;
  if (!user_value(id, &u) || !StringToInt(std::wstring_view(u), &n)) return 0;
  if (value) *value = n;
  return 1;
}

// Every kind has a text form, so a forced value is always answered here, a number in decimal and a
// boolean as "true" or "false".
int QueryStringPolicyValueFromMemory(int id, CStringW* value, bool* forced, void*) {
  value_t v;
  if (prov().forced(id, &v)) {
    if (forced) *forced = true;
    if (value) {
      if (v.kind == value_t::text) *value = v.s;
      else if (v.kind == value_t::number) *value = std::to_wstring(v.n);
      else *value = v.b ? L"true" : L"false";
    }
    return 1;
  }
  if (forced) *forced = false;
  std::wstring u;
  if (!user_value(id, &u)) return 0;
  if (value) *value = u;
  return 1;
}

bool UpdateUserSettingAsBoolean(int id, bool value, int notify) {
  // Written as "1" or "0", which both the boolean and the integer query can read back.
  return user_update(id, value ? L"1" : L"0", notify);
}

bool UpdateUserSettingAsInt32(int id, int32_t value, int notify) {
  return user_update(id, std::to_wstring(value), notify);
}

bool UpdateUserSettingAsText(int id, const CStringW& value, int notify) {
  return user_update(id, value.str(), notify);
}

// Looks past the forced layer and shows what the user chose, even where a policy overrides it.
bool QueryUserPolicySetting(int id, CStringW* value) {
  std::wstring u;
  if (!user_value(id, &u)) return false;
  if (value) *value = u;
  return true;
}

bool ListUserPolicySettings(std::vector<std::pair<int, CStringW>>* out) {
  out->clear();
  IOrvaAppPropData* props = GetOrvaAppPropData();
  if (props == nullptr) return false;
  std::vector<std::pair<CStringW, CStringW>> entries;
  if (!props->GetSectionValues(kUserSection, &entries)) return false;
  for (const auto& [key, value] : entries) {
    int id = 0;
    // The id written back must equal the key. "007" differs from "7" and is left out, because
    // lookups build the key from the number and would not find it.
    if (StringToInt(std::wstring_view(key.str()), &id) && std::to_wstring(id) == key.str())
      out->emplace_back(id, value);
  }
  std::sort(out->begin(), out->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

bool RegisterPolicySettingObserver(IPolicySettingObserver* o) { return prov().add_setting_observer(o); }
bool UnregisterPolicySettingObserver(IPolicySettingObserver* o) { return prov().remove_setting_observer(o); }

namespace {

// An empty path means there is no data root; both callers check for it.
std::string autostart_file() {
  const std::string root = plat::paths::app_data_root();
  return root.empty() ? std::string() : plat::paths::join(root, "autostart", "orva-room.desktop");
}

}  // namespace

// Always returns true: an absent file simply means not registered, not enabled and not silent.
// Null outputs are skipped, and the two flags are found by searching the entry's text.
bool Orva_QueryAutoStart(bool* enabled, bool* silently, bool* registered, bool) {
  const std::string path = autostart_file();
  std::ifstream f(path);
  const bool exists = !path.empty() && f.good();
  std::stringstream text;
  if (exists) text << f.rdbuf();
  const std::string s = text.str();
  if (registered) *registered = exists;
  if (enabled) *enabled = exists && s.find("X-GNOME-Autostart-enabled=true") != std::string::npos;
  if (silently) *silently = exists && s.find("--silent") != std::string::npos;
  return true;
}

bool Orva_SetAutoStart(bool enabled, bool silently) {
  const std::string path = autostart_file();
  if (path.empty()) return false;
  // Turning it off deletes the entry. When there was nothing to delete, remove fails but the file
  // is absent, which also counts as success.
  if (!enabled) return std::remove(path.c_str()) == 0 || !plat::paths::file_exists(path);
  if (!plat::paths::create_directory_chain(plat::paths::dir_name(path), 0700)) return false;
  std::string exec = plat::paths::program_path();
  // Desktop-entry Exec quoting: the program in double quotes, its specials escaped.
  std::string quoted = "\"";
  for (const char c : exec) {
    // A path of /opt/a$b/room is written as "/opt/a\$b/room", so the launcher does not treat the
    // dollar sign as special.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\"";
  std::ofstream f(path, std::ios::trunc);
  // The --silent argument and the enabled line are the very texts that Orva_QueryAutoStart
  // searches for; change them together.
  f << "[Desktop Entry]\nType=Application\nName=Orva Room\nExec=" << quoted
    << (silently ? " --silent" : "") << "\nX-GNOME-Autostart-enabled=true\n";
  return f.good();
}

// False when there is no store, no stored value or a stored false. The key and section must match
// those in the setter below.
bool BAASecurity_IsEnabled() {
  IOrvaAppPropData* props = GetOrvaAppPropData();
  bool v = false;
  return props && props->GetBoolValue(L"baa.security.enabled", &v, L"JvtSecurity") && v;
}

bool BAASecurity_SetEnabled(bool enabled) {
  IOrvaAppPropData* props = GetOrvaAppPropData();
  return props && props->SetBoolValue(L"baa.security.enabled", enabled, L"JvtSecurity");
}

}  // namespace Jvt

namespace qpref {
// The caller gets the shared process-wide provider and must not delete it.
IPolicyProvider* GetPolicyProvider() { return &Jvt::prov(); }
}  // namespace qpref

namespace outside::jvt::testing {
bool push_policies(const char* json) {
  if (json == nullptr) return false;
  Jvt::policy_map m;
  // Parsed into a local map first, so bad JSON leaves the forced values as they were.
  if (!Jvt::json_reader(json).parse(&m)) return false;
  // Merging keeps ids that the text does not mention; observers hear of those whose value differs.
  Jvt::prov().replace_forced(std::move(m), true);
  return true;
}
}  // namespace outside::jvt::testing
