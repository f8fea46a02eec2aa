/*
 * Runs room detection as a list of jobs, each waiting on one asynchronous answer at a time. An
 * ultrasound job starts at the media API and, once a code is heard, moves on to a web query for
 * the room's address; a sharing-code job starts at that query. OnUltraSoundDetect and
 * OnQueryRoomAddr match an answer to its job by id and check the state before using it. A job that
 * ends is copied and taken off the list before the observers hear of it. Starting and stopping
 * need both providers from SetHelpers, and Clear drops them again.
 */
#include "kestrinptappmodule/mediaapi/DetectRoomHelper.h"

#include <algorithm>

#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"

namespace detect_qr {

namespace {
constexpr int32_t kMethodUltrasound = 0;
constexpr int32_t kMethodSharingCode = 1;
constexpr int32_t kDetecting = 1;
constexpr int32_t kDetectFailed = 2;
constexpr int32_t kQuerying = 5;
constexpr int32_t kFailed = 6;
constexpr int32_t kFinished = 7;
// The start and the stop of a detection pass the same mode.
constexpr int32_t kUltrasoundMode = 1;
constexpr int32_t kUltrasoundSeconds = 3;
}  // namespace

// The media API outlives the helper (the application object deletes it later): the helper
// leaves it directly, without asking a provider that may be going away.
CDetectRoomHelper::~CDetectRoomHelper() {
  if (boundTo_ != nullptr) boundTo_->UnbindCallback(this);
}

// Both pointers are borrowed and never deleted here. Changing them leaves the running jobs and the
// media API binding as they are.
void CDetectRoomHelper::SetHelpers(localshare_service::IOrvaLocalShareServiceHelper* helper,
                                   IWebReqRunnerProvider* runner) {
  helper_ = helper;
  runner_ = runner;
}

// The order of adding is the order of telling. Null and repeated observers are ignored, so an
// observer hears of a job once.
void CDetectRoomHelper::AddObserver(IDetectRoomObserver* observer) {
  if (observer == nullptr) return;
  if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
    JVT_LOG(2) << "[CDetectRoomHelper::AddObserver] Double add:" << reinterpret_cast<uintptr_t>(observer);
    return;
  }
  observers_.push_back(observer);
}

void CDetectRoomHelper::RemoveObserver(IDetectRoomObserver* observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it == observers_.end()) {
    JVT_LOG(2) << "[CDetectRoomHelper::RemoveObserver] no found:" << reinterpret_cast<uintptr_t>(observer);
    return;
  }
  observers_.erase(it);
}

void CDetectRoomHelper::Stop() { Clear(); }

// Jobs are forgotten rather than stopped: neither provider is asked to cancel and no observer is
// told. An address answer that arrives later finds no job and is turned away with 0.
void CDetectRoomHelper::Clear() {
  if (boundTo_ != nullptr) boundTo_->UnbindCallback(this);
  boundTo_ = nullptr;
  observers_.clear();
  jobs_.clear();
  helper_ = nullptr;
  runner_ = nullptr;
}

// Asked for again at each use, so the result can differ from boundTo_ if the provider has changed
// its media API.
pt_media::ZAVMediaAPI* CDetectRoomHelper::MediaAPI() {
  return helper_ != nullptr ? helper_->GetMediaAPI() : nullptr;
}

// The pointer refers to the list's own element: other jobs may come and go, but it dangles once
// this job ends, is stopped or is cleared.
const DetectJob* CDetectRoomHelper::FindJob(const Jvt::CStringW& requestId) const {
  for (const DetectJob& job : jobs_) {
    if (job.requestId == requestId) return &job;
  }
  return nullptr;
}

int32_t CDetectRoomHelper::DetectOrvaRoom(int32_t method, const Jvt::CStringW& text) {
  DetectRoomRequest request;
  request.method = method;
  request.sharingCode = text;
  Jvt::CStringW id;
  return DetectOrvaRoom(request, &id);
}

