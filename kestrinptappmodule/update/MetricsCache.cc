/*
 * Counts message, login and call activity for a period, folds stored periods together by user,
 * system and UTC day, and turns entries into JSON text and back. A number from 1 to 20 names a
 * counter throughout: it selects the part that holds the count and the key it is stored under.
 * Text becomes caches through ReadEntry, which checks an entry whole before it writes. A list must
 * be compressed before it is cut, because cutting drops from the front and relies on the order by
 * start time. The kept flag decides ownership: a list deletes the members whose flag is false.
 */
#include "kestrinptappmodule/update/MetricsCache.h"

#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

// The position is the counter number, so slot 0 stays empty and counter 13 is stored as
// group_im_sent. Stored text is matched by these strings: rename a key and ReadEntry no longer
// finds the old count.
const char* const kMetricsCounterKeys[21] = {
    "",           "im_sent",    "im_rcvd",    "emoji_sent",    "emoji_rcvd",    "file_sent",   "file_rcvd",
    "img_sent",   "img_rcvd",   "voice_sent", "voice_rcvd",    "video_sent",    "video_rcvd",  "group_im_sent",
    "group_im_rcvd", "e2e_im_sent", "e2e_im_rcvd", "login",    "logout",        "call_sent",   "call_rcvd"};

namespace {

std::string Utf8(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
Jvt::CStringW MetricsCacheWide(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

void StableSortByStart(std::vector<MetricsCache*>& v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const MetricsCache* a, const MetricsCache* b) { return a->timeStart < b->timeStart; });
}

// Reads a document; false when it does not parse (or nests too deeply).
bool ParseDocument(const std::string& text, Json::Value* root) {
  return tqn::json::parse(text, root);
}

std::string WriteDocument(const Json::Value& root) {
  // The compact form: no white space, a line end at the end.
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, root) + "\n";
}

// One stored entry read into a cache; false when a field has the wrong type (the text then
// counts as not parsing, never an abort).
bool ReadEntry(const Json::Value& e, MetricsCache* c, bool addCounters) {
  // Looking up a key in a string or number is an error in the JSON library, so this test comes
  // first. A missing key reads as null, which the checks below accept.
  if (!e.isObject()) return false;
  const Json::Value& jid = e["jid"];
  const Json::Value& os = e["os_info"];
  if ((!jid.isNull() && !jid.isString()) || (!os.isNull() && !os.isString())) return false;
  for (int n = 1; n <= 20; ++n) {
    const Json::Value& v = e[kMetricsCounterKeys[n]];
    if (!v.isNull() && !v.isUInt64()) return false;
  }
  // A time outside years 1..9999 (either side of 1970) is no time this cache wrote: the text
  // counts as not parsing rather than carrying a time that overflows on its way to microseconds.
  constexpr int64_t kFurthestSeconds = 253402300799;  // 9999-12-31 23:59:59 UTC
  for (const char* key : {"time_start", "time_end"}) {
    const Json::Value& v = e[key];
    if (!v.isNull() && !v.isInt64()) return false;
    if (!v.isNull() && (v.asInt64() > kFurthestSeconds || v.asInt64() < -kFurthestSeconds)) return false;
  }
  // The checks are done by this point, so a refused entry leaves the cache untouched.
  c->jid = MetricsCacheWide(jid.isString() ? jid.asString() : std::string());
  c->osName = MetricsCacheWide(os.isString() ? os.asString() : std::string());
  // With addCounters false the call serves as a check on a throwaway cache. With true the counts
  // go on top of what the cache holds, while texts and times are replaced.
  if (addCounters) {
    for (int n = 1; n <= 20; ++n) {
      const Json::Value& v = e[kMetricsCounterKeys[n]];
      if (!v.isNull()) c->Add(n, v.asUInt64());
    }
  }
  c->timeStart = Jvt::Time::FromTimeT(static_cast<time_t>(e["time_start"].isNull() ? 0 : e["time_start"].asInt64()));
  c->timeEnd = Jvt::Time::FromTimeT(static_cast<time_t>(e["time_end"].isNull() ? 0 : e["time_end"].asInt64()));
  return true;
}

}  // namespace

int64_t MetricsSeconds(Jvt::Time t) { return static_cast<int64_t>(t.ToTimeT()); }

