#include "codec/avc/hw_dec_manager.h"

#include <atomic>
#include <mutex>

#include "codec/avc/bitstream.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/nal.h"
#include "codec/util/err_help.h"

#define HVQ_SITE_BASE 0x1000

namespace ns_avc {
namespace {

class UnavailableHwDecManager final : public hvqCHwDecManager {
 public:
  hvq::Result Start() override {
    state_.store(kProbeUnavailable, std::memory_order_relaxed);
    return 0;
  }
  hvq::Result Register(void*) override { return HVQ_FAIL(hvq::kNotInitialised); }
  hvq::Result Unregister(void*) override { return HVQ_FAIL(hvq::kNotInitialised); }
  bool IsAvailable() override { return false; }
  int ProbeState() override { return state_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> state_{kProbeNone};
};

UnavailableHwDecManager g_unavailable;
std::atomic<hvqCHwDecManager*> g_installed{nullptr};

std::mutex g_report_lock;
bool g_probe_reported = false;
bool g_work_reported = false;

}  // namespace

hvq::Result hvqCHwDecManager::AcquireCore(void*, const hvqLiteParseResult&, int, const int*,
                                          hvqIHwDecodeCore** core) {
  if (core != nullptr) *core = nullptr;
  return HVQ_FAIL(hvq::kNotInitialised);
}

hvq::Result hvqCHwDecManager::ReleaseCore(void*) { return HVQ_FAIL(hvq::kNotInitialised); }

hvq::Result hvqCHwDecManager::MarkActive(void*, int) { return HVQ_FAIL(hvq::kNotInitialised); }

int hvqCHwDecManager::HwState(bool) { return 0; }

void hvqCHwDecManager::WorkState(int* check, int* state) {
  if (check != nullptr) *check = 0;
  if (state != nullptr) *state = 0;
}

void hvqCHwDecManager::ReportProbeState(ns_util::hvqCErrHelp* reporter) {
  std::lock_guard<std::mutex> lock(g_report_lock);
  if (g_probe_reported) return;
  g_probe_reported = true;
  if (reporter != nullptr) reporter->Report(false, "[hwD-is]=%d", ProbeState());
}

void hvqCHwDecManager::ReportWorkState(ns_util::hvqCErrHelp* reporter) {
  std::lock_guard<std::mutex> lock(g_report_lock);
  if (g_work_reported) return;
  g_work_reported = true;
  int check = 0, state = 0;
  WorkState(&check, &state);
  if (reporter != nullptr) reporter->Report(false, "[hwD-ws]=%d,%d", check, state);
}

void hvqCHwDecManager::ResetReportsForTest() {
  std::lock_guard<std::mutex> lock(g_report_lock);
  g_probe_reported = false;
  g_work_reported = false;
}

hvqCHwDecManager& HwDecManager() {
  hvqCHwDecManager* m = g_installed.load(std::memory_order_acquire);
  return m ? *m : g_unavailable;
}

void InstallHwDecManager(hvqCHwDecManager* manager) {
  g_installed.store(manager, std::memory_order_release);
}

hvq::Result hvqCLiteParse::Parse(const hvqNalSlot* slots, int count, hvqLiteParseResult* out) {
  if (count <= 0) return HVQ_FAIL(hvq::kSize);
  if (slots == nullptr || out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = {};
  for (int i = 0; i < count; ++i) {
    if (slots[i].data == nullptr || slots[i].length < 1) continue;
    const int type = slots[i].data[0] & 31;
    if (type == 5) out->new_sequence = 1;
    if (type != 7) continue;
    out->new_sequence = 1;
    hvqCDecBitstream bs;
    if (hvq::Failed(bs.Init(slots[i].data + 1, slots[i].length - 1))) continue;
    hvqCSpsParser sps(memory_tag_);
    if (hvq::Failed(sps.Process(&bs))) continue;
    width_ = sps.visible_width > 0 ? sps.visible_width : sps.width();
    height_ = sps.visible_height > 0 ? sps.visible_height : sps.height();
    profile_ = sps.profile_idc;
    level_ = sps.level_idc;
  }
  out->width = width_;
  out->height = height_;
  out->profile_idc = profile_;
  out->level_idc = level_;
  out->codec = kLiteCodecH264;
  return 0;
}

}  // namespace ns_avc
