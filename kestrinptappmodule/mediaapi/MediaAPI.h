// The media-API client as the application object uses it (the local-share subsystem builds it;
// until then the manager factory gives a double).
#pragma once

namespace pt_media {

class IMediaAPIWorker;

class ZAVMediaAPI {
 public:
  virtual ~ZAVMediaAPI() = default;
  virtual void InitWith(IMediaAPIWorker* worker) = 0;
};

}  // namespace pt_media
