/*
 * Sends start and stop requests for ultrasound detection through the worker and keeps each
 * accepted one in a map under the id the worker gave it. The answer comes back later through
 * OnMediaAPIRequestHandled, which looks the id up among the starts and then the stops. An answered
 * start is passed to the bound sinks, while an answered stop is just forgotten. InitWith must
 * supply the worker before a request can be sent.
 */
#include "kestrinptappmodule/mediaapi/MediaAPI.h"

#include <algorithm>

#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/mediaapi/MediaAPIWorker.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace pt_media {

namespace {
constexpr int32_t kStartDetection = 1;
constexpr int32_t kStopDetection = 2;
}  // namespace

void ZAVMediaAPI::InitWith(IMediaAPIWorker* worker) {
  worker_ = worker;
  JVT_LOG(1) << "[ZAVMediaAPI::InitWith] API_Proxy is NULL? " << (worker == nullptr ? "YES" : "NO");
}

// Sinks are borrowed and told in the order they were bound. Each must unbind before it is
// destroyed, since its plain pointer stays in the list.
void ZAVMediaAPI::BindCallback(IPTMediaAPISink* sink) {
  if (sink == nullptr) return;
  if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) {
    JVT_LOG(2) << "[ZAVMediaAPI::BindCallback] try to bind a binded callback";
    return;
  }
  sinks_.push_back(sink);
}

void ZAVMediaAPI::UnbindCallback(IPTMediaAPISink* sink) {
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) {
    JVT_LOG(2) << "[ZAVMediaAPI::UnbindCallback] try to unbind a unbinded callback";
    return;
  }
  sinks_.erase(it);
}

// On success *requestId holds the id that the answer will carry; on each failure it is empty and
// nothing is pending for this call.
bool ZAVMediaAPI::StartUltraSoundDetectionFor(Jvt::CStringW* requestId, int32_t mode,
                                              int32_t maxSeconds, int32_t checkAudioDevice) {
  JVT_LOG(1) << "[ZAVMediaAPI::StartUltraSoundDetectionFor] mode:" << mode
             << " max_seconds:" << maxSeconds << " check_audio_device:" << checkAudioDevice;
  if (requestId != nullptr) requestId->Empty();
  if (!pendingStart_.empty()) {
    JVT_LOG(2) << "[ZAVMediaAPI::StartUltraSoundDetectionFor] Cannot start again when there is "
                  "an old request.";
    return false;
  }
  if (worker_ == nullptr) {
    JVT_LOG(3) << "[ZAVMediaAPI::StartUltraSoundDetectionFor] Need call Init at first.";
    return false;
  }
  MediaAPIRequest request;
  request.type = kStartDetection;
  request.maxSeconds = maxSeconds;
  request.mode = mode;
  request.checkAudioDevice = checkAudioDevice;
  // The worker writes the request's id during this call, so the request can be stored under it
  // only afterwards.
  request.result = worker_->ForwardMediaAPIRequest(&request);
  if (request.result != 0) {
    JVT_LOG(3) << "[ZAVMediaAPI::StartUltraSoundDetectionFor] ProcessMediaAPIRequest return "
                  "failure:"
               << request.result;
    return false;
  }
  request.sendTime = Jvt::Time::Now().ToInternalValue();
  JVT_LOG(1) << "[ZAVMediaAPI::StartUltraSoundDetectionFor] Send request:" << request.requestId;
  if (requestId != nullptr) *requestId = request.requestId;
  pendingStart_[request.requestId.str()] = request;
  return true;
}

// The id is only logged. The pending start is dropped even when the stop then fails, so a late
// answer to it no longer reaches the sinks. False means that nothing was pending, there is no
// worker, or the worker refused.
bool ZAVMediaAPI::StopUltraSoundDetection(const Jvt::CStringW& requestId, int32_t mode) {
  if (pendingStart_.empty()) {
    JVT_LOG(2) << "[ZAVMediaAPI::StopUltraSoundDetection] Cannot stop as there is no start "
                  "request.";
    return false;
  }
  JVT_LOG(1) << "[ZAVMediaAPI::StopUltraSoundDetection] request:" << requestId;
  // One detection at a time: whatever start is pending ends here.
  pendingStart_.clear();
  if (worker_ == nullptr) {
    JVT_LOG(3) << "[ZAVMediaAPI::StopUltraSoundDetection] Need call Init at first.";
    return false;
  }
  MediaAPIRequest request;
  request.type = kStopDetection;
  request.mode = mode;
  request.result = worker_->ForwardMediaAPIRequest(&request);
  if (request.result != 0) {
    JVT_LOG(3) << "[ZAVMediaAPI::StopUltraSoundDetection] ProcessMediaAPIRequest return failure:"
               << request.result;
    return false;
  }
  request.sendTime = Jvt::Time::Now().ToInternalValue();
  // The stop is stored under its own id from the worker, not under the id of the start it ends.
  pendingStop_[request.requestId.str()] = request;
  return true;
}

// Turns the record into the plain answer and passes it on; whether the id was pending is not
// reported to this caller.
void ZAVMediaAPI::OnMediaAPIRequestHandled(const ConfMediaAPIResponseRecord& response) {
  MediaAPIAnswer answer;
  answer.reasonCode = static_cast<int32_t>(response.responseCode);
  answer.data = response.data;
  answer.inMeeting = response.inMeeting;
  OnMediaAPIRequestHandled(response.requestId, answer);
}

int ZAVMediaAPI::OnMediaAPIRequestHandled(const Jvt::CStringW& requestId,
                                          const MediaAPIAnswer& answer) {
  JVT_LOG(1) << "[ZAVMediaAPI::OnMediaAPIRequestHandled] request:" << requestId
             << " reason code:" << answer.reasonCode << " data:" << answer.data
             << " in_meeting:" << answer.inMeeting;
  auto start = pendingStart_.find(requestId.str());
  if (start != pendingStart_.end()) {
    const int32_t mode = start->second.mode;
    // Erased before the sinks are told, so a sink can start a new detection from its callback, and
    // a second answer with this id finds nothing. The mode is read first because the erase
    // destroys the entry.
    pendingStart_.erase(start);
    // A sink may unbind itself while it is told: walk a copy.
    const std::vector<IPTMediaAPISink*> sinks = sinks_;
    for (IPTMediaAPISink* sink : sinks) {
      // A sink unbound by an earlier one in this round may be gone, so it is checked against the
      // live list before the call.
      if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) continue;
      sink->OnUltraSoundDetect(requestId, mode, answer);
    }
    return 1;
  }
  auto stop = pendingStop_.find(requestId.str());
  // The answer to a stop only clears its entry: the reason code is not examined and no sink is
  // told.
  if (stop != pendingStop_.end()) {
    pendingStop_.erase(stop);
    return 1;
  }
  JVT_LOG(2) << "[ZAVMediaAPI::OnMediaAPIRequestHandled] request:" << requestId
             << " reason code:" << answer.reasonCode << " already processed.";
  return 0;
}

}  // namespace pt_media