// A job joins the list only after its provider has accepted the request, so a return of 0 leaves
// no job behind and *requestId empty.
int32_t CDetectRoomHelper::DetectOrvaRoom(const DetectRoomRequest& request,
                                          Jvt::CStringW* requestId) {
  if (requestId != nullptr) requestId->Empty();
  if (helper_ == nullptr || runner_ == nullptr) return 0;
  JVT_LOG(1) << "[CDetectRoomHelper::DetectOrvaRoom] Method:" << request.method
             << " SharingCode:" << request.sharingCode;
  DetectJob job;
  job.method = request.method;
  job.sharingCode = request.sharingCode;
  job.checkAudioDevice = request.checkAudioDevice;
  // A typed code needs no detection and goes straight to the address query, so the web request's
  // id also serves as the job's public id.
  if (request.method == kMethodSharingCode) {
    if (runner_->RunWebRequest(request.sharingCode, &job.webRequestId) == 0) {
      JVT_LOG(3) << "[CDetectRoomHelper::DetectOrvaRoom] Failed to emit web request.";
      return 0;
    }
    job.state = kQuerying;
    job.requestId = job.webRequestId;
  } else if (request.method == kMethodUltrasound) {
    pt_media::ZAVMediaAPI* api = MediaAPI();
    if (api == nullptr) {
      JVT_LOG(2) << "[CDetectRoomHelper::DetectOrvaRoom] Failed as no media api.";
      return 0;
    }
    // The binding is made before the start so that the sink is in place when the answer comes. It
    // is kept between jobs and moved only when the provider returns another media API.
    if (boundTo_ != api) {
      if (boundTo_ != nullptr) boundTo_->UnbindCallback(this);
      api->BindCallback(this);
      boundTo_ = api;
    }
    // The media API refuses a start while another is pending, so a second ultrasound request fails
    // here until the first is answered or stopped.
    if (!api->StartUltraSoundDetectionFor(&job.mediaRequestId, kUltrasoundMode,
                                          kUltrasoundSeconds, request.checkAudioDevice)) {
      JVT_LOG(3) << "[CDetectRoomHelper::DetectOrvaRoom] Failed to do ultrasound detecting";
      return 0;
    }
    job.state = kDetecting;
    // The media id remains the public id after the job moves on to its web query, so the caller
    // can stop it by the same id in both phases.
    job.requestId = job.mediaRequestId;
  } else {
    JVT_LOG(3) << "[CDetectRoomHelper::DetectOrvaRoom] Failed as non-supported detect method.";
    return 0;
  }
  if (requestId != nullptr) *requestId = job.requestId;
  jobs_.push_back(job);
  JVT_LOG(1) << "[CDetectRoomHelper::DetectOrvaRoom] End  successfully with request id:"
             << job.requestId;
  return 1;
}

// The job must be a copy already off the list, because an observer may start, stop or clear jobs
// while it is told.
void CDetectRoomHelper::Report(const DetectJob& job) {
  const Jvt::CStringW id = job.requestId;
  // Observers may add or remove observers while they are told: walk a copy.
  const std::vector<IDetectRoomObserver*> observers = observers_;
  for (IDetectRoomObserver* observer : observers) {
    // An observer removed earlier in the same round may already be destroyed, so it is skipped.
    // One added during the round is not told of this job.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
    if (observer->OnDetectRoomEvent(reinterpret_cast<intptr_t>(&id),
                                    reinterpret_cast<intptr_t>(&job),
                                    reinterpret_cast<intptr_t>(&job.result)) != 0) {
      break;
    }
  }
}

// With reason 0, data "123" and inMeeting 0, the address query is sent, the state becomes 5 and
// nothing is reported yet. With inMeeting 1 the job ends at once in state 7 with that code, result
// 0 and no address. A non-zero reason or empty data ends it in state 2 with result 1.
void CDetectRoomHelper::OnUltraSoundDetect(const Jvt::CStringW& requestId, int32_t mode,
                                           const pt_media::MediaAPIAnswer& answer) {
  JVT_LOG(1) << "[CDetectRoomHelper::OnUltraSoundDetect] Request:" << requestId << "Mode:" << mode
             << " Reson:" << answer.reasonCode << " detected:" << answer.data
             << " in_meeting:" << answer.inMeeting;
  auto it = std::find_if(jobs_.begin(), jobs_.end(),
                         [&](const DetectJob& j) { return j.mediaRequestId == requestId; });
  if (it == jobs_.end()) {
    JVT_LOG(1) << "[CDetectRoomHelper::OnUltraSoundDetect] End as not my request.";
    return;
  }
  // A job that is already querying keeps its media id, so a repeated answer still finds it and has
  // to be stopped here.
  if (it->state != kDetecting) {
    JVT_LOG(3) << "[CDetectRoomHelper::OnUltraSoundDetect] Error! Not in detecting state.";
    return;
  }
  if (answer.reasonCode != 0 || answer.data.IsEmpty()) {
    JVT_LOG(2) << "[CDetectRoomHelper::OnUltraSoundDetect] Detect failed";
    it->state = kDetectFailed;
    it->result.resultCode = 1;
  } else if (answer.inMeeting != 0) {
    JVT_LOG(1) << "[CDetectRoomHelper::OnUltraSoundDetect] For in-meeting Orva Rooms, we did "
                  "nothing.";
    it->result.detectedCode = answer.data;
    it->result.inMeeting = 1;
    it->state = kFinished;
  } else {
    it->result.detectedCode = answer.data;
    // The call fills webRequestId, by which OnQueryRoomAddr will find this job.
    if (runner_ != nullptr && runner_->RunWebRequest(answer.data, &it->webRequestId) != 0) {
      JVT_LOG(1) << "[CDetectRoomHelper::OnUltraSoundDetect] QueryRoomAddr success";
      it->state = kQuerying;
      return;
    }
    JVT_LOG(3) << "[CDetectRoomHelper::OnUltraSoundDetect] Fail to call QueryRoomAddr";
    it->state = kFailed;
    it->result.resultCode = 100;
  }
  // Copied and erased first: an observer that changes the list could otherwise invalidate the
  // iterator and the job being reported.
  const DetectJob job = *it;
  jobs_.erase(it);
  Report(job);
}

