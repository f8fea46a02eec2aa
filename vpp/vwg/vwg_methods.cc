// The two processing methods: colour conversion to planar RGB and background extraction.
#include <cstdlib>

#include "codec/util/timing.h"
#include "vpp/vwg/vwg_internal.h"

namespace ns_vwg {

namespace {

// Argument positions of the colour-conversion kernels, by the kernels' parameter names.
enum CscKernelArg : cl_uint {
  // The order is the contract: each value is the argument index passed to SetArg, counted from
  // Src0 = 0, so Dst0 is 5, SizeData 10 and RotateFlag 11. A name inserted in the middle shifts
  // every later argument.
  Src0 = 0, nSrcOffset1, nSrcOffset2, SrcPitch0, SrcPitch1,
  Dst0, nDstOffset1, nDstOffset2, DstPitch0, DstPitch1,
  SizeData, RotateFlag,
};

// Argument positions of the background-extraction kernels, the same in all four; position 14
// is the parameter block, named per kernel (ParamSet for "Kernel_1b" and "kernel_1m", the
// Dummy block that "kernel_1s" does not read, extraInfo for "kernel_1r").
enum BgxKernelArg : cl_uint {
  // Counting from pSrcR = 0, PicSize is 13 and the three aliases share 14. Numbering goes on from
  // the last alias, so pAlphaStride is 15, pIsBgdBlk 17 and pFittedFgBgLen 18.
  pSrcR = 0, nGOffset, nBOffset, iStrideS,
  pDstY, nUOffset, nVOffset, iStrideY, iStrideUV,
  pBgdR, iGOffset, iBOffset, iStrideB,
  PicSize,
  ParamSet, Dummy = ParamSet, extraInfo = ParamSet,
  pAlphaStride, iStrideA,
  pIsBgdBlk, pFittedFgBgLen,
};

// Squeezes the sparse format numbers into the 32 slots of the conversion table: 13 stays 13, while
// 1280 >> 8 = 5 gives slot 20, 1792 gives 22, 2048 gives 23 and 2304 gives 24. The result is not
// range-checked here; a negative format stays negative, so the caller must check before indexing.
int FormatSlot(int format) { return format < 256 ? format : (format >> 8) + 15; }

// Bytes a row of plane i of a picture of that format needs.
int64_t RowBytes(int format, int plane, int width) {
  // Odd widths round the chroma up. For width 5, the I420 chroma planes need 3 bytes a row, the
  // interleaved plane of 2048 and 2304 needs 6, and the packed 1792 needs 10. Other formats count
  // one byte a pixel in each plane.
  switch (format) {
    case 1280: return plane == 0 ? width : (width + 1) / 2;
    case 2048: case 2304: return plane == 0 ? width : 2 * ((width + 1) / 2);
    case 1792: return 2 * static_cast<int64_t>(width);
    default: return width;
  }
}

// True when every plane of the buffer holds the picture's rows at its stride and lies inside
// the memory object: a kernel never reaches past what the caller gave it.
bool PictureCovered(const vwgBuffer* b) {
  // Null buffers and empty pictures count as not covered, so callers may pass an unset buffer
  // without a test of their own.
  if (b == nullptr || b->width <= 0 || b->height <= 0 || !b->PlanesInside()) return false;
  for (int i = 0; i < b->planeCount; ++i) {
    const int64_t rows = PlaneRows(b->format, i, b->height);
    const int64_t row = RowBytes(b->format, i, b->width);
    // A negative stride fails here as well, since a row never needs fewer than zero bytes.
    if (b->strides[i] < row) return false;
    // The last row is counted at the full stride, not just its used bytes. The product is taken in
    // 64 bits so that a large stride times the row count cannot wrap and pass the test.
    if (static_cast<int64_t>(b->strides[i]) * rows > b->sizes[i]) return false;
  }
  return true;
}

constexpr hvq::Result kRefused = 0xff0cffbau;  // a picture or plane too small for the kernel

}  // namespace

// ---- colour conversion ----

vwgColorSpaceCvt::vwgColorSpaceCvt() {
  // -1 marks a format pair without a kernel. Zero could not serve, because it is a valid kernel
  // index.
  for (auto& row : table) {
    for (int& v : row) v = -1;
  }
  // Rows are source slots, columns target slots. The indexes 4, 5, 6 and 8 appear again in Uninit,
  // which drops their buffers, and in SetParam, which picks the work size by them; a new entry
  // needs a place in both.
  table[FormatSlot(kFormatI420)][FormatSlot(kFormatRGBP)] = 4;
  table[FormatSlot(kFormatNV12)][FormatSlot(kFormatRGBP)] = 5;
  table[FormatSlot(kFormatNV21)][FormatSlot(kFormatRGBP)] = 6;
  table[FormatSlot(kFormatYUYV)][FormatSlot(kFormatRGBP)] = 8;
}

// Must succeed before SetParam, which refuses to work without a wrapper. The method only borrows
// the wrapper and its reporter, so both have to outlive it or be dropped through Uninit.
int vwgColorSpaceCvt::Init(vwgWrapper* w) {
  if (w == nullptr) return static_cast<int>(0xffc5ffbfu);
  wrapper = w;
  reporter = w->reporter;
  id = 1;
  transferMode = w->device != nullptr ? w->device->vendorKind : 2;
  return 0;
}

int vwgColorSpaceCvt::Uninit() {
  // The buffers belong to the wrapper's list, so they are given up there, once for each kernel
  // index the table can yield, while the wrapper pointer is still set.
  if (wrapper != nullptr) {
    for (int k : {4, 5, 6, 8}) wrapper->buffers.Remove(k);
  }
  source = target = nullptr;
  kernel = nullptr;
  transferMode = 2;
  wrapper = nullptr;
  reporter = nullptr;
  return 0;
}

// Checks the request, picks the kernel from the format pair, fetches both buffers and then sends
// only the kernel arguments that may have changed since the last call. Process later works on the
// source, target and kernel stored here. The count is ignored: params is one record, not an array.
int vwgColorSpaceCvt::SetParam(void* params, int) {
  auto* p = static_cast<vwgCscParam*>(params);
  if (p == nullptr) return static_cast<int>(0xff6affbfu);
  if (p->source == nullptr || p->target == nullptr) return static_cast<int>(0xff62ffbfu);
  if (wrapper == nullptr) return static_cast<int>(0xffc5ffbfu);
  const vwgPicture& s = *p->source;
  const vwgPicture& t = *p->target;
  const int rot = p->rotation != nullptr ? *p->rotation : 0;
  if (rot < 0 || rot > 3) return static_cast<int>(0xff52ffbfu);
  // A quarter turn swaps the sides, so a 640 x 480 source needs a 480 x 640 target. For no turn or
  // a half turn the sizes must match as they are.
  if (rot == 1 || rot == 3) {
    if (s.sizeInfo[2] != t.sizeInfo[3] || s.sizeInfo[3] != t.sizeInfo[2]) {
      return static_cast<int>(0xff55ffbau);
    }
  } else if (s.sizeInfo[2] != t.sizeInfo[2] || s.sizeInfo[3] != t.sizeInfo[3]) {
    return static_cast<int>(0xff5affbau);
  }
  const int ss = FormatSlot(s.format), ts = FormatSlot(t.format);
  // The formats come from the caller, so both slots are bounded before the lookup; 4352, for
  // example, would give slot 17 + 15 = 32, one past the table.
  const int index = (ss >= 0 && ss < 32 && ts >= 0 && ts < 32) ? table[ss][ts] : -1;
  if (index < 0) {
    reporter->Report(false, "[G];E;%d;%0x %0x", 183, s.format, t.format);
    return static_cast<int>(0xff47ffbau);
  }
  int created = 0;
  vwgKernel* k = wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue, index, 1, &created);
  if (k == nullptr) return static_cast<int>(0xff44ffbau);
  kernel = k;
  int changed = 0;
  vwgBuffer* src = wrapper->buffers.GetForPicture(&s, index, &changed);
  if (src == nullptr) return static_cast<int>(0xff41ffbfu);
  // Zero makes Process upload the host planes before the run. Nonzero leaves the device contents
  // as they are, for a picture that is already there.
  src->noTransfer = p->sourceNoTransfer;
  int target_changed = 0;
  vwgBuffer* dst = wrapper->buffers.GetForPictureOrHandle(&t, index, &target_changed);
  if (dst == nullptr) return static_cast<int>(0xff3dffbfu);
  dst->noTransfer = p->targetNoTransfer;
  source = src;
  target = dst;
  // The kernels read 8 x 2 pixels a work item and write three full planes of the turned size.
  const bool turned = rot == 1 || rot == 3;
  // Compares the buffers' own sizes, on top of the sizeInfo test above, before any argument is
  // set. With rotation 1, a 640 x 480 source passes only with a 480 x 640 planar RGB target.
  if (!PictureCovered(src) || !PictureCovered(dst) || src->width < 8 || src->height < 2 ||
      dst->format != kFormatRGBP || dst->width != (turned ? src->height : src->width) ||
      dst->height != (turned ? src->width : src->height) ||
      (turned && rot == 3 && dst->strides[1] < dst->width)) {
    return static_cast<int>(kRefused);
  }
  // Both memory handles are sent on every call, even with unchanged sizes, because another picture
  // of the same shape can come with another memory object.
  hvq::Result r = k->SetArg(Src0, &src->mem, sizeof(cl_mem));
  if (hvq::Failed(r)) return static_cast<int>(r);
  r = k->SetArg(Dst0, &dst->mem, sizeof(cl_mem));
  if (hvq::Failed(r)) return static_cast<int>(r);
  bool source_changed = false;
  if (src->width != srcWidth || src->height != srcHeight || src->strides[0] != srcStride0 ||
      src->strides[1] != srcStride1) {
    srcWidth = src->width;
    srcHeight = src->height;
    srcStride0 = src->strides[0];
    srcStride1 = src->strides[1];
    source_changed = true;
  }
  // A newly created kernel has no arguments yet, so it needs the full set even if the source has
  // the same shape as last time.
  if (source_changed || created) {
    const cl_int o1 = src->offsets[1], o2 = src->offsets[2];
    const cl_int p0 = src->strides[0], p1 = src->strides[1];
    for (auto [i, v] : {std::pair<cl_uint, const cl_int*>{nSrcOffset1, &o1}, {nSrcOffset2, &o2}, {SrcPitch0, &p0},
                        {SrcPitch1, &p1}}) {
      r = k->SetArg(i, v, sizeof(cl_int));
      if (hvq::Failed(r)) return static_cast<int>(r);
    }
    // Rounds the width up to a multiple of 64 pixels and divides by 8, so the count is a multiple
    // of the local size 8. Width 1920 gives 240 items; 1921 gives 1984 / 8 = 248.
    size_t global[3] = {(static_cast<size_t>(src->width + 63) >> 3) & 0x1ffffff8u, 0, 0};
    if (index == 4 || index == 5 || index == 6) {
      // One item for two rows, again in groups of 8: height 1080 gives 1095 >> 1 = 547, cut to
      // 544, which spans 1088 rows.
      global[1] = (static_cast<size_t>(src->height + 15) >> 1) & 0x7ffffff8u;
    } else if (index == 8) {
      // Kernel 8 gets one item a row, rounded up to a multiple of 8: height 1080 stays 1080, and
      // 1081 becomes 1088.
      global[1] = static_cast<size_t>(src->height + 7) & ~static_cast<size_t>(7);
    } else {
      return static_cast<int>(0xff03ffffu);
    }
    const size_t local[3] = {8, 8, 0};
    k->SetWorkSize(global, local);
    const cl_int size[2] = {src->width, src->height};
    r = k->SetArg(SizeData, size, sizeof size);
    if (hvq::Failed(r)) return static_cast<int>(r);
  }
  // The member starts at 4, outside the accepted 0 to 3, so the first call always sends the flag.
  // It is updated only after SetArg succeeds, so a failed send is tried again.
  if (rot != rotation || source_changed || created) {
    const cl_int v = rot;
    r = k->SetArg(RotateFlag, &v, sizeof v);
    if (hvq::Failed(r)) return static_cast<int>(r);
    rotation = rot;
  } else if (!target_changed) {
    return 0;
  }
  const cl_int o1 = dst->offsets[1], o2 = dst->offsets[2];
  const cl_int p0 = dst->strides[0], p1 = dst->strides[1];
  for (auto [i, v] : {std::pair<cl_uint, const cl_int*>{nDstOffset1, &o1}, {nDstOffset2, &o2}, {DstPitch0, &p0},
                        {DstPitch1, &p1}}) {
    r = k->SetArg(i, v, sizeof(cl_int));
    if (hvq::Failed(r)) return static_cast<int>(r);
  }
  return 0;
}

