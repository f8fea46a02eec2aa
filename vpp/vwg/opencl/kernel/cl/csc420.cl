// Group 1, element 0: 4:2:0 sources to planar RGB.
#include "csc_common.h"

#define KERNEL_420(name, layout)                                                               \
  __kernel void name(__global const uchar* Src0, int nSrcOffset1, int nSrcOffset2,            \
                     int SrcPitch0, int SrcPitch1, __global uchar* Dst0, int nDstOffset1,     \
                     int nDstOffset2, int DstPitch0, int DstPitch1, zs SizeData,              \
                     int RotateFlag) {                                                        \
    convert420(Src0, nSrcOffset1, nSrcOffset2, SrcPitch0, SrcPitch1, Dst0, nDstOffset1,       \
               nDstOffset2, DstPitch0, DstPitch1, SizeData, RotateFlag, layout, 0);           \
  }

KERNEL_420(Kernel_2, LAYOUT_PLANAR)
KERNEL_420(Kernel_3, LAYOUT_UV)
KERNEL_420(Kernel_4, LAYOUT_VU)
KERNEL_420(Kernel_5, LAYOUT_PLANAR)
