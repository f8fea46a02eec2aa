/*
 * Keeps a user's meeting history in the main database and hands out item objects that mirror its
 * rows, next to an in-memory holder of chat and caption entries. Writes go straight to the history
 * table and clear loaded_; the next counted or indexed read then rebuilds the lists from the
 * table. Where both locks are needed, the database lock is taken before mu_, and new methods must
 * keep that order to avoid a deadlock. The store owns the items, so callers hold plain pointers.
 */
#include "outside/jvt/meeting_store.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "outside/jvt/jvt_path.h"
#include "outside/jvt/main_db.h"
#include "platform/text/text.h"

namespace Jvt {
namespace {

// The database holds UTF-8 while the interfaces use wide strings; a null pointer becomes an empty
// string.
std::string u8(const wchar_t* w) { return w ? plat::text::wide_to_utf8(w) : std::string(); }
std::string u8(const CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
CStringW wide(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

// Setters change just this object; the row changes when SaveItem() is called. The fields are
// public so that the store can fill them, including the id, directly.
class history_item final : public MeetingHistoryItem {
 public:
  void SetKind(int32_t v) override { kind = v; }
  int32_t GetKind() const override { return kind; }
  void SetMeetingNumber(int64_t v) override { number = v; }
  int64_t GetMeetingNumber() const override { return number; }
  void SetTopic(const wchar_t* v) override { topic = v ? v : L""; }
  CStringW GetTopic() const override { return topic; }
  void SetStartTime(int64_t v) override { start = v; }
  int64_t GetStartTime() const override { return start; }
  void SetDuration(int32_t v) override { duration = v; }
  int32_t GetDuration() const override { return duration; }
  CStringW GetRecordingPaths() const override { return paths; }
  void SetRecordingPaths(const wchar_t* v) override { paths = v ? v : L""; }
  int64_t GetRecordId() const override { return id; }

  int32_t kind = 0;
  int64_t number = 0;
  CStringW topic;
  int64_t start = 0;
  int32_t duration = 0;
  CStringW paths;
  // 0 until the item is first saved; SaveItem() chooses between insert and update by it.
  int64_t id = 0;
};

class history_store final : public IQMMeetingHistoryData {
 public:
  MeetingHistoryItem* CreateItem() override {
    std::lock_guard<std::mutex> g(mu_);
    auto item = std::make_unique<history_item>();
    history_item* p = item.get();
    created_.push_back(std::move(item));
    return p;
  }
  // Looks through created_ alone, so an item obtained by index is left as it is. A row already
  // saved from the item stays in the table.
  void ReleaseItem(MeetingHistoryItem* item) override {
    std::lock_guard<std::mutex> g(mu_);
    created_.erase(std::remove_if(created_.begin(), created_.end(),
                                  [item](const auto& p) { return p.get() == item; }),
                   created_.end());
  }
  // Returns the record id, or 0 when nothing was stored. A new row goes to the current user; an
  // update leaves the row's user unchanged.
  int64_t SaveItem(MeetingHistoryItem* item) override {
    if (item == nullptr) return 0;
    auto* h = static_cast<history_item*>(item);
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    // The pointer is only compared, not read, until it is found in created_ or list_. An item
    // whose record has gone has moved to retired_, so saving it returns 0.
    if (!owned_locked(h)) return 0;
    if (h->id != 0) {
      db::stmt q("UPDATE history SET kind = ?2, number = ?3, topic = ?4, start = ?5, duration = ?6, "
                 "paths = ?7 WHERE id = ?1");
      if (!q.ok() || !q.bind(1, h->id).bind(2, int64_t{h->kind}).bind(3, h->number).bind(4, u8(h->topic))
                          .bind(5, h->start).bind(6, int64_t{h->duration}).bind(7, u8(h->paths)).run())
        return 0;
      // The record was deleted meanwhile: nothing was stored.
      if (changes_locked() == 0) return 0;
    } else {
      db::stmt q("INSERT INTO history(user, kind, number, topic, start, duration, paths) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      if (!q.ok() || !q.bind(1, user_).bind(2, int64_t{h->kind}).bind(3, h->number).bind(4, u8(h->topic))
                          .bind(5, h->start).bind(6, int64_t{h->duration}).bind(7, u8(h->paths)).run())
        return 0;
      // The database lock is still held, so no other insert on this connection can come between
      // and change this id.
      db::stmt id("SELECT last_insert_rowid()");
      if (!id.ok() || !id.step()) return 0;
      h->id = id.int64(0);
    }
    // The next load makes a separate list_ object for a newly inserted row. The created item keeps
    // the same id but does not follow later changes to the row.
    loaded_ = false;
    return h->id;
  }
  int GetCount() override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    load_locked();
    return static_cast<int>(list_.size());
  }
  // Indexes follow ascending record id here, but start time in GetHistoryItemAt(). An index may
  // point to another record after a save, merge or deletion, so keep the record id rather than the
  // index.
  MeetingHistoryItem* GetItemAt(int index) override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    load_locked();
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return nullptr;
    return list_[static_cast<size_t>(index)].get();
  }
  // Looks at the table itself, whatever user the record belongs to, and needs no mu_ because it
  // touches no member.
  bool QueryItem(int64_t record_id) override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    db::stmt q("SELECT 1 FROM history WHERE id = ?1");
    return q.ok() && q.bind(1, record_id).step();
  }
  // Adds the texts as topics of kind 4 records for the given user, who need not be the one loaded.
  // Returns 1 even when there was nothing new to add.
  int MergeHistory(const wchar_t* user_id, const std::vector<CStringW>& texts) override {
    const std::string user = u8(user_id);
    if (user.empty()) return 0;
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    if (db::connection() == nullptr) return 0;
    std::set<std::string> have;
    {
      // The inner scope ends this query, and so resets it, before the inserts below start.
      db::stmt q("SELECT topic FROM history WHERE user = ?1 AND kind = 4");
      if (!q.ok()) return 0;
      q.bind(1, user);
      while (q.step()) have.insert(q.text(0));
    }
    for (const auto& t : texts) {
      const std::string topic = u8(t);
      // The insert into the set also catches repeats within texts. With "a" stored and "a", "b",
      // "b" given, only one "b" is written.
      if (topic.empty() || !have.insert(topic).second) continue;
      db::stmt q("INSERT INTO history(user, kind, number, topic, start, duration, paths) "
                 "VALUES(?1, 4, 0, ?2, 0, 0, '')");
      if (!q.ok() || !q.bind(1, user).bind(2, topic).run()) return 0;
    }
    std::lock_guard<std::mutex> g(mu_);
    loaded_ = false;
    return 1;
  }
  // Selects whose records the list, the inserts and the deletions work on. After a change of user
  // no old id matches, so the previous user's items move to retired_ and pointers to them stay
  // valid.
  bool ReloadForUser(const wchar_t* user_id) override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    user_ = u8(user_id);
    loaded_ = false;
    return load_locked();
  }
  // Forces a fresh read, which also picks up rows written by another process; the other readers
  // reuse the list while loaded_ is true.
  bool LoadHistory() override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    loaded_ = false;
    return load_locked();
  }
  MeetingHistoryItem* GetHistoryItemAt(int index) override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    load_locked();
    if (index < 0 || static_cast<size_t>(index) >= newest_.size()) return nullptr;
    return newest_[static_cast<size_t>(index)];
  }
  int DeleteHistoryItem(int64_t record_id) override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    // Only the current user's own records.
    db::stmt q("DELETE FROM history WHERE id = ?1 AND user = ?2");
    if (!q.ok() || !q.bind(1, record_id).bind(2, user_).run()) return 0;
    // The statement also succeeds when no row matches, so the count is what tells an unknown id or
    // another user's record.
    if (changes_locked() == 0) return 0;
    loaded_ = false;
    return 1;
  }
  // Returns 1 for an empty history too, unlike DeleteHistoryItem(), which needs a row to have
  // gone.
  int ClearHistory() override {
    std::lock_guard<std::recursive_mutex> dbg(db::lock());
    std::lock_guard<std::mutex> g(mu_);
    db::stmt q("DELETE FROM history WHERE user = ?1");
    if (!q.ok() || !q.bind(1, user_).run()) return 0;
    loaded_ = false;
    return 1;
  }

 private:
  bool owned_locked(history_item* h) {
    for (const auto& p : created_)
      if (p.get() == h) return true;
    for (const auto& p : list_)
      if (p.get() == h) return true;
    return false;
  }
  // Rows the last statement on the connection changed (the database lock held).
  static int64_t changes_locked() {
    // Reading changes() through a SELECT does not alter the count, so this still reports the write
    // before it. Call it before running another write.
    db::stmt q("SELECT changes()");
    return q.ok() && q.step() ? q.int64(0) : 0;
  }
  // Needs both locks held. Rebuilds list_ and newest_ from the current user's rows, and returns at
  // once when they are up to date.
  bool load_locked() {
    if (loaded_) return true;
    // Cleared before list_ is taken apart, because it holds bare pointers to the objects there.
    newest_.clear();
    // Items handed out by GetItemAt stay valid while the caller may hold them: a record read
    // again keeps its object (updated in place), and the objects of records that are gone are
    // kept aside until the store itself goes. So reloading often does not grow the store.
    std::map<int64_t, std::unique_ptr<history_item>> old;
    for (auto& p : list_) old[p->id] = std::move(p);
    list_.clear();
    db::stmt q("SELECT id, kind, number, topic, start, duration, paths FROM history "
               "WHERE user = ?1 ORDER BY id");
    if (!q.ok()) {
      // Keeps the objects alive when the query cannot be prepared. The lists stay empty and
      // loaded_ stays false, so the next read tries again.
      for (auto& [id, p] : old) retired_.push_back(std::move(p));
      return false;
    }
    q.bind(1, user_);
    while (q.step()) {
      const int64_t id = q.int64(0);
      auto found = old.find(id);
      std::unique_ptr<history_item> h;
      if (found != old.end()) {
        h = std::move(found->second);
        old.erase(found);
      } else {
        h = std::make_unique<history_item>();
      }
      // A reused object is overwritten from its row, so setter changes that were not saved are
      // lost here.
      h->id = id;
      h->kind = static_cast<int32_t>(q.int64(1));
      h->number = q.int64(2);
      h->topic = wide(q.text(3));
      h->start = q.int64(4);
      h->duration = static_cast<int32_t>(q.int64(5));
      h->paths = wide(q.text(6));
      list_.push_back(std::move(h));
    }
    for (auto& [id, p] : old) retired_.push_back(std::move(p));
    for (const auto& p : list_) newest_.push_back(p.get());
    // Newest start first; the stable sort keeps equal starts in id order. Ids 1, 2, 3 with starts
    // 50, 90, 50 come out as 2, 1, 3.
    std::stable_sort(newest_.begin(), newest_.end(), [](const history_item* a, const history_item* b) {
      return a->start > b->start;
    });
    // After an error midway the rows read so far stay listed, but the next call loads again.
    loaded_ = !q.error();
    return loaded_;
  }

  std::mutex mu_;
  std::string user_;
  bool loaded_ = false;
  // Owners of the items: list_ mirrors the table, retired_ holds objects without a listed record,
  // created_ those from CreateItem().
  std::vector<std::unique_ptr<history_item>> list_, retired_, created_;
  // list_ in the history screen's order.
  std::vector<history_item*> newest_;
};

