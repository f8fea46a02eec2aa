// Test hooks of the facade, off by default: a root of the test's own in place of the engine's,
// and failing allocations of engines and handles.
#pragma once

namespace Veneer::detail {

class Root;

// Installs root (null: the engine's again). Not owned; it must outlive every engine made with it.
void SetRootForTesting(Root* root);
// While on, every engine and handle allocation of the facade fails (0x80000002).
void FailAllocationsForTesting(bool on);

}  // namespace Veneer::detail
