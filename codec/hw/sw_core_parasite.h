// The software decode core a hardware core runs beside it: in parse-only mode (request
// 0x800003 with 1) it parses the slice headers, keeps the decoded picture buffer, the reference
// lists and the marking, and tells its owner through the viewer (SetInfoViewer) what to send to
// the device, per picture: events 0 and 1 once the picture started, 2 per slice, 3 when the
// picture is finished and marked. Everything but its making is the software core's.
#pragma once

#include "codec/avc/decode_core.h"

namespace ns_avc {

class hvqCSwCoreParasite : public hvqCDecodeCore {
 public:
  // type: the core type of the hardware paths (16, a plain core); arg: the hardware core's
  // software core argument, only passed on.
  static hvqCSwCoreParasite* Create(int type, int arg);
  hvqCSwCoreParasite(int type, int arg);
  ~hvqCSwCoreParasite() override;
  int type() const { return type_; }
  int arg() const { return arg_; }

  // What the owner reads while it is told about a picture: the slices of the picture in
  // progress (their headers, parameter sets and streams), the picture, and the reference lists.
  int SliceCount() { return slice_count(); }
  int FirstUndispatched() { return first_undispatched(); }
  SliceRec* Slices() { return slice_records(); }
  hvqCYuvPicture* Current() { return current_picture(); }
  hvqCDecReflist* RefList() { return reflist(); }

 private:
  int type_;
  int arg_;
};

}  // namespace ns_avc
