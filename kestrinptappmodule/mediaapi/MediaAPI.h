// The module's client of the media functions that live in the meeting process: it sends
// ultrasound-detection requests through its worker and hands the answers to the bound sinks.
// One detection at a time; answers that match nothing pending are logged and dropped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mediaapi/MediaAPIRecords.h"
#include "kestrinptappmodule/mediaapi/MediaAPIResponseHandler.h"
#include "outside/jvt/jvt_string.h"

namespace pt_media {

class IMediaAPIWorker;

class IPTMediaAPISink {
 public:
  virtual void OnUltraSoundDetect(const Jvt::CStringW& requestId, int32_t mode,
                                  const MediaAPIAnswer& answer) = 0;  // 0

 protected:
  ~IPTMediaAPISink() = default;
};

class IPTMediaAPI {
 public:
  virtual void BindCallback(IPTMediaAPISink* sink) = 0;                          // 0
  virtual void UnbindCallback(IPTMediaAPISink* sink) = 0;                        // 1
  virtual bool StartUltraSoundDetectionFor(Jvt::CStringW* requestId, int32_t mode,
                                           int32_t maxSeconds,
                                           int32_t checkAudioDevice) = 0;        // 2
  virtual bool StopUltraSoundDetection(const Jvt::CStringW& requestId, int32_t mode) = 0;  // 3

 protected:
  ~IPTMediaAPI() = default;
};

class ZAVMediaAPI : public IPTMediaAPI, public IMediaAPIResponseHandler {
 public:
  ZAVMediaAPI() = default;
  virtual ~ZAVMediaAPI() = default;
  ZAVMediaAPI(const ZAVMediaAPI&) = delete;
  ZAVMediaAPI& operator=(const ZAVMediaAPI&) = delete;

  virtual void InitWith(IMediaAPIWorker* worker);

  void BindCallback(IPTMediaAPISink* sink) override;
  void UnbindCallback(IPTMediaAPISink* sink) override;
  bool StartUltraSoundDetectionFor(Jvt::CStringW* requestId, int32_t mode, int32_t maxSeconds,
                                   int32_t checkAudioDevice) override;
  bool StopUltraSoundDetection(const Jvt::CStringW& requestId, int32_t mode) override;

  // The meeting process's answer as the IPC layer delivers it.
  void OnMediaAPIRequestHandled(const ConfMediaAPIResponseRecord& response) override;
  // 1 when the id was pending, else 0.
  int OnMediaAPIRequestHandled(const Jvt::CStringW& requestId, const MediaAPIAnswer& answer);

  size_t PendingStartCount() const { return pendingStart_.size(); }
  size_t PendingStopCount() const { return pendingStop_.size(); }

 private:
  std::vector<IPTMediaAPISink*> sinks_;
  IMediaAPIWorker* worker_ = nullptr;
  std::map<std::wstring, MediaAPIRequest> pendingStart_;
  std::map<std::wstring, MediaAPIRequest> pendingStop_;
};

}  // namespace pt_media
