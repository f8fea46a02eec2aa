// Instruction-set targets of the optimised kernels.
//
// SSE2 is part of every x86-64 processor and needs nothing. Routines that use SSSE3, SSE4.1 or
// AVX2 carry HVQ_TARGET on the function itself (never a per-file -m flag: an inline function of a
// shared header compiled with a wider set in one file could become the copy every caller links
// to). Helpers they call carry the same attribute, lambdas included, since a lambda does not
// inherit its enclosing function's target. Kernel files keep their helpers in an unnamed
// namespace so that no two sets ever share one out-of-line copy.
#pragma once

#if defined(__x86_64__)
#define HVQ_X86_KERNELS 1
#define HVQ_TARGET(isa) __attribute__((target(isa)))
#else
#define HVQ_X86_KERNELS 0
#define HVQ_TARGET(isa)
#endif
