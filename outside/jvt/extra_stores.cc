/*
 * Keeps four small stores of the library in its main database: meeting lists, web image paths,
 * video backgrounds and address-book matching. The store objects hold no data of their own; table
 * work runs SQL statements under the shared db::lock(), while the address book's single settings
 * go through the app property store. Callers reach a store through its getter at the end, which
 * answers null while there is no database connection, so that check comes before any use.
 * Multi-statement writes also open a transaction block after taking the lock. Two further
 * functions create the background folders on demand.
 */
#include "outside/jvt/extra_stores.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_path.h"
#include "outside/jvt/main_db.h"
#include "outside/jvt/main_store.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace Jvt {
namespace {

constexpr const wchar_t* kAbSection = L"JvtAddressBook";

// A null pointer becomes an empty string, so a lookup with a null url simply finds nothing (AddUrl
// refuses empty urls) and a null background name is stored as empty text.
std::string u8(const wchar_t* w) { return w ? plat::text::wide_to_utf8(w) : std::string(); }
std::string u8(const CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
CStringW wide(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

using guard = std::lock_guard<std::recursive_mutex>;

// Both lists share one table and differ only in the list column, 1 or 2, so saving one leaves the
// other's rows alone.
class meeting_lists final : public IQMMeetingListData {
 public:
  bool SaveFirstList(const std::vector<MeetingListEntry>& l) override { return save(1, l); }
  bool SaveSecondList(const std::vector<MeetingListEntry>& l) override { return save(2, l); }
  bool LoadFirstList(std::vector<MeetingListEntry>* out) override { return load(1, out); }
  bool LoadSecondList(std::vector<MeetingListEntry>* out) override { return load(2, out); }

 private:
  // Replaces the whole list: the old rows go first, so a shorter list leaves no tail behind, and
  // an empty one just clears it. pos counts from 0 in the vector's order, which load sorts by.
  bool save(int list, const std::vector<MeetingListEntry>& l) {
    guard g(db::lock());
    // Declared after the guard, so it is destroyed first and the transaction object ends while the
    // lock is still held. Keep this order.
    COrvaMainDBTransactionBlock block(0);
    db::stmt del("DELETE FROM meeting_lists WHERE list = ?1");
    if (!del.ok() || !del.bind(1, int64_t{list}).run()) return false;
    int64_t pos = 0;
    for (const auto& e : l) {
      db::stmt q("INSERT INTO meeting_lists(list, pos, number, mid, time, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
      if (!q.ok() || !q.bind(1, int64_t{list}).bind(2, pos++).bind(3, e.meetingNumber).bind(4, u8(e.meetingId))
                          .bind(5, e.time).bind(6, u8(e.data)).run())
        return false;
    }
    return true;
  }
  // The output is cleared before the query. After a false result it may hold the rows read before
  // the error, so use it only on true.
  bool load(int list, std::vector<MeetingListEntry>* out) {
    if (out == nullptr) return false;
    out->clear();
    guard g(db::lock());
    db::stmt q("SELECT number, mid, time, data FROM meeting_lists WHERE list = ?1 ORDER BY pos");
    if (!q.ok()) return false;
    q.bind(1, int64_t{list});
    while (q.step()) {
      MeetingListEntry e;
      e.meetingNumber = q.int64(0);
      e.meetingId = wide(q.text(1));
      e.time = q.int64(2);
      e.data = wide(q.text(3));
      out->push_back(std::move(e));
    }
    // step() also ends the loop on an error, so this check tells a complete list from one cut
    // short.
    return !q.error();
  }
};

// Removes a file only when it lies in the library's data folder.
void remove_own_file(const std::string& path) {
  // Rows hold whatever path AddUrl was given, which may be a file elsewhere on the disk; the
  // folder check keeps a reset from deleting it. The result of remove is ignored, so a file
  // already gone does not stop the reset.
  if (path_is_under(path, JvtDataFolder())) std::remove(path.c_str());
}

// A row is keyed by url and thumb (0 image, 1 thumbnail), so one url can have two rows. GetCount
// counts both.
class image_cache final : public IQMMeetingWebImageCache {
 public:
  int GetCount() override {
    guard g(db::lock());
    db::stmt q("SELECT COUNT(*) FROM web_images");
    return q.ok() && q.step() ? static_cast<int>(q.int64(0)) : 0;
  }
  bool GetPathOfUrl(const wchar_t* url, CStringW* path) override {
    guard g(db::lock());
    // Sorting by thumb prefers the full image; the thumbnail's path is returned only when there is
    // no row with thumb 0.
    db::stmt q("SELECT path FROM web_images WHERE url = ?1 ORDER BY thumb LIMIT 1");
    if (!q.ok() || !q.bind(1, u8(url)).step()) return false;
    if (path) *path = wide(q.text(0));
    return true;
  }
  bool ResetImages(int delete_files) override { return reset(0, delete_files); }
  bool ResetThumbnails(int delete_files) override { return reset(1, delete_files); }
  bool KnowsUrl(const wchar_t* url) override {
    guard g(db::lock());
    db::stmt q("SELECT 1 FROM web_images WHERE url = ?1");
    return q.ok() && q.bind(1, u8(url)).step();
  }
  // Drops both the image and the thumbnail row of the url but leaves their files on disk.
  bool RemoveUrl(const wchar_t* url) override {
    guard g(db::lock());
    db::stmt q("DELETE FROM web_images WHERE url = ?1");
    return q.ok() && q.bind(1, u8(url)).run();
  }
  // Adding a known pair replaces its path. Any thumb value other than 1 is stored as 0, so 2
  // counts as a full image.
  bool AddUrl(const wchar_t* url, const wchar_t* path, int thumb) override {
    if (url == nullptr || *url == 0 || path == nullptr) return false;
    guard g(db::lock());
    db::stmt q("INSERT INTO web_images(url, thumb, path) VALUES(?1, ?2, ?3) "
               "ON CONFLICT(url, thumb) DO UPDATE SET path = excluded.path");
    return q.ok() && q.bind(1, u8(url)).bind(2, int64_t{thumb == 1 ? 1 : 0}).bind(3, u8(path)).run();
  }

 private:
  bool reset(int thumb, int delete_files) {
    guard g(db::lock());
    // The paths must be read before the DELETE below, since the rows are the only record of them
    // here.
    if (delete_files) {
      db::stmt q("SELECT path FROM web_images WHERE thumb = ?1");
      if (q.ok()) {
        q.bind(1, int64_t{thumb});
        while (q.step()) remove_own_file(q.text(0));
      }
    }
    db::stmt q("DELETE FROM web_images WHERE thumb = ?1");
    return q.ok() && q.bind(1, int64_t{thumb}).run();
  }
};

// Kind 1 marks a default image and kind 2 a custom one, as the two resets show. RegisterImage
// stores any kind as given, and rows of another kind survive both resets.
class backgrounds final : public IQMVideoBackgroundData {
 public:
  int GetCount() override {
    guard g(db::lock());
    db::stmt q("SELECT COUNT(*) FROM backgrounds");
    return q.ok() && q.step() ? static_cast<int>(q.int64(0)) : 0;
  }
  bool ResetDefaultImages() override { return reset(1); }
  bool ResetCustomImages() override { return reset(2); }
  bool GetImageAt(int index, CStringW* path, int* kind) override {
    guard g(db::lock());
    // The index is a position in seq order, not seq itself: with seq 1, 2 and 5 left, index 2
    // gives the row with seq 5. Indexes therefore shift after a reset.
    db::stmt q("SELECT path, kind FROM backgrounds ORDER BY seq LIMIT 1 OFFSET ?1");
    // SQLite treats a negative OFFSET as 0, so without the index test -1 would return the first
    // image.
    if (index < 0 || !q.ok() || !q.bind(1, int64_t{index}).step()) return false;
    if (path) *path = wide(q.text(0));
    if (kind) *kind = static_cast<int>(q.int64(1));
    return true;
  }
  bool RegisterImage(const wchar_t* path, const wchar_t* name, int kind) override {
    std::string p;
    // The row stores p, the path split_windows_path produced, not the text passed in; the
    // existence check and the conflict on path use the same form.
    if (path == nullptr || !split_windows_path(u8(path), &p) || !plat::paths::file_exists(p)) return false;
    guard g(db::lock());
    // A new image goes to the end, starting at seq 1 in an empty table. Registering a path again
    // updates name and kind but keeps seq, so its position does not move.
    db::stmt q("INSERT INTO backgrounds(path, name, kind, seq) "
               "VALUES(?1, ?2, ?3, (SELECT COALESCE(MAX(seq), 0) + 1 FROM backgrounds)) "
               "ON CONFLICT(path) DO UPDATE SET name = excluded.name, kind = excluded.kind");
    return q.ok() && q.bind(1, p).bind(2, u8(name)).bind(3, int64_t{kind}).run();
  }

 private:
  bool reset(int kind) {
    guard g(db::lock());
    db::stmt q("DELETE FROM backgrounds WHERE kind = ?1");
    return q.ok() && q.bind(1, int64_t{kind}).run();
  }
};

// Matching runs in order: SetNumbersToMatch loads the numbers, GetNumbersToMatch hands them out in
// batches, SaveMatchResult stores the hits and GetMatchedEntries lists them.
class address_book final : public IOrvaAddressBookBuddyData {
 public:
  bool ReadPhoneNumber(CStringW* out) override { return read(L"number", out); }
  bool ReadCountryCode(CStringW* out) override { return read(L"country", out); }
  void OptionB(int v) override { write_int(L"optionB", v); }
  bool OptionA(int v) override { return write_int(L"optionA", v); }
  bool SaveRegistration(const wchar_t* number, const wchar_t* device_id) override {
    IOrvaAppPropData* p = GetOrvaAppPropData();
    if (p == nullptr) return false;
    COrvaMainDBTransactionBlock block(0);
    return p->SetStringValue(L"number", number, kAbSection, 0) &&
           p->SetStringValue(L"device", device_id, kAbSection, 0);
  }
  bool SetNumbersToMatch(const std::vector<CStringW>& numbers) override {
    guard g(db::lock());
    COrvaMainDBTransactionBlock block(0);
    // Earlier matches are dropped together with the old numbers, so results never mix two number
    // lists.
    if (!db::exec("DELETE FROM ab_numbers") || !db::exec("DELETE FROM ab_matched")) return false;
    int64_t seq = 0;
    for (const auto& n : numbers) {
      if (n.IsEmpty()) continue;
      db::stmt q("INSERT OR IGNORE INTO ab_numbers(number, seq, sent) VALUES(?1, ?2, 0)");
      // seq advances for an ignored duplicate too. The gaps do no harm, because seq is only sorted
      // by.
      if (!q.ok() || !q.bind(1, u8(n)).bind(2, seq++).run()) return false;
    }
    return true;
  }
  // Numbers are marked as sent when handed out, so the next call moves on. With 5 numbers and max
  // 2, calls give 2, 2, 1 and then an empty list, still with true.
  bool GetNumbersToMatch(std::vector<CStringW>* out, int max) override {
    if (out == nullptr || max <= 0) return false;
    out->clear();
    guard g(db::lock());
    COrvaMainDBTransactionBlock block(0);
    {
      // The inner scope ends this SELECT before the updates below change the same table.
      db::stmt q("SELECT number FROM ab_numbers WHERE sent = 0 ORDER BY seq LIMIT ?1");
      if (!q.ok()) return false;
      q.bind(1, int64_t{max});
      while (q.step()) out->push_back(wide(q.text(0)));
      if (q.error()) return false;
    }
    for (const auto& n : *out) {
      db::stmt q("UPDATE ab_numbers SET sent = 1 WHERE number = ?1");
      if (!q.ok() || !q.bind(1, u8(n)).run()) return false;
    }
    return true;
  }
  bool SaveMatchResult(int result, const std::vector<ABMatchEntry>& matched) override {
    if (result != 0) return true;  // a failed batch stores nothing
    guard g(db::lock());
    COrvaMainDBTransactionBlock block(0);
    for (const auto& e : matched) {
      // A number matched again takes the newer jid and name, also within one batch.
      db::stmt q("INSERT INTO ab_matched(number, jid, name) VALUES(?1, ?2, ?3) "
                 "ON CONFLICT(number) DO UPDATE SET jid = excluded.jid, name = excluded.name");
      if (!q.ok() || !q.bind(1, u8(e.number)).bind(2, u8(e.jid)).bind(3, u8(e.name)).run()) return false;
    }
    return true;
  }
  void ActionC() override { write_int(L"actionC", 1); }
  void OptionD(int v) override { write_int(L"optionD", v); }
  bool GetMatchedEntries(std::vector<ABMatchEntry>* out) override {
    if (out == nullptr) return false;
    out->clear();
    guard g(db::lock());
    db::stmt q("SELECT number, jid, name FROM ab_matched ORDER BY number");
    if (!q.ok()) return false;
    while (q.step()) out->push_back({wide(q.text(0)), wide(q.text(1)), wide(q.text(2))});
    return !q.error();
  }
  // Country "1" and number "555" give "+1 555"; without a country the number stands alone. No
  // stored number gives empty text and still true. The results of the two reads can be ignored
  // because read empties its output first.
  bool ReadText(CStringW* out) override {
    CStringW code, number;
    ReadCountryCode(&code);
    ReadPhoneNumber(&number);
    if (out == nullptr) return false;
    out->Empty();
    if (number.IsEmpty()) return true;
    *out = code.IsEmpty() ? number : CStringW(L"+") + code + L" " + number;
    return true;
  }
  bool SaveCountryCode(const wchar_t* code) override {
    IOrvaAppPropData* p = GetOrvaAppPropData();
    return p && p->SetStringValue(L"country", code, kAbSection, 0);
  }

 private:
  bool read(const wchar_t* key, CStringW* out) {
    IOrvaAppPropData* p = GetOrvaAppPropData();
    if (out) out->Empty();
    return p && p->GetStringValue(key, out, kAbSection) != 0;
  }
  bool write_int(const wchar_t* key, int v) {
    IOrvaAppPropData* p = GetOrvaAppPropData();
    return p && p->SetIntValue(key, v, kAbSection);
  }
};

// Creates the folder if needed on each call; an empty string means there is no data folder or it
// could not be created.
CStringW folder(const char* name) {
  const std::string data = JvtDataFolder();
  if (data.empty()) return CStringW();
  const std::string dir = plat::paths::join(data, name);
  if (!plat::paths::ensure_private_dir(dir)) return CStringW();
  return wide(dir);
}

}  // namespace

CStringW GetDefaultVideoBackgroundFolder() { return folder("VirtualBkgnd_Default"); }
CStringW GetCustomVideoBackgroundFolder() { return folder("VirtualBkgnd_Custom"); }

// The object is created once and never deleted, so a returned pointer stays valid until the
// process ends. The connection is tested on each call, so a null answer can turn into the store
// once the database is open. The three getters below work alike.
IQMMeetingListData* GetMeetingListData() {
  static auto* s = new meeting_lists;
  return testing_null_getters() || db::connection() == nullptr ? nullptr : s;
}
IQMMeetingWebImageCache* GetMeetingWebImageCache() {
  static auto* s = new image_cache;
  return testing_null_getters() || db::connection() == nullptr ? nullptr : s;
}
IQMVideoBackgroundData* GetVideoBackgroundData() {
  static auto* s = new backgrounds;
  return testing_null_getters() || db::connection() == nullptr ? nullptr : s;
}
IOrvaAddressBookBuddyData* GetOrvaAddressBookBuddyData() {
  static auto* s = new address_book;
  return testing_null_getters() || db::connection() == nullptr ? nullptr : s;
}

}  // namespace Jvt
