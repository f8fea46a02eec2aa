// Group 1, element 2: the 4:2:0 kernels with a horizontal flip before the turn (bIsFlip).
#include "csc_common.h"

#define KERNEL_420F(name, layout)                                                              \
  __kernel void name(__global const uchar* Src0, int nSrcOffset1, int nSrcOffset2,            \
                     int SrcPitch0, int SrcPitch1, __global uchar* Dst0, int nDstOffset1,     \
                     int nDstOffset2, int DstPitch0, int DstPitch1, zs SizeData,              \
                     int RotateFlag, int bIsFlip) {                                           \
    convert420(Src0, nSrcOffset1, nSrcOffset2, SrcPitch0, SrcPitch1, Dst0, nDstOffset1,       \
               nDstOffset2, DstPitch0, DstPitch1, SizeData, RotateFlag, layout, bIsFlip);     \
  }

KERNEL_420F(Kernel_8, LAYOUT_PLANAR)
KERNEL_420F(Kernel_9, LAYOUT_UV)
KERNEL_420F(Kernel_10, LAYOUT_VU)
KERNEL_420F(Kernel_11, LAYOUT_PLANAR)
