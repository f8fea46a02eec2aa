#include "media/capture/ds_crossbar.h"

#include <algorithm>

#include "media/capture/cap_device.h"
#include "media/capture/ds_camera_controls.h"
#include "media/capture/ds_guarded.h"

namespace Pelam {

namespace {

// The first input pin of `source` whose category is the analog video input, or null.
cap::pin* CrossbarAnalogInput(cap::base_filter* source) {
  cap::enum_pins* pins = nullptr;
  if (cap::failed(source->enum_pins(&pins)) || pins == nullptr) return nullptr;
  cap::pin* found = nullptr;
  cap::pin* p = nullptr;
  uint32_t got = 0;
  int fault = 0;
  while (found == nullptr && pins->next(1, &p, &got) == cap::s_ok && got == 1) {
    cap::pin_direction dir = cap::pindir_output;
    cap::ks_property_set* props = nullptr;
    if (cap::succeeded(p->query_direction(&dir)) && dir == cap::pindir_input &&
        cap::succeeded(p->query_interface(cap::iid_ks_property_set, reinterpret_cast<void**>(&props)))) {
      cap::guid category{};
      uint32_t returned = 0;
      if (cap::succeeded(props->get(cap::ampropsetid_pin, cap::amproperty_pin_category, nullptr, 0, &category,
                                    sizeof category, &returned)) &&
          returned == sizeof category && category == cap::pin_category_analogvideoin) {
        found = p;
        p = nullptr;
      }
      SehRelease(props, &fault);
    }
    if (p) SehRelease(p, &fault);
  }
  SehRelease(pins, &fault);
  return found;
}

HRESULT CrossbarName(cap::am_crossbar* crossbar, int isInput, int pinIndex, char* buffer, int* length) {
  int32_t related = 0, type = 0;
  if (cap::failed(crossbar->get_crossbar_pin_info(isInput, pinIndex, &related, &type))) return PELAM_E_FAIL;
  const char* name = CrossbarPinTypeName(type);
  return CopyCapText(std::u16string(name, name + std::char_traits<char>::length(name)), buffer, length);
}

}  // namespace

void DSCrossbarRoute::Clear() {
  int fault = 0;
  SehRelease(crossbar, &fault);
  crossbar = nullptr;
  outputIndex = -1;
  routableInputs.clear();
}

void DSCrossbarRoute::Discover(cap::base_filter* source) {
  Clear();
  if (source == nullptr) return;
  int fault = 0;
  cap::pin* analogIn = CrossbarAnalogInput(source);
  if (analogIn == nullptr) return;
  cap::pin* upstream = nullptr;
  cap::pin_info info{};
  cap::am_crossbar* xbar = nullptr;
  const bool found = cap::succeeded(analogIn->connected_to(&upstream)) && upstream != nullptr &&
                     cap::succeeded(upstream->query_pin_info(&info)) && info.filter != nullptr &&
                     cap::succeeded(info.filter->query_interface(cap::iid_am_crossbar, reinterpret_cast<void**>(&xbar)));
  int32_t outputs = 0, inputs = 0;
  int position = 0;
  bool ok = found && cap::succeeded(xbar->get_pin_counts(&outputs, &inputs));
  if (ok) {
    // Inputs come first in the crossbar's pin list: the connected pin's place gives its output index.
    cap::enum_pins* pins = nullptr;
    ok = cap::succeeded(info.filter->enum_pins(&pins)) && pins != nullptr;
    cap::pin* p = nullptr;
    uint32_t got = 0;
    int counted = 0;
    while (ok && pins->next(1, &p, &got) == cap::s_ok && got == 1) {
      ++counted;
      const bool match = p == upstream;
      SehRelease(p, &fault);
      if (match) {
        position = counted;
        break;
      }
    }
    if (pins) SehRelease(pins, &fault);
  }
  const int output = position - inputs - 1;
  ok = ok && position > 0 && output >= 0 && output < outputs;
  std::vector<int> routable;
  if (ok) {
    int32_t related = 0, type = 0;
    ok = cap::succeeded(xbar->get_crossbar_pin_info(0, output, &related, &type));
    for (int32_t i = 0; ok && i < inputs; ++i) {
      if (cap::failed(xbar->get_crossbar_pin_info(1, i, &related, &type))) {
        ok = false;  // a pin that cannot be read leaves no list at all
        break;
      }
      if (type < 0x1000 && xbar->can_route(output, i) == cap::s_ok) routable.push_back(i);
    }
  }
  if (ok) {
    crossbar = xbar;
    xbar = nullptr;
    outputIndex = output;
    routableInputs = std::move(routable);
  }
  if (xbar) SehRelease(xbar, &fault);
  if (info.filter) SehRelease(info.filter, &fault);
  if (upstream) SehRelease(upstream, &fault);
  SehRelease(analogIn, &fault);
}

HRESULT DSCrossbarRoute::GetInputName(unsigned index, char* buffer, int* length) {
  if (crossbar == nullptr || index >= routableInputs.size()) return PELAM_E_FAIL;
  return CrossbarName(crossbar, 1, routableInputs[index], buffer, length);
}

HRESULT DSCrossbarRoute::GetOutputName(unsigned index, char* buffer, int* length) {
  if (!Found() || index != 0) return PELAM_E_FAIL;
  return CrossbarName(crossbar, 0, outputIndex, buffer, length);
}

HRESULT DSCrossbarRoute::SelectInput(unsigned index, int reserved) {
  if (!Found() || reserved != 0 || index >= routableInputs.size()) return PELAM_E_FAIL;
  return cap::succeeded(crossbar->route(outputIndex, routableInputs[index])) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT DSCrossbarRoute::GetSelectedInput(int* index, int* reserved) {
  if (index == nullptr || reserved == nullptr) return PELAM_E_INVALIDARG;
  if (!Found()) return PELAM_E_FAIL;
  int32_t input = -1;
  const cap::hresult hr = crossbar->get_is_routed_to(outputIndex, &input);
  if (hr == cap::s_false) return PELAM_S_FALSE;
  if (cap::failed(hr)) return PELAM_E_FAIL;
  const auto it = std::find(routableInputs.begin(), routableInputs.end(), input);
  if (it == routableInputs.end()) return PELAM_E_FAIL;
  *index = static_cast<int>(it - routableInputs.begin());
  *reserved = 0;
  return PELAM_OK;
}

}  // namespace Pelam
