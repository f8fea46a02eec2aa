// Recording doubles of what the local-share service and room detection use of the application
// object: the helper, the web-request runner provider with its request runner, the monitor
// logger, the media worker, the service's sink and a detection observer. Each records its calls
// as text in one list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "kestrinptappmodule/mediaapi/DetectRoomHelper.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"
#include "kestrinptappmodule/mediaapi/MediaAPIWorker.h"
#include "kestrinptappmodule/tests/null_monitor_logger.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"

namespace localshare_test {

// The std::string copy is made while the converted temporary is still alive, so the result does
// not depend on the view taken from it.
inline std::string U8(const Jvt::CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }
inline Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

// One list is shared by pointer between the doubles of a test, so entries from different objects
// stand in the order the calls happened and can be compared across them.
struct Calls {
  std::vector<std::string> list;
  void Add(const std::string& s) { list.push_back(s); }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    // rfind with position 0 can match only at the start, so this tests for a prefix. "Media
    // type=2" counts stop requests alone, "Media " counts starts and stops, and an empty prefix
    // counts every entry.
    for (const auto& c : list) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // Returns copies in call order. Tests call back() on the result, which is valid only if at least
  // one entry has matched.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : list)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

class MonitorLoggerDouble final : public NullMonitorLogger {
 public:
  explicit MonitorLoggerDouble(Calls* calls) : calls_(calls) {}
  int MonitorLogNoop2(const Jvt::CStringW& e, const Jvt::CStringW& a, const Jvt::CStringW& b,
                      const Jvt::CStringW& c) override {
    calls_->Add("DP " + U8(e) + "|" + U8(a) + "|" + U8(b) + "|" + U8(c));
    return 0;
  }

 private:
  // Borrowed, as in the other doubles: the list must outlive the object that records into it.
  Calls* calls_;
};

class HelperDouble final : public localshare_service::IOrvaLocalShareServiceHelper {
 public:
  // The logger gets the same list, so its "DP" entries fall in sequence with the helper's own.
  explicit HelperDouble(Calls* calls) : calls_(calls), logger_(calls) {}
  pt_media::ZAVMediaAPI* GetMediaAPI() override { return media; }
  void LSS_GetUserText(Jvt::CStringW* out) override { *out = account; }
  // The answer is steered by joinAnswer: non-zero gives fail reason 0, zero gives 77. The flag is
  // only read for the record, so the caller must have set it before the call.
  int LSS_JoinMeetingWithParingCode(const localshare_service::PairingCodeInfo& code,
                                    int32_t* flag, int32_t* failReason) override {
    calls_->Add("JoinCode " + U8(code.code) + "|" + U8(code.previousCode) + "|" +
                U8(code.roomSecret) + "|" + std::to_string(*flag));
    *failReason = joinAnswer != 0 ? 0 : 77;
    return joinAnswer;
  }
  int LSS_JoinMeetingWithMeetingNumber(uint64_t number, int32_t* flag,
                                       int32_t* failReason) override {
    calls_->Add("JoinNumber " + std::to_string(number) + "|" + std::to_string(*flag));
    *failReason = joinAnswer != 0 ? 0 : 77;
    return joinAnswer;
  }
  // The id is written even when verifyAnswer is 0. The counter is shared with the refresh call, so
  // a verify followed by a refresh yields "verify-1" and "refresh-2", and no two ids are equal.
  int LSS_VerifyMeetingNumber(uint64_t number, Jvt::CStringW* id) override {
    calls_->Add("Verify " + std::to_string(number));
    *id = W("verify-" + std::to_string(++n_));
    return verifyAnswer;
  }
  // Shares joinAnswer with the two join calls, but has no fail reason to fill in.
  int LSS_HandleUrlAction(const KV_webservice::PTJoinParam& r) override {
    calls_->Add("UrlAction " + U8(r.directShareKey));
    return joinAnswer;
  }
  void LSS_ChangeMeetingState(int32_t s) override { calls_->Add("MeetingState " + std::to_string(s)); }
  // The value is kept as a number as well as text, so a test can compare the sequence of states
  // without parsing entries.
  void LSS_NotifyUI(int32_t v) override {
    calls_->Add("Status " + std::to_string(v));
    statuses.push_back(v);
  }
  void LSS_StopShareMeeting() override { calls_->Add("LeaveMeeting"); }
  IPTMonitorLogger* LSS_GetMonitorLogger() override { return &logger_; }
  int LSS_NotifyQR2RefreshSharingCode(const Jvt::CStringW& code, Jvt::CStringW* id) override {
    calls_->Add("Refresh " + U8(code));
    *id = W("refresh-" + std::to_string(++n_));
    return refreshAnswer;
  }

  // Null until a test sets it; the helper does not own the client.
  pt_media::ZAVMediaAPI* media = nullptr;
  Jvt::CStringW account = L"acct-1";
  int joinAnswer = 1;
  int verifyAnswer = 1;
  int refreshAnswer = 1;
  std::vector<int32_t> statuses;

