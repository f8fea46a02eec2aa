#include "codec/transcode/trc_slice_data.h"

#include <new>

#define HVQ_SITE_BASE 0x4800

namespace ns_avc {

hvqCTrcScSliceData::hvqCTrcScSliceData(void* alloc_context, uint32_t cpu_flags, hvqCDeblock* deblock)
    : alloc_context_(alloc_context), cpu_flags_(cpu_flags), decode_deblock_(deblock) {}

hvqCTrcScSliceData* hvqCTrcScSliceData::Create(hvqMbInfoPlanes*, void*, uint32_t, int, hvqCDeblock*,
                                               hvq::Result* result) {
  if (result != nullptr) *result = HVQ_FAIL(hvq::kNotInitialised);
  return nullptr;
}

hvqCTrcScSliceData::~hvqCTrcScSliceData() { ReleaseObjects(); }

hvq::Result hvqCTrcScSliceData::SetTargetPicture(hvqCYuvPicture* picture) {
  return hvqCScDecSliceData::SetTargetPicture(picture);
}
hvq::Result hvqCTrcScSliceData::SetReferences(hvqCYuvPicture* const* list, int count) {
  return hvqCScDecSliceData::SetReferences(list, count);
}
hvq::Result hvqCTrcScSliceData::CreateObjects() { return HVQ_FAIL(hvq::kNotInitialised); }
void hvqCTrcScSliceData::ReleaseObjects() {}
void hvqCTrcScSliceData::NextMb(int) {}
void hvqCTrcScSliceData::EndMb(int) {}
hvq::Result hvqCTrcScSliceData::SetPictureSize(const hvqDecPictureState& state) {
  return hvqCScDecSliceData::SetPictureSize(state);
}
hvq::Result hvqCTrcScSliceData::DecodeSliceData(hvqDecSliceRec& s) { return hvqCScDecSliceData::DecodeSliceData(s); }
hvq::Result hvqCTrcScSliceData::SetCanvas(const hvqTrcCanvasLayout&) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetBitstream(hvqCEncBitstream*) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetParamSets(const hvqCSpsWriter*, const hvqCPpsWriter*) {
  return HVQ_FAIL(hvq::kNotInitialised);
}
hvq::Result hvqCTrcScSliceData::SetEncodeParams(const hvqTrcEncParams&) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetOutputPlanes(hvqEncMbPlanes*) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetReconPicture(hvqCYuvPicture*) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetRegionList(const hvqCTrcRegionList*) { return HVQ_FAIL(hvq::kNotInitialised); }
void hvqCTrcScSliceData::SetSliceHeaderFields(const hvqCSliceNalHeader&, const hvqTrcPictureHeader&) {}
hvq::Result hvqCTrcScSliceData::SetRefList(hvqCYuvPicture* const*, int) { return HVQ_FAIL(hvq::kNotInitialised); }
void hvqCTrcScSliceData::SetDeblocking(hvqCDeblock*, uint16_t*, const void**, int) {}
hvq::Result hvqCTrcScSliceData::WriteSliceHeader(int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::StartSlice(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetupMbSources(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::SetupCanvasMb(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
void hvqCTrcScSliceData::LoadInputMb(int, int) {}
hvq::Result hvqCTrcScSliceData::EndMbEncode() { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::EncodeMarginMbs(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::FinishSliceNal() { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::TranscodeSlice(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::EncodeCanvasSlice(int, int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::EncodeIdrSlice(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::EncodeMarginRows(int, int) { return HVQ_FAIL(hvq::kNotInitialised); }
hvq::Result hvqCTrcScSliceData::EncodeCurrentMb(int, bool) { return HVQ_FAIL(hvq::kNotInitialised); }
void hvqCTrcScSliceData::ClearWeights() {}

}  // namespace ns_avc