// Runs on what the last SetParam stored: optional upload, kernel, then mapping of the result.
// CopyPlanes takes 1 to fill the mapped buffer from the host planes and 2 to copy back to them.
// The first failing step ends the call with its result.
int vwgColorSpaceCvt::Process() {
  if (source == nullptr || target == nullptr || kernel == nullptr) {
    return static_cast<int>(0xff3dffbfu);
  }
  hvq::Result r = 0;
  if (!source->noTransfer) {
    if (hvq::Failed(r = source->Map(CL_MAP_WRITE))) return static_cast<int>(r);
    if (hvq::Failed(r = source->CopyPlanes(1))) return static_cast<int>(r);
    if (hvq::Failed(r = source->Unmap())) return static_cast<int>(r);
  }
  // An earlier run with noTransfer set leaves the target mapped, and OpenCL does not define the
  // result of a kernel writing to a mapped object, so it is unmapped first.
  if (hvq::Failed(r = target->Unmap())) return static_cast<int>(r);
  if (hvq::Failed(r = kernel->Run())) return static_cast<int>(r);
  if (hvq::Failed(r = target->Map(CL_MAP_READ))) return static_cast<int>(r);
  // Without a copy back the target stays mapped on purpose: GetParam can then hand out pointers
  // into it, until something unmaps it again.
  if (target->noTransfer) return 0;
  if (hvq::Failed(r = target->CopyPlanes(2))) return static_cast<int>(r);
  return static_cast<int>(target->Unmap());
}