int32_t CDetectRoomHelper::OnQueryRoomAddr(
    const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& address,
    const Jvt::CStringW& roomAccountId, const Jvt::CStringW& roomName,
    const localshare_service::DirectShareEncryption& encryption) {
  JVT_LOG(1) << "[CDetectRoomHelper::OnQueryRoomAddr] Request:" << requestId
             << " result:" << result << " Addr:" << address << " RoomName:" << roomName
             << " Enabled data encryption:" << encryption.enabled;
  auto it = std::find_if(jobs_.begin(), jobs_.end(),
                         [&](const DetectJob& j) { return j.webRequestId == requestId; });
  // A job still listening has an empty webRequestId, so an empty id would match it without this
  // test.
  if (requestId.IsEmpty() || it == jobs_.end()) {
    JVT_LOG(1) << "[CDetectRoomHelper::OnQueryRoomAddr] End as not my request.";
    return 0;
  }
  if (it->state != kQuerying) {
    JVT_LOG(3) << "[CDetectRoomHelper::OnQueryRoomAddr] Error! Not in detecting state.";
    return 1;
  }
  Jvt::CStringW own;
  if (helper_ != nullptr) helper_->LSS_GetUserText(&own);
  RoomResult& r = it->result;
  // The account test comes before the web result: a named account other than the user's own gives
  // 3 even when result is 0 and an address came. An empty account id passes. Without a helper, own
  // stays empty and any named account counts as another.
  if (!roomAccountId.IsEmpty() && !(roomAccountId == own)) {
    r.resultCode = 3;
    it->state = kFailed;
  } else if (result == 0 && !address.IsEmpty()) {
    r.roomName = roomName;
    r.roomAddress = address;
    r.roomAccountId = roomAccountId;
    r.dataEncryptionEnabled = encryption.enabled;
    r.aesKey = encryption.aesKey;
    r.aesIV = encryption.aesIV;
    r.resultCode = 0;
    it->state = kFinished;
  } else if (result == 300 || result == 3001) {
    r.resultCode = 2;
    it->state = kFailed;
  } else {
    // Success without an address also lands here: result 0 with an empty address gives resultCode
    // 99 and webReturnCode 0.
    r.resultCode = 99;
    r.webReturnCode = result;
    it->state = kFailed;
  }
  JVT_LOG(1) << "[CDetectRoomHelper::OnQueryRoomAddr] End with state:" << it->state
             << " Error:" << r.resultCode << " Web Return Code:" << result;
  const DetectJob job = *it;
  jobs_.erase(it);
  Report(job);
  return 1;
}

// Works on a job the caller has already taken off the list. The state tells which provider holds
// the outstanding request, and any other state gives 0.
int32_t CDetectRoomHelper::StopJob(const DetectJob& job) {
  int32_t ok = 0;
  if (job.state == kDetecting) {
    pt_media::ZAVMediaAPI* api = MediaAPI();
    if (api == nullptr) {
      JVT_LOG(3) << "[CDetectRoomHelper::StopDetectingOrvaRoom] Failed as no web media api "
                    "provider.";
    } else {
      ok = api->StopUltraSoundDetection(job.mediaRequestId, kUltrasoundMode) ? 1 : 0;
    }
  } else if (job.state == kQuerying) {
    KV_webservice::IKVWebServiceRequestRunner* runner =
        runner_ != nullptr ? runner_->GetRequestRunner() : nullptr;
    if (runner == nullptr) {
      JVT_LOG(3) << "[CDetectRoomHelper::StopDetectingOrvaRoom] Failed as no web base req "
                    "runner.";
    } else {
      // Taken from the runner: its completion never runs.
      delete runner->TakeRequest(job.webRequestId, 0);
      ok = 1;
    }
  }
  JVT_LOG(1) << "[CDetectRoomHelper::StopDetectingOrvaRoom] Stop job:" << job.requestId
             << " Success:" << ok;
  return ok;
}

int32_t CDetectRoomHelper::StopDetectingOrvaRoom(const Jvt::CStringW& requestId) {
  if (helper_ == nullptr || runner_ == nullptr) return 0;
  if (!requestId.IsEmpty()) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(),
                           [&](const DetectJob& j) { return j.requestId == requestId; });
    // A job that has already ended counts as stopped.
    if (it == jobs_.end()) return 1;
    const DetectJob job = *it;
    jobs_.erase(it);
    return StopJob(job);
  }
  // The list is emptied before the first stop, so an answer arriving meanwhile matches no job. One
  // failed stop turns the result to 0 but the rest are still stopped; with no jobs the result is
  // 1.
  std::list<DetectJob> jobs;
  jobs.swap(jobs_);
  int32_t all = 1;
  for (const DetectJob& job : jobs) {
    if (StopJob(job) == 0) all = 0;
  }
  return all;
}

}  // namespace detect_qr
