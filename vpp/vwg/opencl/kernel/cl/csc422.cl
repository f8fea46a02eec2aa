// Group 1, element 1: packed 4:2:2 sources to planar RGB.
#include "csc_common.h"

__kernel void Kernel_6(__global const uchar* Src0, int nSrcOffset1, int nSrcOffset2,
                       int SrcPitch0, int SrcPitch1, __global uchar* Dst0, int nDstOffset1,
                       int nDstOffset2, int DstPitch0, int DstPitch1, zs SizeData,
                       int RotateFlag) {
  convert422(Src0, SrcPitch0, Dst0, nDstOffset1, nDstOffset2, DstPitch0, DstPitch1, SizeData,
             RotateFlag, 1);
}

__kernel void Kernel_7(__global const uchar* Src0, int nSrcOffset1, int nSrcOffset2,
                       int SrcPitch0, int SrcPitch1, __global uchar* Dst0, int nDstOffset1,
                       int nDstOffset2, int DstPitch0, int DstPitch1, zs SizeData,
                       int RotateFlag) {
  convert422(Src0, SrcPitch0, Dst0, nDstOffset1, nDstOffset2, DstPitch0, DstPitch1, SizeData,
             RotateFlag, 0);
}
