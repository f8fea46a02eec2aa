// ns_vpp::hvqCBackgroundExtraction - method 14 ("background_extraction"): takes a plain or
// strongly coloured backdrop out from behind a person and puts a replacement picture in its
// place. It learns a key colour once (set parameter 1 given directly, 2 and 3 from a reference
// picture), then works frame by frame on 16 x 16 blocks of a planar RGB working picture padded
// to multiples of 16, and writes the composited frame into the caller's I420 destination.
//
// This file holds the object, its parameters, its memory (size-independent tables, the
// picture-sized buffers, the block grid) and the preparation of each frame and of the
// replacement picture.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/util/err_help.h"
#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"
#include "vpp/bgextract/bg_colour.h"
#include "vpp/bgextract/bg_kernels.h"

namespace ns_vpp {

class hvqCColorSpaceCvt;
class hvqCUpsample;
class hvqCRotate;
struct hvqBgRegion;
struct hvqBgColorCluster;
struct hvqBgRegionGroup;
struct hvqBgBest;
// The OpenCL twin's parameter records and the mapped working picture (bg_vwg.cc), kept out of
// this header so that its includers do not see the OpenCL layer.
struct hvqBgVwgRecord;
struct hvqBgOffThresholds;
template <typename T>
struct hvqBgList;
struct hvqBgBufferSet;
struct hvqBgStageProbe;

// One 16 x 16 block of the working picture.
struct hvqBgBlock {
  uint16_t usRegion;
  uint8_t u8Edges;
  uint8_t u8Busy;
  uint16_t usCol, usRow;
  uint16_t usSpreadY, usSpreadC;
  uint8_t *pR, *pG, *pB;
  uint8_t *pBgY, *pBgU, *pBgV;
  uint8_t *pQR, *pQG, *pQB;
  uint8_t *pQAlpha, *pQMatte, *pQSpill;
  uint8_t* pSpill;
  uint8_t u8SpillCode[4];
  int32_t iSpillDone;
  uint8_t u8LastClass;
  int32_t iAlpha;
  uint8_t u8MeanRgb[3];
  int32_t iWasBg;
  uint8_t u8Uniform, u8NbrClass;
  uint8_t u8Code[4];
  uint16_t usHue;
  uint8_t u8Chroma, u8Intensity;
  uint8_t u8Class;
  uint8_t *pMask, *pAlpha;
  // left, right, up, down, up-left, down-right, down-left, up-right; never outside the grid
  hvqBgBlock* pNbr[8];
};

// A list of pointers whose storage comes from the extraction's allocator and only grows.
template <typename T>
struct hvqBgPtrList {
  T** pItems = nullptr;
  int32_t iCount = 0;
  int32_t iCapacity = 0;

  // Raises the capacity to at least n, keeping the contents; false when memory is short.
  bool Reserve(int32_t n, hvqBgAlloc* alloc);
  void Clear() { iCount = 0; }
  void Free();
};

// A band given to a stage: a rectangle of whole block rows (x 0, width the grid's).
struct hvqBgBand {
  int32_t iX, iY, iWidth, iHeight;
};

// The record of one worker's band.
struct hvqBgJob {
  uint8_t u8Type;
  int32_t iRowFirst;
  int32_t iRowEnd;
  int32_t iIndex;
  hvqBgPtrList<hvqBgBlock>* pList;
  int32_t iSum[3];
  int32_t iCount;
};

class hvqCBackgroundExtraction : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  // Parameter types of method 14.
  enum : int {
    kBgParamPicture = 0,
    kBgParamKeyColor = 1,
    kBgParamSeedPoint = 2,
    kBgParamSeedAuto = 3,
    kBgParamRotation = 4,
    kBgParamUseVwg = 254,
    kBgParamVwgPlatform = 255,
  };

  static hvqIVppAlgoBase* Create(uint32_t cpu_flags);
  ~hvqCBackgroundExtraction() override;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;
  hvq::Result Run(int job) override;

  // The result word of a start (layout of hvqBgKeyColor::uFlags) from the running key
  // statistics and the chosen mode.
  uint32_t SeedResultWord(int mode_a) const;
  // Colour measure that reads the stage members (green-hue history, sector sums).
  int IsGreenKey() const;

