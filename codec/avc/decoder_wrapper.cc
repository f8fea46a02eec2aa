/*
 * Turns one input item per Decode call into unescaped NAL units and decodes them into the caller's
 * picture record. Decode checks the input, Split fills slots_ with pointers into work_, and
 * HardwarePath gets the first try when hardware is on. Units it leaves unhandled go to
 * SoftwarePath, unless a hardware sequence is running, which ends in FailurePath instead.
 * FailurePath drops the picture in progress and may make the software core wait for an IDR
 * picture. hw_active_ and hw_core_ carry the hardware sequence from call to call. Init must
 * succeed before Decode, and Uninit returns the object to its empty state.
 */
#include "codec/avc/decoder_wrapper.h"

#include <cstring>
#include <new>

#include "codec/avc/bitstream.h"
#include "codec/avc/core_factory.h"
#include "codec/avc/dec_postprocess.h"
#include "codec/avc/picture.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/cpu.h"
#include "codec/util/err_help.h"
#include "codec/util/vpp_loader.h"
#include "codec/util/yuv_picture.h"

#define HVQ_SITE_BASE 0x3400

namespace ns_avc {
namespace {

// The values that also occur in DecodeCoreRequest of decode_core.h must stay equal to it, since
// the core receives only the number.
constexpr uint32_t kReqSideInfo = 0x800001;
constexpr uint32_t kReqWaitIdr = 0x800002;
constexpr uint32_t kReqReporter = 0x800004;
constexpr uint32_t kReqRescaler = 0x800006;
constexpr uint32_t kReqParam12 = 0x800007;
constexpr uint32_t kReqParam13 = 0x800008;
constexpr uint32_t kReqLastNal = 0x800009;
constexpr uint32_t kReqPictureInfo = 0x80000A;
constexpr uint32_t kReqFrameInfo = 0x80000B;
constexpr uint32_t kReqAspect = 0x80000E;
constexpr uint32_t kReqRescalerRecord = 0x80000F;
constexpr uint32_t kReqParam14 = 0x800011;
constexpr uint32_t kReqQpPlane = 0x800012;
constexpr uint32_t kReqDumpSwitch = 0x800100;

// Replaces the magnitude but keeps the site, so adding or removing flags does not lose where the
// failure arose.
inline hvq::Result WithMagnitude(hvq::Result r, uint32_t magnitude) {
  return hvq::MakeResult(hvq::SiteOf(r), magnitude);
}

// A 4-byte little-endian word of side information (its byte 3 is the layer value).
intptr_t SideWord(const void* side) {
  // Built byte by byte, so neither host byte order nor alignment matters; four bytes must be
  // readable. Bytes 10 00 00 02 (hex) give 0x02000010, whose layer value is 2. The casts to
  // uint32_t keep a byte 3 of 0x80 or more from being shifted into the sign bit of an int.
  const uint8_t* b = static_cast<const uint8_t*>(side);
  return static_cast<intptr_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Failure dump

void hvqCDecDump::Feed(int nal_type, int nal_ref_idc, int* report_due) {
  (void)nal_ref_idc;
  // While the switch is off, report_due keeps its value, so IDR units do not arm another report.
  if (!on_) return;
  // NAL type 5 is an IDR slice: it arms one more failure report, which FailurePath uses up by
  // setting the value to 0.
  if (nal_type == 5 && report_due != nullptr) *report_due = 1;
}

hvq::Result hvqCDecDump::OnFailure(const hvqNalSlot*, int) { return 0; }

// ---------------------------------------------------------------------------------------------
// NAL splitting

hvq::Result SplitNextNal(const uint8_t* data, int length, uint8_t* dst, int* out_length, int* consumed, int trim) {
  if (data == nullptr || dst == nullptr || out_length == nullptr || consumed == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  // An empty rest is an error here, so Split calls this only while bytes remain.
  if (length <= 0) return HVQ_FAIL(hvq::kSize);
  return UnescapeUntilStartCode(data, dst, out_length, consumed, length, trim);
}

// ---------------------------------------------------------------------------------------------
// Object

hvqCDecoderWrapper::hvqCDecoderWrapper(int usage_mode) : usage_mode_(usage_mode) {}

// Uninit runs first because it may still have to return a borrowed hardware core, which the
// manager finds by this object's address.
hvqCDecoderWrapper::~hvqCDecoderWrapper() {
  Uninit();
  HwDecManager().Unregister(this);
}

hvq::Result hvqCDecoderWrapper::Init(void* params, int mode) {
  const bool screen = hvqIsScreenContentMode(usage_mode_);
  // Makes a repeated Init start from the empty state. Every later break leads to the same
  // teardown, so a failed Init leaves nothing half built.
  Uninit();
  hvq::Result r = 0;
  do {
    config_.reset(hvqCDecodeConfig::Create());
    if (!config_) break;
    if (usage_mode_ < 0 || usage_mode_ > 5) {
      r = HVQ_FAIL(hvq::kUsageMode);
      break;
    }
    // Mode 1 needs a screen-content usage mode; modes 0 and 2 work with either kind of content.
    if (mode < 0 || mode > 2 || (mode == 1 && !screen)) {
      r = HVQ_FAIL(kKindInitMode);
      break;
    }
    config_->usage_mode = usage_mode_;
    config_->init_mode = mode;
    const hvqInitRecord* init = static_cast<const hvqInitRecord*>(params);
    allocator_.reset(ns_util::hvqCAllocator::Create(init != nullptr ? init->pool : nullptr));
    if (!allocator_) break;
    // The limits go only onto a pool the allocator owns; a pool owned by someone else keeps its
    // own settings.
    if (allocator_->owns_pool()) {
      allocator_->SetMaxBuffers(1);
      allocator_->SetBatch(1);
    }
    reporter_.reset(new (std::nothrow) ns_util::hvqCErrHelp(init != nullptr ? init->eventSink : nullptr));
    if (!reporter_) break;
    dump_.reset(new (std::nothrow) hvqCDecDump());
    if (!dump_) break;
    const uint32_t content = screen ? static_cast<uint32_t>(kCoreScreenContent) : 0u;
    const uint32_t cpu = ns_util::CpuFlags();
    if (mode == 2) {
      // Also switches SoftwarePath to returning geometry only, and changes the tag of the failure
      // report.
      collector_ = true;
      core_.reset(CreateDecoderCore(content | kCoreCollector, cpu, &r));
    } else if (mode == 1) {
      core_.reset(CreateScTranscodeCore(kCoreTranscode, cpu, &r));
    } else {
      core_.reset(CreateDecoderCore(content, cpu, &r));
    }
    if (!core_) break;
    // The core keeps this raw pointer without owning it, so reporter_ must be made before this
    // call and destroyed after the core.
    core_->Param(kReqReporter, reinterpret_cast<intptr_t>(reporter_.get()), nullptr);
    loader_.reset(ns_util::hvqCVppLoader::Create(&r, params));
    if (!loader_) break;
    r = loader_->ReinitVpp(params);
    if (hvq::Failed(r)) break;
    post_.reset(hvqCDecPostprocess::Create(loader_.get(), allocator_.get(), &r));
    if (!post_) break;
    lite_.reset(hvqCLiteParse::Create(memory_tag_));
    if (!lite_) break;
    // A postprocessing block of its own for pictures from a hardware core, so the block derived
    // from the settings is not used for them.
    hw_block_ = {};
    hw_block_.final_selector = 2;
    initialised_ = true;
    return 0;
  } while (false);
  Uninit();
  // A break after a failed allocation leaves r at 0; without this line the failed Init would
  // return success.
  if (hvq::Succeeded(r)) r = HVQ_FAIL(hvq::kObjectAlloc);
  return hvqMapErrorCode(r);
}

void hvqCDecoderWrapper::ReleaseHwCore() {
  // The core is borrowed, not owned. hw_core_ stays set after Configure type 12 gave the core
  // back, so ReleaseCore can run twice in a row for this decoder.
  if (hw_core_ == nullptr) return;
  HwDecManager().ReleaseCore(this);
  hw_core_ = nullptr;
}

hvq::Result hvqCDecoderWrapper::Uninit() {
  // Works on an object that was never initialised or only partly built; Init and the destructor
  // rely on that. The hardware core goes back first, while the rest still exists.
  ReleaseHwCore();
  hw_active_ = false;
  post_.reset();  // gives its last native buffer back to the allocator
  // Goes before config_ and reporter_, because the core holds pointers to the decode block and to
  // the reporter.
  core_.reset();
  allocator_.reset();
  loader_.reset();
  work_.reset();
  work_size_ = 0;
  config_.reset();
  reporter_.reset();
  dump_.reset();
  lite_.reset();
  slots_.reset();
  slot_capacity_ = 0;
  slot_count_ = 0;
  initialised_ = false;
  collector_ = false;
  // Any value but 0 lets FailurePath report, so the first failure after Init is reported even if
  // no IDR unit came before it.
  report_due_ = -1;
  return 0;
}

hvq::Result hvqCDecoderWrapper::DecodeFrame(void* input, void* output) {
  // Tested ahead of Decode, so a null output gives kNullArg even on an uninitialised object, where
  // Decode would answer kNotInitialised.
  if (output == nullptr) return HVQ_FAIL(hvq::kNullArg);
  return Decode(input, output);
}

bool hvqCDecoderWrapper::AddSlot(const uint8_t* data, int length) {
  if (slot_count_ == slot_capacity_) {
    // Capacity runs 8, 16, 32 and so on. If the allocation fails, the old list and its count stay
    // valid.
    const int grown = slot_capacity_ == 0 ? 8 : slot_capacity_ * 2;
    std::unique_ptr<hvqNalSlot[]> next(new (std::nothrow) hvqNalSlot[grown]);
    if (!next) return false;
    for (int i = 0; i < slot_count_; ++i) next[i] = slots_[i];
    slots_ = std::move(next);
    slot_capacity_ = grown;
  }
  slots_[slot_count_++] = {data, length};
  return true;
}

bool hvqCDecoderWrapper::GrowWork(int64_t size) {
  // The old contents are not copied when the buffer grows, and slots point into it. Split
  // therefore sizes it once for the whole item, before the first AddSlot.
  if (size <= work_size_) return true;
  // Offsets into the buffer are ints, so a larger buffer could not be addressed.
  if (size > INT32_MAX) return false;
  std::unique_ptr<uint8_t[]> next(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!next) return false;
  work_ = std::move(next);
  work_size_ = size;
  return true;
}

hvq::Result hvqCDecoderWrapper::Split(const hvqDecInputItem& item, int trim) {
  // The list is reused from call to call; only the count is reset, the capacity stays.
  slot_count_ = 0;
  if (item.kind == kInputByteStream || item.kind == kInputSizedByteStream) {
    // Sent before the test for an empty item, so an item without bytes still updates the core's
    // side information.
    if (item.sideInfo != nullptr && item.sideInfoSize >= 4) {
      core_->Param(kReqSideInfo, SideWord(item.sideInfo), nullptr);
    }
    if (item.length == 0) return 0;
    // Unescaping only removes bytes, so the input length is enough for all units together. The
    // 64-bit sum keeps a length of 2147483647 from wrapping: 2147483655 reaches GrowWork, which
    // refuses it.
    if (!GrowWork(int64_t{item.length} + 8)) return HVQ_FAIL(hvq::kBufferAlloc);
    int pos = 0, out = 0;
    while (item.length - pos > 0) {
      int len = 0, consumed = 0;
      const hvq::Result r = SplitNextNal(item.data + pos, item.length - pos, work_.get() + out, &len, &consumed, trim);
      if (hvq::Failed(r)) return r;
      // An empty unit gets no slot and leaves out where it is, so the next unit is written over
      // its place.
      if (len > 0) {
        if (!AddSlot(work_.get() + out, len)) return HVQ_FAIL(hvq::kObjectAlloc);
        out += len;
      }
      // If nothing was consumed, the position jumps to the end; otherwise the loop would never
      // finish.
      pos += consumed > 0 ? consumed : item.length - pos;
    }
    return 0;
  }
  if (item.kind == kInputNalList) {
    dump_->ClearSwitch();
    if (item.count > 0 && item.nals[0].sideInfo != nullptr) {
      core_->Param(kReqSideInfo, SideWord(item.nals[0].sideInfo), nullptr);
    }
    // The first pass checks every entry and adds up the lengths before anything is unescaped. In
    // 64 bits, two entries of 1500000000 bytes give 3000000008 and are refused, where an int would
    // overflow.
    int64_t total = 8;
    for (int i = 0; i < item.count; ++i) {
      const hvqNalEntry& e = item.nals[i];
      if (e.length < 0 || (e.length > 0 && e.data == nullptr)) return HVQ_FAIL(kKindInputInvalid);
      total += e.length;
    }
    if (total > INT32_MAX) return HVQ_FAIL(kKindInputInvalid);
    if (!GrowWork(total)) return HVQ_FAIL(hvq::kBufferAlloc);
    int out = 0;
    for (int i = 0; i < item.count; ++i) {
      const hvqNalEntry& e = item.nals[i];
      if (e.length == 0) continue;
      int len = 0;
      // Each entry is already one unit, so no start code is searched for.
      const hvq::Result r = core_->UnescapeNal(e.data, work_.get() + out, &len, e.length, trim);
      if (hvq::Failed(r)) return r;
      // Entries that end up empty are skipped, so slot_count_ can be smaller than item.count.
      if (len <= 0) continue;
      if (!AddSlot(work_.get() + out, len)) return HVQ_FAIL(hvq::kObjectAlloc);
      out += len;
    }
    return 0;
  }
  return HVQ_FAIL(kKindInputInvalid);
}

hvq::Result hvqCDecoderWrapper::Decode(void* input_ptr, void* output_ptr) {
  if (!initialised_) return HVQ_FAIL(hvq::kNotInitialised);
  auto* input = static_cast<hvqDecInput*>(input_ptr);
  auto* output = static_cast<hvqPictureRecord*>(output_ptr);
  if (input == nullptr || output == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (input->count != 1) return HVQ_FAIL(hvq::kGeneric);
  // Cleared early so that GetParam type 10 reads zeros, not the previous picture's values, when
  // this call fails later on or yields no picture.
  std::memset(picture_info_, 0, sizeof picture_info_);
  config_->Refresh();
  // Input check.
  const hvqDecInputItem* item = input->items;
  // Rejections up to the split return directly instead of through FailurePath, so a malformed call
  // does not abort a picture in progress or start a wait for an IDR picture.
  if (item == nullptr || input->flag != 1) return hvqMapErrorCode(HVQ_FAIL(kKindInputInvalid));
  if (item->kind == kInputByteStream || item->kind == kInputSizedByteStream) {
    if (item->length < 0 || (item->length > 0 && item->data == nullptr)) {
      return hvqMapErrorCode(HVQ_FAIL(kKindInputInvalid));
    }
  }
  if (item->kind == kInputSizedByteStream && item->bufferSize != item->length) {
    return hvqMapErrorCode(HVQ_FAIL(kKindInputInvalid));
  }
  if (item->kind == kInputNalList &&
      (item->capacity < 1 || item->count < 0 || item->count > item->capacity ||
       (item->count > 0 && item->nals == nullptr))) {
    return hvqMapErrorCode(HVQ_FAIL(kKindInputInvalid));
  }
  const hvqDecodeBlock& block = config_->decode_block;
  // In this mode a call carries at most one NAL unit. A byte stream could hold several, so only
  // the list form is accepted.
  if (block.input_mode == 1 && (item->kind != kInputNalList || item->count > 1)) {
    return hvqMapErrorCode(HVQ_FAIL(kKindInputInvalid));
  }
  hvq::Result r = config_->CheckOutput(*output);
  if (hvq::Failed(r)) return hvqMapErrorCode(r);

  // Split into NAL units.
  r = Split(*item, block.trim_zeros);
  // From here on failures go through FailurePath, which resets the core.
  if (hvq::Failed(r)) return FailurePath(r);
  if (block.input_mode == 1 && slot_count_ > 1) return FailurePath(HVQ_FAIL(kKindInputInvalid));

  // Hardware path.
  hvqIHwDecManager& manager = HwDecManager();
  const bool hw_on = (config_->codec_mode & 0xFF) == 1;
  // Hardware was switched off in the middle of a sequence. The software core never decoded that
  // sequence's reference pictures, so this call fails and the core waits for an IDR picture.
  // FailurePath clears hw_active_, so the next call goes on to software.
  if (!hw_on && hw_active_) {
    core_->Param(kReqWaitIdr, 1, nullptr);
    return FailurePath(HVQ_FAIL(kKindHwFallback));
  }
  manager.ReportProbeState(reporter_.get());
  // NAL lists are decoded in software even when hardware is on.
  if (hw_on && manager.IsAvailable() && item->kind != kInputNalList) {
    bool handled = false;
    r = HardwarePath(*item, output, &handled);
    manager.ReportWorkState(reporter_.get());
    // Once handled, the hardware result is final, failure included. Otherwise r is dropped and the
    // same slots are still there for the software core.
    if (handled) {
      const uint32_t m = hvq::MagnitudeOf(r) & ~(hvq::kFlagReference | hvq::kFlagNoDump);
      // These two kinds leave as the negated magnitude instead of a mapped code, with the
      // reference flag still in it if it was set.
      if (m == 53 || m == 54) return -static_cast<int32_t>(hvq::MagnitudeOf(r) & ~hvq::kFlagNoDump);
      return hvqMapErrorCode(r);
    }
    // The running sequence's reference pictures are in a hardware core, so software cannot
    // continue it from here.
    if (hw_active_) return FailurePath(HVQ_FAIL(kKindHwFallback));
  }
  return SoftwarePath(output);
}

hvq::Result hvqCDecoderWrapper::SoftwarePath(hvqPictureRecord* output) {
  core_->SetDecodeSettings(&config_->decode_block);
  const hvqCYuvPicture* picture = nullptr;
  hvq::Result r = core_->Decode(slots_.get(), slot_count_, &picture);
  int last[2] = {-1, 0};
  // Asked before the failure test, so an IDR unit whose decoding failed can still arm the report
  // that FailurePath makes.
  core_->Param(kReqLastNal, 0, last);
  dump_->Feed(last[0], last[1], &report_due_);
  if (hvq::Failed(r)) return FailurePath(r);
  // Success without a picture, for instance in input mode 1 while the picture is incomplete. The
  // output record stays untouched and there is nothing to release.
  if (picture == nullptr) return r;
  // The words arrive in the field order of hvqPictureInfo, so word 2, used below, is the average
  // QP.
  core_->Param(kReqPictureInfo, 0, picture_info_);
  // Collector pictures have no pixel memory, so only their geometry is passed on and
  // postprocessing is skipped.
  if (collector_) {
    output->regionX = picture->crop_x();
    output->regionY = picture->crop_y();
    output->regionWidth = picture->crop_width();
    output->regionHeight = picture->crop_height();
    output->width = picture->width();
    output->height = picture->height();
  } else {
    // A larger block is a caller's that also takes described hardware pictures: the same words.
    if (output->paramBlock != nullptr && output->paramBlockSize >= static_cast<int32_t>(sizeof(hvqDecSideBlock))) {
      int aspect[5] = {};
      if (hvq::Succeeded(core_->Param(kReqAspect, 0, aspect))) {
        auto* side = static_cast<hvqDecSideBlock*>(output->paramBlock);
        side->sarWidth = aspect[0];
        side->sarHeight = aspect[1];
        side->darWidth = aspect[2];
        side->darHeight = aspect[3];
        side->range = static_cast<uint8_t>(aspect[4]);
      }
    }
    hvqFrameInfo info{};
    core_->Param(kReqFrameInfo, 0, &info);
    config_->DecideTools(info, picture->crop_width(), picture->crop_height(), picture_info_[2], picture_info_[1]);
    dering_.pic_class = static_cast<uint8_t>(info.pic_class);
    dering_.average_qp = static_cast<uint8_t>(picture_info_[2]);
    // This and the QP pointer refer to the core's own planes, not to copies, so post_ must run
    // before the core decodes again.
    dering_.mb_type = info.mb_type;
    dering_.qp = info.qp;
    post_->SetBlock(&config_->postproc_block);
    post_->SetDeringParam(&dering_);
    hvqPictureRecord in{};
    ns_util::PictureToRecord(&in, *picture);
    in.bitDepth = 8;
    r = post_->Run(&in, output);
  }
  // Comes after post_->Run, whose input record describes this picture, and before the failure
  // test, so the picture is given back when postprocessing fails too.
  core_->ReleasePicture();
  if (hvq::Failed(r)) return FailurePath(r);
  return r;
}

hvq::Result hvqCDecoderWrapper::FailurePath(hvq::Result r) {
  // Drops the picture in progress so that its slices cannot mix with those of the next call.
  core_->Abort();
  int last[2] = {-1, 0};
  core_->Param(kReqLastNal, 0, last);
  uint32_t m = hvq::MagnitudeOf(r);
  // At most one report is made until Feed arms the next. A failure with kFlagNoDump does not use
  // up the pending report, whereas a silent one below does.
  if (report_due_ != 0 && (m & hvq::kFlagNoDump) == 0) {
    report_due_ = 0;
    hvqFrameInfo info{};
    core_->Param(kReqFrameInfo, 0, &info);
    const bool silent = config_->decode_block.trim_zeros != 0 && hvqMapErrorCode(r) == -128;
    if (!silent) {
      // coded_size holds the height in its upper half and the width in its lower: 0x04400780
      // prints as 1920x1088.
      reporter_->Report(false, collector_ ? "[C]=%d,%d,%d,%dx%d" : "[D]=%d,%d,%d,%dx%d", static_cast<int>(r), last[0],
                        last[1], static_cast<int>(info.coded_size & 0xFFFF), static_cast<int>(info.coded_size >> 16));
    }
  }
  dump_->OnFailure(slots_.get(), slot_count_);
  const bool screen = hvqIsScreenContentMode(usage_mode_);
  // Later pictures may depend on a unit with nal_ref_idc above 0, so its loss sets the flag;
  // losing a non-reference picture clears it and decoding can go on. Screen content keeps the flag
  // as it came and waits for an IDR picture in either case.
  if (!screen) {
    if (last[1] > 0) m |= hvq::kFlagReference;
    else m &= ~hvq::kFlagReference;
  }
  // Losing the hardware sequence means losing its reference pictures, whatever the last software
  // NAL unit was, so this overrides the choice above.
  if (hw_active_) {
    m |= hvq::kFlagReference;
    hw_active_ = false;
  }
  if (screen || (m & hvq::kFlagReference) != 0) core_->Param(kReqWaitIdr, 1, nullptr);
  return hvqMapErrorCode(WithMagnitude(r, m));
}

hvq::Result hvqCDecoderWrapper::HardwarePath(const hvqDecInputItem& item, hvqPictureRecord* output, bool* handled) {
  *handled = false;
  if (slot_count_ == 0) return 0;
  // A picture left on the GPU reaches the caller only through the description's address in the
  // side block; a caller without room for it gets software pictures.
  if ((config_->output_options & 1) == 0 &&
      (output->paramBlock == nullptr || output->paramBlockSize < kHwDescribedBlockSize)) {
    return 0;
  }
  hvqHwStreamInfo lp;
  hvq::Result r = lite_->Parse(slots_.get(), slot_count_, &lp);
  // Returned unhandled: with no hardware sequence running, the software core decodes the same
  // units and its result is the one that counts.
  if (hvq::Failed(r)) return r;
  const bool new_sequence = lp.new_sequence != 0;
  // Without a running hardware sequence, only a new sequence is worth asking a hardware core for.
  if (!new_sequence && !hw_active_) return 0;
  // A hardware core's parse-only decoder starts a sequence only at an IDR picture, so hardware
  // decoding that is not running takes over at an IDR unit; until then the software decoder,
  // which holds the pictures a repeated parameter set's picture refers to, goes on.
  if (!hw_active_) {
    bool idr = false;
    for (int i = 0; i < slot_count_ && !idr; ++i) {
      // The low five bits of the header byte are the NAL unit type: 0x65 gives 5, an IDR slice,
      // while 0x67 gives 7, a parameter set.
      idr = slots_[i].length > 0 && slots_[i].data != nullptr && (slots_[i].data[0] & 0x1F) == 5;
    }
    if (!idr) return 0;
  }
  hvqIHwDecManager& manager = HwDecManager();
  hvqIHwDecodeCore* core = nullptr;
  int counter = 0;
  r = manager.AcquireCore(this, lp, config_->output_options, hw_select_, &core);
  const bool acquired = core != nullptr;
  if (acquired && hvq::Succeeded(r)) {
    // Another core does not hold this sequence's reference pictures. hw_active_ stays set, so
    // Decode turns this unhandled return into kKindHwFallback, and software takes over at the next
    // IDR picture.
    if (!new_sequence && core != hw_core_) {
      // Another core than the one this sequence runs on: the software path decodes it.
      if (core != hw_core_) manager.ReleaseCore(this);
      hw_core_ = nullptr;
      return 0;
    }
    // A failure here leaves handled false. For a new sequence hw_active_ is then cleared below, so
    // the software core gets the same units.
    if (new_sequence) r = core->Configure(lp);
    if (hvq::Succeeded(r)) {
      core->SetDecodeSettings(&config_->decode_block);
      *handled = true;
      hw_core_ = core;
      if (new_sequence) hw_active_ = true;
      core->SetOutputOption(config_->output_options & 1);
      core->SetReporter(reporter_.get());
      hvqPictureRecord* picture = nullptr;
      r = core->Decode(&item, slots_.get(), slot_count_, &picture, &counter);
      core->FinishFrame();
      if (hvq::Succeeded(r) && picture != nullptr) {
        // With bit 0 set the picture goes through post_, without deringing; with it clear, the
        // picture stays on the GPU and only its description is passed on.
        if ((config_->output_options & 1) != 0) {
          post_->SetBlock(&hw_block_);
          post_->SetDeringParam(nullptr);
          r = post_->Run(picture, output);
        } else {
          // The hardware core writes the pixels; the decoder takes the buffer and copies the
          // geometry.
          const int w = (picture->regionWidth + 1) & ~1, h = (picture->regionHeight + 1) & ~1;
          // The caller's format is remembered because AllocOutput has to see the picture's format;
          // it is put back if the allocation fails.
          const uint32_t format = output->format;
          output->format = picture->format;
          r = post_->AllocOutput(output, w, h);
          if (hvq::Failed(r)) output->format = format;
          output->regionX = picture->regionX;
          output->regionY = picture->regionY;
        }
        // The core's whole side block where the caller's holds it (a described picture's ends
        // with the description's address), else its colour words.
        if (hvq::Succeeded(r) && picture->paramBlock != nullptr && output->paramBlock != nullptr &&
            picture->paramBlockSize >= kHwColourBlockSize && output->paramBlockSize >= kHwColourBlockSize) {
          // A caller's block too small for the whole side block gets the colour words alone, never
          // a description cut off in the middle.
          const int32_t n = picture->paramBlockSize <= output->paramBlockSize ? picture->paramBlockSize
                                                                             : kHwColourBlockSize;
          std::memcpy(output->paramBlock, picture->paramBlock, static_cast<size_t>(n));
        }
      }
      if (hvq::Succeeded(r)) return 0;
    }
  }
  // Failure.
  if (new_sequence && !*handled) hw_active_ = false;
  // The flags are masked out so that the comparisons below see the bare kind.
  const uint32_t m = hvq::MagnitudeOf(r) & ~(hvq::kFlagReference | hvq::kFlagNoDump);
  // Kind 53 skips this block: no reference flag is added and the software core is not told to
  // wait.
  if (acquired && *handled && m != 53) {
    int last[2] = {-1, 0};
    core->Param(kReqLastNal, 0, last);
    if (new_sequence) {
      dump_->Feed(last[0], last[1], &report_due_);
      reporter_->Report(false, "[hwD]=%d,%d,%d,%d,%dx%d", static_cast<int>(r), counter, last[0], last[1], lp.width,
                        lp.height);
    }
    r = WithMagnitude(r, hvq::MagnitudeOf(r) | hvq::kFlagReference);
    // The software core has none of the pictures decoded in hardware, so it may resume only at an
    // IDR picture.
    core_->Param(kReqWaitIdr, 1, nullptr);
  }
  if (m == 55 || (m == 256 && !acquired)) {
    reporter_->Report(false, "[hwD]=%d,%d, ", static_cast<int>(r), new_sequence ? 1 : 0);
  }
  if (acquired) {
    core->FinishFrame();
    manager.ReleaseCore(this);
    // After a handled failure hw_active_ stays set while hw_core_ is null. The next byte-stream
    // unit that starts no new sequence therefore ends as kKindHwFallback, while a new sequence
    // configures a core afresh.
    if (hw_core_ == core) hw_core_ = nullptr;
  }
  return r;
}

hvq::Result hvqCDecoderWrapper::SetParam(int type, void* value) {
  if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
  if (!config_) return HVQ_FAIL(hvq::kNotInitialised);
  switch (type) {
    case 7:
      return hvqMapErrorCode(config_->StoreSettings(*static_cast<const ns_util::hvqDecodeSettings*>(value)));
    case 8: {
      const int v = *static_cast<const int*>(value);
      HwDecManager().MarkActive(this, v);
      config_->SetPostprocFlag(v);
      return 0;
    }
    case 9:
      // The int is read through the pointer here. Without a core the call succeeds and does
      // nothing.
      return hvqMapErrorCode(core_ ? core_->Param(kReqWaitIdr, *static_cast<const int*>(value), nullptr) : 0);
    case 11:
      return hvqMapErrorCode(core_ ? core_->Param(kReqRescaler, reinterpret_cast<intptr_t>(value), nullptr) : 0);
    case 12:
      // The pointer itself travels as the request's value. Types 12 and 14 return the core's
      // result as it is, while 11 and 13 map it.
      return core_ ? core_->Param(kReqParam12, reinterpret_cast<intptr_t>(value), nullptr) : 0;
    case 13:
      return hvqMapErrorCode(core_ ? core_->Param(kReqParam13, reinterpret_cast<intptr_t>(value), nullptr) : 0);
    case 14:
      return core_ ? core_->Param(kReqParam14, reinterpret_cast<intptr_t>(value), nullptr) : 0;
    case 15:
      return 0;  // a trace name: accepted and discarded
    case 19:
      // Reads two ints; they take effect at the next AcquireCore call.
      hw_select_[0] = static_cast<const int*>(value)[0];
      hw_select_[1] = static_cast<const int*>(value)[1];
      return 0;
    default:
      // Unknown types are accepted and ignored, so a caller cannot tell from the result whether a
      // type is supported.
      return 0;
  }
}

hvq::Result hvqCDecoderWrapper::GetParam(int type, void* value) {
  if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
  switch (type) {
    case 10:
      // Copies the whole array, so the caller's buffer must have room for all of it. The values
      // are zero after a hardware picture, since only SoftwarePath fills them.
      std::memcpy(value, picture_info_, sizeof picture_info_);
      return 0;
    case 16:
      if (!core_) return HVQ_FAIL(hvq::kNotInitialised);
      return core_->Param(kReqQpPlane, 0, value);
    case 18:
      *static_cast<int*>(value) = HwDecManager().HwState(hvqIsScreenContentMode(usage_mode_));
      return 0;
    default:
      return 0;
  }
}

hvq::Result hvqCDecoderWrapper::Configure(int type, void* value, void* extra) {
  if (!core_) return 0;
  // These type numbers are separate from those of SetParam: type 8 sets an override here and the
  // postprocessing flag there.
  switch (type) {
    case 2:
      return core_->Param(kReqRescalerRecord, 0, value);
    case 4:
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (!config_) return HVQ_FAIL(hvq::kNotInitialised);
      config_->SetDumpSwitch(*static_cast<const int*>(value));
      // The configuration gets the int itself, the core the address of it.
      return core_->Param(kReqDumpSwitch, reinterpret_cast<intptr_t>(value), nullptr);
    case 5: {
      if (value == nullptr || extra == nullptr) return HVQ_FAIL(hvq::kNullValue);
      // Fills the settings record in extra from the file named by value. This decoder's own
      // configuration is not touched; SetParam type 7 is what stores settings.
      ns_util::hvqCDecParseConfig parser;
      ns_util::ReadDecoderConfigFile(&parser, static_cast<ns_util::hvqDecodeSettings*>(extra), static_cast<const char*>(value));
      return 0;
    }
    case 8:
      if (value == nullptr) return HVQ_FAIL(hvq::kNullValue);
      if (!config_) return HVQ_FAIL(hvq::kNotInitialised);
      config_->SetPostprocOverride(*static_cast<const int*>(value));
      return 0;
    case 12:
      // The caller is done with the picture: the core goes back to the pool, but stays the one
      // this decoder's sequence runs on (the next unit of the sequence borrows it again).
      if (hw_core_ != nullptr) HwDecManager().ReleaseCore(this);
      return 0;
    default:
      // Any other type is passed on as a core request number, so 0x800002 reaches the core's wait
      // switch directly, and the result comes back unmapped.
      return core_->Param(static_cast<uint32_t>(type), reinterpret_cast<intptr_t>(value), extra);
  }
}

// Returns null when memory runs out. The usage mode is not checked until Init, so an object made
// with a bad one exists but cannot be initialised.
hvqIDecoder* CreateDecoderWrapper(int usage_mode) { return new (std::nothrow) hvqCDecoderWrapper(usage_mode); }

}  // namespace ns_avc

#undef HVQ_SITE_BASE
