// The crossbar of an analog capture card as a DirectShow capturer keeps it: found upstream of the
// camera's analog video input after the graph is built, with the output pin that feeds the camera
// and the video inputs that can be routed to it. The capturer answers its crossbar interface
// with these operations.
#pragma once

#include <vector>

#include "media/base/tqn_unknown.h"
#include "platform/capture/capture.h"

namespace Pelam {

struct DSCrossbarRoute {
  plat::capture::am_crossbar* crossbar = nullptr;  // one reference, or null
  int outputIndex = -1;
  std::vector<int> routableInputs;

  DSCrossbarRoute() = default;
  DSCrossbarRoute(const DSCrossbarRoute&) = delete;
  DSCrossbarRoute& operator=(const DSCrossbarRoute&) = delete;
  ~DSCrossbarRoute() { Clear(); }

  // Looks for the crossbar feeding `source`; without one the route stays empty.
  void Discover(plat::capture::base_filter* source);
  void Clear();
  bool Found() const { return crossbar != nullptr && outputIndex >= 0; }

  HRESULT GetInputName(unsigned index, char* buffer, int* length);
  HRESULT GetOutputName(unsigned index, char* buffer, int* length);
  HRESULT SelectInput(unsigned index, int reserved);
  HRESULT GetSelectedInput(int* index, int* reserved);
};

}  // namespace Pelam
