// The slot lists of the engine interfaces the facade calls, in declaration order (QueryInterface,
// AddRef and Release are slots 0 to 2): X(slot, result, name, (parameters), (arguments)). Kept in
// step with the interfaces' declarations; the recording template of veneer_fakes.h makes one
// recording facet of each.
#pragma once

#define VENEER_SLOTS_IASSession(X) \
  X(3, HRESULT, CreateRecvChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uintptr_t a4, IASRecvChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(4, HRESULT, CreateSendChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uintptr_t a4, IASSendChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(5, HRESULT, CreateParseChannel, (uint32_t a0, uint32_t a1, uintptr_t a2, IASParseChannel** a3), (a0, a1, a2, a3)) \
  X(6, HRESULT, CreateVideoRecvChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uintptr_t a3, IASVideoRecvChannel** a4), (a0, a1, a2, a3, a4)) \
  X(7, HRESULT, CreateVideoSendChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uintptr_t a4, IASVideoSendChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(8, HRESULT, CreateVideoParseChannel, (uint32_t a0, uint32_t a1, uintptr_t a2, IASVideoParseChannel** a3), (a0, a1, a2, a3)) \
  X(9, HRESULT, ProcessRtcp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IWCLASSession(X) \
  X(3, HRESULT, CreateRecvChannel, (uint32_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, IWCLASRecvChannelObserver_RealTime* a4, IWCLASRecvChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(4, HRESULT, CreateSendChannel, (uint32_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, IWCLASSendChannelObserver_RealTime* a4, IWCLASSendChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(5, HRESULT, CreateVideoRecvChannel, (uint32_t a0, uintptr_t a1, uintptr_t a2, IWCLASVideoRecvChannelObserver_RealTime* a3, IWCLASVideoRecvChannel** a4), (a0, a1, a2, a3, a4)) \
  X(6, HRESULT, ProcessRtcp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IWCLASSendChannel(X) \
  X(3, HRESULT, Reserved3, (), ()) \
  X(4, HRESULT, Reserved4, (), ()) \
  X(5, HRESULT, SetEncryption, (uintptr_t a0, IBitstreamEncryptionFilter* a1), (a0, a1)) \
  X(6, HRESULT, Op6, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(7, HRESULT, Op7, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(8, HRESULT, Op8, (uintptr_t a0), (a0)) \
  X(9, HRESULT, Reserved9, (), ()) \
  X(10, HRESULT, Op10, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(11, HRESULT, Op11, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(12, HRESULT, Op12, (), ()) \
  X(13, HRESULT, Op13, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(14, HRESULT, Op14, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(15, HRESULT, Op15, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(16, HRESULT, Op16, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4), (a0, a1, a2, a3, a4)) \
  X(17, HRESULT, Op17, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(18, HRESULT, Op18, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(19, HRESULT, Op19, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(20, HRESULT, Op20, (uintptr_t a0), (a0)) \
  X(21, HRESULT, Op21, (uintptr_t a0), (a0)) \
  X(22, HRESULT, Op22, (uintptr_t a0), (a0)) \
  X(23, HRESULT, Op23, (uintptr_t a0), (a0)) \
  X(24, HRESULT, Op24, (uintptr_t a0), (a0)) \
  X(25, HRESULT, Op25, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IWCLASRecvChannel(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(5, HRESULT, Op5, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(6, HRESULT, SetDecryption, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(7, HRESULT, Op7, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(8, HRESULT, Op8, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(9, HRESULT, Op9, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(10, HRESULT, Op10, (), ()) \
  X(11, HRESULT, Op11, (uintptr_t a0), (a0)) \
  X(12, HRESULT, Op12, (uintptr_t a0), (a0)) \
  X(13, HRESULT, Op13, (uintptr_t a0), (a0)) \
  X(14, HRESULT, Op14, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IWCLASVideoRecvChannel(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(5, HRESULT, Op5, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(6, HRESULT, SetDecryption, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(7, HRESULT, Op7, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(8, HRESULT, Op8, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(9, HRESULT, Op9, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(10, HRESULT, Op10, (), ()) \
  X(11, HRESULT, Op11, (uintptr_t a0), (a0)) \
  X(12, HRESULT, Op12, (uintptr_t a0), (a0)) \
  X(13, HRESULT, Op13, (uintptr_t a0), (a0)) \
  X(14, HRESULT, Op14, (uintptr_t a0), (a0)) \
  X(15, HRESULT, Op15, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IVideoSession(X) \
  X(3, HRESULT, CreateRecvChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uintptr_t a3, IVideoFrameAllocator* a4, IVideoRecvChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(4, HRESULT, CreateSendChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uintptr_t a3, IVideoSendChannel** a4), (a0, a1, a2, a3, a4)) \
  X(5, HRESULT, CreateParseChannel, (uint32_t a0, uint32_t a1, uintptr_t a2, IVideoParseChannel** a3), (a0, a1, a2, a3)) \
  X(6, HRESULT, ReceiveRtcp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IVideoSendChannel(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \
  X(4, HRESULT, Lock, (), ()) \
  X(5, HRESULT, Unlock, (), ()) \
  X(6, HRESULT, SetEncryption, (uint32_t a0, IBitstreamEncryptionFilter* a1), (a0, a1)) \
  X(7, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(8, HRESULT, SetFec, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(9, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(10, HRESULT, SetNtpReference, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(11, HRESULT, ForceKeyFrame, (), ()) \
  X(12, HRESULT, RequestReceiverKeyFrame, (int32_t a0, int32_t a1), (a0, a1)) \
  X(13, HRESULT, OnRecoveryMessage, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(14, HRESULT, SetCpuReport, (const CpuReport* a0), (a0)) \
  X(15, HRESULT, SetBandwidth, (uint32_t a0, uint16_t a1), (a0, a1)) \
  X(16, HRESULT, SetRoundTripTime, (uint32_t a0), (a0)) \
  X(17, HRESULT, RequestFecLevel, (uint32_t a0), (a0)) \
  X(18, HRESULT, SetSecondBandwidth, (uint32_t a0, uint16_t a1), (a0, a1)) \
  X(19, HRESULT, OnTransportReport, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(20, HRESULT, SetHdBitrateLimit, (uint32_t a0), (a0)) \
  X(21, HRESULT, SetRateMode, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(22, HRESULT, GetStatistics, (uint64_t* a0, uint64_t* a1), (a0, a1)) \
  X(23, HRESULT, GetFrameStatistics, (VideoSendFrameStats* a0), (a0)) \
  X(24, HRESULT, SetLevels, (const EncodeLevel* a0, uint32_t a1, const EncodeSessionSettings* a2), (a0, a1, a2)) \
  X(25, HRESULT, SetMaxLevel, (uint32_t a0), (a0)) \
  X(26, HRESULT, SetReceivers, (const VideoReceiverInfo* a0, uint32_t a1), (a0, a1)) \
  X(27, HRESULT, GetCurrentEncoding, (int32_t* a0, uint32_t* a1, uint32_t* a2, float* a3, uint32_t* a4), (a0, a1, a2, a3, a4)) \
  X(28, HRESULT, SetComplexitySwitchA, (uint8_t a0), (a0)) \
  X(29, HRESULT, SetComplexitySwitchB, (uint8_t a0), (a0)) \
  X(30, HRESULT, SetLayerOverride, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(31, HRESULT, SetHdFeature, (uint8_t a0), (a0)) \
  X(32, HRESULT, SetResolutionFloor, (int32_t a0), (a0)) \
  X(33, HRESULT, SetControllerOption, (uint8_t a0), (a0)) \
  X(34, HRESULT, SetRecording, (uint8_t a0), (a0)) \
  X(35, HRESULT, SetCpuMarkStyle, (uint8_t a0), (a0)) \
  X(36, HRESULT, SetCpuResolutionFeature, (uint8_t a0), (a0)) \
  X(37, HRESULT, GetControllerStatus, (EncodeStatus* a0), (a0)) \
  X(38, HRESULT, SetFecOption, (uint8_t a0), (a0)) \
  X(39, HRESULT, GetCodecInfo, (CodecSummary* a0), (a0)) \

#define VENEER_SLOTS_IVideoParseChannel(X) \
  X(3, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(4, HRESULT, SetTimingParams, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(5, HRESULT, SetEncryptionFilter, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(6, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(7, HRESULT, SetFec, (uint32_t a0, uint8_t a1), (a0, a1)) \
  X(8, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(9, HRESULT, NotImplemented, (), ()) \
  X(10, HRESULT, GetLastFrameTime, (uint32_t* a0, uint32_t* a1), (a0, a1)) \
  X(11, HRESULT, GetStats, (VideoChannelStats* a0), (a0)) \
  X(12, HRESULT, EnableKeyFrameWatchdog, (uint8_t a0), (a0)) \
  X(13, HRESULT, RequestKeyFrame, (), ()) \
  X(14, void, OnSenderReport, (uint64_t a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IVideoSession2(X) \
  X(3, HRESULT, CreateRecvChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uintptr_t a5, IVideoFrameAllocator* a6, IVideoRecvChannel2** a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(4, HRESULT, CreateSendChannel, (uint32_t a0, uint32_t a1, uint32_t a2, uintptr_t a3, IVideoSendChannel2** a4), (a0, a1, a2, a3, a4)) \
  X(5, HRESULT, ReceiveRtcp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IWCLVideoSession(X) \
  X(3, HRESULT, CreateRecvChannel, (uint32_t a0, uintptr_t a1, uintptr_t a2, IWCLVideoRecvChannelObserver_RealTime* a3, void* a4, IWCLVideoRecvChannel** a5), (a0, a1, a2, a3, a4, a5)) \
  X(4, HRESULT, CreateSendChannel, (uint32_t a0, uintptr_t a1, uintptr_t a2, IWCLVideoSendChannelObserver_RealTime* a3, IWCLVideoSendChannel** a4), (a0, a1, a2, a3, a4)) \
  X(5, HRESULT, ProcessRtcp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IDumpInfo(X) \
  X(3, HRESULT, SetDumpOption, (uint32_t a0), (a0)) \

#define VENEER_SLOTS_IASView(X) \
  X(3, HRESULT, DeliverCursor, (uint32_t a0, const CursorImage* a1, const PelamSize* a2, const PelamPoint* a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(4, HRESULT, Deliver, (uint32_t a0, const uint8_t* a1, uint32_t a2, const VideoFormat* a3, const PelamRect* a4, const PelamRect* a5, uint32_t a6, const PelamPoint* a7, uint32_t a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(5, HRESULT, AddPicture, (uint32_t a0, const ASViewPicture* a1), (a0, a1)) \
  X(6, HRESULT, RemovePicture, (uint32_t a0), (a0)) \
  X(7, HRESULT, GetPicture, (uint32_t a0, ASViewPicture* a1), (a0, a1)) \
  X(8, HRESULT, Clear, (), ()) \
  X(9, HRESULT, Lock, (), ()) \
  X(10, HRESULT, Unlock, (), ()) \
  X(11, HRESULT, Render, (), ()) \
  X(12, HRESULT, SetWindowValue, (uint32_t a0), (a0)) \
  X(13, HRESULT, GetWindowValue, (uint32_t* a0), (a0)) \
  X(14, HRESULT, SetPosition, (int32_t a0, int32_t a1, int32_t a2, int32_t a3), (a0, a1, a2, a3)) \
  X(15, HRESULT, SetAlignment, (int32_t a0, int32_t a1), (a0, a1)) \
  X(16, HRESULT, GetScaleState, (int32_t* a0, float* a1), (a0, a1)) \
  X(17, HRESULT, GetFrameSize, (int32_t* a0, int32_t* a1), (a0, a1)) \
  X(18, HRESULT, SetScrollPosition, (int32_t a0, int32_t a1), (a0, a1)) \
  X(19, HRESULT, GetScrollPosition, (int32_t* a0, int32_t* a1), (a0, a1)) \
  X(20, HRESULT, SetScale, (float a0), (a0)) \
  X(21, HRESULT, GetScale, (float* a0), (a0)) \
  X(22, HRESULT, SetFollowPointer, (bool a0), (a0)) \
  X(23, HRESULT, SetWindowOption, (uint32_t a0), (a0)) \

#define VENEER_SLOTS_IASViewExtension(X) \
  X(3, HRESULT, SetMode, (uint32_t a0), (a0)) \
  X(4, HRESULT, GetMode, (uint32_t* a0), (a0)) \

#define VENEER_SLOTS_IASControl(X) \
  X(3, HRESULT, SetControlOption, (uint32_t a0), (a0)) \
  X(4, HRESULT, SendCommand, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(5, HRESULT, SetRemoteOption, (uint32_t a0), (a0)) \
  X(6, HRESULT, SetEventSink, (IASControlSink* a0), (a0)) \

#define VENEER_SLOTS_IASViewWin(X) \
  X(3, HRESULT, Refresh, (), ()) \
  X(4, HRESULT, Focus, (), ()) \
  X(5, HRESULT, SetDrawMode, (int32_t a0), (a0)) \
  X(6, HRESULT, IsAccelerated, (int32_t* a0), (a0)) \

#define VENEER_SLOTS_IASSnapshot(X) \
  X(3, HRESULT, Snapshot, (bool a0, plat::win::bitmap_t** a1), (a0, a1)) \

#define VENEER_SLOTS_IASAnnoter(X) \
  X(3, HRESULT, StartAnnotation, (uint32_t a0, uint32_t a1, const char* a2, uint32_t a3, uint32_t a4, IASAnnoSink* a5), (a0, a1, a2, a3, a4, a5)) \
  X(4, HRESULT, StopAnnotation, (), ()) \
  X(5, HRESULT, Annotation22, (uint32_t a0), (a0)) \
  X(6, HRESULT, SetTool, (uint32_t a0), (a0)) \
  X(7, HRESULT, GetTool, (uint32_t* a0), (a0)) \
  X(8, HRESULT, GetToolMode, (uint32_t a0, uint32_t* a1), (a0, a1)) \
  X(9, HRESULT, SetToolColor, (uint32_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4), (a0, a1, a2, a3, a4)) \
  X(10, HRESULT, GetToolColor, (uint32_t a0, uint8_t* a1, uint8_t* a2, uint8_t* a3, uint8_t* a4), (a0, a1, a2, a3, a4)) \
  X(11, HRESULT, Annotation23, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(12, HRESULT, Annotation24, (), ()) \
  X(13, HRESULT, Annotation25, (), ()) \
  X(14, HRESULT, Annotation26, (), ()) \
  X(15, HRESULT, Annotation27, (uint32_t a0), (a0)) \
  X(16, HRESULT, Annotation28, (uint32_t a0), (a0)) \
  X(17, HRESULT, SetViewport, (uint32_t a0, const PelamRect* a1, float a2, const PelamPoint* a3), (a0, a1, a2, a3)) \
  X(18, HRESULT, SetColors, (const uint8_t (*a0)[4]), (a0)) \
  X(19, HRESULT, GetColors, (uint8_t* a0, uint32_t* a1, uint32_t* a2, uint8_t* a3), (a0, a1, a2, a3)) \
  X(20, HRESULT, SetToolStyle, (uint32_t a0, const PelamRect* a1, const ASAnnoToolStyle* a2), (a0, a1, a2)) \
  X(21, HRESULT, GetToolStyle, (uint32_t a0, PelamRect* a1, ASAnnoToolStyle* a2), (a0, a1, a2)) \
  X(22, HRESULT, Annotation32, (uint32_t a0), (a0)) \
  X(23, HRESULT, Annotation31, (uint32_t a0), (a0)) \
  X(24, HRESULT, StartAnnotation2, (uint32_t a0, const char* a1, uint32_t a2, uint32_t a3, IASAnnoSink* a4), (a0, a1, a2, a3, a4)) \
  X(25, HRESULT, StopAnnotation2, (), ()) \
  X(26, HRESULT, Annotation9, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(27, HRESULT, Annotation20, (uint32_t a0), (a0)) \
  X(28, HRESULT, Annotation21, (const PelamRect* a0), (a0)) \
  X(29, HRESULT, Annotation37, (uint32_t a0), (a0)) \
  X(30, HRESULT, Annotation38, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(31, HRESULT, Annotation39, (), ()) \
  X(32, HRESULT, Annotation40, (uint32_t a0), (a0)) \
  X(33, HRESULT, Annotation41, (), ()) \
  X(34, HRESULT, Annotation42, (), ()) \
  X(35, HRESULT, Annotation43, (uint32_t a0), (a0)) \
  X(36, HRESULT, Annotation44, (uint32_t a0, uint32_t a1, uint32_t a2, uint8_t* a3, uint32_t* a4, uint32_t* a5), (a0, a1, a2, a3, a4, a5)) \
  X(37, HRESULT, Annotation45, (), ()) \
  X(38, HRESULT, Annotation46, (uint32_t a0), (a0)) \
  X(39, HRESULT, Annotation47, (uint32_t a0), (a0)) \
  X(40, HRESULT, Annotation48, (uint32_t a0), (a0)) \

#define VENEER_SLOTS_IASViewObjects(X) \
  X(3, HRESULT, GetObject, (void** a0), (a0)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(5, HRESULT, Op5, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(6, HRESULT, Op6, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4), (a0, a1, a2, a3, a4)) \
  X(7, HRESULT, Op7, (), ()) \
  X(8, HRESULT, Op8, (), ()) \

#define VENEER_SLOTS_IASViewExtA(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(4, HRESULT, Op4, (), ()) \
  X(5, HRESULT, Op5, (), ()) \

#define VENEER_SLOTS_IASViewExtB(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(5, HRESULT, Op5, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IASViewExtC(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(5, HRESULT, Op5, (uintptr_t a0), (a0)) \
  X(6, HRESULT, Op6, (uintptr_t a0, uintptr_t a1), (a0, a1)) \

#define VENEER_SLOTS_IASViewExtD(X) \
  X(3, HRESULT, Op3, (uintptr_t a0), (a0)) \
  X(4, HRESULT, Op4, (), ()) \
  X(5, HRESULT, Op5, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IASViewExtE(X) \
  X(3, HRESULT, Op3, (), ()) \

#define VENEER_SLOTS_IASViewExtF(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, float a1), (a0, a1)) \
  X(4, HRESULT, Op4, (), ()) \

#define VENEER_SLOTS_IASControlTranslater(X) \
  X(3, HRESULT, SetMapping, (const PelamRect* a0, const PelamRect* a1), (a0, a1)) \
  X(4, HRESULT, Reserved2, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5), (a0, a1, a2, a3, a4, a5)) \
  X(5, HRESULT, Reserved3, (uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5), (a0, a1, a2, a3, a4, a5)) \
  X(6, HRESULT, Reserved4, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(7, HRESULT, Reserved5, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(8, HRESULT, Reserved6, (uint32_t a0, uint32_t a1, uint32_t a2), (a0, a1, a2)) \

#define VENEER_SLOTS_IASInput(X) \
  X(3, HRESULT, DeliverCursor, (uint32_t a0, const CursorImage* a1, const PelamSize* a2, const PelamPoint* a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(4, HRESULT, Deliver, (uint32_t a0, const uint8_t* a1, uint32_t a2, const VideoFormat* a3, const PelamRect* a4, const PelamRect* a5, uint32_t a6, const PelamPoint* a7, uint32_t a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \

#define VENEER_SLOTS_IVideoRenderer(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \
  X(4, HRESULT, AddFgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(5, HRESULT, DelFgPic, (uint32_t a0), (a0)) \
  X(6, HRESULT, GetFgPic, (uint32_t a0, RenderPicDesc* a1), (a0, a1)) \
  X(7, HRESULT, ClearVideo, (), ()) \
  X(8, HRESULT, LockRender, (), ()) \
  X(9, HRESULT, UnlockRender, (), ()) \
  X(10, HRESULT, Redraw, (), ()) \
  X(11, HRESULT, SetBgClr, (const PelamColor* a0), (a0)) \
  X(12, HRESULT, GetBgClr, (PelamColor* a0), (a0)) \
  X(13, HRESULT, SetAspectRatio, (RenderAspectRatioMode a0), (a0)) \
  X(14, HRESULT, GetAspectRatio, (RenderAspectRatioMode* a0), (a0)) \
  X(15, HRESULT, SetMirror, (bool a0, bool a1), (a0, a1)) \
  X(16, HRESULT, GetMirror, (bool* a0, bool* a1), (a0, a1)) \

#define VENEER_SLOTS_IVideoRendererWin(X) \
  X(3, HRESULT, ResetDevice, (), ()) \
  X(4, HRESULT, OnSize, (), ()) \
  X(5, HRESULT, SetAccelerated, (int a0), (a0)) \
  X(6, HRESULT, IsAccelerated, (int* a0), (a0)) \
  X(7, HRESULT, SetDeliveryMode, (int a0), (a0)) \
  X(8, HRESULT, GetDeliveryMode, (int* a0), (a0)) \

#define VENEER_SLOTS_IVideoSnapshot(X) \
  X(3, HRESULT, GetCurrentFrame, (IVideoFrame** a0), (a0)) \
  X(4, HRESULT, TakeSnapshot, (plat::win::hbitmap* a0), (a0)) \
  X(5, HRESULT, GetVideoRect, (PelamRect* a0), (a0)) \

#define VENEER_SLOTS_IVideoRendererExtA(X) \
  X(3, HRESULT, Op3, (), ()) \
  X(4, HRESULT, Op4, (), ()) \
  X(5, HRESULT, Op5, (), ()) \

#define VENEER_SLOTS_IVideoRendererExtB(X) \
  X(3, HRESULT, Op3, (), ()) \
  X(4, HRESULT, Op4, (), ()) \
  X(5, HRESULT, Op5, (), ()) \

#define VENEER_SLOTS_IVideoRendererOverlay(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(5, HRESULT, Op5, (), ()) \
  X(6, HRESULT, Op6, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(7, HRESULT, Op7, (), ()) \

#define VENEER_SLOTS_IVideoRendererExtC(X) \
  X(3, HRESULT, Op3, (), ()) \
  X(4, HRESULT, Op4, (), ()) \
  X(5, HRESULT, Op5, (), ()) \
  X(6, HRESULT, Op6, (), ()) \
  X(7, HRESULT, Op7, (), ()) \

#define VENEER_SLOTS_IVideoWallRenderer(X) \
  X(3, HRESULT, SetRect, (const PelamRect* a0), (a0)) \
  X(4, HRESULT, SetBgClr, (const PelamColor* a0), (a0)) \
  X(5, HRESULT, GetBgClr, (PelamColor* a0), (a0)) \
  X(6, HRESULT, AddBgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(7, HRESULT, SetBgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(8, HRESULT, DelBgPic, (uint32_t a0), (a0)) \
  X(9, HRESULT, Reserved7, (), ()) \
  X(10, HRESULT, AddFgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(11, HRESULT, SetFgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(12, HRESULT, DelFgPic, (uint32_t a0), (a0)) \
  X(13, HRESULT, Reserved11, (), ()) \
  X(14, HRESULT, CreateSubRenderer, (IVideoWallSubRenderer** a0), (a0)) \
  X(15, HRESULT, SetRenderMode, (int a0), (a0)) \
  X(16, HRESULT, GetRenderMode, (int* a0), (a0)) \
  X(17, HRESULT, Invalidate, (), ()) \

#define VENEER_SLOTS_IVideoWallRendererWin(X) \
  X(3, HRESULT, SetAccelerated, (int a0), (a0)) \
  X(4, HRESULT, IsAccelerated, (int* a0), (a0)) \

#define VENEER_SLOTS_IVideoWallSubRenderer(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \
  X(4, HRESULT, MoveWnd, (const PelamRect* a0), (a0)) \
  X(5, HRESULT, ShowWnd, (bool a0), (a0)) \
  X(6, HRESULT, SetBgClr, (const PelamColor* a0), (a0)) \
  X(7, HRESULT, GetBgClr, (PelamColor* a0), (a0)) \
  X(8, HRESULT, AddBgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(9, HRESULT, SetBgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(10, HRESULT, DelBgPic, (uint32_t a0), (a0)) \
  X(11, HRESULT, Reserved9, (), ()) \
  X(12, HRESULT, AddFgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(13, HRESULT, SetFgPic, (uint32_t a0, const RenderPicDesc* a1), (a0, a1)) \
  X(14, HRESULT, DelFgPic, (uint32_t a0), (a0)) \
  X(15, HRESULT, Reserved13, (), ()) \
  X(16, HRESULT, SetAspectRatio, (RenderAspectRatioMode a0), (a0)) \
  X(17, HRESULT, GetAspectRatio, (RenderAspectRatioMode* a0), (a0)) \
  X(18, HRESULT, SetMirror, (bool a0, bool a1), (a0, a1)) \
  X(19, HRESULT, GetMirror, (bool* a0, bool* a1), (a0, a1)) \
  X(20, HRESULT, ClearVideo, (), ()) \
  X(21, HRESULT, CreateSubRenderer, (IVideoWallSubRenderer** a0), (a0)) \

#define VENEER_SLOTS_ISnapshotHelper(X) \
  X(3, HRESULT, Save, (IVideoFrame* a0, uintptr_t a1), (a0, a1)) \
  X(4, HRESULT, PointAction, (IVideoFrame* a0, float a1, float a2, uintptr_t a3), (a0, a1, a2, a3)) \

#define VENEER_SLOTS_IVideoFrame(X) \
  X(3, HRESULT, GetSize, (uint32_t* a0), (a0)) \
  X(4, HRESULT, GetBuffer, (uint8_t** a0), (a0)) \
  X(5, HRESULT, GetData, (uint8_t** a0), (a0)) \
  X(6, HRESULT, GetLength, (uint32_t* a0), (a0)) \
  X(7, HRESULT, GetFormat, (VideoFormat* a0), (a0)) \
  X(8, HRESULT, GetRect, (PelamRect* a0), (a0)) \
  X(9, HRESULT, GetRotation, (int32_t* a0), (a0)) \
  X(10, HRESULT, SetData, (uint8_t* a0), (a0)) \
  X(11, HRESULT, SetLength, (uint32_t a0), (a0)) \
  X(12, HRESULT, SetFormat, (const VideoFormat* a0), (a0)) \
  X(13, HRESULT, SetRect, (const PelamRect* a0), (a0)) \
  X(14, HRESULT, SetRotation, (int32_t a0), (a0)) \
  X(15, HRESULT, SetTag, (uint32_t a0), (a0)) \
  X(16, uint32_t, GetTag, (), ()) \

#define VENEER_SLOTS_IASRecvChannel(X) \
  X(3, HRESULT, Connect, (IASInput* a0), (a0)) \
  X(4, HRESULT, Disconnect, (), ()) \
  X(5, HRESULT, GetConnected, (IASInput** a0), (a0)) \
  X(6, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1, uint32_t a2), (a0, a1, a2)) \
  X(7, HRESULT, ReceiveCursor, (uint32_t a0, const uint8_t* a1, uint32_t a2, uint32_t a3), (a0, a1, a2, a3)) \
  X(8, HRESULT, SetAudioClock, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(9, HRESULT, SetEncryptionFilter, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(10, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(11, HRESULT, SetFec, (uint32_t a0, uint8_t a1), (a0, a1)) \
  X(12, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(13, HRESULT, NotImplemented, (), ()) \
  X(14, HRESULT, GetLastFrameTime, (uint32_t* a0, uint32_t* a1), (a0, a1)) \
  X(15, HRESULT, GetStatistics, (ASRecvStats* a0), (a0)) \
  X(16, HRESULT, GetDecoderInfo, (uint32_t* a0), (a0)) \
  X(17, HRESULT, RequestRefresh, (), ()) \
  X(18, HRESULT, SetQualityLevel, (int32_t a0), (a0)) \
  X(19, HRESULT, GetQuality, (QualitySummary* a0), (a0)) \
  X(20, HRESULT, GetCodecSummary, (CodecTiming* a0), (a0)) \
  X(21, HRESULT, SummarizeCodecInfo, (CodecSummary* a0), (a0)) \

#define VENEER_SLOTS_IASVideoRecvChannel(X) \
  X(3, HRESULT, Connect, (IASInput* a0), (a0)) \
  X(4, HRESULT, Disconnect, (), ()) \
  X(5, HRESULT, GetConnected, (IASInput** a0), (a0)) \
  X(6, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1, uint32_t a2), (a0, a1, a2)) \
  X(7, HRESULT, ReceiveCursor, (uint32_t a0, const uint8_t* a1, uint32_t a2, uint32_t a3), (a0, a1, a2, a3)) \
  X(8, HRESULT, SetAudioClock, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(9, HRESULT, SetEncryptionFilter, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(10, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(11, HRESULT, SetFec, (uint32_t a0, uint8_t a1), (a0, a1)) \
  X(12, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(13, HRESULT, NotImplemented, (), ()) \
  X(14, HRESULT, GetLastFrameTime, (uint32_t* a0, uint32_t* a1), (a0, a1)) \
  X(15, HRESULT, GetStatistics, (ASRecvStats* a0), (a0)) \
  X(16, HRESULT, GetDecoderInfo, (uint32_t* a0), (a0)) \
  X(17, HRESULT, RequestKeyFrame, (), ()) \
  X(18, HRESULT, SetPeriodicKeyRequests, (uint8_t a0), (a0)) \
  X(19, HRESULT, SkipFramesBefore, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(20, HRESULT, SetQualityLevel, (int32_t a0), (a0)) \
  X(21, HRESULT, GetQuality, (QualitySummary* a0), (a0)) \
  X(22, HRESULT, GetCodecSummary, (CodecTiming* a0), (a0)) \
  X(23, HRESULT, SummarizeCodecInfo, (CodecSummary* a0), (a0)) \

#define VENEER_SLOTS_IASParseChannel(X) \
  X(3, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(4, HRESULT, ReceiveCursor, (uint32_t a0, const uint8_t* a1, uint32_t a2), (a0, a1, a2)) \
  X(5, HRESULT, SetAudioClock, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(6, HRESULT, SetEncryptionFilter, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(7, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(8, HRESULT, ConnectOutput, (IASInput* a0), (a0)) \
  X(9, HRESULT, SetFec, (uint32_t a0, uint8_t a1), (a0, a1)) \
  X(10, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(11, HRESULT, NotImplemented, (), ()) \
  X(12, HRESULT, GetLastFrameTime, (uint32_t* a0, uint32_t* a1), (a0, a1)) \
  X(13, HRESULT, GetStatistics, (ASParseStats* a0), (a0)) \
  X(14, HRESULT, RequestRefresh, (), ()) \

#define VENEER_SLOTS_IASVideoParseChannel(X) \
  X(3, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(4, HRESULT, ReceiveCursor, (uint32_t a0, const uint8_t* a1, uint32_t a2), (a0, a1, a2)) \
  X(5, HRESULT, SetAudioClock, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(6, HRESULT, SetEncryptionFilter, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(7, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(8, HRESULT, ConnectOutput, (IASInput* a0), (a0)) \
  X(9, HRESULT, SetFec, (uint32_t a0, uint8_t a1), (a0, a1)) \
  X(10, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(11, HRESULT, NotImplemented, (), ()) \
  X(12, HRESULT, GetLastFrameTime, (uint32_t* a0, uint32_t* a1), (a0, a1)) \
  X(13, HRESULT, GetStatistics, (ASParseStats* a0), (a0)) \
  X(14, HRESULT, RequestKeyFrame, (), ()) \
  X(15, HRESULT, SetPeriodicKeyRequests, (uint8_t a0), (a0)) \

#define VENEER_SLOTS_IASSendChannel(X) \
  X(3, HRESULT, DeliverCursor, (uint32_t a0, const CursorImage* a1, const PelamSize* a2, const PelamPoint* a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(4, HRESULT, Deliver, (uint32_t a0, const uint8_t* a1, uint32_t a2, const VideoFormat* a3, const PelamRect* a4, const PelamRect* a5, uint32_t a6, const PelamPoint* a7, uint32_t a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(5, HRESULT, Lock, (), ()) \
  X(6, HRESULT, Unlock, (), ()) \
  X(7, HRESULT, SetEncryption, (uint32_t a0, IBitstreamEncryptionFilter* a1), (a0, a1)) \
  X(8, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(9, HRESULT, SetFec, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(10, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(11, HRESULT, SetClockBase, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(12, HRESULT, SetLayerOption, (uint8_t a0, uint16_t a1), (a0, a1)) \
  X(13, HRESULT, RequestKeyFrame, (), ()) \
  X(14, HRESULT, ReceiveRecoveryMessage, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(15, HRESULT, SetNetworkStatus, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(16, HRESULT, SetParamValues, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(17, HRESULT, GetEncodeParams, (uint32_t* a0, uint32_t* a1, uint32_t* a2, float* a3, uint32_t* a4), (a0, a1, a2, a3, a4)) \
  X(18, HRESULT, GetByteCounters, (uint64_t* a0, uint64_t* a1), (a0, a1)) \
  X(19, HRESULT, GetStatistics, (ASSendStats* a0), (a0)) \
  X(20, HRESULT, SetLayerSwitches, (uint32_t a0, const uint8_t* a1), (a0, a1)) \
  X(21, HRESULT, SetOptionA, (uint8_t a0), (a0)) \
  X(22, HRESULT, SetSingleLayer, (uint8_t a0), (a0)) \
  X(23, HRESULT, SetHighUsage, (uint8_t a0), (a0)) \
  X(24, HRESULT, SetOptionC, (uint8_t a0), (a0)) \
  X(25, HRESULT, SetOptionE, (uint8_t a0), (a0)) \
  X(26, HRESULT, CollectCodecInfo, (CodecSummary* a0), (a0)) \

#define VENEER_SLOTS_IASVideoSendChannel(X) \
  X(3, HRESULT, DeliverCursor, (uint32_t a0, const CursorImage* a1, const PelamSize* a2, const PelamPoint* a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(4, HRESULT, Deliver, (uint32_t a0, const uint8_t* a1, uint32_t a2, const VideoFormat* a3, const PelamRect* a4, const PelamRect* a5, uint32_t a6, const PelamPoint* a7, uint32_t a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8)) \
  X(5, HRESULT, Lock, (), ()) \
  X(6, HRESULT, Unlock, (), ()) \
  X(7, HRESULT, SetEncryption, (uint32_t a0, IBitstreamEncryptionFilter* a1), (a0, a1)) \
  X(8, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(9, HRESULT, SetFec, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(10, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(11, HRESULT, SetClockBase, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(12, HRESULT, RequestKeyFrame, (), ()) \
  X(13, HRESULT, RequestRecovery, (uint8_t a0, uint16_t a1, uint16_t a2, uint8_t a3), (a0, a1, a2, a3)) \
  X(14, HRESULT, ReceiveRecoveryMessage, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(15, HRESULT, SetNetworkStatus, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(16, HRESULT, SetRateMode, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(17, HRESULT, GetEncodeParams, (uint32_t* a0, uint32_t* a1, uint32_t* a2, float* a3, uint32_t* a4), (a0, a1, a2, a3, a4)) \
  X(18, HRESULT, GetByteCounters, (uint64_t* a0, uint64_t* a1), (a0, a1)) \
  X(19, HRESULT, GetStatistics, (ASSendStats* a0), (a0)) \
  X(20, HRESULT, SetLayerSwitches, (uint32_t a0, const uint8_t* a1), (a0, a1)) \
  X(21, HRESULT, SetOptionByte, (uint8_t a0), (a0)) \
  X(22, HRESULT, NoOperation, (), ()) \
  X(23, HRESULT, RequestReceiverKeyFrame, (int32_t a0, int32_t a1), (a0, a1)) \
  X(24, HRESULT, SetCpuReport, (const CpuReport* a0), (a0)) \
  X(25, HRESULT, SetRoundTripTime, (uint32_t a0), (a0)) \
  X(26, HRESULT, SetSecondBandwidth, (uint32_t a0, uint16_t a1), (a0, a1)) \
  X(27, HRESULT, SetHdBitrateLimit, (uint32_t a0), (a0)) \
  X(28, HRESULT, ReportDelivery, (uint8_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4), (a0, a1, a2, a3, a4)) \
  X(29, HRESULT, SetLevels, (const EncodeLevel* a0, uint32_t a1, const EncodeSessionSettings* a2), (a0, a1, a2)) \
  X(30, HRESULT, SetMaxLevel, (uint32_t a0), (a0)) \
  X(31, HRESULT, SetReceivers, (const VideoReceiverInfo* a0, uint32_t a1), (a0, a1)) \
  X(32, HRESULT, SetControllerFlagA, (uint8_t a0), (a0)) \
  X(33, HRESULT, SetControllerFlagB, (uint8_t a0), (a0)) \
  X(34, HRESULT, SetLayerOverride, (const uint8_t* a0, uint32_t a1), (a0, a1)) \
  X(35, HRESULT, SetControllerValue, (int32_t a0), (a0)) \
  X(36, HRESULT, SetResolutionFloor, (int32_t a0), (a0)) \
  X(37, HRESULT, SetRecording, (uint8_t a0), (a0)) \
  X(38, HRESULT, SetTickValue, (uint32_t a0), (a0)) \
  X(39, HRESULT, SetControllerFlagC, (uint8_t a0), (a0)) \
  X(40, HRESULT, SetControllerFlagD, (uint8_t a0), (a0)) \
  X(41, HRESULT, GetStatus, (EncodeStatus* a0), (a0)) \
  X(42, HRESULT, SetFecOption, (uint8_t a0), (a0)) \
  X(43, HRESULT, CollectCodecInfo, (CodecSummary* a0), (a0)) \

#define VENEER_SLOTS_IVideoRecvChannel(X) \
  X(3, HRESULT, Connect, (IVideoInput* a0), (a0)) \
  X(4, HRESULT, Disconnect, (), ()) \
  X(5, HRESULT, GetConnected, (IVideoInput** a0), (a0)) \
  X(6, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1, uint32_t a2), (a0, a1, a2)) \
  X(7, HRESULT, SetTimingParams, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(8, HRESULT, SetEncryptionFilter, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(9, HRESULT, SetBitstreamObserver, (IBitstreamObserver_RealTime* a0), (a0)) \
  X(10, HRESULT, SetFec, (uint32_t a0, uint8_t a1), (a0, a1)) \
  X(11, HRESULT, GetFec, (uint32_t* a0, uint8_t* a1), (a0, a1)) \
  X(12, HRESULT, NotImplemented, (), ()) \
  X(13, HRESULT, GetLastFrameTime, (uint32_t* a0, uint32_t* a1), (a0, a1)) \
  X(14, HRESULT, GetStats, (VideoChannelStats* a0), (a0)) \
  X(15, HRESULT, SetHardwareDecode, (uint8_t a0), (a0)) \
  X(16, HRESULT, EnableKeyFrameWatchdog, (uint8_t a0), (a0)) \
  X(17, HRESULT, GetConfigWord, (int32_t* a0), (a0)) \
  X(18, HRESULT, RequestKeyFrame, (), ()) \
  X(19, HRESULT, SetQualityLevel, (int8_t a0), (a0)) \
  X(20, HRESULT, GetQuality, (QualitySummary* a0), (a0)) \
  X(21, HRESULT, GetCodecStats, (CodecTiming* a0), (a0)) \
  X(22, HRESULT, SkipUntil, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(23, HRESULT, SummarizeCodecInfo, (CodecSummary* a0), (a0)) \
  X(24, HRESULT, SetSwitchA, (uint8_t a0), (a0)) \
  X(25, HRESULT, SetSwitchB, (uint8_t a0), (a0)) \
  X(26, void, OnSenderReport, (uint64_t a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IWCLVideoSendChannel(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \
  X(4, HRESULT, SetEncryption, (uintptr_t a0, IBitstreamEncryptionFilter* a1), (a0, a1)) \
  X(5, HRESULT, Op5, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(6, HRESULT, Op6, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(7, HRESULT, Op7, (uintptr_t a0), (a0)) \
  X(8, HRESULT, Reserved8, (), ()) \
  X(9, HRESULT, Op9, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(10, HRESULT, Op10, (), ()) \
  X(11, HRESULT, Op11, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(12, HRESULT, Op12, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(13, HRESULT, Op13, (uintptr_t a0), (a0)) \
  X(14, HRESULT, Op14, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(15, HRESULT, Op15, (uintptr_t a0), (a0)) \
  X(16, HRESULT, Op16, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(17, HRESULT, Op17, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4), (a0, a1, a2, a3, a4)) \
  X(18, HRESULT, Op18, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(19, HRESULT, Op19, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(20, HRESULT, Op20, (uintptr_t a0), (a0)) \
  X(21, HRESULT, Op21, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(22, HRESULT, Op22, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4), (a0, a1, a2, a3, a4)) \
  X(23, HRESULT, Op23, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(24, HRESULT, Op24, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7), (a0, a1, a2, a3, a4, a5, a6, a7)) \
  X(25, HRESULT, Op25, (uintptr_t a0), (a0)) \
  X(26, HRESULT, Op26, (uintptr_t a0), (a0)) \
  X(27, HRESULT, Op27, (uintptr_t a0), (a0)) \
  X(28, HRESULT, Op28, (uintptr_t a0), (a0)) \
  X(29, HRESULT, Op29, (uintptr_t a0), (a0)) \
  X(30, HRESULT, Op30, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IWCLVideoRecvChannel(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(5, HRESULT, SetDecryption, (IBitstreamEncryptionFilter* a0), (a0)) \
  X(6, HRESULT, Op6, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(7, HRESULT, Op7, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(8, HRESULT, Op8, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(9, HRESULT, Op9, (uintptr_t a0), (a0)) \
  X(10, HRESULT, Op10, (uintptr_t a0), (a0)) \
  X(11, HRESULT, Op11, (), ()) \
  X(12, HRESULT, Op12, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IVideoRecvChannel2(X) \
  X(3, HRESULT, Connect, (IVideoInput* a0), (a0)) \
  X(4, HRESULT, Disconnect, (), ()) \
  X(5, HRESULT, GetConnected, (IVideoInput** a0), (a0)) \
  X(6, HRESULT, ReceiveRtp, (const uint8_t* a0, uint32_t a1, uint32_t a2), (a0, a1, a2)) \
  X(7, HRESULT, SetTimeBase, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(8, HRESULT, GetStats, (uint32_t* a0, uint32_t* a1, uint64_t* a2, uint32_t* a3), (a0, a1, a2, a3)) \

#define VENEER_SLOTS_IVideoSendChannel2(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \
  X(4, HRESULT, SetNtpReference, (uint32_t a0, uint32_t a1), (a0, a1)) \
  X(5, HRESULT, ForceKeyFrame, (), ()) \
  X(6, HRESULT, SetCapabilities, (const H241Capabilities* a0), (a0)) \
  X(7, HRESULT, SetContentRateOption, (uint8_t a0), (a0)) \
  X(8, HRESULT, SetVideo1080Allowed, (uint8_t a0), (a0)) \
  X(9, HRESULT, SetCapabilityFlags, (uint32_t a0), (a0)) \
  X(10, HRESULT, SetContentSizeOption, (uint8_t a0), (a0)) \
  X(11, HRESULT, SetContentMotion, (uint8_t a0), (a0)) \
  X(12, HRESULT, SetMaxBitrate, (uint32_t a0), (a0)) \
  X(13, HRESULT, SetCpuReport, (const CpuReport* a0), (a0)) \
  X(14, HRESULT, GetCurrentEncoding, (uint32_t* a0, uint32_t* a1, float* a2, uint32_t* a3), (a0, a1, a2, a3)) \

// ---- The video capture facade and its handles ----

#define VENEER_SLOTS_IVideoInput(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \

#define VENEER_SLOTS_IVideoOutput(X) \
  X(3, HRESULT, Connect, (IVideoInput* a0), (a0)) \
  X(4, HRESULT, Disconnect, (), ()) \
  X(5, HRESULT, GetConnected, (IVideoInput** a0), (a0)) \

#define VENEER_SLOTS_IVideoCapDeviceMaker(X) \
  X(3, HRESULT, GetDevice, (unsigned a0, IVideoCapDevice** a1), (a0, a1)) \
  X(4, HRESULT, GetDeviceCount, (int* a0), (a0)) \

#define VENEER_SLOTS_IVideoCapDevice(X) \
  X(3, HRESULT, GetName, (char* a0, int* a1), (a0, a1)) \
  X(4, HRESULT, GetCapability, (unsigned a0, VideoCapFormat* a1), (a0, a1)) \
  X(5, HRESULT, GetPath, (char* a0, int* a1), (a0, a1)) \
  X(6, HRESULT, IsSamePath, (const char16_t* a0), (a0)) \
  X(7, HRESULT, HasPropertyPages, (), ()) \
  X(8, HRESULT, ShowPropertyPages, (const char* a0, int a1, void* a2), (a0, a1, a2)) \
  X(9, HRESULT, GetCameraType, (int* a0), (a0)) \
  X(10, HRESULT, GetUsbIds, (int* a0, int* a1), (a0, a1)) \
  X(11, HRESULT, GetReservedValue, (int* a0), (a0)) \

#define VENEER_SLOTS_IVideoCapDeviceWin(X) \
  X(3, HRESULT, GetCaptureMethod, (int* a0), (a0)) \
  X(4, HRESULT, GetDeviceForMethod, (const int* a0, IVideoCapDevice** a1), (a0, a1)) \

#define VENEER_SLOTS_IVideoCapturer(X) \
  VENEER_SLOTS_IVideoOutput(X) \
  X(6, HRESULT, Start, (), ()) \
  X(7, HRESULT, Stop, (), ()) \
  X(8, HRESULT, GetFormat, (VideoCapFormat* a0, float* a1), (a0, a1)) \
  X(9, HRESULT, GetDevice, (IVideoCapDevice** a0), (a0)) \

#define VENEER_SLOTS_IVideoCapturer_ExternalSource(X) \
  X(3, HRESULT, PushFrame, (const uint8_t* a0, uint32_t a1), (a0, a1)) \

#define VENEER_SLOTS_IVideoCrossBar(X) \
  X(3, HRESULT, GetInputName, (unsigned a0, char* a1, int* a2), (a0, a1, a2)) \
  X(4, HRESULT, GetOutputName, (unsigned a0, char* a1, int* a2), (a0, a1, a2)) \
  X(5, HRESULT, SelectInput, (unsigned a0, int a1), (a0, a1)) \
  X(6, HRESULT, GetSelectedInput, (int* a0, int* a1), (a0, a1)) \

#define VENEER_SLOTS_IVideoCapCropping(X) \
  X(3, HRESULT, SetMode, (uint32_t a0), (a0)) \
  X(4, HRESULT, GetMode, (uint32_t* a0), (a0)) \

#define VENEER_SLOTS_IVideoCapRotation(X) \
  X(3, HRESULT, SetRotation, (uint32_t a0), (a0)) \
  X(4, HRESULT, GetRotation, (uint32_t* a0), (a0)) \

#define VENEER_SLOTS_IStillImageSource(X) \
  VENEER_SLOTS_IVideoOutput(X) \
  X(6, HRESULT, Start, (), ()) \
  X(7, HRESULT, Stop, (), ()) \
  X(8, HRESULT, DeliverOnce, (), ()) \

#define VENEER_SLOTS_ISuiteBranchNode(X) \
  X(3, HRESULT, Op3, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_ISuitePlacementNode(X) \
  X(3, HRESULT, Op3, (int32_t a0, int32_t a1, int32_t a2, int32_t a3), (a0, a1, a2, a3)) \

#define VENEER_SLOTS_ISuiteOutputNode(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, const SuiteOutputRecord* a1), (a0, a1)) \
  X(4, HRESULT, Op4, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_ISuiteMixPort(X) \
  X(3, HRESULT, Receive, (IVideoFrame* a0, uint32_t a1, const VideoFrameExtraInfo* a2), (a0, a1, a2)) \
  X(4, HRESULT, SetLayout, (const SuitePortLayout* a0), (a0)) \
  X(5, HRESULT, GetLayout, (SuitePortLayout* a0), (a0)) \
  X(6, HRESULT, Op6, (), ()) \
  X(7, HRESULT, Op7, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_ISuiteMixNode(X) \
  X(3, HRESULT, CreatePort, (ISuiteMixPort** a0), (a0)) \

#define VENEER_SLOTS_IRCLoginSource(X) \
  X(3, HRESULT, Reserved3, (), ()) \
  X(4, HRESULT, Reserved4, (), ()) \
  X(5, HRESULT, Reserved5, (), ()) \
  X(6, HRESULT, Op6, (), ()) \
  X(7, HRESULT, Op7, (), ()) \
  X(8, HRESULT, Op8, (uintptr_t a0, uintptr_t a1, uintptr_t a2), (a0, a1, a2)) \
  X(9, HRESULT, Op9, (uintptr_t a0, uintptr_t a1), (a0, a1)) \
  X(10, HRESULT, Op10, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4), (a0, a1, a2, a3, a4)) \
  X(11, HRESULT, Op11, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(12, HRESULT, Op12, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(13, HRESULT, Op13, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(14, HRESULT, Op14, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IVideoMixer(X) \
  X(3, HRESULT, Start, (), ()) \
  X(4, HRESULT, Stop, (), ()) \
  X(5, HRESULT, SetOverlay, (int32_t a0, const VideoMixerOverlay* a1), (a0, a1)) \
  X(6, HRESULT, RemoveOverlay, (int32_t a0), (a0)) \
  X(7, HRESULT, GetOverlay, (int32_t a0, VideoMixerOverlay* a1), (a0, a1)) \
  X(8, HRESULT, SetBackground, (const uint8_t* a0, uint32_t a1, uint32_t a2), (a0, a1, a2)) \
  X(9, HRESULT, SetFrameRate, (uint32_t a0), (a0)) \
  X(10, HRESULT, SetContentFlag, (uint8_t a0), (a0)) \
  X(11, HRESULT, SetTriggerMode, (uint8_t a0), (a0)) \
  X(12, HRESULT, CreateInputPort, (IVideoMixerInputPort** a0), (a0)) \

#define VENEER_SLOTS_IVideoMixerInputPort(X) \
  VENEER_SLOTS_IVideoInput(X) \
  X(4, HRESULT, SetPosition, (const VideoMixerPosition* a0), (a0)) \
  X(5, HRESULT, GetPosition, (VideoMixerPosition* a0), (a0)) \
  X(6, HRESULT, Clear, (), ()) \
  X(7, HRESULT, SetZOrder, (uint32_t a0), (a0)) \

#define VENEER_SLOTS_IVideoBackgroundExtractor(X) \
  X(3, HRESULT, DetectColor, (ExtractionColor* a0), (a0)) \
  X(4, HRESULT, SampleColor, (float a0, float a1, ExtractionColor* a2), (a0, a1, a2)) \
  X(5, HRESULT, SetColor, (const ExtractionColor* a0), (a0)) \
  X(6, HRESULT, SetBackground, (plat::win::hbitmap a0), (a0)) \
  X(7, HRESULT, SetOption, (uint8_t a0), (a0)) \

#define VENEER_SLOTS_IVideoBackgroundReplacer(X) \
  X(3, HRESULT, SetBackground, (plat::win::hbitmap a0), (a0)) \

#define VENEER_SLOTS_IVideoBackgroundSmartReplacer(X) \
  X(3, HRESULT, SetBackground, (plat::win::hbitmap a0), (a0)) \

#define VENEER_SLOTS_IVideoEffectNode(X) \
  X(3, HRESULT, Op3, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IKubiControl(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4), (a0, a1, a2, a3, a4)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(5, HRESULT, Op5, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(6, HRESULT, Op6, (uint8_t* a0, uint8_t* a1, uint8_t* a2, uint8_t* a3), (a0, a1, a2, a3)) \

#define VENEER_SLOTS_IKubiStatus(X) \
  X(3, HRESULT, Op3, (uintptr_t* a0), (a0)) \
  X(4, HRESULT, Op4, (uintptr_t a0), (a0)) \
  X(5, HRESULT, Op5, (uintptr_t a0), (a0)) \

#define VENEER_SLOTS_IKubiSettings(X) \
  X(3, HRESULT, Op3, (uint8_t* a0), (a0)) \
  X(4, HRESULT, Op4, (uintptr_t a0), (a0)) \
  X(5, HRESULT, Op5, (uintptr_t a0), (a0)) \
  X(6, HRESULT, Op6, (uint8_t* a0), (a0)) \

#define VENEER_SLOTS_IKubiExtension(X) \
  X(3, HRESULT, Op3, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \
  X(4, HRESULT, Op4, (uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3), (a0, a1, a2, a3)) \

#define VENEER_SLOTS_IKubiDeviceOption(X) \
  X(3, HRESULT, Op3, (uintptr_t a0), (a0)) \

