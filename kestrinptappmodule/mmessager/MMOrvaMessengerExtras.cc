// The messenger's operations over the messaging extras: the GIF cache's lookup and the time
// helper.
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"

namespace ns_orva_messager {

bool COrvaMessenger::GetGiphyInfo(const Jvt::CStringW& gifId, IMMessageData& outItem) {
  GiphyInfoData* gifs = GiphyCache();
  return gifs != nullptr && gifs->GetGiphyInfo(gifId, outItem);
}

int64_t COrvaMessenger::LocalTimeNormalize(int64_t seconds) { return ns_orva_messager::LocalTimeNormalize(seconds); }

}  // namespace ns_orva_messager
