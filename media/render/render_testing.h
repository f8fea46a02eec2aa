// Test hooks of rendering: fault injection into the guarded routines.
#pragma once

namespace Pelam {

// The next guarded routine (on any thread) stops after `rows` rows of its work and raises its
// fault flag, as a fault in the middle of a copy would. -1 turns injection off.
void InjectGuardedFaultForTesting(int rows);

// For the guarded routines: the rows to run and whether a fault follows them.
bool TakeInjectedFault(int* rows);

}  // namespace Pelam
