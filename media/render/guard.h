// How rendering's guarded routines run their work: the fault flag is 0 before and 1 when the work
// faulted. The work runs directly (Linux has no safe way to survive an access violation); a fault
// comes from the test hook of render_testing.h, which stops the work after some rows.
#pragma once

#include <algorithm>

#include "media/render/render_testing.h"

namespace Pelam {

// work(n) does the first n of `rows` rows.
template <class F>
void RunGuarded(int rows, int* fault, F&& work) {
  int local = 0;
  if (fault == nullptr) fault = &local;
  *fault = 0;
  int limit = 0;
  if (TakeInjectedFault(&limit)) {
    if (limit > 0 && rows > 0) work(std::min(rows, limit));
    *fault = 1;
    return;
  }
  if (rows > 0) work(rows);
}

}  // namespace Pelam
