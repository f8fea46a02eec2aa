// Steps of the application object that only the web-service result sink runs.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_log.h"

// Empties the meeting image stores and handles a few one-way results, which go to the sink or just
// to the log. The two stores are reset independently, so a missing one does not keep the other
// from being emptied; DownloadVideoBackgroundImages, by contrast, needs both. No download is
// started here.
void CKVPTApp::PrepareMeetingImageCaches() {
  Jvt::IQMMeetingWebImageCache* cache = Jvt::GetMeetingWebImageCache();
  Jvt::IQMVideoBackgroundData* store = Jvt::GetVideoBackgroundData();
  if (cache != nullptr) {
    cache->ResetImages(0);
    cache->ResetThumbnails(0);
  }
  if (store != nullptr) {
    store->ResetDefaultImages();
    store->ResetCustomImages();
  }
  // The folders are asked for only with the option on; the resets above happen either way.
  if (HasVirtualBackgroundOption() != 0) {
    // Asking for the folders creates them.
    Jvt::GetDefaultVideoBackgroundFolder();
    Jvt::GetCustomVideoBackgroundFolder();
  }
}

void CKVPTApp::HandleReleaseNoteText(const Jvt::CStringW& text) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnReleaseNoteText(text);
}

void CKVPTApp::OnStartInstantMeetingResult(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::OnStartInstantMeetingResult] not implemented, reqid:" << requestId
             << " result:" << result;
}

void CKVPTApp::OnPreScheduleMeetingResult(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::OnPreScheduleMeetingResult] not implemented, reqid:" << requestId
             << " result:" << result;
}