  // Memory and preparation, in the order Process runs them.
  hvq::Result AllocBuffers(int width, int height);
  hvq::Result SetBackgroundPicture(const hvqVppPicture* picture);
  hvq::Result PrepareAlgorithms(hvqVppPicture* src, hvqVppPicture* dst);
  hvq::Result PrepareBackground();
  hvq::Result ConvertInput(hvqVppPicture* src, hvqVppPicture* dst);
  // The OpenCL twin (bg_vwg.cc): its one trial, the conversion into the working picture on the
  // device, the mapped working picture, the composition of a frame, the way back to the CPU's
  // working picture after a failed pass, and its release.
  hvq::Result TryVwg();
  hvq::Result VwgConvertInput(const hvqVppPicture* src);
  hvq::Result VwgMapWorkPicture(const hvqVppPicture* dst);
  hvq::Result VwgCompose();
  void VwgBackToCpuPicture();
  void ReleaseVwg();
  // Frame drivers and start stages, in the order a frame runs them.
  hvq::Result RunModeA();
  hvq::Result RunModeB();
  // Block statistics of the working picture (threaded when m_bMultiThread is set).
  hvq::Result CollectBlockStats();
  // Jobs of type 1 to 3 over all bands; nonzero when they could not run (the caller then does
  // the work on the calling thread).
  hvq::Result RunParallel(int type);
  // Block rows [first, end) of worker i of n over `rows` block rows.
  static void BandOfWorker(int rows, int n, int i, int* first, int* end);
  // Colour and busy regions of the block grid; `count` gets the number of class-3 regions.
  hvq::Result BuildColorRegions(uint32_t* count);
  void BuildRegionNeighbours();
  // Block classes, quarter alpha, refinement and the full-resolution mask of one frame.
  void BuildMask();
  void ClassifyBand(const hvqBgBand& band, hvqBgPtrList<hvqBgBlock>* list, int32_t* count);
  void SolveBlockFilterBand(const hvqBgBand& band, int worker);
  void RefineBand(const hvqBgBand& band, hvqBgPtrList<hvqBgBlock>* list, int worker);
  // The refinement's class decisions over the whole grid in raster order (a block of class 0
  // or 1 whose left or upper neighbour has the other solid class becomes 2), listing each of
  // `bands` bands' boundary blocks for its worker.
  void MarkRefineClasses(int bands);
  // The destination of one frame from the block classes.
  void Compose();
  void OutputBandI420(const hvqBgBand& band, int partial_last);
  void OutputBandRgb(const hvqBgBand& band);
  // Both blocks of every class change on a right or lower side become boundary blocks.
  void MarkClassChanges();

  // Test seam, off by default: when set, it takes the place of the mode's region selection and
  // classification in the frame drivers. It gets the built regions, gives the classes it wants
  // and returns the background region (0xffff: none).
  using RegionSeamFn = uint16_t (*)(void* context, hvqCBackgroundExtraction* self);
  void SetRegionSeamForTest(RegionSeamFn fn, void* context) {
    m_pRegionSeam = fn;
    m_pRegionSeamCtx = context;
  }

  // Repeats the edge pixels of four planes (or one) of w x h with stride s into a border of n.
  static void PadPlanes(uint8_t* const planes[4], int width, int height, int stride, int border);
  static void PadPlanes(uint8_t* plane, int width, int height, int stride, int border);

