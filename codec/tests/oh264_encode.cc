// oh264_encode: encodes raw I420 frames into an Annex-B H.264 stream with OpenH264's encoder, for
// the decoder's stream matrix (tools/codec/h264_matrix.py). A test program, never installed.
//
//   oh264_encode WIDTH HEIGHT FRAMES IN.yuv OUT.264 [KEY=VALUE...]
//
// Keys (every one optional):
//   usage=camera|screen        the encoder's content mode (screen: screen-content coding)
//   profile=baseline|main|high CABAC needs main or high
//   cabac=0|1                  entropy coding
//   slices=single|fixed:N|size:BYTES|rows
//                              one slice, N slices, slices of at most BYTES bytes, a slice per
//                              macroblock row
//   temporal=N                 temporal layers (1..4; the upper ones are non-reference pictures)
//   ltr=N                      long-term references (0: off)
//   refs=N                     reference frames
//   idr=N                      IDR period in frames (0: only the first)
//   qp=N                       fixed QP (rate control off), else bitrate=BPS (quality mode)
//   bitrate=BPS
//   deblock=0|1|2              0 on, 1 off, 2 on but not across slice edges
//   alpha=N beta=N             deblocking offsets (-6..6)
// Every run is single-threaded, so the same arguments give the same bytes.
#include <wels/codec_api.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Fail(const char* what) {
  std::fprintf(stderr, "oh264_encode: %s\n", what);
  return false;
}

