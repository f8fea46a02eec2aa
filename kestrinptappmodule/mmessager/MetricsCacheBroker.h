// The IM metrics broker the application object, the conference-instance manager and the
// messenger share (made after sign-in when the service enables metrics for the user, freed by
// the application object). It owns the live cache of the day's counts, saves it in the
// messenger's database at most every 300 s, merges it into the stored list at midnight (UTC),
// at sign-out and when a send request goes out, and sends the list once it covers more than a
// day. Everything runs on the UI thread; the broker has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outside/jvt/jvt_string.h"

class MetricsCache;
namespace KV_webservice {
class IMetricsData;
}  // namespace KV_webservice

namespace ns_orva_messager {

class MetricsDataState;

// What the broker needs of the messenger's data object: the signed-in user (empty when none)
// and the user's two stored texts, the list of day entries and the live cache. Each write and
// read answers non-zero on success.
class IMetricsCacheStore {
 public:
  virtual ~IMetricsCacheStore() = default;
  virtual Jvt::CStringW GetMyJID() = 0;
  virtual int32_t LoadMetricsCacheList(Jvt::CStringW& out) = 0;
  virtual int32_t SaveMetricsCacheList(const Jvt::CStringW& text) = 0;
  virtual int32_t LoadLiveMetricsCache(Jvt::CStringW& out) = 0;
  virtual int32_t SaveLiveMetricsCache(const Jvt::CStringW& text) = 0;
};

// The messenger's web-service interface's send-IM-metrics request: true when the request was
// created (its id written); the data object stays the caller's.
class IMetricsSender {
 public:
  virtual ~IMetricsSender() = default;
  virtual bool SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) = 0;
};

// The attributes of one chat message the broker counts.
struct MetricsMessage {
  int32_t direction = 0;  // 2: sent by this user; anything else: received
  int32_t kind = 0;       // 0 text, 1 image, 2 voice, 3 video, 10 file
  bool e2e = false;
  Jvt::CStringW groupId;  // empty outside group chats
  bool hasEmojiList = false;
  size_t emojiCount = 0;  // entries of a text message's emoji list
};

// Calls made and received, added to "call_sent" and "call_rcvd".
struct MetricsCallCounts {
  uint64_t made = 0;
  uint64_t received = 0;
};

class MetricsCacheBroker {
 public:
  static constexpr int64_t kLiveSaveSeconds = 300;

  MetricsCacheBroker();
  virtual ~MetricsCacheBroker();
  MetricsCacheBroker(const MetricsCacheBroker&) = delete;
  MetricsCacheBroker& operator=(const MetricsCacheBroker&) = delete;

  // Set by the application object right after construction; neither is owned.
  void SetMessengerData(IMetricsCacheStore* data) { m_data = data; }
  void SetMessengerWebService(IMetricsSender* sender) { m_sender = sender; }
  IMetricsCacheStore* messengerData() const { return m_data; }
  IMetricsSender* messengerWebService() const { return m_sender; }

  virtual void OnUserSignIn();
  virtual void OnUserSignOut();
  // One chat message, sent or received (nothing without a message).
  virtual void CountMessage(const MetricsMessage* message);
  // Adds both amounts, then saves the live cache when due.
  virtual void CountCalls(const MetricsCallCounts& counts);
  // The two adds CountCalls makes ("call_sent", "call_rcvd"), without the save.
  virtual void AddFirstCount(int64_t count);
  virtual void AddSecondCount(int64_t count);
  // The heartbeat's daily step: the live cache of an earlier UTC day goes into the list.
  virtual void CacheMsgMetrics();
  // 1 when there was nothing to send or a request went out; 0 otherwise.
  virtual int SubmitMetricsDataIfNeeded();
  // The service's answer to the request the broker sent last (any other id is ignored).
  virtual void WSResponse_SendIMMetrics(const Jvt::CStringW& requestId, int32_t result);

  // Writes the live cache as the stored live text unless it was written less than 300 s ago.
  void SaveLiveCacheIfDue();
  // Appends the live cache to the stored list (a list that cannot take it is started anew).
  bool MergeLiveCacheIntoList();
  void PrintLogForIMMetricsList(KV_webservice::IMetricsData* data);

  MetricsCache* liveCache() const { return m_liveCache; }
  const Jvt::CStringW& listText() const { return m_listText; }
  Jvt::CStringW& mutableListText() { return m_listText; }
  const Jvt::CStringW& lastRequestId() const { return m_lastRequestId; }
  MetricsDataState* state() const { return m_state; }

 private:
  MetricsCache* m_liveCache = nullptr;
  IMetricsCacheStore* m_data = nullptr;
  IMetricsSender* m_sender = nullptr;
  Jvt::CStringW m_listText;
  MetricsDataState* m_state = nullptr;
  Jvt::CStringW m_lastRequestId;
  // The stored list as the last request carried it: a success removes only these entries.
  Jvt::CStringW m_sentListText;
  int64_t m_lastLiveSave = 0;  // seconds since 1970; 0 when never saved
};

// The cache counts in pairs of 32-bit halves packed into one 64-bit word (low half first):
// the calls made, then the calls received.
inline void AddCountPairs(MetricsCacheBroker* cache, int32_t firstLow, int32_t firstHigh,
                          int32_t secondLow, int32_t secondHigh) {
  auto pack = [](int32_t low, int32_t high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(low)) |
           static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32;
  };
  cache->CountCalls(MetricsCallCounts{pack(firstLow, firstHigh), pack(secondLow, secondHigh)});
}

}  // namespace ns_orva_messager
