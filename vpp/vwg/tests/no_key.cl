// A background-extraction program that lacks "Kernel_1b".
__kernel void kernel_1m(__global uchar* p) { p[get_global_id(0)] = 1; }
__kernel void kernel_1s(__global uchar* p) { p[get_global_id(0)] = 2; }
