// The test double of the vision engine "fwbagent.dll" (libfwbdouble.so; never installed): the
// six entry points and two modules. Module 1 (replacement) draws a recognisable picture: luma
// kOutY, except where the executed input's luma (the green byte of an RGB input) is the script's
// key, where it shows the green byte of the background (nearest sample, scaled to the output);
// chroma kOutU and kOutV; module 2 (detection) reads the whole region it is handed (so a region
// that runs past its buffer shows under ASan) and answers what the script says. Every call is
// recorded. A test holds the library loaded (plat::module::load) while it scripts and reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/engine/fwb_records.h"

namespace fwb_double {

// The planes module 1 writes into every output picture.
inline constexpr uint8_t kOutY = 0x51, kOutU = 0x52, kOutV = 0x53;

struct Script {
  int32_t startupResults[4] = {0, 0, 0, 0};  // the answers of the first four FWBStartup calls
  int32_t loadResult = 0;
  int32_t rotationResult = 0;
  int32_t setInputResult = 0;
  int32_t executeResult = 0;
  int32_t afterExecuteResult = 0;   // module 1, 0x10003
  int32_t outputResult = 0;         // module 1, 0x10002
  int32_t backgroundResult = 0;     // module 1, 0x30001
  int keyLuma = 16;                 // module 1: the input luma that shows the background
  int32_t detectResult = 0;         // module 2, 0x40002: the answer
  int32_t detectValue = 0;          //   the value it points to
  int32_t detectSize = 4;           //   the size it reports
  bool detectNullPointer = false;   //   answers no pointer
  int32_t detailResult = 0;         // 0x10004
  int32_t detailValue = 0;
};

struct Record {
  std::vector<std::string> calls;  // in order, e.g. "FWBLoadModule(1)", "SetParam(0x30002,1)"
  Pelam::FwbImage lastInput;       // the last SetInput's picture record
  uint64_t inputSum = 0;           // the sum of every byte of the region module 2 read
  Pelam::FwbImage background;      // the last 0x30001 record
  int32_t backgroundSetCount = 0;
  int32_t loadedModules = 0;       // loaded and not unloaded
  int32_t startupCount = 0;
};

using ScriptFn = Script* (*)();
using RecordFn = Record* (*)();
using ClearFn = void (*)();

}  // namespace fwb_double

// Exported by the double: its script, its record, and a reset of both.
extern "C" fwb_double::Script* FwbDouble_Script();
extern "C" fwb_double::Record* FwbDouble_Record();
extern "C" void FwbDouble_Clear();