// Finds the buffer by the caller's host pointer and fills in the addresses of its planes within
// the mapping. An unknown or unmapped buffer still returns 0, with all three planes null, so the
// caller has to test the pointers and not just the result.
int vwgColorSpaceCvt::GetParam(void* query, int, int, int) {
  auto* q = static_cast<vwgQuery*>(query);
  if (q == nullptr || q->buffer == nullptr) return static_cast<int>(0xfec3ffbfu);
  vwgBufferQuery* bq = q->buffer;
  vwgBuffer* b = wrapper != nullptr ? wrapper->buffers.FindByHost(bq->host) : nullptr;
  for (int i = 0; i < 3; ++i) {
    bq->planes[i] = b != nullptr && b->mapped != nullptr ? b->mapped + b->offsets[i] : nullptr;
  }
  return 0;
}

// ---- background extraction ----

int vwgBackgroundExtracton::Init(vwgWrapper* w) {
  if (w == nullptr) return static_cast<int>(0xffcdffbfu);
  wrapper = w;
  reporter = w->reporter;
  id = 0;
  transferMode = w->device != nullptr ? w->device->vendorKind : 2;
  return 0;
}

// The matte and block flags are unmapped first, since modes 0 and 1 leave them mapped after a run,
// and they must still be held at that point. A failed unmap does not stop the rest of the
// teardown; it only makes the result nonzero.
int vwgBackgroundExtracton::Uninit() {
  hvq::Result r = 0;
  if (matte != nullptr) r |= matte->Unmap();
  if (blockFlags != nullptr) r |= blockFlags->Unmap();
  if (wrapper != nullptr) {
    // The mode number doubles as the kernel index, so 0 to 3 covers the four modes.
    for (int k = 0; k < 4; ++k) wrapper->buffers.Remove(k);
  }
  input = output = background = matte = blockFlags = table = nullptr;
  kernel = nullptr;
  bs = nullptr;
  rv = nullptr;
  transferMode = 2;
  wrapper = nullptr;
  reporter = nullptr;
  return static_cast<int>(r);
}