  // Inspection for tests and diagnostics.
  const hvqBgKernels& kernels() const { return m_kernels; }
  hvqBgAlloc& allocator() { return m_alloc; }
  int width16() const { return m_iWidth16; }
  int height16() const { return m_iHeight16; }
  int crop_width() const { return m_iCropW; }
  int crop_height() const { return m_iCropH; }
  int block_cols() const { return m_iBlkCols; }
  int block_rows() const { return m_iBlkRows; }
  const hvqBgBlock* blocks() const { return m_pBlocks; }
  hvqBgBlock* mutable_blocks() { return m_pBlocks; }
  const hvqBgPtrList<hvqBgRegion>& regions() const { return m_regions; }
  const hvqBgPtrList<hvqBgBlock>& busy_blocks() const { return m_busyBlocks; }
  const uint8_t* frame_mean_rgb() const { return m_u8FrameMeanRgb; }
  const uint8_t* prev_mean_rgb() const { return m_u8PrevMeanRgb; }
  const uint8_t* pure_bg_rgb() const { return m_u8AvrPureBgRgb; }
  int bg_region() const { return m_usBgRegion; }
  int bg_found() const { return m_bBgFound; }
  int spill_fix() const { return m_bSpillFix; }
  int bg_blocks_last() const { return m_iBgBlocksLast; }
  int source_block_copy() const { return m_bSrcBlockCopy; }
  const hvqVppPicture* work_picture() const { return m_pWorkPic; }
  const uint8_t* quarter_spill() const { return m_pQSpill; }
  const uint8_t* quarter_alpha() const { return m_pQAlpha; }
  int quarter_stride() const { return m_iQStride; }
  const uint8_t* mask() const { return m_pMaskPad; }
  int mask_stride() const { return m_iPadStride; }
  int64_t block_filter_runs() const { return m_iBlockFilterRuns; }
  void set_thread_num_for_test(int n) { m_iThreadNum = n; }
  const hvqVppPicture& scaled_picture() const { return m_scaledPic; }
  const hvqVppPicture& background_picture() const { return m_bgPic; }
  const hvqVppPicture& background_rgb() const { return m_rgbPic; }
  const hvqVppPicture& background_source() const { return m_bgSrcPic; }
  const uint8_t* sqrt8() const { return m_pSqrt8; }
  const uint16_t* sqrt16() const { return m_pSqrt16; }
  int ready() const { return m_bReady; }
  int mode_a() const { return m_bModeA; }
  int key_tol_sq() const { return m_iKeyTolSq; }
  int bg_luma_hi() const { return m_iBgLumaHi; }
  int bg_luma_lo() const { return m_iBgLumaLo; }
  const uint8_t* key_rgb() const { return m_u8KeyRgb; }
  const uint8_t* tracked_rgb() const { return m_u8TrackedBgRgb; }
  int key_min_channel() const { return m_u8KeyMinCh; }
  int key_max_channel() const { return m_u8KeyMaxCh; }
  int use_vwg() const { return m_bUseVwg; }
  const void* vwg_platform() const { return m_pVwgPlatform; }
  int vwg_has_bg() const { return m_bVwgHasBg; }
  int background_dirty() const { return m_bBgDirty; }
  int rotation() const { return m_iRotation; }
  int rotation_back() const { return m_iRotBack; }
  int thread_num() const { return m_iThreadNum; }
  int multi_thread() const { return m_bMultiThread; }
  int background_preparations() const { return m_iBgPrepared; }
  unsigned stat_frames() const { return m_uiStatFrames; }
  const hvqBgTracker& colour_tracker(int k) const { return m_colTrack[k]; }
  const ns_util::hvqCErrHelp* err_help() const { return m_pErrHelp; }
  const ns_util::hvqCThreadMgrWrapper& thread_wrapper() const { return m_threadMgr; }
  // Test seam: sets the running key statistics that the result word reads.
  void SetKeyStatisticsForTest(int luma_lo_avg, int luma_hi_avg, int chroma_rad_avg) {
    m_iLumaLoAvg = luma_lo_avg;
    m_iLumaHiAvg = luma_hi_avg;
    m_iChromaRadAvg = chroma_rad_avg;
  }

 private:
  explicit hvqCBackgroundExtraction(uint32_t cpu_flags);
  // Stage-level tests reach the analysis stages and their members through this probe, which
  // only test code defines.
  friend struct hvqBgStageProbe;
  friend struct hvqBgKeyProbe;

  hvq::Result SetKeyColor(const hvqBgKeyColor& key);
  hvq::Result StartFromPicture(int type, hvqVppPicture* picture);
  hvq::Result ResetKeyAnalysis();
  hvq::Result ResetKeyTrackers();
  hvq::Result ResetColourTrackers();
  hvq::Result ConvertReference(hvqVppPicture* picture);
  hvq::Result RunJobs(int type, hvq::Result no_manager);
  void BlockStatsBand(const hvqBgBand& band, hvqBgPtrList<hvqBgBlock>* list, int32_t sum[3]);
  void FinishBlockStats(const int32_t sum[3]);
  uint32_t ClassifyBlock(hvqBgBlock* block);
  void GuidedFilterBlock(hvqBgBlock* block, int worker);
  void SpillAlphaBlock(hvqBgBlock* block);
  void ClearRegions();
  void ClearFgClusters();
  int32_t Divisor(int64_t n, const char* what) const;
  void DecideSourceCopy();

