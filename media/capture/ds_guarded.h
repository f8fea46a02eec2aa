// Guarded calls into capture filters and COM objects that may fault: each clears its fault
// flag, makes one call and, when the call faults, sets the flag and answers E_FAIL. Callers
// treat a set flag like a failure. Release goes through the engine's shared SehRelease.
#pragma once

#include <string>

#include "media/base/capture_helpers.h"
#include "platform/capture/capture.h"

namespace Pelam {

namespace cap = plat::capture;

cap::hresult SehAddFilter(cap::filter_graph* graph, cap::base_filter* filter, const char16_t* name, int* fault);
cap::hresult SehCreateClassEnumerator(cap::create_dev_enum* devEnum, const cap::guid& category,
                                      cap::enum_moniker** out, int* fault);
cap::hresult SehFindStreamConfig(cap::capture_graph_builder2* builder, const cap::guid& majorType,
                                 cap::base_filter* filter, cap::am_stream_config** out, int* fault);
cap::hresult SehFindCapturePin(cap::capture_graph_builder2* builder, cap::base_filter* filter,
                               const cap::guid& majorType, cap::pin** out, int* fault);
cap::hresult SehRegisterMoniker(cap::global_interface_table* table, cap::moniker* moniker, uint32_t* cookie,
                                int* fault);
cap::hresult SehBindToFilter(cap::moniker* moniker, cap::base_filter** out, int* fault);
cap::hresult SehRenderStream(cap::capture_graph_builder2* builder, const cap::guid* category, const cap::guid* type,
                             cap::unknown* source, cap::base_filter* intermediate, cap::base_filter* sink, int* fault);

// A device's moniker shared between threads through the process's global interface table.
// Registers the moniker in the table: false when that fails or faults (the cookie is then 0).
bool RegisterSharedMoniker(cap::moniker* moniker, uint32_t* cookie);
// The moniker with one reference: directly on the thread that registered it, else from the table
// under its cookie; null when neither gives one.
cap::moniker* TakeSharedMoniker(cap::moniker* held, uint64_t ownerThread, uint32_t cookie);
// A freshly bound source filter with one reference, or null; gives the moniker's reference back.
cap::base_filter* BindFilterOf(cap::moniker* moniker);

// Gives one reference of a filter back (through SehRelease) when the scope ends.
struct SehFilterHold {
  cap::base_filter* filter;
  explicit SehFilterHold(cap::base_filter* f) : filter(f) {}
  SehFilterHold(const SehFilterHold&) = delete;
  SehFilterHold& operator=(const SehFilterHold&) = delete;
  ~SehFilterHold() {
    int ignored = 0;
    SehRelease(filter, &ignored);
  }
};

// A filter graph with a device's source filter added under its name, and the filter's unconnected
// capture pin of one major type: what listing a device's formats starts from. The destructor
// gives everything back.
struct DSCapturePinGraph {
  cap::filter_graph* graph = nullptr;
  cap::capture_graph_builder2* builder = nullptr;
  cap::pin* pin = nullptr;
  DSCapturePinGraph() = default;
  DSCapturePinGraph(const DSCapturePinGraph&) = delete;
  DSCapturePinGraph& operator=(const DSCapturePinGraph&) = delete;
  ~DSCapturePinGraph();
  // False when the graph cannot be made, the filter added or the pin found (a fault counts).
  bool Open(cap::base_filter* filter, const std::u16string& name, const cap::guid& majorType);
};

}  // namespace Pelam
