// Text macroblocks of the screen-content encoder: the per-plane records the quantiser fills and
// the writers that code them. A text macroblock carries no prediction and no residual; every
// plane (16x16 luma, 8x8 Cb and Cr) is coded as uniform lines (one colour or a ramp per row or
// column) plus a two-colour bit map or a palette map for the other lines. The decoder's reader
// (hvqCDecTextParseRecon) keeps the same palette, run and context state, so everything written
// here mirrors what it reads, element by element.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_avc {

class hvqScCAVLCEncMBSyntax;
class hvqScCABACEncMBSyntax;

// One plane of a text macroblock. The quantiser fills it before writing; the writer rebuilds the
// palette while coding the map and leaves it here as the next text macroblock's prediction.
struct TextPlaneRecord {
  uint8_t paletteMap[256];        // colour -> palette index, 255 absent
  int32_t paletteCount;           // 2 selects the two-colour map; final palette size after writing
  uint8_t mapColour0, mapColour1;
  uint8_t lineColour[16];         // base colour of each uniform line
  uint8_t lineColourCount;        // distinct base colours among the uniform lines
  int16_t lineColourDelta[16];    // base colour minus its predictor
  int16_t lineSlope[16];          // last pixel minus first pixel, 0 for flat lines
  uint8_t lineColourOrder[256];   // base colour -> order of first appearance, 255 absent
  uint8_t lineMode;               // 0 rows, 1 columns, 2 no uniform lines
  uint16_t uniformMask;           // bit i: line i is uniform
  uint8_t uniformCount;
  uint8_t firstUniform;
  uint8_t extendNeighbourFlag, singleParamFlag, sharedColourFlag;
  const uint8_t* leftNeighbour;   // pixel left of row 0 (steps by the stride) when left is text
  const uint8_t* topNeighbour;    // pixel above column 0 when the macroblock above is text

  // The content detector's measures of the macroblock (luma record only). They share storage
  // with the first line colours and the colour count, which quantisation overwrites after
  // reading them.
  uint8_t& detectedLevel() { return lineColour[0]; }
  uint8_t& detectedClass() { return lineColour[1]; }
  uint8_t& detectedCount() { return lineColourCount; }
};

struct TextMbRecord {
  TextPlaneRecord plane[3];  // Y, Cb, Cr
};

// The number of binary digits of x (0 for 0).
int TextBitLength(int x);

class hvqCEncTextWriter {
 public:
  virtual ~hvqCEncTextWriter() = default;
  hvqCEncTextWriter(const hvqCEncTextWriter&) = delete;
  hvqCEncTextWriter& operator=(const hvqCEncTextWriter&) = delete;

  // Element writers in slot order.
  virtual void ResetContexts() = 0;
  virtual void WriteModeZeroFlag() = 0;
  virtual void WriteModeOneFlag() = 0;
  virtual void WriteSingleParamFlag() = 0;
  virtual void WriteSharedColourFlag() = 0;
  virtual void WriteExtendNeighbourFlag() = 0;
  virtual void WriteAllUniformFlag() = 0;
  virtual void WriteUniformMask() = 0;
  virtual void WriteBitMapFlag() = 0;
  virtual void WriteSameTwoColoursFlag(int flag) = 0;
  virtual void WriteInPredictedPaletteFlag(int flag) = 0;
  virtual void UpdateRun(int cur, int left) = 0;
  virtual void ResetRun() = 0;
  virtual void WriteEqualsLeftFlag(int flag) = 0;
  virtual void WriteEqualsAboveFlag(int flag) = 0;
  virtual void WriteEqualsPredictorFlag(int cur, int pred, int where) = 0;
  virtual void WriteBitMap() = 0;
  virtual void WriteColour(int v) = 0;
  virtual void WriteSigned(int v) = 0;
  virtual void WriteBits(uint32_t v, int k) = 0;

  // Writes one plane (0 Y, 1 Cb, 2 Cr) of a text macroblock whose reconstructed pixels start at
  // map; prev is the same plane of the previously coded text macroblock. Always 0.
  hvq::Result WritePlane(int plane_index, TextPlaneRecord* record, TextPlaneRecord* previous,
                         const uint8_t* map);

  // The luma stride of the reconstructed picture, set before a slice's macroblocks.
  void SetPictureStride(int stride) { pictureStride = stride; }

