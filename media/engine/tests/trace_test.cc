/*
 * Checks the trace filters, the text formatting and what reaches the observers. A recording
 * observer copies each call into vectors, and the tests compare them with what was sent. Observers
 * and masks are global to the process, so the fixture puts them back after each test.
 */
#include "media/engine/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Pelam {
namespace trace_test_cases {
namespace {

struct Record {
  uint32_t category;
  uint32_t level;
  std::string data;
  uint32_t length;
};

class RecordingObserver : public ITraceObserver, public ITraceEventObserver {
 public:
  void OnTrace(uint32_t category, uint32_t level, const void* data, uint32_t length) override {
    // The copy is needed because Trace passes a buffer that ends with the call. The string stops
    // at the first NUL, so the reported length is stored separately.
    records.push_back({category, level, std::string(static_cast<const char*>(data)), length});
  }
  void OnTraceEvent(uint32_t category, const void* data, uint32_t length) override {
    // Events need not end in a NUL, so the length sets the end of the copy.
    events.push_back({category, 0, std::string(static_cast<const char*>(data), length), length});
  }
  std::vector<Record> records;
  std::vector<Record> events;
};

class TraceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetTraceObserver(nullptr);
    SetEventObserver(0xFFFFFFFFu, nullptr);
    // This must follow SetTraceObserver, which opens both masks even when it removes the observer;
    // 14 restores the initial levels 2, 4 and 8.
    SetTraceMasks(0xFFFFFFFFu, 14);
  }
  RecordingObserver obs;
};

TEST_F(TraceTest, NothingWithoutObserver) {
  Trace(2, "%s", "lost");
  TraceRecord(4, 2, "x", 2);
  TraceEvent(2, "x", 1);
  EXPECT_TRUE(obs.records.empty());
}

TEST_F(TraceTest, TextWithLengthIncludingTerminator) {
  SetTraceObserver(&obs);
  Trace(1, "frame %d of %s", 7, "cam");
  ASSERT_EQ(obs.records.size(), 1u);
  EXPECT_EQ(obs.records[0].category, kTraceText);
  // Level 1 is outside the initial mask but passes here because installing the observer opened all
  // levels.
  EXPECT_EQ(obs.records[0].level, 1u);
  EXPECT_EQ(obs.records[0].data, "frame 7 of cam");
  // 14 characters and the NUL.
  EXPECT_EQ(obs.records[0].length, 15u);
}

TEST_F(TraceTest, MasksFilterLevelsAndCategories) {
  SetTraceObserver(&obs);
  SetTraceMasks(0xFFFFFFFFu, 14);
  TraceRecord(kTraceCodec, 2, "two", 4);
  // Level 1 shares no bit with 14 (2 + 4 + 8), so this record is dropped.
  TraceRecord(kTraceCodec, 1, "one", 4);
  ASSERT_EQ(obs.records.size(), 1u);
  EXPECT_EQ(obs.records[0].data, "two");
  SetTraceMasks(~kTraceText, 0xFFFFFFFFu);
  Trace(2, "dropped");
  TraceRecord(kTraceCodecModule, 8, "kept", 5);
  ASSERT_EQ(obs.records.size(), 2u);
  EXPECT_EQ(obs.records[1].category, kTraceCodecModule);
}

TEST_F(TraceTest, LongTextsAreCut) {
  SetTraceObserver(&obs);
  std::string long_text(3000, 'a');
  Trace(2, "%s", long_text.c_str());
  ASSERT_EQ(obs.records.size(), 1u);
  EXPECT_EQ(obs.records[0].data.size(), 2047u);
  EXPECT_EQ(obs.records[0].length, 2048u);

  std::string full(2047, 'b');
  TraceThis(2, &obs, "%s", full.c_str());
  ASSERT_EQ(obs.records.size(), 2u);
  EXPECT_EQ(obs.records[1].data, full);  // no room for the address
  EXPECT_EQ(obs.records[1].length, 2048u);
}

TEST_F(TraceTest, TraceThisAppendsTheAddress) {
  SetTraceObserver(&obs);
  TraceThis(4, reinterpret_cast<void*>(0x1234), "stop");
  ASSERT_EQ(obs.records.size(), 1u);
  EXPECT_EQ(obs.records[0].data, "stop this=0x0000000000001234");
  EXPECT_EQ(obs.records[0].length, obs.records[0].data.size() + 1);
}

TEST_F(TraceTest, EventsFollowTheirMask) {
  SetEventObserver(kTraceGpuEvent, &obs);
  TraceEvent(kTraceGpuEvent, "[P]=3", 5);
  // Category 8 is not in the mask of 2, so this event never reaches the observer.
  TraceEvent(kTraceVisionEvent, "other", 5);
  ASSERT_EQ(obs.events.size(), 1u);
  EXPECT_EQ(obs.events[0].data, "[P]=3");
}

}  // namespace
}  // namespace trace_test_cases
}  // namespace Pelam