// What the kernel of the mode reads and writes lies inside the caller's memory: the planar RGB
// input and background, the I420 output, the matte with its border, the block flags and the
// threshold table.
int vwgBackgroundExtracton::CheckCovered() const {
  // Without an input there is no size to check against. SetParam may go on collecting items, and
  // Process itself refuses to run without an input.
  if (input == nullptr) return 0;
  const int w = input->width, h = input->height;
  // A background may be larger than the input but not smaller.
  auto rgb_ok = [&](const vwgBuffer* b) {
    return PictureCovered(b) && b->planeCount == 3 && b->width >= w && b->height >= h;
  };
  if (!rgb_ok(input)) return static_cast<int>(kRefused);
  if (background != nullptr && background->mem != nullptr && !rgb_ok(background)) {
    return static_cast<int>(kRefused);
  }
  if (w < 8 || h < 2) return static_cast<int>(kRefused);
  if (matte != nullptr) {
    // 4 rows above and 16 columns left of the picture; 4 rows below and 4 columns right of
    // the last whole 16 x 16 block.
    const int64_t bw = (w + 15) / 16 * 16, bh = (h + 15) / 16 * 16;
    // For a 640 x 360 input the blocks span 640 x 368, so the stride must be at least 660, the
    // height at least 376 and the plane at least 376 strides long. The product is 64-bit, as the
    // stride comes from the caller.
    const int64_t stride = matte->strides[0];
    const int64_t need = (4 + bh + 4) * stride;
    if (stride < 16 + bw + 4 || matte->kind != 2 || matte->height < bh + 8 ||
        need > matte->sizes[0]) {
      return static_cast<int>(kRefused);
    }
  }
  if ((mode == 0 || mode == 1) && blockFlags != nullptr) {
    // One byte for each 16 x 16 block, partial blocks included: 640 x 360 needs 40 * 23 = 920
    // bytes.
    const int64_t flags = static_cast<int64_t>((w + 15) / 16) * ((h + 15) / 16);
    if (blockFlags->sizes[0] < flags) return static_cast<int>(kRefused);
  }
  if (mode == 1 && table != nullptr &&
      table->sizes[0] < static_cast<int64_t>(361) * 181 * 4) {
    return static_cast<int>(kRefused);
  }
  if ((mode == 2 || mode == 3) && output != nullptr) {
    if (!PictureCovered(output) || output->format != kFormatI420 || output->width < w ||
        output->height < h) {
      return static_cast<int>(kRefused);
    }
  }
  return 0;
}

