// Capture from a DirectShow camera: a graph of the camera's source filter, the engine's sample
// grabber (behind the Motion JPEG transformer when the engine decodes) and a null renderer,
// whose pictures go out as engine video frames with the engine clock's time, cropped and
// rotated as set; plus the camera's crossbar and camera controls.
#pragma once

#include "media/base/ports.h"
#include "media/capture/cap_device.h"
#include "media/capture/ds_camera_controls.h"
#include "media/capture/ds_crossbar.h"
#include "media/capture/ds_filters.h"
#include "media/nodes/edge_nodes.h"

namespace Pelam {

class IClock;

// The graph of a capturer: graph builder, capture graph builder and media control (one
// reference each, or null).
class CDSGraph {
 public:
  virtual ~CDSGraph();
  // Creates the three and attaches the graph to the builder; false on any failure.
  bool CreateGraph();
  // Stops the graph and releases the three (guarded).
  void ReleaseGraph();

 protected:
  cap::filter_graph* m_graphBuilder = nullptr;
  cap::capture_graph_builder2* m_captureBuilder = nullptr;
  cap::media_control* m_mediaControl = nullptr;
};

class CDSVideoCapturer final : public CTqnUnknown,
                               public IVideoCapturer,
                               public CDSGraph,
                               public IVideoCrossBar,
                               public IVideoCapCropping,
                               public IVideoCapRotation {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CDSVideoCapturer() = default;
  ~CDSVideoCapturer() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Init(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
            IVideoFrameAllocator* allocator);

  // IVideoOutput / IVideoCapturer
  HRESULT Connect(IVideoInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IVideoInput** consumer) override { return m_output.GetConnected(consumer); }
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT GetFormat(VideoCapFormat* format, float* fps) override;
  HRESULT GetDevice(IVideoCapDevice** device) override;
  // IVideoCrossBar
  HRESULT GetInputName(unsigned index, char* buffer, int* length) override;
  HRESULT GetOutputName(unsigned index, char* buffer, int* length) override;
  HRESULT SelectInput(unsigned index, int reserved) override;
  HRESULT GetSelectedInput(int* index, int* reserved) override;
  // IVideoCapCropping / IVideoCapRotation
  HRESULT SetMode(uint32_t mode) override;
  HRESULT GetMode(uint32_t* mode) override;
  HRESULT SetRotation(uint32_t mode) override;
  HRESULT GetRotation(uint32_t* mode) override;

  // The grabber's callback, on the streaming thread.
  static void OnSample(VideoGrabberSample* sample);

 private:
  void Deliver(VideoGrabberSample* sample);

  CVideoOutput m_output;
  CVideoCapCropping m_cropping;  // under the output lock
  CVideoCapRotation m_rotation;  // under the output lock
  IClock* m_clock = nullptr;
  IVideoFrameAllocator* m_allocator = nullptr;
  IVideoCapDevice* m_device = nullptr;
  ITeskVideoSampleGrabber* m_grabber = nullptr;
  DSCrossbarRoute m_crossbar;
  ITqnUnknown* m_cameraControl = nullptr;  // the aggregated object's inner unknown
};

// 0 and the capturer; 0x80000003 for a null out, 0x80000002 without memory, 0x80000001 when the
// graph cannot be built (or the format is not one of the device's capabilities).
HRESULT CreateDSVideoCapturer(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                              IVideoFrameAllocator* allocator, IVideoCapturer** out);

}  // namespace Pelam
