// The device makers: the DirectShow list, the empty list and the hybrid list that trades each
// camera for its Media Foundation twin as the settings ask; the chains that pick a maker, the
// rule that finds a camera's twin under the other capture method, and the capturer by method.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "media/capture/cap_device.h"

namespace Pelam {

class IClock;
class IVideoFrameAllocator;
class IVideoCapturer;

// Two devices name the same camera: equal paths, or equal once the capture, video or
// video-camera interface class in each is blanked out. A device whose path cannot be read
// matches nothing.
bool IsSameCamera(IVideoCapDevice* a, IVideoCapDevice* b);
// Orders a list by camera class, highest first, keeping the order among equals.
void SortByCameraClass(std::vector<IVideoCapDevice*>* devices);
// `GetDeviceForMethod` of every device: the device itself for its own method, else its twin
// from a new maker of the wanted method (a DirectShow device's moniker goes to its Media
// Foundation twin). 0x80000003 for a null out, 0x80000001 without a twin.
HRESULT CapDeviceForMethod(IVideoCapDevice* device, const int* method, IVideoCapDevice** out);

class CDSVideoCapDeviceMaker : public CTqnUnknown, public IVideoCapDeviceMaker {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ~CDSVideoCapDeviceMaker() override;
  static HRESULT Create(IVideoCapDeviceMaker** out);
  bool Init();
  HRESULT GetDevice(unsigned index, IVideoCapDevice** device) override;
  HRESULT GetDeviceCount(int* count) override;

 protected:
  std::vector<IVideoCapDevice*> m_devices;
};

class CEmptyVideoCapDeviceMaker : public CTqnUnknown, public IVideoCapDeviceMaker {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  static HRESULT Create(IVideoCapDeviceMaker** out);
  HRESULT GetDevice(unsigned index, IVideoCapDevice** device) override;
  HRESULT GetDeviceCount(int* count) override;
};

// The per-device capture methods: the settings' section first, then the built-in names.
std::vector<std::pair<std::string, int>> BuildCaptureMethodList();

class CHybridVideoCapDeviceMaker : public CDSVideoCapDeviceMaker {
 public:
  static HRESULT Create(IVideoCapDeviceMaker** out);
  // The merge-all rule: every Media Foundation device, then the DirectShow devices without one.
  static HRESULT CreateMergeAll(IVideoCapDeviceMaker** out);
  bool InitHybrid();
  bool InitMergeAll();
};

// The chains: hybrid, then Media Foundation, then empty; DirectShow, then Media Foundation,
// then empty.
HRESULT CreateHybridFirstVideoCapDeviceMaker(IVideoCapDeviceMaker** out);
HRESULT CreateDSFirstVideoCapDeviceMaker(IVideoCapDeviceMaker** out);

// The Media Foundation capturer for a device of method 1, else the DirectShow capturer.
HRESULT CreateVideoCapturerByMethod(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                                    IVideoFrameAllocator* allocator, IVideoCapturer** out);

}  // namespace Pelam
