#include "media/capture/ds_guarded.h"

#include "platform/thread/thread.h"

namespace Pelam {

namespace {
template <class Call>
cap::hresult CapGuardedCall(int* fault, Call&& call) {
  if (fault) *fault = 0;
  try {
    return call();
  } catch (const cap::call_fault&) {
    if (fault) *fault = 1;
    return cap::e_fail;
  }
}
}  // namespace

cap::hresult SehRenderStream(cap::capture_graph_builder2* builder, const cap::guid* category, const cap::guid* type,
                             cap::unknown* source, cap::base_filter* intermediate, cap::base_filter* sink, int* fault) {
  return CapGuardedCall(fault, [&] { return builder->render_stream(category, type, source, intermediate, sink); });
}

cap::hresult SehAddFilter(cap::filter_graph* graph, cap::base_filter* filter, const char16_t* name, int* fault) {
  return CapGuardedCall(fault, [&] { return graph->add_filter(filter, name); });
}

cap::hresult SehCreateClassEnumerator(cap::create_dev_enum* devEnum, const cap::guid& category,
                                      cap::enum_moniker** out, int* fault) {
  return CapGuardedCall(fault, [&] { return devEnum->create_class_enumerator(category, out, 0); });
}

cap::hresult SehFindStreamConfig(cap::capture_graph_builder2* builder, const cap::guid& majorType,
                                 cap::base_filter* filter, cap::am_stream_config** out, int* fault) {
  return CapGuardedCall(fault, [&] {
    return builder->find_interface(&cap::pin_category_capture, &majorType, filter, cap::iid_am_stream_config,
                                   reinterpret_cast<void**>(out));
  });
}

cap::hresult SehFindCapturePin(cap::capture_graph_builder2* builder, cap::base_filter* filter,
                               const cap::guid& majorType, cap::pin** out, int* fault) {
  return CapGuardedCall(fault, [&] {
    return builder->find_pin(filter, cap::pindir_output, &cap::pin_category_capture, &majorType, 1, 0, out);
  });
}

cap::hresult SehRegisterMoniker(cap::global_interface_table* table, cap::moniker* moniker, uint32_t* cookie,
                                int* fault) {
  return CapGuardedCall(fault, [&] { return table->register_interface_in_global(moniker, cap::iid_moniker, cookie); });
}

cap::hresult SehBindToFilter(cap::moniker* moniker, cap::base_filter** out, int* fault) {
  return CapGuardedCall(fault, [&] {
    return moniker->bind_to_object(nullptr, nullptr, cap::iid_base_filter, reinterpret_cast<void**>(out));
  });
}

namespace {

cap::global_interface_table* OpenInterfaceTable() {
  cap::global_interface_table* table = nullptr;
  if (cap::failed(cap::co_create_instance(cap::clsid_std_global_interface_table, nullptr, cap::clsctx_inproc_server,
                                          cap::iid_global_interface_table, reinterpret_cast<void**>(&table))))
    return nullptr;
  return table;
}

}  // namespace

bool RegisterSharedMoniker(cap::moniker* moniker, uint32_t* cookie) {
  *cookie = 0;
  cap::global_interface_table* table = OpenInterfaceTable();
  if (table == nullptr) return false;
  int fault = 0;
  const cap::hresult hr = SehRegisterMoniker(table, moniker, cookie, &fault);
  table->release();
  if (cap::failed(hr) || fault) {
    *cookie = 0;
    return false;
  }
  return true;
}

cap::moniker* TakeSharedMoniker(cap::moniker* held, uint64_t ownerThread, uint32_t cookie) {
  if (held == nullptr) return nullptr;
  if (plat::thread::current_id() == ownerThread) {
    held->add_ref();
    return held;
  }
  cap::global_interface_table* table = OpenInterfaceTable();
  if (table == nullptr) return nullptr;
  cap::moniker* m = nullptr;
  if (cap::failed(table->get_interface_from_global(cookie, cap::iid_moniker, reinterpret_cast<void**>(&m))))
    m = nullptr;
  table->release();
  return m;
}

cap::base_filter* BindFilterOf(cap::moniker* moniker) {
  if (moniker == nullptr) return nullptr;
  cap::base_filter* filter = nullptr;
  int fault = 0;
  const cap::hresult hr = SehBindToFilter(moniker, &filter, &fault);
  moniker->release();
  if (cap::failed(hr) || fault) {
    if (filter) SehRelease(filter, &fault);
    return nullptr;
  }
  return filter;
}

DSCapturePinGraph::~DSCapturePinGraph() {
  int fault = 0;
  SehRelease(pin, &fault);
  SehRelease(builder, &fault);
  SehRelease(graph, &fault);
}

bool DSCapturePinGraph::Open(cap::base_filter* filter, const std::u16string& name, const cap::guid& majorType) {
  int fault = 0;
  return cap::succeeded(cap::co_create_instance(cap::clsid_filter_graph, nullptr, cap::clsctx_inproc_server,
                                                cap::iid_filter_graph, reinterpret_cast<void**>(&graph))) &&
         cap::succeeded(cap::co_create_instance(cap::clsid_capture_graph_builder2, nullptr, cap::clsctx_inproc_server,
                                                cap::iid_capture_graph_builder2, reinterpret_cast<void**>(&builder))) &&
         cap::succeeded(builder->set_filtergraph(graph)) &&
         cap::succeeded(SehAddFilter(graph, filter, name.c_str(), &fault)) && !fault &&
         cap::succeeded(SehFindCapturePin(builder, filter, majorType, &pin, &fault)) && !fault && pin != nullptr;
}

}  // namespace Pelam
