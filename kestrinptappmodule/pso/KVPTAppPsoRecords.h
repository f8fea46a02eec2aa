// The white-label layer's small interfaces and records: the meeting-information store, the
// feature controller and the records of the partner meeting calls and the partner sign-in error.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"

class CKVPTAppPso;

// A meeting start through the partner web interface.
struct PartnerMeetingRecord {
  int64_t meetingNumber = 0;
  Jvt::CStringW first;
  Jvt::CStringW second;
};

// A meeting join through the partner web interface.
struct PartnerJoinRecord {
  Jvt::CStringW first;
  int64_t meetingNumber = 0;
  Jvt::CStringW second;
  int32_t flag1 = 0;
  int32_t flag2 = 0;
  Jvt::CStringW third;
  int32_t option = 0;
  Jvt::CStringW fourth;
  int32_t last = 0;
};

// A sign-in with a locally stored token: the login type, the token and extra key/value pairs
// (of equal keys the first counts).
struct LocalTokenRecord {
  int32_t loginType = 0;
  Jvt::CStringW token;
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> extra;
};

// The running meeting a partner call-status event names: its number and id (0 and empty
// without one).
struct PartnerCallStatusRecord {
  int64_t meetingNumber = 0;
  Jvt::CStringW meetingId;
};

// A deferred piece of work of the white-label layer's task queues.
class ITaskBase {
 public:
  virtual ~ITaskBase() = default;
  virtual void Run() = 0;
};

// The last partner sign-in error: a value and a text.
struct PartnerLoginError {
  int32_t value = 0;
  Jvt::CStringW text;
};

class IMeetingInfoStorage {
 public:
  // Copies the value stored under `key` into *out: 1 when found, else 0.
  virtual int Lookup(const Jvt::CStringW& key, Jvt::CStringW* out) = 0;

 protected:
  ~IMeetingInfoStorage() = default;
};

// The process-wide meeting-information store (created on first use, UI thread only). Nothing
// in the module adds entries; it is emptied when a meeting ends.
class MeetingInfoStorage final : public IMeetingInfoStorage {
 public:
  static MeetingInfoStorage& Instance();
  int Lookup(const Jvt::CStringW& key, Jvt::CStringW* out) override;
  void Clear() { m_values.clear(); }
  // Tests and the host's own callers fill it.
  void Set(const Jvt::CStringW& key, const Jvt::CStringW& value) { m_values[key] = value; }

 private:
  MeetingInfoStorage() = default;
  std::map<Jvt::CStringW, Jvt::CStringW> m_values;
};

class IFeatureController {
 public:
  virtual int IsFeatureOn() = 0;           // 0: the answer of 1
  virtual int IsMessengerFeatureOn() = 0;  // 1
  virtual int IsWhiteLabelFeatureOn() = 0; // 2: always 1
  virtual ~IFeatureController() = default; // 3
};

// The feature controller: the messenger feature is on when the owner's messenger is ready and
// runs in messaging mode 1.
class CFeatureController final : public IFeatureController {
 public:
  int IsFeatureOn() override { return IsMessengerFeatureOn(); }
  int IsMessengerFeatureOn() override;
  int IsWhiteLabelFeatureOn() override { return 1; }
  void SetOwner(CKVPTAppPso* owner) { m_owner = owner; }

 private:
  CKVPTAppPso* m_owner = nullptr;
};