 private:
  Calls* calls_;
  MonitorLoggerDouble logger_;
  int n_ = 0;
};

class RequestRunnerDouble final : public KV_webservice::IKVWebServiceRequestRunner {
 public:
  explicit RequestRunnerDouble(Calls* calls) : calls_(calls) {}
  // Not recorded: a request run directly on the runner leaves no entry in the list.
  int RunRequest(KV_webservice::BaseRequest*, int) override { return 0; }
  // Records the id and flag, for example "Take web-1|0", and returns null, so the caller gets no
  // request object back to handle.
  KV_webservice::BaseRequest* TakeRequest(const Jvt::CStringW& id, int flag) override {
    calls_->Add("Take " + U8(id) + "|" + std::to_string(flag));
    return nullptr;
  }

 private:
  Calls* calls_;
};

class RunnerProviderDouble final : public IWebReqRunnerProvider {
 public:
  explicit RunnerProviderDouble(Calls* calls) : calls_(calls), runner_(calls) {}
  KV_webservice::IKVWebServiceRequestRunner* GetRequestRunner() override {
    return hasRunner ? &runner_ : nullptr;
  }
  // With answer 0 the attempt is still recorded, but the id, lastId and counter stay as they were.
  // Otherwise the new id is also kept in lastId, so a test can answer the query under the id the
  // code under test received.
  int RunWebRequest(const Jvt::CStringW& code, Jvt::CStringW* id) override {
    calls_->Add("QueryRoom " + U8(code));
    if (answer == 0) return 0;
    lastId = W("web-" + std::to_string(++n_));
    *id = lastId;
    return 1;
  }
  int answer = 1;
  // Set to false to make GetRequestRunner return null, which leaves a pending web request with
  // nothing to take it back.
  bool hasRunner = true;
  Jvt::CStringW lastId;

 private:
  Calls* calls_;
  RequestRunnerDouble runner_;
  int n_ = 0;
};

class MediaWorkerDouble final : public pt_media::IMediaAPIWorker {
 public:
  explicit MediaWorkerDouble(Calls* calls) : calls_(calls) {}
  int ForwardMediaAPIRequest(pt_media::MediaAPIRequest* r) override {
    // The id is put into the request before the entry is built, so the text shows it. It is
    // assigned even when the worker then refuses, so a refused request uses up a number too.
    r->requestId = W("media-" + std::to_string(++n_));
    calls_->Add("Media type=" + std::to_string(r->type) + " mode=" + std::to_string(r->mode) +
                " max=" + std::to_string(r->maxSeconds) + " check=" +
                std::to_string(r->checkAudioDevice) + " id=" + U8(r->requestId));
    lastId = r->requestId;
    return answer;
  }
  // Zero means accepted here, the reverse of the helper and the runner provider, where zero is the
  // failure.
  int answer = 0;
  Jvt::CStringW lastId;

 private:
  Calls* calls_;
  int n_ = 0;
};

class SinkDouble final : public localshare_service::ILocalShareServiceSink {
 public:
  explicit SinkDouble(Calls* calls) : calls_(calls) {}
  void OnPresentResult(int32_t code, int32_t flag) override {
    calls_->Add("OnPresentResult " + std::to_string(code) + "," + std::to_string(flag));
  }
  void OnProxyStateChanged(int32_t s) override {
    calls_->Add("OnProxyStateChanged " + std::to_string(s));
  }
  void OnShareConflict(const Jvt::CStringW& a, const Jvt::CStringW& b) override {
    calls_->Add("OnShareConflict " + U8(a) + "," + U8(b));
  }

 private:
  Calls* calls_;
};

class ObserverDouble final : public detect_qr::IDetectRoomObserver {
 public:
  ObserverDouble(Calls* calls, std::string name, int answer)
      : calls_(calls), name_(std::move(name)), answer_(answer) {}
  // The three arguments are addresses carried as integers. The casts hold only if the sender
  // passes exactly these types, non-null and alive for the whole call. Everything is turned into
  // text at once, so the entry stays valid after the job is gone.
  int OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) override {
    const auto* id = reinterpret_cast<const Jvt::CStringW*>(a);
    const auto* job = reinterpret_cast<const detect_qr::DetectJob*>(b);
    const auto* r = reinterpret_cast<const detect_qr::RoomResult*>(c);
    calls_->Add("Observer " + name_ + " id=" + U8(*id) + " state=" + std::to_string(job->state) +
                " result=" + std::to_string(r->resultCode) + " web=" +
                std::to_string(r->webReturnCode) + " code=" + U8(r->detectedCode) + " name=" +
                U8(r->roomName) + " addr=" + U8(r->roomAddress) + " acct=" +
                U8(r->roomAccountId) + " inmeeting=" + std::to_string(r->inMeeting) +
                " enc=" + std::to_string(r->dataEncryptionEnabled) + " key=" +
                std::string(r->aesKey.view()) + " iv=" + std::string(r->aesIV.view()));
    // Zero lets the event go on to the next observer; non-zero takes it and ends the round.
    return answer_;
  }

 private:
  Calls* calls_;
  std::string name_;
  int answer_;
};

}  // namespace localshare_test