bool Configure(SEncParamExt* p, int width, int height, int argc, char** argv) {
  p->iUsageType = CAMERA_VIDEO_REAL_TIME;
  p->iPicWidth = width;
  p->iPicHeight = height;
  p->fMaxFrameRate = 25.0f;
  p->iRCMode = RC_QUALITY_MODE;
  p->iTargetBitrate = 400000;
  p->iTemporalLayerNum = 1;
  p->iSpatialLayerNum = 1;
  p->uiIntraPeriod = 0;
  p->iNumRefFrame = 1;
  p->iMultipleThreadIdc = 1;
  p->bUseLoadBalancing = false;
  p->bEnableFrameSkip = false;
  p->iEntropyCodingModeFlag = 0;
  p->bEnableLongTermReference = false;
  p->iLTRRefNum = 0;
  p->bPrefixNalAddingCtrl = false;
  SSpatialLayerConfig& l = p->sSpatialLayers[0];
  l.iVideoWidth = width;
  l.iVideoHeight = height;
  l.fFrameRate = 25.0f;
  l.iSpatialBitrate = p->iTargetBitrate;
  l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
  l.uiProfileIdc = PRO_BASELINE;
  l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return Fail(("not KEY=VALUE: " + arg).c_str());
    const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    const int n = std::atoi(value.c_str());
    if (key == "usage") {
      if (value != "camera" && value != "screen") return Fail("usage is camera or screen");
      p->iUsageType = value == "screen" ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
    } else if (key == "profile") {
      if (value == "baseline") l.uiProfileIdc = PRO_BASELINE;
      else if (value == "main") l.uiProfileIdc = PRO_MAIN;
      else if (value == "high") l.uiProfileIdc = PRO_HIGH;
      else return Fail("profile is baseline, main or high");
    } else if (key == "cabac") {
      p->iEntropyCodingModeFlag = n != 0 ? 1 : 0;
    } else if (key == "slices") {
      SSliceArgument& s = l.sSliceArgument;
      if (value == "single") {
        s.uiSliceMode = SM_SINGLE_SLICE;
      } else if (value.rfind("fixed:", 0) == 0) {
        s.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
        s.uiSliceNum = static_cast<unsigned>(std::atoi(value.c_str() + 6));
      } else if (value.rfind("size:", 0) == 0) {
        s.uiSliceMode = SM_SIZELIMITED_SLICE;
        s.uiSliceSizeConstraint = static_cast<unsigned>(std::atoi(value.c_str() + 5));
        p->uiMaxNalSize = s.uiSliceSizeConstraint;
      } else if (value == "rows") {
        s.uiSliceMode = SM_RASTER_SLICE;
        std::memset(s.uiSliceMbNum, 0, sizeof s.uiSliceMbNum);  // 0: a macroblock row each
      } else {
        return Fail("slices is single, fixed:N, size:BYTES or rows");
      }
    } else if (key == "temporal") {
      p->iTemporalLayerNum = n;
    } else if (key == "ltr") {
      p->bEnableLongTermReference = n > 0;
      p->iLTRRefNum = n;
    } else if (key == "refs") {
      p->iNumRefFrame = n;
    } else if (key == "idr") {
      p->uiIntraPeriod = static_cast<unsigned>(n);
    } else if (key == "qp") {
      p->iRCMode = RC_OFF_MODE;
      l.iDLayerQp = n;
      p->iMinQp = n;
      p->iMaxQp = n;
    } else if (key == "bitrate") {
      p->iTargetBitrate = n;
      l.iSpatialBitrate = n;
    } else if (key == "deblock") {
      p->iLoopFilterDisableIdc = n;
    } else if (key == "alpha") {
      p->iLoopFilterAlphaC0Offset = n;
    } else if (key == "beta") {
      p->iLoopFilterBetaOffset = n;
    } else {
      return Fail(("unknown key " + key).c_str());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT FRAMES IN.yuv OUT.264 [KEY=VALUE...]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), frames = std::atoi(argv[3]);
  if (width <= 0 || height <= 0 || (width | height) & 1 || frames <= 0) {
    std::fprintf(stderr, "oh264_encode: bad size or frame count\n");
    return 2;
  }
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) {
    std::fprintf(stderr, "oh264_encode: no encoder\n");
    return 1;
  }
  int log = WELS_LOG_ERROR;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &log);
  SEncParamExt param;
  encoder->GetDefaultParams(&param);
  int rc = 1;
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  if (!Configure(&param, width, height, argc - 6, argv + 6)) {
    rc = 2;
  } else if (encoder->InitializeExt(&param) != 0) {
    std::fprintf(stderr, "oh264_encode: the encoder refused the settings\n");
  } else if ((in = std::fopen(argv[4], "rb")) == nullptr || (out = std::fopen(argv[5], "wb")) == nullptr) {
    std::fprintf(stderr, "oh264_encode: cannot open %s or %s\n", argv[4], argv[5]);
  } else {
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    const size_t luma = static_cast<size_t>(width) * height;
    std::vector<unsigned char> frame(luma * 3 / 2);
    rc = 0;
    for (int i = 0; i < frames && rc == 0; ++i) {
      if (std::fread(frame.data(), 1, frame.size(), in) != frame.size()) {
        std::fprintf(stderr, "oh264_encode: %s ends at frame %d\n", argv[4], i);
        rc = 1;
        break;
      }
      SSourcePicture pic{};
      pic.iColorFormat = videoFormatI420;
      pic.iPicWidth = width;
      pic.iPicHeight = height;
      pic.iStride[0] = width;
      pic.iStride[1] = pic.iStride[2] = width / 2;
      pic.pData[0] = frame.data();
      pic.pData[1] = frame.data() + luma;
      pic.pData[2] = frame.data() + luma + luma / 4;
      pic.uiTimeStamp = i * 40;
      SFrameBSInfo info{};
      if (encoder->EncodeFrame(&pic, &info) != cmResultSuccess) {
        std::fprintf(stderr, "oh264_encode: frame %d failed\n", i);
        rc = 1;
        break;
      }
      if (info.eFrameType == videoFrameTypeSkip) continue;
      for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        size_t bytes = 0;
        for (int n = 0; n < layer.iNalCount; ++n) bytes += static_cast<size_t>(layer.pNalLengthInByte[n]);
        if (std::fwrite(layer.pBsBuf, 1, bytes, out) != bytes) rc = 1;
      }
    }
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) rc = 1;
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  return rc;
}
