// Process and system queries of the tqn library.
#pragma once

#include <cstdint>

namespace tqn {

// The process id, read on first use and cached.
uint32_t get_process_id();
// The calling thread's operating-system id.
uint32_t current_thread_id();

}  // namespace tqn
