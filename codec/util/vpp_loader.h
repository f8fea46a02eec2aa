// ns_util::hvqCVppLoader - holds the one video-processing object that a decoder's
// post-processing (or an encoder's pre-processing) uses: creates it with the video-processing
// library's factory, initialises it with the caller's record, and deletes it at the end.
//
// Built into the codec library (not codec_util): its factory is the video-processing library's
// facade, which itself links codec_util.
#pragma once

#include "codec/api/hvq_codec.h"

namespace ns_util {

class hvqCVppLoader {
 public:
  // *status is 0, or 0xffd9ffee (no loader) / 0xffb8ffbc (no working object); null then.
  static hvqCVppLoader* Create(hvq::Result* status, void* params);
  virtual ~hvqCVppLoader();
  hvqCVppLoader(const hvqCVppLoader&) = delete;
  hvqCVppLoader& operator=(const hvqCVppLoader&) = delete;

  // Replaces the object by a new, initialised one: 0, or 0xffb8ffbc (nothing kept).
  hvq::Result Load(void* params);
  // Initialises the object again (0 without one).
  hvq::Result ReinitVpp(void* params);
  void UnloadVpp();
  hvqIVpp* vpp() const { return vpp_; }

 private:
  hvqCVppLoader() = default;
  hvqIVpp* vpp_ = nullptr;
};

// Test hook on the loader's factory (null goes back to the video-processing library's facade).
// A hook may answer null, as a factory that cannot make the object does.
using VppLoaderFactory = hvqIVpp* (*)();
void SetVppLoaderFactoryHook(VppLoaderFactory hook);

}  // namespace ns_util