// Applies the items in array order, then checks the memory and binds the kernel arguments. The
// mode item (type 0) has to come before the items that depend on it, since buffers are requested
// for the current mode and types 4 and 6 are read according to it. Items left out keep their
// values from earlier calls; on an error, the items already handled stay applied.
int vwgBackgroundExtracton::SetParam(void* params, int count) {
  auto* items = static_cast<vwgParamItem*>(params);
  if (wrapper == nullptr) return static_cast<int>(0xffcdffbfu);
  bool had_background_item = false;
  int background_changed = 0;
  for (int n = 0; n < count && items != nullptr; ++n) {
    const vwgParamItem& it = items[n];
    if (it.value == nullptr) return static_cast<int>(0xfefdffbfu);
    int changed = 0;
    switch (it.type) {
      case 0: {
        mode = *static_cast<int*>(it.value);
        // OpenCL arguments belong to one kernel object, so after a mode is set the cached sizes
        // say nothing about what this kernel has received. The flag forces every layout argument
        // out again.
        reconfigured = 1;
        vwgKernel* k = (mode >= 0 && mode <= 3)
                           ? wrapper->kernels.GetOrCreate(wrapper->program, wrapper->queue,
                                                          mode, 0, &changed)
                           : nullptr;
        if (k == nullptr) return static_cast<int>(0xfef5ffbau);
        kernel = k;
        break;
      }
      case 1: {
        // The value points to a host pointer, not to a picture. The buffer must already be in the
        // wrapper's list, for example as the target of a colour conversion on the same wrapper; it
        // is never created here.
        vwgBuffer* b = wrapper->buffers.FindByHost(*static_cast<void**>(it.value));
        if (b == nullptr) return static_cast<int>(0xfeeeffbfu);
        // FindByHost takes no kernel index, so the buffer is marked for this mode's kernel by
        // hand.
        if (mode >= 0 && mode < kKernelCount) b->marks[mode] = 1;
        b->noTransfer = it.noTransfer;
        input = b;
        break;
      }
      case 2: {
        vwgBuffer* b = wrapper->buffers.GetForPicture(static_cast<vwgPicture*>(it.value), mode,
                                                      &changed);
        if (b == nullptr) return static_cast<int>(0xfee5ffbfu);
        b->noTransfer = it.noTransfer;
        output = b;
        break;
      }
      case 3: {
        vwgBuffer* b = wrapper->buffers.GetForPictureOrHandle(static_cast<vwgPicture*>(it.value),
                                                              mode, &background_changed);
        if (b == nullptr) return static_cast<int>(0xfeddffbfu);
        b->noTransfer = it.noTransfer;
        background = b;
        had_background_item = true;
        break;
      }
      case 4:
        // Only the pointer is kept, and it is read again in later SetParam calls, so the caller's
        // block must stay alive until it is replaced or Uninit runs. The mode current at this item
        // decides which of the two layouts is assumed.
        if (mode == 3) rv = static_cast<vwgRvParams*>(it.value);
        else bs = static_cast<vwgBsParams*>(it.value);
        break;
      case 5: {
        // The value is an array of two planes, the matte first and the block flags second; both
        // share the item's noTransfer.
        auto* planes = static_cast<vwgPlaneDesc*>(it.value);
        vwgBuffer* m = wrapper->buffers.GetForPlane(&planes[0], mode, &changed);
        if (m == nullptr) return static_cast<int>(0xfec4ffbfu);
        m->noTransfer = it.noTransfer;
        matte = m;
        vwgBuffer* f = wrapper->buffers.GetForPlane(&planes[1], mode, &changed);
        if (f == nullptr) return static_cast<int>(0xfec0ffbfu);
        f->noTransfer = it.noTransfer;
        blockFlags = f;
        break;
      }
      case 6:
        if (mode == 1) {
          vwgBuffer* t = wrapper->buffers.GetForPlane(static_cast<vwgPlaneDesc*>(it.value), 1,
                                                      &changed);
          if (t == nullptr) return static_cast<int>(0xfeaaffbfu);
          t->noTransfer = it.noTransfer;
          table = t;
        }
        break;
      default:
        break;
    }
  }
  // Items given before any mode are only stored. They are bound by the later call that selects a
  // kernel.
  if (kernel == nullptr) return 0;
  if (const int refused = CheckCovered(); refused != 0) return refused;
  vwgKernel* k = kernel;
  hvq::Result r = 0;
  // Leaves the status in r and returns whether it succeeded, so the conditions below can chain
  // several arguments, stop at the first failure and return its code.
  auto arg = [&](cl_uint i, const void* v, size_t size) {
    r = k->SetArg(i, v, size);
    return hvq::Succeeded(r);
  };
  bool input_changed = false;
  if (input != nullptr) {
    if (!arg(pSrcR, &input->mem, sizeof(cl_mem))) return static_cast<int>(r);
    if (input->width != inWidth || input->height != inHeight || input->strides[0] != inStride0 ||
        reconfigured) {
      const cl_int o1 = input->offsets[1], o2 = input->offsets[2], s0 = input->strides[0];
      if (!arg(nGOffset, &o1, 4) || !arg(nBOffset, &o2, 4) || !arg(iStrideS, &s0, 4)) return static_cast<int>(r);
      // The cached shape is updated only after all its arguments were accepted; a failed call
      // therefore sends them again next time.
      inWidth = input->width;
      inHeight = input->height;
      inStride0 = input->strides[0];
      input_changed = true;
    }
  }
  if (output != nullptr) {
    if (!arg(pDstY, &output->mem, sizeof(cl_mem))) return static_cast<int>(r);
    if (output->width != outWidth || output->height != outHeight ||
        output->strides[0] != outStride0 || output->strides[1] != outStride1 || reconfigured) {
      const cl_int o1 = output->offsets[1], o2 = output->offsets[2];
      const cl_int s0 = output->strides[0], s1 = output->strides[1];
      if (!arg(nUOffset, &o1, 4) || !arg(nVOffset, &o2, 4) || !arg(iStrideY, &s0, 4) ||
          !arg(iStrideUV, &s1, 4)) {
        return static_cast<int>(r);
      }
      outWidth = output->width;
      outHeight = output->height;
      outStride0 = output->strides[0];
      outStride1 = output->strides[1];
      // One item for 2 x 2 pixels, with each side first rounded up to a multiple of 16: 640 x 360
      // gives 320 x 184 items, both divisible by the local size 8.
      const size_t global[3] = {(static_cast<size_t>(output->width + 15) >> 1) & 0x7ffffff8u,
                                (static_cast<size_t>(output->height + 15) >> 1) & 0x7ffffff8u, 0};
      const size_t local[3] = {8, 8, 0};
      k->SetWorkSize(global, local);
    }
  }
  if (background != nullptr && background->mem != nullptr) {
    if (!arg(pBgdR, &background->mem, sizeof(cl_mem))) return static_cast<int>(r);
    // The layout is skipped only when this call named the same unchanged background and nothing
    // else moved. A changed input counts too, because PicSize below falls back to the input's size
    // when there is no output.
    if (!had_background_item || background_changed || !backgroundSet || input_changed ||
        reconfigured) {
      const cl_int o1 = background->offsets[1], o2 = background->offsets[2];
      const cl_int s0 = background->strides[0];
      const cl_int size[2] = {output != nullptr ? output->width : inWidth,
                              output != nullptr ? output->height : inHeight};
      if (!arg(iGOffset, &o1, 4) || !arg(iBOffset, &o2, 4) || !arg(iStrideB, &s0, 4) ||
          !arg(PicSize, size, 8)) {
        return static_cast<int>(r);
      }
      backgroundSet = 1;
    }
  }
  if (mode == 3) {
    // Both blocks go to position 14 but differ in size, 28 bytes here against 48 for the other, so
    // the mode must pick the right one. They are sent on every call because the contents can
    // change behind the same pointer.
    if (rv != nullptr && !arg(extraInfo, rv, sizeof(vwgRvParams))) return static_cast<int>(r);
  } else if (bs != nullptr && !arg(mode == 2 ? Dummy : ParamSet, bs, sizeof(vwgBsParams))) {
    return static_cast<int>(r);
  }
  if (matte != nullptr) {
    const cl_int s = matte->strides[0];
    if (!arg(pAlphaStride, &matte->mem, sizeof(cl_mem)) || !arg(iStrideA, &s, 4)) return static_cast<int>(r);
  }
  if ((mode == 0 || mode == 1) && blockFlags != nullptr) {
    if (!arg(pIsBgdBlk, &blockFlags->mem, sizeof(cl_mem))) return static_cast<int>(r);
  }
  if (mode == 1 && table != nullptr) {
    if (!arg(pFittedFgBgLen, &table->mem, sizeof(cl_mem))) return static_cast<int>(r);
  }
  // Modes 0 and 1 have no output picture: the work covers the input.
  if ((mode == 0 || mode == 1) && output == nullptr && input != nullptr) {
    const size_t global[3] = {(static_cast<size_t>(input->width + 15) >> 1) & 0x7ffffff8u,
                              (static_cast<size_t>(input->height + 15) >> 1) & 0x7ffffff8u, 0};
    const size_t local[3] = {8, 8, 0};
    k->SetWorkSize(global, local);
    // With a background bound, PicSize was handled along with its layout; otherwise this is the
    // only place that sets it for modes 0 and 1.
    if (background == nullptr || background->mem == nullptr) {
      const cl_int size[2] = {input->width, input->height};
      if (!arg(PicSize, size, 8)) return static_cast<int>(r);
    }
  }
  // Cleared only at the very end, so a call that failed halfway leaves the flag set and the next
  // one sends the full layout.
  reconfigured = 0;
  return static_cast<int>(r);
}