// Months count from 0, so 5 March gives {2, 5}.
std::pair<int, int> MetricsUtcDay(Jvt::Time t) {
  time_t s = t.ToTimeT();
  std::tm tm{};
  gmtime_r(&s, &tm);
  return {tm.tm_mon, tm.tm_mday};
}

const wchar_t* MetricsOsName(int os) {
  switch (os) {
    case 2: return L"mac";
    case 3: return L"ios";
    case 4: return L"android";
    case 5: return L"bb10";
    default: return L"win";
  }
}

// ---- parts ----

void IMMetricsCacheImp::Add(int index, uint64_t amount) {
  if (index >= 1 && index <= 16) counters_[index - 1] += amount;
}
uint64_t IMMetricsCacheImp::Get(int index) const { return index >= 1 && index <= 16 ? counters_[index - 1] : 0; }
void IMMetricsCacheImp::Reset() { std::fill(std::begin(counters_), std::end(counters_), 0); }

// ---- the cache ----

MetricsCache::MetricsCache()
    : im(std::make_unique<IMMetricsCacheImp>()),
      app(std::make_unique<AppMetricsCacheImp>()),
      conf(std::make_unique<ConfMetricsCacheImp>()),
      timeStart(Jvt::Time::Now()),
      timeEnd(timeStart) {}

MetricsCache::~MetricsCache() = default;

// Sends the number to its part: 1 to 16 to im, 17 and 18 to app, 19 and 20 to conf. The end time
// is left alone, unlike in AddImSent and its siblings, so reading stored text or merging entries
// does not move it to now.
void MetricsCache::Add(int number, uint64_t amount) {
  if (number >= 1 && number <= 16) {
    if (im) im->Add(number, amount);
  } else if (number == 17 || number == 18) {
    if (app) number == 17 ? app->AddFirst(amount) : app->AddSecond(amount);
  } else if (number == 19 || number == 20) {
    if (conf) number == 19 ? conf->AddFirst(amount) : conf->AddSecond(amount);
  }
}

uint64_t MetricsCache::Get(int number) const {
  if (number >= 1 && number <= 16) return im ? im->Get(number) : 0;
  if (number == 17 || number == 18) return app ? (number == 17 ? app->GetFirst() : app->GetSecond()) : 0;
  if (number == 19 || number == 20) return conf ? (number == 19 ? conf->GetFirst() : conf->GetSecond()) : 0;
  return 0;
}

void MetricsCache::AddAll(const MetricsCache& other) {
  for (int n = 1; n <= 20; ++n) Add(n, other.Get(n));
}

#define METRICS_ADD(Name, Number)            \
  void MetricsCache::Name(uint64_t n) {      \
    Add(Number, n);                          \
    timeEnd = Jvt::Time::Now();              \
  }
METRICS_ADD(AddImSent, 1)
METRICS_ADD(AddImRcvd, 2)
METRICS_ADD(AddEmojiSent, 3)
METRICS_ADD(AddEmojiRcvd, 4)
METRICS_ADD(AddFileSent, 5)
METRICS_ADD(AddFileRcvd, 6)
METRICS_ADD(AddImgSent, 7)
METRICS_ADD(AddImgRcvd, 8)
METRICS_ADD(AddVoiceSent, 9)
METRICS_ADD(AddVoiceRcvd, 10)
METRICS_ADD(AddVideoSent, 11)
METRICS_ADD(AddVideoRcvd, 12)
METRICS_ADD(AddGroupImSent, 13)
METRICS_ADD(AddGroupImRcvd, 14)
METRICS_ADD(AddE2eImSent, 15)
METRICS_ADD(AddE2eImRcvd, 16)
METRICS_ADD(AddLogin, 17)
METRICS_ADD(AddLogout, 18)
METRICS_ADD(AddCallSent, 19)
METRICS_ADD(AddCallRcvd, 20)
#undef METRICS_ADD

bool MetricsCache::SpansOneDay() const {
  // The minutes are whole, so 23 h 59 min 59 s gives 1439 and fails, while 24 h gives 1440 and
  // passes.
  return timeEnd >= timeStart && (timeEnd - timeStart).InMinutes() > 1439;
}

