// RTP and cursor packets from a remote through the DS receive channel, over a codec double
// that gives a small picture for every unit. The input is a sequence of records {kind byte,
// 16-bit length, bytes}: an odd kind is a cursor packet, an even one an RTP packet. The
// session's task worker is replaced by one that runs the packet task inline, so each input
// replays the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/api/hvq_codec.h"
#include "codec/util/yuv_picture.h"
#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/receive/ds_channel.h"
#include "media/receive/receive_fuzz_codec.h"
#include "media/share/ds_session.h"

namespace {

using namespace Pelam;
using Pelam::rxfuzz::MakePictureCodec;



// Runs a posted task at once on the posting thread.
class InlineWorker final : public CTqnUnknown, public ITaskWorker {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ITaskWorker::kIID) return GetInterface(static_cast<ITaskWorker*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT PostTask(ITaskSink* task) override {
    task->OnTask();
    return PELAM_OK;
  }
  HRESULT RemoveTask(ITaskSink*) override { return PELAM_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const bool ready = [] {
    hvq::InstallDecoderFactory(&MakePictureCodec);
    return GetContent(0)->Init() == PELAM_OK;
  }();
  if (!ready) return 0;
  ITqnUnknown* out = nullptr;
  if (CreateDSSession(CModuleManager::Instance().Clock(), nullptr, &out) != PELAM_OK) return 0;
  auto* session = static_cast<IDSSession*>(out);
  auto* obj = dynamic_cast<IDSSessionObj*>(session);
  auto* worker = new InlineWorker;
  worker->AddRef();
  *obj->GetTaskWorker() = worker;  // the session releases it
  IDSRecvChannel* channel = nullptr;
  if (session->CreateRecvChannel(4660, 0, nullptr, &channel) == PELAM_OK) {
    auto* consumer = new rxfuzz::NullScreen;
    consumer->AddRef();
    channel->Connect(consumer);
    channel->SetFec(2, 110);
    channel->SetAvSyncDisabled(1);
    size_t at = 0;
    while (at + 3 <= size) {
      const uint8_t kind = data[at];
      const uint32_t n = uint32_t(data[at + 1]) << 8 | data[at + 2];
      at += 3;
      const uint32_t take = n <= size - at ? n : uint32_t(size - at);
      if (kind & 1) channel->ReceiveCursor(0, data + at, take, 0);
      else channel->ReceiveRtp(data + at, take, 0);
      at += take;
    }
    channel->Release();
    consumer->Release();
  }
  session->Release();
  return 0;
}