  // The nearest foreground clusters of a colour: chroma-nearest c2 and |L|, luma-nearest |L|
  // and c2, and their list positions (-1 when no cluster is eligible).
  struct hvqBgNearest {
    int32_t chromaC2, chromaL, lumaL, lumaC2, chromaPos, lumaPos;
  };

  // Background region selection, per mode.
  uint16_t SelectBgRegionByHue();
  uint16_t SelectBgRegionByColor();
  void MatchRegionsByHue(const uint8_t rgb[3], int pass, uint16_t* result, uint32_t* best);
  static int IsNearHueSector(int a, int b);
  // Mode B: differences to the background region, thresholds and foreground colour clusters.
  void MeasureRegionDifferences();
  hvq::Result CollectFgColors();
  hvq::Result AddFgColor(const uint8_t rgb[3], int32_t weight, int source);
  void MarkBlendClusters();
  hvqBgNearest FindNearestClusters(const int32_t x[3]) const;
  // Mode B classification and blend estimation.
  void ClassifyRegionsByClusters();
  void FloodBackground(hvqBgRegion* start, uint8_t b[3], std::vector<hvqBgRegion*>* f,
                       std::vector<hvqBgRegion*>* q);
  void EstimateBlendAlpha(const uint8_t b[3], std::vector<hvqBgRegion*>* f);
  void CorrectShadowColor(hvqBgRegion* q, const uint8_t r[3], int mn, int md, int mx);
  // Background colour statistics.
  void PruneBgOutliers();
  void MeasureBgSpread();
  // Mode A region classification: seeds, background growth, statistics and hue window, blend
  // regions, the brightness-gap cut, chroma levels and groups inside the hue window, the
  // decisions outside it, the final sums and the colour-jump flag.
  hvq::Result ClassifyRegions();
  void SeedClasses();
  void GrowBackground(hvqBgRegion* seed, uint32_t acc[4], std::vector<hvqBgRegion*>* queue);
  void UpdateColourJump();
  void ComputeBgStats(const uint32_t acc[4]);
  void ComputeHueWindow();
  void CutBrightnessGaps(hvqBgList<hvqBgRegion>* dark, hvqBgList<hvqBgRegion>* bright, int l0, int l1,
                         hvqBgList<hvqBgRegion>* chroma);
  void DetectBlendRegions();
  void ComputeColourDiff(hvqBgRegion* r, const uint8_t bg[3]);
  void EvaluateBlendGroup(hvqBgRegionGroup* g, const int dev_min[2], const int dev_max[2], const int win[2]);
  hvq::Result DecideChromaLevels(hvqBgList<hvqBgRegion>* chroma, uint32_t count);
  hvq::Result GroupLevelRegions(const std::vector<hvqBgRegion*>& levels, hvqBgList<hvqBgRegionGroup> lists[4]);
  void SplitLevelBand(const std::vector<hvqBgRegion*>& levels, int h, int j, hvqBgBest* best);
  void DecideGroups(hvqBgList<hvqBgRegionGroup> lists[4], int mode, int cfg, int cbg, hvqBgBest* best);
  void TryGroupBackground(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best);
  void TryGroupForeground(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best);
  void SplitGroupHigh(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best);
  void SplitGroupLow(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best);
  void SplitGroupMixed(hvqBgRegionGroup* g, int h, int j, int mode, hvqBgBest* best);
  hvq::Result DecideOffWindow();
  void RefreshBgStats(hvqBgList<hvqBgRegion>* hues);
  void ComputeOffHueLimits();
  void FilterOffWindow(hvqBgList<hvqBgRegion>* hues);
  hvq::Result GroupOffWindow(hvqBgList<hvqBgRegion>* hues, hvqBgList<hvqBgRegionGroup> lists[4]);
  void DecideOffGroups(hvqBgList<hvqBgRegionGroup> lists[4]);
  void DecideNearBgGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t);
  void DecideNearFgGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t);
  void DecideBothGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t);
  void DecideLoneGroups(hvqBgList<hvqBgRegionGroup>* list, const hvqBgOffThresholds& t);
  static bool BgByChromaSteps(int w, int c, int x1, int y1, int x2, int y2, int x3, int y3);
  // Group records come from the extraction's allocator (so its failure hook reaches them).
  hvqBgRegionGroup* NewGroup();
  static void FreeGroup(hvqBgRegionGroup* g);
  static void FreeGroups(hvqBgList<hvqBgRegionGroup> lists[4]);
  int BandOf(int bright) const;
  int ChromaOf(const uint8_t rgb[3]) const;
  // Mode A key analysis: the key colour's statistics and block lists, the hue histograms and
  // the inner and outer hue limits.
  void AnalyseKeyHue();
  // Its first part: the key colour, the block lists, the key histograms and what they give, up
  // to the raw hue extents and the person's and the blends' chroma.
  void KeyColourStatistics();
  void SortKeyBlocks();
  bool IsKeyBlock(const hvqBgBlock* block) const;
  bool HasNoNeighbourOfClass(const hvqBgBlock* block, int cls) const;
  void ChromaFloor(int side);
  void CountKeyBlocks();
  void ForegroundChromaPeaks();
  void BlendChromaRanges();
  void ChromaHistOfBlocks(const hvqBgPtrList<hvqBgBlock> (&lists)[2]);
  void AnalyseHueRange();
  void BuildBlockHueHistograms(const int peak[2], const int win[2]);
  // The upper outer start after the gap above the raw limit p0 (a green key's widening).
  int WidenGreenStart(int p0, int b, int l) const;
  void RefineInnerHueLimits(int32_t u[2], const uint16_t* s, const uint16_t* x, int c, int b, int l);
  void InnerLimitAbove(int k, int32_t u[2], int l) const;
  void InnerLimitBelow(int k, int32_t u[2], int l) const;
  void PushInnerLimitAbove(const uint16_t* s, const uint16_t* x, int l, int b, int32_t u[2], int g) const;
  void PushInnerLimitBelow(const uint16_t* x, const uint16_t* s, int l, int c, int32_t u[2]) const;
  int GapAbove(int a, const uint16_t* s, int l) const;
  int GapBelow(int a, const uint16_t* s, int l) const;
  void OuterStarts(int avg, int* above, int* below) const;
  int OuterStartAbove(const hvqBgRegion* r, int avg) const;
  int OuterStartBelow(const hvqBgRegion* r, int avg) const;
  static void OuterHueSector(int h, int* width, int* low, int* high);
  void OuterLimitAbove(const uint16_t* s, int b, int avg, int g);
  void OuterLimitBelow(const uint16_t* s, int c, int avg, int g);
  static int64_t ArcSum(const uint16_t* s, int a, int b, bool backward);
  // Chroma boundary profiles, colour radii and the mode A threshold table.
  void BuildInnerProfile(int phi0, int phi1, uint8_t* profile, int h, int a, int r);
  void BuildOuterProfile(int phi0, int phi1, uint8_t* profile, int h, int a, int r);
  void BuildProfile(int phi0, int phi1, uint8_t* profile, int h, int a, int r, bool outer);
  int GamutEdgeAngle(int phi, int a) const;
  static void FillProfileGap(int start, uint8_t* profile, int other, int n);
  void BuildThresholdTable();
  void AnalyseSide(int s);
  void SmoothFloorAndPeak(int s);
  static int ClampToTracker(const hvqBgTracker& t, int v, int base);
  void ChromaRadii(int s);
  void SmoothHueExtents(int* up, int* lo, int* oup, int* olo, int s);
  void BrightRadiiAbove(int* inner, int* outer);
  void BrightRadiiBelow(int* inner, int* outer);
  int InnerBrightRadiusAbove(int dy, int flag);
  int InnerBrightRadiusBelow(int dy, int flag);
  int OuterBrightRadiusAbove(int dy, int flag);
  int OuterBrightRadiusBelow(int dy, int flag);
  // The two sides' shared bodies (s 0 above the key's brightness, 1 below).
  int InnerBrightRadius(int s, int dy, int flag);
  int OuterBrightRadius(int s, int dy, int flag);
  int BrightSideSlope(int s, int kc, int y0, int dy) const;
  void LimitBrightRadii(int s, int flag, int yi, int yo, int* inner, int* outer) const;
  int FilterBrightFlag(int s, int flag);
  void HoldBrightRadii(int s, int* inner, int* outer) const;
  void ReportEvent(uint32_t code, const char* format, int a = 0, int b = 0, int c = 0, int d = 0,
                   int e = 0) const;
  void FinishKeyFrame();
  void DecideSpillFix();
  uint16_t NearestRegion(const uint8_t rgb[3]);
  int IsPureKeyRegion(const hvqBgRegion* region);
  int MaxRunHueDistance(const hvqBgRegion* region, int hue) const;
  uint16_t LargestGreenRegion();
  void ZeroKeyStatistics();
  void UpdateBgStatistics();
  void SetKeyChannels();

  hvq::Result AllocTables();
  void FreeTables();
  hvq::Result AllocPictureBuffers(int w16, int h16);
  void FreePictureBuffers();
  void SetGeometry(int w16, int h16);
  void BuildBlockGrid();
  void EdgeFill();

  // Members of the object (all owned).
  hvqBgAlloc m_alloc;
  ns_util::hvqCThreadMgrWrapper m_threadMgr;
  hvqBgJob m_jobs[8] = {};
  int32_t m_bMultiThread = 1;
  int32_t m_iThreadNum = 1;
  ns_util::hvqCErrHelp* m_pErrHelp = nullptr;
  int32_t m_iWidth16 = 0, m_iHeight16 = 0;
  int32_t m_iPicSize = 0;
  int32_t m_iBlkCols = 0, m_iBlkRows = 0;
  int32_t m_iCropW = 0, m_iCropH = 0;
  int32_t m_bBufReady = 0;
  int32_t m_bReady = 0;
  hvqVppPicture m_bgPic = {};
  hvqVppPicture m_bgSrcPic = {};
  hvqVppPicture m_bgRotPic = {};
  hvqVppPicture m_rgbPic = {};
  hvqVppPicture* m_pWorkPic = nullptr;
  hvqVppPicture* m_pSrc = nullptr;
  hvqVppPicture* m_pDst = nullptr;
  int32_t m_iBgPixels = 0;
  int32_t m_iBgSum[3] = {};
  uint8_t m_u8AvrPureBgRgb[3] = {};
  uint8_t m_u8TrackedBgRgb[3] = {};
  uint8_t m_u8RefRgb[3] = {};
  int32_t m_iKeyTolSq = 0, m_iBgLumaHi = 0, m_iBgLumaLo = 0;
  uint8_t m_u8KeyRgb[3] = {};
  uint8_t m_u8KeyMinCh = 0, m_u8KeyMaxCh = 0;
  int32_t m_iBgBlocksLast = 0;
  uint8_t m_u8FrameMeanRgb[3] = {}, m_u8PrevMeanRgb[3] = {};
  uint16_t m_usBgRegion = 0xffff;
  uint8_t* m_pSqrt8 = nullptr;
  uint16_t* m_pSqrt16 = nullptr;
  hvqBgBlock* m_pBlocks = nullptr;
  hvqBgPtrList<hvqBgBlock> m_busyBlocks;
  hvqBgPtrList<hvqBgBlock> m_threadBlocks[8];
  hvqBgPtrList<hvqBgBlock> m_spillBlocks;
  hvqBgPtrList<hvqBgRegion> m_regions;
  hvqBgKernels m_kernels = {};
  hvqVppPicture m_scaledPic = {};
  hvqCColorSpaceCvt* m_pCvt = nullptr;
  hvqCUpsample* m_pUpsample = nullptr;
  hvqCRotate* m_pRotator = nullptr;
  uint32_t m_uCpuFlags = 0;
  int32_t m_iRotation = 4, m_iRotBack = 0;
  int32_t m_bBgDirty = 0;
  int32_t m_bVwgHasBg = 0;
  vwgPlatform* m_pVwgPlatform = nullptr;
  vwgInterface* m_pVwg = nullptr;
  int32_t m_bVwgTried = 0;
  int32_t m_bUseVwg = 0;
  hvqBgVwgRecord* m_pVwgRec = nullptr;
  int32_t m_bModeA = 0;
  int32_t m_bSpillFix = 0;
  int32_t m_bBgFound = 0;
  int32_t m_iSpill[3] = {};
  int32_t m_bKeepBg = 0;
  // Mode B classification thresholds of the frame (low 16 bits of the running limits).
  int16_t m_sClassThr[6] = {};
  hvqBgPtrList<hvqBgColorCluster> m_fgClusters;
  // Mode B thresholds of the frame (difference to the background region).
  int32_t m_iLumaDifAvg = 0, m_iLumaThr = 80, m_iChromaThr = 20;
  // Mode A: the smallest chroma a region may have to match by the chroma-ratio rule.
  int32_t m_iHueChromaFloor = 16;
  // Key block handed to the OpenCL twin with a frame while spill correction is on.
  int32_t m_vwgKeyBlock[7] = {};
  // The frame's I420 source is copied block-wise (else the working picture is converted).
  int32_t m_bSrcBlockCopy = 0;
  int64_t m_iBlockFilterRuns = 0;  // frames with a block-level filter solve (diagnostics)
  RegionSeamFn m_pRegionSeam = nullptr;
  void* m_pRegionSeamCtx = nullptr;

  // Size-independent tables.
  uint16_t* m_pDistHist = nullptr;
  uint32_t* m_pThreshTable = nullptr;
  uint16_t* m_pFgHueHist = nullptr;
  uint16_t* m_pBgHueHist = nullptr;
  uint16_t* m_pHueHistSum = nullptr;
  uint16_t* m_pUndecidedHueHist = nullptr;
  uint16_t* m_pExcludedHueHist = nullptr;
  uint8_t* m_pGuideScratchA[8] = {};
  uint8_t* m_pGuideScratchB[8] = {};

  // Picture-sized buffers and their geometry.
  hvqBgBufferSet* m_pBufs = nullptr;
  int64_t m_iBgSrcCap = 0;  // bytes of the replacement picture's I420 copy
  uint8_t* m_pRegionMark = nullptr;
  uint8_t* m_pBlkVwg = nullptr;
  uint8_t* m_pScaledBuf = nullptr;
  uint8_t* m_pMaskBuf = nullptr;
  uint8_t* m_pAlphaBuf = nullptr;
  uint8_t* m_pMaskPad = nullptr;
  uint8_t* m_pAlphaPad = nullptr;
  uint8_t* m_pRgbBuf = nullptr;
  uint8_t* m_pBgBuf = nullptr;
  uint8_t* m_pSpillMask = nullptr;
  uint8_t* m_pQuarterBuf[6] = {};
  uint8_t *m_pQR = nullptr, *m_pQG = nullptr, *m_pQB = nullptr;
  uint8_t *m_pQAlpha = nullptr, *m_pQMatte = nullptr, *m_pQSpill = nullptr;
  uint8_t* m_pBlockBuf[4] = {};
  uint8_t *m_pBR = nullptr, *m_pBG = nullptr, *m_pBB = nullptr, *m_pBAlpha = nullptr;
  uint16_t* m_pProductPlanes[9] = {};
  uint32_t* m_pWindowSums[13] = {};
  float* m_pCoefPlanes[4] = {};
  uint16_t* m_pLine16[4] = {};
  uint32_t* m_pLine32[4] = {};
  int32_t m_iPadStride = 0;
  int32_t m_iQStride = 0;
  int32_t m_iQWidth = 0, m_iQHeight = 0;
  int32_t m_iBStride = 0;
  // Geometry of the OpenCL twin's mask record.
  uint8_t* m_pVwgMaskPlane = nullptr;
  int32_t m_iVwgMaskStride = 0, m_iVwgMaskRows = 0, m_iVwgCols = 0, m_iVwgRows = 0;

  // Background colour statistics and colour trackers.
  uint32_t m_uiStatFrames = 0;
  int32_t m_iLumaLoSum = 0, m_iLumaHiSum = 0, m_iChromaRadSum = 0;
  int32_t m_iLumaLoAvg = 0, m_iLumaHiAvg = 0, m_iChromaRadAvg = 0;
  hvqBgTracker m_colTrack[3];

  // Mode A state reset at every start.
  int32_t m_iPureBgHue = 0, m_iPureBgBright = 0, m_iPureBgMinCh = 0, m_iPureBgMaxCh = 0;
  int32_t m_iKeyBrightMax = 0, m_iKeyBrightMin = 0;
  // Per brightness side (0 above the key, 1 below).
  int32_t m_iChromaFloor[2] = {}, m_iFgChromaPeak[2] = {};
  int32_t m_iInnerRadius[2] = {}, m_iOuterRadius[2] = {};
  int32_t m_iInnerBrightRadius[2] = {}, m_iOuterBrightRadius[2] = {};
  int32_t m_iInnerHueExt[2][2] = {}, m_iOuterHueExt[2][2] = {};
  int32_t m_iBlendChroma[2][2] = {};
  struct {
    int32_t brightDiff;
    int32_t dist;
    int32_t dirHue;
  } m_refBlock[2] = {};
  int32_t m_iShadeDistMin[2] = {0xffff, 0xffff};
  int32_t m_iPureBgChroma = 0;
  int32_t m_iKeyBlockCount = 0;
  int32_t m_iInnerHueLimit[2] = {}, m_iOuterHueLimit[2] = {};
  hvqBgPtrList<hvqBgBlock> m_keyBlocks[2];
  hvqBgPtrList<hvqBgBlock> m_fgBlocks[2];
  hvqBgPtrList<hvqBgBlock> m_blendBlocks[2];
  hvqBgPtrList<hvqBgBlock> m_undecidedBlocks;
  hvqBgPtrList<hvqBgBlock> m_excludedBlocks;
  uint16_t m_usBrightHist[256] = {};
  uint16_t m_usChromaHist[2][210] = {};
  uint16_t m_usHueHist[720] = {};
  uint8_t m_u8InnerProfile[2][360] = {};
  uint8_t m_u8OuterProfile[2][360] = {};
  int32_t m_iHueSectorSum[3] = {};
  int32_t m_iBgHue = 0;
  // Background reference statistics of the mode A classification.
  int32_t m_iBgChroma = 0, m_iBgLuma = 0, m_iBgRelChroma = 0;
  int32_t m_iBgLowSpread = 0, m_iBgHighSpread = 0;
  int32_t m_iHueSpan[2] = {-1, -1};
  // Per brightness band (dark, middle, bright).
  hvqBgRegion* m_pBandDarkest[3] = {};
  hvqBgRegion* m_pBandBrightest[3] = {};
  hvqBgRegion* m_pBandLeastChroma[3] = {};
  hvqBgRegion* m_pFgBandMostChroma[3] = {};
  uint16_t m_usBgHueHist[361] = {};
  int32_t m_iHueLimit[2] = {};
  hvqBgRegion* m_pDarkCutRegion = nullptr;
  hvqBgRegion* m_pBrightCutRegion = nullptr;
  // Colours of the last blend group evaluated.
  uint8_t m_u8LocalBgChroma = 0;
  int16_t m_sLocalBgHue = 0;
  uint16_t m_usFgHueOffset = 0;
  // Outside the hue window: the limits per side and the extremes of the unflagged background.
  int16_t m_sOffHueLimit[2] = {};
  int32_t m_iBgLumaMax = 0, m_iBgLumaMin = 0, m_iBgChromaMax = 0, m_iBgChromaMin = 0;
  int32_t m_bBgColourJump = 0;
  hvqBgTracker m_bgChromaTrack;
  hvqBgTracker m_bgHueTrack;
  hvqBgTracker m_floorTrack[2];
  hvqBgTracker m_peakTrack[2];
  hvqBgTracker m_innerExtTrack[2];
  hvqBgTracker m_outerLimTrack[2];
  uint8_t m_u8LastPureBgRgb[3] = {};
  int32_t m_iLastPureBgBright = 0;
  hvqBgHysteresis m_brightFlagHyst[2] = {};
  hvqBgHysteresis m_greenHyst = {};
  struct {
    int32_t iOnes;
    int32_t iCount;
    int32_t iLastHue;
    uint32_t uBits;
  } m_spillHyst = {};

  int32_t m_iBgPrepared = 0;  // successful background preparations (reuse checks)
};

}  // namespace ns_vpp
