#include "codec/encoder/header_writers.h"

#define HVQ_SITE_BASE 0x7C00

namespace ns_avc {

hvq::Result hvqCNalHdrWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  bs->WriteBits(1, static_cast<uint32_t>(forbidden_zero_bit) & 1);
  bs->WriteBits(2, static_cast<uint32_t>(nal_ref_idc) & 3);
  bs->WriteBits(5, static_cast<uint32_t>(nal_unit_type) & 31);
  return 0;
}

hvq::Result WriteTrailingBits(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  bs->WriteBit(1);
  bs->Flush();
  return bs->PushBitPos();
}

hvq::Result hvqCVideoAssistInfoSEIWriter::Write(hvqCEncBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqCEncBitWriterAdapter adapter(bs);
  return Process(&adapter);
}

hvq::Result WriteAssistInfoNal(hvqCVideoAssistInfoSEIWriter* sei, hvqCEncBitstream* bs) {
  if (sei == nullptr || bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqCNalHdrWriter header;
  header.nal_ref_idc = 0;
  header.nal_unit_type = 6;
  if (hvq::Result r = header.Write(bs); hvq::Failed(r)) return r;
  if (hvq::Result r = sei->Write(bs); hvq::Failed(r)) return r;
  return WriteTrailingBits(bs);
}

}  // namespace ns_avc
