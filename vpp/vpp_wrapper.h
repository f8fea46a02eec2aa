// The video processing object: the facade ns_vpp::hvqCVppWrapper that hvqCreateVpp hands out,
// and the engine ns_vpp::hvqCVppWrapperImpl behind it, which keeps one algorithm per method id
// (made on first use), hands each new algorithm the engine's worker pool, event reporter and
// shared value, checks regions, and reports failures through the caller's event sink.
//
// One engine serves one caller thread at a time; it takes no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "codec/api/hvq_codec.h"
#include "codec/util/err_help.h"
#include "codec/util/thread_pool.h"
#include "codec/util/yuv_picture.h"
#include "vpp/algo_base.h"

namespace ns_vpp {

class hvqCVppWrapperImpl : public hvqIVpp {
 public:
  hvqCVppWrapperImpl() = default;
  ~hvqCVppWrapperImpl() override;

  hvq::Result Init(void* params, int reserved) override;
  hvq::Result Uninit() override;
  hvq::Result Process(int method, hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int method, int type, void* value) override;
  hvq::Result SetParam(int packed_id, void* value) override;
  hvq::Result GetParam(int method, int type, void* out) override;
  hvq::Result GetParam(int packed_id, void* out) override;
  hvq::Result SetOption(int id, void* value, void* extra) override;

  // The algorithm of the id, made on first use; null (remembered) for an id without one.
  hvqIVppAlgoBase* GetAlgo(int method);
  // The factory table: a new algorithm for the id, or null.
  static hvqIVppAlgoBase* NewAlgo(int method);

  int32_t shared_value() const { return shared_value_; }
  ns_util::hvqCErrHelp* reporter() const { return reporter_; }
  const ns_util::hvqCThreadMgrWrapper& pool_wrapper() const { return pool_wrapper_; }

 private:
  std::map<int32_t, std::unique_ptr<hvqIVppAlgoBase>> algos_;
  ns_util::hvqCThreadMgrWrapper pool_wrapper_;
  ns_util::hvqCErrHelp* reporter_ = nullptr;
  int32_t shared_value_ = 0;
};

class hvqCVppWrapper : public hvqIVpp {
 public:
  // The facade; null only when the facade itself cannot be allocated (a facade without an
  // engine answers its own codes).
  static hvqCVppWrapper* Create();
  ~hvqCVppWrapper() override;

  hvq::Result Init(void* params, int reserved) override;
  hvq::Result Uninit() override;
  hvq::Result Process(int method, hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int method, int type, void* value) override;
  hvq::Result SetParam(int packed_id, void* value) override;
  hvq::Result GetParam(int method, int type, void* out) override;
  hvq::Result GetParam(int packed_id, void* out) override;
  hvq::Result SetOption(int id, void* value, void* extra) override;

  hvqCVppWrapperImpl* engine() const { return engine_; }

 private:
  hvqCVppWrapper();
  hvqCVppWrapperImpl* engine_ = nullptr;
};

// Test seams (off unless a test sets them). A factory hook replaces the factory of one method
// id (a recording or failing algorithm); the allocation switches make the next engine or
// event-reporter allocations fail.
using AlgoFactoryHook = hvqIVppAlgoBase* (*)(int method, void* context);
void SetAlgoFactoryHook(int method, AlgoFactoryHook hook, void* context);
void ClearAlgoFactoryHooks();
void FailEngineAllocation(bool fail);
void FailReporterAllocation(bool fail);

}  // namespace ns_vpp
