// Camera controls of a DirectShow camera: pan, tilt, roll, magnification and focus through the
// filter's camera-control interface, and raw access to USB Video Class extension units through
// its kernel-streaming property and topology interfaces. The object is aggregated by a capturer
// and answers only the interfaces its camera supports.
#pragma once

#include "media/base/tqn_unknown.h"
#include "platform/capture/capture.h"

namespace Pelam {

class IVideoCameraPTZF : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("745DF0A9-8593-493B-AAD8-2344BC556E0B");
  virtual HRESULT GetValue(int id, int* value) = 0;
  virtual HRESULT SetValue(int id, int value) = 0;
  virtual HRESULT GetRange(int id, int* min, int* max, int* step, int* defaultValue) = 0;

 protected:
  ~IVideoCameraPTZF() = default;
};

class IVideoCameraXU : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("3E97809B-01B9-4996-ADDB-D7003674F91C");
  virtual HRESULT FindUnit(const IID* unit, int* nodeId) = 0;
  virtual HRESULT SetControl(const IID* unit, int nodeId, int selector, void* data, int size) = 0;
  virtual HRESULT GetControl(const IID* unit, int nodeId, int selector, void* data, int size) = 0;

 protected:
  ~IVideoCameraXU() = default;
};

// Input selection on an analog capture card's crossbar (answered by the DirectShow capturer).
class IVideoCrossBar : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("8D6E256F-1FC5-4BDF-987C-FB1D1360D0C0");
  virtual HRESULT GetInputName(unsigned index, char* buffer, int* length) = 0;
  virtual HRESULT GetOutputName(unsigned index, char* buffer, int* length) = 0;
  virtual HRESULT SelectInput(unsigned index, int reserved) = 0;
  virtual HRESULT GetSelectedInput(int* index, int* reserved) = 0;

 protected:
  ~IVideoCrossBar() = default;
};

// The name of a crossbar pin's physical connector type ("Unknown Type" for any other value).
const char* CrossbarPinTypeName(int32_t type);

class CDSVideoCapExtend : public CTqnUnknown2, public IVideoCameraPTZF, public IVideoCameraXU {
 public:
  explicit CDSVideoCapExtend(ITqnUnknown* outer) : CTqnUnknown2(outer) {}
  ~CDSVideoCapExtend() override;
  PELAM_DECLARE_TQN_UNKNOWN2()
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // Made over a source filter, aggregated by `outer` (or standing alone without one); *inner gets
  // the object's own unknown with one reference.
  static HRESULT Create(plat::capture::base_filter* filter, ITqnUnknown* outer, ITqnUnknown** inner);

  HRESULT GetValue(int id, int* value) override;
  HRESULT SetValue(int id, int value) override;
  HRESULT GetRange(int id, int* min, int* max, int* step, int* defaultValue) override;
  HRESULT FindUnit(const IID* unit, int* nodeId) override;
  HRESULT SetControl(const IID* unit, int nodeId, int selector, void* data, int size) override;
  HRESULT GetControl(const IID* unit, int nodeId, int selector, void* data, int size) override;

 private:
  void Attach(plat::capture::base_filter* filter);
  HRESULT KsRequest(const IID* unit, int nodeId, uint32_t id, uint32_t kind, void* data, int size, uint32_t* returned);

  plat::capture::am_camera_control* m_cameraControl = nullptr;
  plat::capture::ks_control* m_ksControl = nullptr;
  plat::capture::ks_topology_info* m_topology = nullptr;
};

}  // namespace Pelam
