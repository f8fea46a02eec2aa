// Running an algorithm's bands on its worker pool.
#pragma once

#include "codec/api/result.h"
#include "codec/util/thread_pool.h"

namespace ns_vpp {

// Prepares job i with prepare(i) (false: no more jobs) and hands it to the pool as routine job
// i, for i below count, then waits for all of them. A refused hand-over waits for the jobs
// already handed over and returns its error.
template <typename Prepare>
hvq::Result RunBands(ns_util::hvqCThreadMgr* pool, ns_util::hvqIThreadRoutine* routine, int count,
                     Prepare&& prepare) {
  for (int i = 0; i < count && prepare(i); ++i) {
    const hvq::Result res = pool->Run(routine, i);
    if (hvq::Failed(res)) {
      pool->WaitAll();
      return res;
    }
  }
  return pool->WaitAll();
}

}  // namespace ns_vpp
