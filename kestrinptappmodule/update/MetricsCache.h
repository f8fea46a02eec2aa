// Usage counts of one period (a day at most): the IM, application and conference parts with their
// twenty counters, the list of per-day entries that is compressed and cut before sending, and the
// JSON text the counts are stored in ({"datas":[entry...]}).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

// Whole seconds since 1970 of a cache's time.
int64_t MetricsSeconds(Jvt::Time t);
// The UTC month and day of month of a time: counts of one UTC day share them.
std::pair<int, int> MetricsUtcDay(Jvt::Time t);

class IMMetricsCache {
 public:
  virtual ~IMMetricsCache() = default;
  // Counters 1 to 16, in the table's order.
  virtual void Add(int index, uint64_t amount) = 0;
  virtual uint64_t Get(int index) const = 0;
  virtual void Reset() = 0;
};

class AppMetricsCache {
 public:
  virtual ~AppMetricsCache() = default;
  virtual void AddFirst(uint64_t amount) = 0;   // "login"
  virtual void AddSecond(uint64_t amount) = 0;  // "logout"
  virtual uint64_t GetFirst() const = 0;
  virtual uint64_t GetSecond() const = 0;
  virtual void Reset() = 0;
};

class ConfMetricsCache {
 public:
  virtual ~ConfMetricsCache() = default;
  virtual void AddFirst(uint64_t amount) = 0;   // "call_sent"
  virtual void AddSecond(uint64_t amount) = 0;  // "call_rcvd"
  virtual uint64_t GetFirst() const = 0;
  virtual uint64_t GetSecond() const = 0;
  virtual void Reset() = 0;
};

class IMMetricsCacheImp final : public IMMetricsCache {
 public:
  void Add(int index, uint64_t amount) override;
  uint64_t Get(int index) const override;
  void Reset() override;

 private:
  uint64_t counters_[16] = {};
};

class AppMetricsCacheImp final : public AppMetricsCache {
 public:
  void AddFirst(uint64_t amount) override { first_ += amount; }
  void AddSecond(uint64_t amount) override { second_ += amount; }
  uint64_t GetFirst() const override { return first_; }
  uint64_t GetSecond() const override { return second_; }
  void Reset() override { first_ = second_ = 0; }

 private:
  uint64_t first_ = 0, second_ = 0;
};

class ConfMetricsCacheImp final : public ConfMetricsCache {
 public:
  void AddFirst(uint64_t amount) override { first_ += amount; }
  void AddSecond(uint64_t amount) override { second_ += amount; }
  uint64_t GetFirst() const override { return first_; }
  uint64_t GetSecond() const override { return second_; }
  void Reset() override { first_ = second_ = 0; }

 private:
  uint64_t first_ = 0, second_ = 0;
};

// The JSON keys of the twenty counters, numbered 1 to 20 (index 0 unused).
extern const char* const kMetricsCounterKeys[21];

class MetricsCache {
 public:
  MetricsCache();
  virtual ~MetricsCache();
  MetricsCache(const MetricsCache&) = delete;
  MetricsCache& operator=(const MetricsCache&) = delete;

  // Each adds to its counter, then sets the end time to now.
  void AddImSent(uint64_t n);
  void AddImRcvd(uint64_t n);
  void AddEmojiSent(uint64_t n);
  void AddEmojiRcvd(uint64_t n);
  void AddFileSent(uint64_t n);
  void AddFileRcvd(uint64_t n);
  void AddImgSent(uint64_t n);
  void AddImgRcvd(uint64_t n);
  void AddVoiceSent(uint64_t n);
  void AddVoiceRcvd(uint64_t n);
  void AddVideoSent(uint64_t n);
  void AddVideoRcvd(uint64_t n);
  void AddGroupImSent(uint64_t n);
  void AddGroupImRcvd(uint64_t n);
  void AddE2eImSent(uint64_t n);
  void AddE2eImRcvd(uint64_t n);
  void AddLogin(uint64_t n);
  void AddLogout(uint64_t n);
  void AddCallSent(uint64_t n);
  void AddCallRcvd(uint64_t n);

  uint64_t GetImSent() const { return Get(1); }
  uint64_t GetImRcvd() const { return Get(2); }
  uint64_t GetEmojiSent() const { return Get(3); }
  uint64_t GetEmojiRcvd() const { return Get(4); }
  uint64_t GetFileSent() const { return Get(5); }
  uint64_t GetFileRcvd() const { return Get(6); }
  uint64_t GetImgSent() const { return Get(7); }
  uint64_t GetImgRcvd() const { return Get(8); }
  uint64_t GetVoiceSent() const { return Get(9); }
  uint64_t GetVoiceRcvd() const { return Get(10); }
  uint64_t GetVideoSent() const { return Get(11); }
  uint64_t GetVideoRcvd() const { return Get(12); }
  uint64_t GetGroupImSent() const { return Get(13); }
  uint64_t GetGroupImRcvd() const { return Get(14); }
  uint64_t GetE2eImSent() const { return Get(15); }
  uint64_t GetE2eImRcvd() const { return Get(16); }
  uint64_t GetLogin() const { return Get(17); }
  uint64_t GetLogout() const { return Get(18); }
  uint64_t GetCallSent() const { return Get(19); }
  uint64_t GetCallRcvd() const { return Get(20); }

  // End not before start and more than 1439 whole minutes after it.
  bool SpansOneDay() const;
  // Every counter to 0, start and end time to now.
  void Reset();

  // Counter 1 to 20 by number (a missing part adds nothing and reads 0).
  void Add(int number, uint64_t amount);
  uint64_t Get(int number) const;
  // Adds every counter of `other`.
  void AddAll(const MetricsCache& other);

  std::unique_ptr<IMMetricsCache> im;
  std::unique_ptr<AppMetricsCache> app;
  std::unique_ptr<ConfMetricsCache> conf;
  Jvt::Time timeStart;
  Jvt::Time timeEnd;
  Jvt::CStringW jid;
  Jvt::CStringW osName;
  bool kept = true;
};

class MetricsCacheList {
 public:
  static constexpr size_t kItemLimit = 100;

  MetricsCacheList() = default;
  ~MetricsCacheList();
  MetricsCacheList(const MetricsCacheList&) = delete;
  MetricsCacheList& operator=(const MetricsCacheList&) = delete;

  bool SpansMoreThanADay();
  bool Compress();
  void AbandonItemsExceedLimit();

  std::vector<MetricsCache*> members;
};

class MetricsCacheFormatter {
 public:
  // Appends the cache's entry to the list text (a new document when the text is empty).
  static bool MergeCache2Json(const MetricsCache& cache, Jvt::CStringW* listText, const Jvt::CStringW& jid,
                              const Jvt::CStringW& osName);
};

class Json2MetricsCacheParser {
 public:
  // List form: each entry becomes a new cache (kept false) appended to the list.
  static bool ParseJson2MetricsCacheItem(const Jvt::CStringW& text, MetricsCacheList* list);
  // Single form: the first entry's texts and times copied, its counters added.
  static bool ParseJson2MetricsCacheItem(const Jvt::CStringW& text, MetricsCache* cache);
};

// "win", "mac", "ios", "android", "bb10" for 1 to 5; "win" for any other number.
const wchar_t* MetricsOsName(int os);