// One object serves all three interfaces. The chat and caption bases are private, so outside code
// reaches them through the two getters, and the type of the out vector picks the GetEntries()
// overload. Entries are copied out under mu, so a caller's copy is not affected by later feeding.
class meeting_data final : public IOrvaMeetingData, IOrvaMeetingChatData, IOrvaMeetingCaptionData {
 public:
  IOrvaMeetingChatData* GetChatData() override { return this; }
  IOrvaMeetingCaptionData* GetCaptionData() override { return this; }
  // Counts the call and nothing more; the entries stay readable afterwards.
  void Close() override {
    std::lock_guard<std::mutex> g(mu);
    ++closes;
  }
  bool GetEntries(std::vector<MeetingChatEntry>* out) override {
    if (out == nullptr) return false;
    std::lock_guard<std::mutex> g(mu);
    *out = chat;
    return true;
  }
  bool GetEntries(std::vector<MeetingCaptionEntry>* out) override {
    if (out == nullptr) return false;
    std::lock_guard<std::mutex> g(mu);
    *out = captions;
    return true;
  }

  std::mutex mu;
  std::vector<MeetingChatEntry> chat;
  std::vector<MeetingCaptionEntry> captions;
  int closes = 0;
};

meeting_data& data() {
  static auto* d = new meeting_data;
  return *d;
}

}  // namespace

// The database is checked at each call, so the result can be null at one time and the store at
// another. The store is never destroyed, so its pointer stays valid.
IQMMeetingHistoryData* GetMeetingHistoryData() {
  static auto* s = new history_store;
  if (testing_null_getters() || db::connection() == nullptr) return nullptr;
  return s;
}

IOrvaMeetingData* GetOrvaMeetingData() {
  if (testing_null_getters()) return nullptr;
  return &data();
}

}  // namespace Jvt

namespace outside::jvt::testing {
// Replaces both lists and restarts the close count under one lock, so no reader sees new entries
// beside an old count.
void feed_meeting_data(const std::vector<Jvt::MeetingChatEntry>& chat,
                       const std::vector<Jvt::MeetingCaptionEntry>& captions) {
  auto& d = Jvt::data();
  std::lock_guard<std::mutex> g(d.mu);
  d.chat = chat;
  d.captions = captions;
  d.closes = 0;
}
int meeting_data_closes() {
  auto& d = Jvt::data();
  std::lock_guard<std::mutex> g(d.mu);
  return d.closes;
}
}  // namespace outside::jvt::testing