// jid, osName and kept survive, so the cache goes on counting for the same user.
void MetricsCache::Reset() {
  if (im) im->Reset();
  if (app) app->Reset();
  if (conf) conf->Reset();
  timeStart = Jvt::Time::Now();
  timeEnd = timeStart;
}

// ---- the list ----

MetricsCacheList::~MetricsCacheList() {
  // A kept member belongs to someone else, such as the live cache that NeedSendData lends to its
  // list.
  for (MetricsCache* c : members) {
    if (c && !c->kept) delete c;
  }
}

// With two or more members, measures from the earliest start to the end of the entry that starts
// last, and leaves members sorted by start. From Monday 10:00, an end on Tuesday 09:30 gives 1410
// minutes and false; 10:00 gives 1440 and true.
bool MetricsCacheList::SpansMoreThanADay() {
  if (members.empty()) return false;
  if (members.size() == 1) return members[0]->SpansOneDay();
  StableSortByStart(members);
  const Jvt::Time start = members.front()->timeStart;
  const Jvt::Time end = members.back()->timeEnd;
  return end > start && (end - start).InMinutes() > 1439;
}

// Replaces the members with new entries that hold their sums. For one user and system, members
// ending 1 May 10:00, 1 May 18:00 and 2 May 09:00 UTC, with starts in that order, become two
// entries: the first keeps the earliest start and ends at 18:00, and the third member opens the
// second.
bool MetricsCacheList::Compress() {
  if (members.empty()) return true;
  // By JID, then by OS name, each in ascending text order.
  std::map<std::wstring, std::map<std::wstring, std::vector<MetricsCache*>>> groups;
  for (MetricsCache* c : members) groups[std::wstring(c->jid.view())][std::wstring(c->osName.view())].push_back(c);
  std::vector<MetricsCache*> entries;
  for (auto& [jid, byOs] : groups) {
    for (auto& [os, group] : byOs) {
      StableSortByStart(group);
      // A new entry's end time is now, so a member that ended earlier goes straight in without
      // meeting the day test.
      auto* current = new MetricsCache();
      current->kept = false;
      bool open = true;
      entries.push_back(current);
      for (MetricsCache* m : group) {
        if (m->timeEnd > current->timeEnd) {
          if (MetricsUtcDay(m->timeEnd) == MetricsUtcDay(current->timeEnd)) {
            // Same UTC day: the entry grows, and its start and names stay those of the member that
            // opened it.
            open = false;
          } else {
            current = new MetricsCache();
            current->kept = false;
            open = true;
            entries.push_back(current);
          }
        }
        current->AddAll(*m);
        if (open) {
          current->timeStart = m->timeStart;
          current->jid = m->jid;
          current->osName = m->osName;
        }
        current->timeEnd = m->timeEnd;
      }
    }
  }
  if (groups.empty()) return false;
  // The groups came out in jid order, but AbandonItemsExceedLimit needs the earliest start in
  // front.
  StableSortByStart(entries);
  // The counts are in the new entries by now, so the old members can go. A kept one is not deleted
  // but does leave the list.
  for (MetricsCache* c : members) {
    if (c && !c->kept) delete c;
  }
  members = std::move(entries);
  return true;
}

// Drops the entries with the earliest starts, given the order Compress leaves. With 130 members
// the first 30 go and 100 stay.
void MetricsCacheList::AbandonItemsExceedLimit() {
  JVT_LOG(1) << "[MetricsCacheList::AbandonItemsExceedLimit] current items count: " << members.size()
             << "limit: " << kItemLimit;
  if (members.size() <= kItemLimit) return;
  const size_t drop = members.size() - kItemLimit;
  for (size_t i = 0; i < drop; ++i) {
    if (members[i] && !members[i]->kept) delete members[i];
  }
  members.erase(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(drop));
}

// ---- JSON ----