// Modes 0 and 1 upload their inputs and leave the matte and block flags mapped for the host. Modes
// 2 and 3 upload nothing, use input, background and matte as the device holds them, and write the
// output picture.
int vwgBackgroundExtracton::Process() {
  const uint64_t start = ns_util::GetTimeUs();
  if (kernel == nullptr || input == nullptr) return static_cast<int>(0xfeeeffbfu);
  if (output != nullptr &&
      (output->sizeInfo[2] != input->sizeInfo[2] || output->sizeInfo[3] != input->sizeInfo[3])) {
    return static_cast<int>(0xff9cffbau);
  }
  hvq::Result r = 0;
  auto upload = [&](vwgBuffer* b) -> hvq::Result {
    // An absent buffer or one marked noTransfer counts as success, so callers need no test of
    // their own for the flag.
    if (b == nullptr || b->noTransfer) return 0;
    hvq::Result x = b->Map(CL_MAP_WRITE);
    if (hvq::Succeeded(x)) x = b->CopyPlanes(1);
    if (hvq::Succeeded(x)) x = b->Unmap();
    return x;
  };
  if (mode == 0 || mode == 1) {
    if (matte == nullptr || blockFlags == nullptr || (mode == 1 && table == nullptr)) {
      return static_cast<int>(mode == 1 && table == nullptr ? 0xfeaaffbfu : 0xfec4ffbfu);
    }
    if (hvq::Failed(r = upload(input))) return static_cast<int>(r);
    if (background != nullptr && hvq::Failed(r = upload(background))) return static_cast<int>(r);
    if (mode == 1 && hvq::Failed(r = upload(table))) return static_cast<int>(r);
  } else {
    if (output == nullptr || matte == nullptr || background == nullptr) {
      return static_cast<int>(output == nullptr ? 0xfee5ffbfu : 0xfec4ffbfu);
    }
    // The input may have been mapped by the conversion that left it on the device.
    if (hvq::Failed(r = input->Unmap())) return static_cast<int>(r);
    if (hvq::Failed(r = output->Unmap())) return static_cast<int>(r);
  }
  if (mode == 2 && blockFlags != nullptr && hvq::Failed(r = blockFlags->Unmap())) {
    return static_cast<int>(r);
  }
  // The matte may still be mapped for reading and writing from a run in mode 0 or 1. Unmapping it
  // hands the memory, with any host changes, back to the device before the kernel uses it.
  if (matte != nullptr && hvq::Failed(r = matte->Unmap())) return static_cast<int>(r);
  if (hvq::Failed(r = kernel->Run())) return static_cast<int>(r);
  if (mode == 0 || mode == 1) {
    // Left mapped on return; the next Process or Uninit unmaps the matte. It is mapped for writing
    // too, so the host can alter it between two runs.
    if (hvq::Failed(r = matte->Map(CL_MAP_READ | CL_MAP_WRITE))) return static_cast<int>(r);
    if (hvq::Failed(r = blockFlags->Map(CL_MAP_READ))) return static_cast<int>(r);
  } else {
    if (hvq::Failed(r = matte->Unmap())) return static_cast<int>(r);
    if (!output->noTransfer) {
      if (hvq::Failed(r = output->Map(CL_MAP_READ))) return static_cast<int>(r);
      if (hvq::Failed(r = output->CopyPlanes(2))) return static_cast<int>(r);
      if (hvq::Failed(r = output->Unmap())) return static_cast<int>(r);
    }
  }
  const uint64_t elapsed = ns_util::GetTimeUs() - start;
  // The clock started on entry, so uploads, the run and the copy back all count. A run above
  // 500000 returns a failure even though its results have already been delivered.
  if (elapsed > 500000) {
    reporter->Report(false, "[G];E;%d;%d", 236, static_cast<int>(elapsed));
    return static_cast<int>(0xff12ffcfu);
  }
  return static_cast<int>(r);
}

}  // namespace ns_vwg
