// The light parser: before every hardware attempt the decoder object runs it over the access
// unit's NAL units to learn the picture size and cropping of a sequence parameter set, the two
// values of the codec's own SEI and whether the unit starts a new sequence.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/hw/hw_stream_info.h"

namespace ns_avc {

class hvqCDecBitstream;
class hvqCNalHdrParser;
class hvqCSpsParser;
class hvqCVideoAssistInfoSEIParser;
struct hvqNalSlot;

class hvqCLiteParse {
 public:
  // Makes the object and its parsers; null when they cannot be made.
  static hvqCLiteParse* Create(int32_t memory_tag);
  explicit hvqCLiteParse(int32_t memory_tag = 0);
  virtual ~hvqCLiteParse();
  hvqCLiteParse(const hvqCLiteParse&) = delete;
  hvqCLiteParse& operator=(const hvqCLiteParse&) = delete;

  // Frees everything, then makes the four parsers (failure: everything freed again).
  virtual hvq::Result Init();
  virtual hvq::Result Free();

  // One access unit. A count of 0 or less: kind 0xFFBD. Without a sequence parameter set the
  // stored description comes back with new_sequence 0 (the SEI values updated); with one it is
  // refilled from the set (only a set the parser accepts: a refused one changes nothing and its
  // error is returned) and comes back with new_sequence 1.
  hvq::Result Parse(const hvqNalSlot* units, int count, hvqHwStreamInfo* out);

  const hvqHwStreamInfo& stored() const { return info_; }

 private:
  int32_t memory_tag_;
  std::unique_ptr<hvqCDecBitstream> bs_;
  std::unique_ptr<hvqCNalHdrParser> header_;
  std::unique_ptr<hvqCSpsParser> sps_;
  hvqHwStreamInfo info_{};
  std::unique_ptr<hvqCVideoAssistInfoSEIParser> sei_;
};

}  // namespace ns_avc