bool MetricsCacheFormatter::MergeCache2Json(const MetricsCache& cache, Jvt::CStringW* listText,
                                            const Jvt::CStringW& jid, const Jvt::CStringW& osName) {
  if (listText == nullptr) return false;
  Json::Value entry(Json::objectValue);
  entry["jid"] = Utf8(jid);
  entry["time_start"] = static_cast<Json::UInt64>(std::max<int64_t>(0, MetricsSeconds(cache.timeStart)));
  entry["time_end"] = static_cast<Json::UInt64>(std::max<int64_t>(0, MetricsSeconds(cache.timeEnd)));
  entry["os_info"] = Utf8(osName);
  for (int n = 1; n <= 20; ++n) entry[kMetricsCounterKeys[n]] = static_cast<Json::UInt64>(cache.Get(n));

  Json::Value root(Json::objectValue);
  bool ok = true;
  if (listText->IsEmpty()) {
    root["datas"] = Json::Value(Json::arrayValue);
    root["datas"].append(entry);
  } else if (!ParseDocument(Utf8(*listText), &root)) {
    ok = false;
  } else if (!root.isObject()) {
    JVT_LOG(1) << "[Json2MetricsCacheParser::MergeCache2Json] cannot find datas member in json:" << *listText;
    return false;
  } else {
    // This lookup adds a missing datas as null, and append later turns the null into an array.
    Json::Value& datas = root["datas"];
    if (!datas.isNull() && !datas.isArray()) {
      ok = false;
    } else {
      const std::wstring want = plat::text::fold_case(jid.view());
      // One list belongs to one user: a single entry with another jid, letter case aside, refuses
      // the merge.
      for (const Json::Value& e : datas) {
        // An entry the parser would refuse makes the text count as not parsing.
        MetricsCache probe;
        if (!ReadEntry(e, &probe, false)) {
          ok = false;
          break;
        }
        const std::wstring have = plat::text::fold_case(plat::text::utf8_to_wide(e["jid"].asString()));
        if (have != want) {
          ok = false;
          break;
        }
      }
      if (ok) datas.append(entry);
    }
  }
  // After a failure the text still holds what came in, which is why MergeLiveCacheIntoList empties
  // it before trying again.
  if (ok) *listText = MetricsCacheWide(WriteDocument(root));
  JVT_LOG(1) << "[MetricsCacheFormatter::MergeCache2Json] result merged json:  " << *listText << "return value"
             << ok;
  return ok;
}

bool Json2MetricsCacheParser::ParseJson2MetricsCacheItem(const Jvt::CStringW& text, MetricsCacheList* list) {
  if (text.IsEmpty()) return true;
  Json::Value root;
  if (list == nullptr || !ParseDocument(Utf8(text), &root)) return false;
  if (!root.isObject()) {
    JVT_LOG(1) << "[Json2MetricsCacheParser::ParseJson2MetricsCacheItem] cannot find datas member in json:" << text;
    return false;
  }
  const Json::Value& datas = root["datas"];
  if (!datas.isNull() && !datas.isArray()) return false;
  // Entries wait here until the last one has passed, so a bad third entry frees the first two and
  // leaves the list unchanged.
  std::vector<std::unique_ptr<MetricsCache>> read;
  for (const Json::Value& e : datas) {
    auto c = std::make_unique<MetricsCache>();
    c->kept = false;
    if (!ReadEntry(e, c.get(), true)) return false;
    read.push_back(std::move(c));
  }
  for (auto& c : read) list->members.push_back(c.release());
  return true;
}

bool Json2MetricsCacheParser::ParseJson2MetricsCacheItem(const Jvt::CStringW& text, MetricsCache* cache) {
  if (text.IsEmpty()) return true;
  bool ok = false;
  Json::Value root;
  if (cache != nullptr && ParseDocument(Utf8(text), &root)) {
    if (!root.isObject()) {
      JVT_LOG(1) << "[Json2MetricsCacheParser::ParseJson2MetricsCacheItem] cannot find datas member in json:" << text;
    } else {
      const Json::Value& datas = root["datas"];
      if (datas.isArray() && !datas.empty()) {
        // Checked whole before anything is copied: a bad entry leaves the cache as it was.
        MetricsCache probe;
        // Stored counts are added: a cache with im_sent 2 and a stored 5 ends with 7, and takes
        // over the stored times and names.
        if (ReadEntry(datas[0], &probe, false)) ok = ReadEntry(datas[0], cache, true);
      }
    }
  }
  JVT_LOG(1) << "[Json2MetricsCacheParser::ParseJson2MetricsCacheItem] result :  " << ok;
  return ok;
}
