// The ping-list manager: a short list of ping-server addresses for the meeting processes. The
// list is kept across restarts in the settings ("com.orva.client.qclist", section "OrvaChat"),
// refilled from the web service through the application object when it is too short, and read
// by the conference-instance manager (the first address goes into every meeting's launch
// parameters) and by the peer-to-peer probing (IOrvaPingListProvider, from its own thread).
//
// The entries, the pending request id and the fetch flag are guarded by the lock; the attempt
// count and the sink belong to the UI thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/services.h"

struct OrvaPingListEntry {
  Jvt::CStringW address;
  int32_t flag = 1;  // 1 for every entry the manager makes
};

class COrvaPingListManagerImpl final : public COrvaPingListManager {
 public:
  static constexpr uint32_t kMaxEntries = 10;
  static constexpr uint32_t kMaxFetchAttempts = 3;

  COrvaPingListManagerImpl();
  ~COrvaPingListManagerImpl() override;
  COrvaPingListManagerImpl(const COrvaPingListManagerImpl&) = delete;
  COrvaPingListManagerImpl& operator=(const COrvaPingListManagerImpl&) = delete;

  // IOrvaPingListProvider
  int32_t GetFirstTwo(Jvt::CStringW* first, Jvt::CStringW* second) override;
  void Remove(const Jvt::CStringW& address) override;

  // Start-up: keeps the sink and reads the saved list.
  void NotifyAfterInit(IOrvaPingListSink* sink) override;
  // Splits a ";"-separated list into entries; an empty text counts as one failed fetch.
  void Parse(const Jvt::CStringW& text);
  // Appends an address unless empty or listed; a full list first drops its first entry with
  // flag 0, else its oldest.
  void Add(const Jvt::CStringW& address);
  // Idle: asks the sink for a new list when one is wanted and fewer than four were tried.
  void Fetch();
  // Termination: forgets the sink, saves the list ("a;b;") and empties it.
  void SaveAndClear();

  // The application object's view.
  void Stop() override { SaveAndClear(); }
  Jvt::CStringW GetPendingRequestId() override;
  void SetPendingRequestId(const Jvt::CStringW& requestId) override;
  int32_t GetFailureCount() override { return static_cast<int32_t>(fetchAttempts_); }
  void GetList(std::vector<Jvt::CStringW>* out) override;
  void TakeList(const Jvt::CStringW& text) override { Parse(text); }
  void IdleStep() override { Fetch(); }

  // Tests.
  int32_t NeedFetchForTesting();
  // Entries are made with flag 1; tests mark one 0 to see which one a full list drops.
  void SetFlagForTesting(const Jvt::CStringW& address, int32_t flag);
  std::vector<OrvaPingListEntry> EntriesForTesting();

 private:

  std::list<std::unique_ptr<OrvaPingListEntry>> entries_;  // oldest first; under lock_
  const uint32_t maxEntries_ = kMaxEntries;
  Jvt::CStringW pendingRequest_;  // under lock_
  int32_t needFetch_ = 0;         // under lock_
  uint32_t fetchAttempts_ = 0;    // UI thread
  Jvt::CCritical lock_;
  IOrvaPingListSink* sink_ = nullptr;  // UI thread
};