 protected:
  hvqCEncTextWriter() = default;
  bool LeftText() const { return cur->leftNeighbour != nullptr; }
  int LineStep() const { return cur->lineMode == 1 ? 1 : planeStride; }
  int PixelStep() const { return cur->lineMode == 1 ? planeStride : 1; }
  const uint8_t* Line(int i) const { return mapPixels + i * LineStep(); }

  int32_t blockSize = 16;
  int32_t pictureStride = 0;
  int32_t planeStride = 0;
  int32_t planeIndex = 0;
  const uint8_t* mapPixels = nullptr;
  TextPlaneRecord* cur = nullptr;
  TextPlaneRecord* prev = nullptr;
  uint8_t* lineFields = nullptr;

 private:
  void WriteLineHeader();
  void WriteLineColours();
  void PredictedPalette(const uint8_t** m, int* p) const;
  void WriteNewColour(int c, const uint8_t* m, int p);
  void AddColour(int c);
  void OnePredictor(int c, int pred, int where, const uint8_t* m, int p);
  void TwoPredictors(int c, int left, int above, const uint8_t* m, int p);
  void CodeLine(int i, int ref_line, const uint8_t* m, int p);
  void WritePaletteMap();
  void WriteTwoColourMap();
};

class hvqCEncTextWriterCavlc : public hvqCEncTextWriter {
 public:
  // Null with the object-allocation kind when it cannot be made.
  static hvqCEncTextWriterCavlc* Create(hvqScCAVLCEncMBSyntax* syntax, hvq::Result* result);

  void ResetContexts() override {}
  void WriteModeZeroFlag() override;
  void WriteModeOneFlag() override;
  void WriteSingleParamFlag() override;
  void WriteSharedColourFlag() override;
  void WriteExtendNeighbourFlag() override;
  void WriteAllUniformFlag() override;
  void WriteUniformMask() override;
  void WriteBitMapFlag() override;
  void WriteSameTwoColoursFlag(int flag) override;
  void WriteInPredictedPaletteFlag(int flag) override;
  void UpdateRun(int, int) override {}
  void ResetRun() override {}
  void WriteEqualsLeftFlag(int flag) override;
  void WriteEqualsAboveFlag(int flag) override;
  void WriteEqualsPredictorFlag(int cur, int pred, int where) override;
  void WriteBitMap() override;
  void WriteColour(int v) override;
  void WriteSigned(int v) override;
  void WriteBits(uint32_t v, int k) override;

 private:
  explicit hvqCEncTextWriterCavlc(hvqScCAVLCEncMBSyntax* s) : syntax(s) {}
  hvqScCAVLCEncMBSyntax* syntax;
};

class hvqCEncTextWriterCabac : public hvqCEncTextWriter {
 public:
  static constexpr int kContexts = 34;
  // Null with the object-allocation kind, or the buffer-allocation kind when the context block
  // cannot be had.
  static hvqCEncTextWriterCabac* Create(hvqScCABACEncMBSyntax* syntax, hvq::Result* result);
  ~hvqCEncTextWriterCabac() override;

  void ResetContexts() override;
  void WriteModeZeroFlag() override;
  void WriteModeOneFlag() override;
  void WriteSingleParamFlag() override;
  void WriteSharedColourFlag() override;
  void WriteExtendNeighbourFlag() override;
  void WriteAllUniformFlag() override;
  void WriteUniformMask() override;
  void WriteBitMapFlag() override;
  void WriteSameTwoColoursFlag(int flag) override;
  void WriteInPredictedPaletteFlag(int flag) override;
  void UpdateRun(int c, int left) override { run = c == left ? run + 1 : 0; }
  void ResetRun() override { run = 0; }
  void WriteEqualsLeftFlag(int flag) override;
  void WriteEqualsAboveFlag(int flag) override;
  void WriteEqualsPredictorFlag(int cur, int pred, int where) override;
  void WriteBitMap() override;
  void WriteColour(int v) override;
  void WriteSigned(int v) override;
  void WriteBits(uint32_t v, int k) override;

  const uint8_t* contexts() const { return ctx; }

 private:
  explicit hvqCEncTextWriterCabac(hvqScCABACEncMBSyntax* s) : syntax(s) {}
  void Bin(int ctx_idx, int bin);
  int PrevFlag(uint8_t TextPlaneRecord::*field) const { return LeftText() && prev->*field ? 1 : 0; }

  hvqScCABACEncMBSyntax* syntax;
  uint8_t* ctx = nullptr;  // 34 states, 32-byte aligned
  int32_t maskContext = 0;  // Q
  int32_t run = 0;
};

}  // namespace ns_avc
