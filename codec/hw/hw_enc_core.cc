/*
 * Drives one encoded picture from a derived core's EncodePicture to the session, and lets it
 * through only after the core's own decoder has parsed it. Init has to succeed first, and
 * SetFrameContext and SetFrameInfo supply the frame's kind, layer settings and output record
 * before EncodeFrame runs. Encoding and verification share that record, the member output.
 * Failures in EncodeFrame retire the core through MarkFailed. The SEI helpers stand apart from
 * this path and reuse the writers and the two buffers that Init allocates.
 */
#include "codec/hw/hw_enc_core.h"

#include <cstring>
#include <new>

#include "codec/avc/decoder_wrapper.h"
#include "codec/avc/sei.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/frontend/enc_config.h"
#include "codec/frontend/hw_enc.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/err_help.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xCC00

namespace ns_avc {
namespace {

constexpr uint32_t kParseOnlyRequest = 0x800003;
constexpr int kDecoderSettingsParam = 7;
constexpr int kLastFrameParam = 10;
constexpr int kMaxDroppedFrames = 5;

}  // namespace

hvqCHwEncoderCore::hvqCHwEncoderCore() = default;

// The derived part is already destroyed here, so only this class's members are released; a derived
// core has to free its own in its own destructor.
hvqCHwEncoderCore::~hvqCHwEncoderCore() { hvqCHwEncoderCore::Free(); }

// The configuration is borrowed: Free does not delete it, and it has to stay alive while
// BuildOwnSei may read it. A kind of 2 marks an IDR frame.
hvq::Result hvqCHwEncoderCore::SetFrameContext(hvqEncLayerConfig* config, int measure_flag,
                                               int kind) {
  layer_config = config;
  measure = measure_flag;
  frame_kind = static_cast<uint8_t>(kind);
  return 0;
}

// Can be called repeatedly and on a half-built core, because each pointer is cleared after its
// release. It leaves usable, key_wait and dropped alone, so a core that was retired stays retired
// through another Init.
hvq::Result hvqCHwEncoderCore::Free() {
  if (decoder != nullptr) {
    (void)decoder->Uninit();
    hvqRelease(decoder);
    decoder = nullptr;
  }
  delete reporter;
  reporter = nullptr;
  delete nal_writer;
  nal_writer = nullptr;
  delete sei_writer;
  sei_writer = nullptr;
  ns_util::AlignedFree(sei_buffer);
  sei_buffer = nullptr;
  ns_util::AlignedFree(sei_escaped);
  sei_escaped = nullptr;
  delete bit_writer;
  bit_writer = nullptr;
  initialised = 0;
  probed = 0;
  return 0;
}

// Neutral answers, so that a derived core overrides just the hooks it needs. The default
// EncodePicture reports success without producing any bytes.
hvq::Result hvqCHwEncoderCore::AfterVerify(hvqEncLayerOutput*) { return 0; }
hvq::Result hvqCHwEncoderCore::RequestProbe() { return 0; }
hvq::Result hvqCHwEncoderCore::StartWorker() { return 0; }
int hvqCHwEncoderCore::GetUsage() { return 0; }
void hvqCHwEncoderCore::SetUsage(int) {}
hvqMftContext* hvqCHwEncoderCore::GetMftContext() { return nullptr; }
void hvqCHwEncoderCore::SetMftContext(hvqMftContext*) {}
int hvqCHwEncoderCore::GetSliceCount() { return 0; }
int hvqCHwEncoderCore::GetVendor() { return 0; }
int hvqCHwEncoderCore::AtLayerBoundary() { return 0; }
hvq::Result hvqCHwEncoderCore::EncodePicture(hvqPictureRecord*, hvqEncLayerOutput*) { return 0; }

// Each failing step breaks out of the one-pass loop to the shared Free at the end, so a failed
// Init leaves nothing allocated and initialised at 0.
hvq::Result hvqCHwEncoderCore::Init(int usage, void* params) {
  // 1.
  Free();
  hvq::Result r = 0;
  do {
    // 2. The parse-only decoder that checks every produced access unit.
    decoder = CreateDecoderWrapper(usage);
    if (decoder == nullptr) {
      r = HVQ_FAIL(hvq::kObjectAlloc);
      break;
    }
    r = decoder->Init(params, 2);
    if (hvq::Failed(r)) break;
    ns_util::hvqDecodeSettings settings{};
    settings.connectMode = 2;
    settings.postprocLevel = usage == 0 || usage == 1 ? 2 : 0;
    r = decoder->SetParam(kDecoderSettingsParam, &settings);
    if (hvq::Failed(r)) break;
    // 3.
    const auto* init = static_cast<const hvqEncInitParam*>(params);
    // A null params is accepted here; the reporter then gets a null event sink.
    reporter = new (std::nothrow) ns_util::hvqCErrHelp(init != nullptr ? init->eventSink : nullptr);
    nal_writer = new (std::nothrow) hvqCNalHdrWriter();
    sei_writer = new (std::nothrow) hvqCVideoAssistInfoSEIWriter();
    sei_buffer = static_cast<uint8_t*>(ns_util::AlignedCalloc(kSeiBufferSize, 0, 0x133));
    sei_escaped = static_cast<uint8_t*>(ns_util::AlignedCalloc(kSeiEscapedSize, 0, 0x133));
    if (reporter == nullptr || nal_writer == nullptr || sei_writer == nullptr) {
      r = HVQ_FAIL(hvq::kObjectAlloc);
      break;
    }
    if (sei_buffer == nullptr || sei_escaped == nullptr) {
      r = HVQ_FAIL(hvq::kObjectAlloc);
      break;
    }
    bit_writer = hvqCEncBitstream::Create(sei_buffer, kSeiBufferSize, &r);
    if (bit_writer == nullptr) {
      // A null writer with a success status must still become an error, or the caller would be
      // told that a core without a writer is ready.
      if (hvq::Succeeded(r)) r = HVQ_FAIL(hvq::kObjectAlloc);
      break;
    }
    // 4.
    initialised = 1;
    return 0;
  } while (false);
  Free();
  if (hvq::Succeeded(r)) r = HVQ_FAIL(hvq::kObjectAlloc);
  return r;
}

// The struct is copied, but its buffer and info pointers still lead to the session's memory, so
// the encoded bytes and the frame information are written there directly.
void hvqCHwEncoderCore::SetFrameInfo(int layer, uint16_t frame_id, const hvqEncLayerOutput& record) {
  frame_flag = static_cast<uint8_t>(layer);
  frame_index = frame_id;
  output = record;
}

void hvqCHwEncoderCore::MarkFailed() {
  usable = 0;
  HwEncManager().CoreFailed();
}

// The reporter exists only between Init and Free, hence the null check.
void hvqCHwEncoderCore::ReportCode(const char* format, hvq::Result r) {
  if (reporter != nullptr) reporter->Report(false, format, static_cast<int>(r));
}

hvq::Result hvqCHwEncoderCore::EncodeFrame(hvqPictureRecord* picture, hvqEncOutput* out) {
  // 1.
  if (!initialised) {
    MarkFailed();
    return HVQ_FAIL(hvq::kNotReady);
  }
  // 2. The crash guard: whatever the encoder or its driver throws retires the core.
  hvq::Result r = 0;
  try {
    r = EncodePicture(picture, &output);
  } catch (...) {
    // Turned into an ordinary failed result, so an exception takes the same retiring branch below
    // as an error returned by EncodePicture.
    r = kHwCrashCode;
    ReportCode("[hwE]=%d,crash", r);
  }
  // 3.
  if (hvq::Failed(r)) {
    MarkFailed();
    return r;
  }
  hvqEncLayerOutput* session = out != nullptr ? out->layers : nullptr;
  // 4. After a hand-over only a key frame may open the stream.
  if (key_wait) {
    if (frame_kind == 2) {
      key_wait = 0;
      dropped = 0;
    } else {
      if (out != nullptr) out->layers_with_output = 0;
      if (session != nullptr) session->size = 0;
      // The picture was encoded but is handed over as empty output with result 0. Without a key
      // frame, four pictures are dropped this way (dropped goes 1 to 4); on the fifth, 4 + 1
      // reaches the limit of 5 and the core is retired.
      if (dropped + 1 >= kMaxDroppedFrames) {
        key_wait = 0;
        dropped = 0;
        MarkFailed();
        return HVQ_FAIL(kHwPlatformCall);
      }
      ++dropped;
      return 0;
    }
  }
  // 5. The session's record gets the access unit; the decoder reads exactly the written bytes.
  if (out != nullptr) out->layers_with_output = 1;
  if (session != nullptr) *session = output;
  const int32_t capacity = output.capacity;
  // Narrowed only while Verify runs; the real capacity is put back before the record is copied to
  // the session again. That second copy carries over whatever AfterVerify changed in the record.
  output.capacity = output.size;
  r = Verify(&output);
  output.capacity = capacity;
  if (session != nullptr) *session = output;
  if (hvq::Failed(r)) {
    // The rejected bytes remain in the buffer, but a size of 0 and no layers with output tell the
    // session that there is nothing to take.
    if (out != nullptr) out->layers_with_output = 0;
    if (session != nullptr) session->size = 0;
    MarkFailed();
    return r;
  }
  return 0;
}

// Feeds the access unit to the parse-only decoder and fills the frame information from what it
// read. A picture that cannot be parsed counts as a failed platform call, the same kind as a
// missing buffer or an empty record.
hvq::Result hvqCHwEncoderCore::Verify(hvqEncLayerOutput* record) {
  hvq::Result r = 0;
  do {
    // 1.
    if (record->kind != 1 || decoder == nullptr || record->buffer == nullptr || record->size <= 0) {
      r = HVQ_FAIL(kHwPlatformCall);
      break;
    }
    // 2.
    (void)decoder->Configure(static_cast<int>(kParseOnlyRequest), reinterpret_cast<void*>(intptr_t{1}),
                             nullptr);
    // 3.
    hvqEncFrameInfo* info = record->info;
    // These two fields are set before decoding; the others follow only after a successful parse,
    // so a rejected unit leaves them as they were.
    if (info != nullptr) {
      info->frame_id = frame_index;
      info->temporal_id = temporal_id;
    }
    // 4.
    hvqDecInputItem item{};
    item.kind = kInputByteStream;
    item.data = record->buffer;
    item.length = record->size;
    item.bufferSize = record->size;
    hvqDecInput input{};
    input.items = &item;
    input.count = 1;
    input.flag = 1;
    hvqPictureRecord picture{};
    const hvq::Result d = decoder->Decode(&input, &picture);
    // Zeroed first because the result of GetParam is ignored: if it writes nothing, last[0] stays
    // 0 and the unit is rejected.
    int32_t last[6] = {};
    (void)decoder->GetParam(kLastFrameParam, last);
    // The record's first word (the decoder's memory estimate) is non-zero only once a picture
    // was parsed from these bytes.
    if (hvq::Failed(d) || static_cast<int32_t>(d) < 0 || last[0] == 0) {
      r = HVQ_FAIL(kHwPlatformCall);
      break;
    }
    // 5.
    last_frame_value = last[5];
    if (info != nullptr) {
      info->spatial_layer = frame_flag;
      info->reset = frame_kind == 2 ? 1 : 0;
      info->base_layer = temporal_id == 0 ? 1 : 0;
      info->frame_id_copy = static_cast<uint16_t>(last[4] & 0xFFFF);
      info->idr = frame_kind == 2 ? 1 : 0;
      info->average_qp = static_cast<uint8_t>(last[2] & 0xFF);
      info->reserved_word = 1;
    }
    // 6.
    r = AfterVerify(record);
  } while (false);
  // Reached from each break above and also when AfterVerify fails.
  if (hvq::Failed(r) && decoder != nullptr) (void)decoder->Reserved1();
  return r;
}

// On success *bytes points into sei_escaped, which the core owns; it holds until the next call
// overwrites it or Free releases it. On failure the outputs stay null and 0.
hvq::Result hvqCHwEncoderCore::BuildOwnSei(const uint8_t** bytes, int* size) {
  *bytes = nullptr;
  *size = 0;
  if (bit_writer == nullptr || sei_writer == nullptr || nal_writer == nullptr || layer_config == nullptr) {
    return HVQ_FAIL(hvq::kNotInitialised);
  }
  // 1.
  bit_writer->Reset(sei_buffer, kSeiBufferSize);
  // H.264 requires nal_ref_idc 0 for an SEI unit, which is NAL type 6.
  nal_writer->nal_ref_idc = 0;
  nal_writer->nal_unit_type = 6;
  hvq::Result r = nal_writer->Write(bit_writer);
  if (hvq::Failed(r)) return r;
  const hvqEncLayerConfig& c = *layer_config;
  sei_writer->value[0] = c.src_width;
  sei_writer->value[1] = c.src_height;
  sei_writer->value[2] = c.coded_width;
  sei_writer->value[3] = c.coded_height;
  sei_writer->hint[0] = static_cast<uint32_t>(c.frame_value_a);
  sei_writer->hint[1] = static_cast<uint32_t>(c.frame_value_b);
  r = sei_writer->Write(bit_writer);
  if (hvq::Failed(r)) return r;
  // The stop bit followed by zeros up to the byte boundary ends the payload as H.264 demands; it
  // also makes the division of the bit position by 8 exact.
  bit_writer->WriteBit(1);
  bit_writer->AlignWithZeros();
  bit_writer->Flush();
  // Tested after Flush and before the length is used, so a truncated SEI is never packed.
  if (bit_writer->overflow()) return HVQ_FAIL(kHwOutputSize);
  const int raw = static_cast<int>(bit_writer->BitPosition() / 8);
  // 2.
  int escaped = 0;
  // Packing changes the length, so callers have to size by the escaped count and not by raw.
  r = PackSingleNalUnit(raw, sei_buffer, sei_escaped, kSeiEscapedSize, &escaped);
  if (hvq::Failed(r)) return r;
  *bytes = sei_escaped;
  *size = escaped;
  return 0;
}

// On failure dst is untouched and *out_size still equals written, so the access unit remains
// usable without the SEI.
hvq::Result hvqCHwEncoderCore::InsertOwnSei(uint8_t* dst, int written, int capacity, int* out_size) {
  *out_size = written;
  const uint8_t* sei = nullptr;
  int n = 0;
  if (hvq::Result r = BuildOwnSei(&sei, &n); hvq::Failed(r)) return r;
  // 3.
  if (written < 0 || int64_t{written} + n > capacity) return HVQ_FAIL(kHwOutputSize);
  // The ranges can overlap, which calls for memmove, and the shift must come before the SEI is
  // copied over the front. With 1000 bytes written and an SEI of 40, a capacity of 1040 just fits
  // and 1039 is refused above.
  std::memmove(dst + n, dst, static_cast<size_t>(written));
  std::memcpy(dst, sei, static_cast<size_t>(n));
  *out_size = written + n;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
