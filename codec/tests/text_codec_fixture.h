// The two sides of the text-macroblock syntax for the text suites: a small picture of three
// planes, the encoder's text writer over a CAVLC or CABAC macroblock syntax writing into a
// buffer, and the decoder's text reader started on what was written, with the loop that reads a
// picture's text macroblocks back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/text_recon.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/mb_syntax.h"
#include "codec/encoder/text_writer.h"

namespace codec_test {

inline constexpr int kTextWMbs = 4, kTextHMbs = 3, kTextStride = 16 * kTextWMbs;

// Three planes of a 4 x 3 macroblock picture.
struct TextPicture {
  std::vector<uint8_t> p[3] = {std::vector<uint8_t>(kTextStride * 16 * kTextHMbs),
                               std::vector<uint8_t>(kTextStride / 2 * 8 * kTextHMbs),
                               std::vector<uint8_t>(kTextStride / 2 * 8 * kTextHMbs)};
  uint8_t* Block(int plane, int mbx, int mby) {
    const int n = plane == 0 ? 16 : 8, stride = plane == 0 ? kTextStride : kTextStride / 2;
    return p[plane].data() + mby * n * stride + mbx * n;
  }
};

// The encoder and decoder sides of one entropy mode (CABAC slices at QP qp).
struct TextCodec {
  explicit TextCodec(bool cabac, int qp = 26) : cabac(cabac), qp(qp) {
    bs.reset(ns_avc::hvqCEncBitstream::Create(buf.data(), static_cast<int>(buf.size()), nullptr));
    hvq::Result r = 1;
    if (cabac) {
      EXPECT_EQ(eplanes.Allocate(4, false), 0u);
      ecur.SetAddress(eplanes, 0);
      ectx.width_mbs = 2;
      esyn.reset(ns_avc::hvqCABACEncMBSyntax::Create(1, nullptr, &ectx, &ecur, &r));
      EXPECT_EQ(r, 0u);
      esyn->SetBitstream(bs.get());
      EXPECT_EQ(esyn->StartSlice(3, qp), 0u);
      writer.reset(ns_avc::hvqCEncTextWriterCabac::Create(static_cast<ns_avc::hvqScCABACEncMBSyntax*>(esyn.get()), &r));
    } else {
      cavlc.SetBitstream(bs.get());
      writer.reset(ns_avc::hvqCEncTextWriterCavlc::Create(&cavlc, &r));
    }
    EXPECT_EQ(r, 0u);
    writer->SetPictureStride(kTextStride);
    writer->ResetContexts();
  }
  // Finishes the writing and starts the reader on the bytes.
  void StartReading() {
    if (cabac) {
      EXPECT_EQ(esyn->WriteEndOfSlice(1), 0u);
    } else {
      written = bs->BitPosition();
      bs->WriteBit(1);
    }
    bs->Flush();
    reader.Init(buf.data(), static_cast<int>(bs->cur - bs->begin));
    hvq::Result r = 1;
    if (cabac) {
      EXPECT_EQ(dplanes.Allocate(4, false), 0u);
      dcur.SetAddress(dplanes, 0);
      holder = &dcur;
      dctx.mb_width = 2;
      dsyn.reset(ns_avc::hvqCABACDecMBSyntax::Create(&r, &dctx, &holder, true));
      dsyn->reader = &reader;
      dsyn->InitSlice(3, qp);
      text.reset(ns_avc::hvqCDecTextParseReconCabac::Create(&r, 0, dsyn.get()));
    } else {
      dcavlc.reader = &reader;
      text.reset(ns_avc::hvqCDecTextParseReconCavlc::Create(&r, &dcavlc));
    }
    EXPECT_EQ(r, 0u);
    text->set_luma_stride(kTextStride);
    text->ResetContexts();
  }
  // Reads the text macroblocks of the picture in raster order into dec, every text block first
  // overwritten with `fill` (a reader that looked ahead would see it; left and top text
  // neighbours predict).
  void ReadPicture(const bool (&is_text)[kTextHMbs][kTextWMbs], TextPicture* dec, uint8_t fill) {
    for (int mby = 0; mby < kTextHMbs; ++mby) {
      for (int mbx = 0; mbx < kTextWMbs; ++mbx) {
        if (!is_text[mby][mbx]) continue;
        for (int p = 0; p < 3; ++p) {
          const int n = p == 0 ? 16 : 8, stride = p == 0 ? kTextStride : kTextStride / 2;
          uint8_t* px = dec->Block(p, mbx, mby);
          for (int y = 0; y < n; ++y) std::memset(px + y * stride, fill, n);
        }
      }
    }
    ns_avc::hvqTextPlaneState states[2][3];
    std::memset(states, 0, sizeof(states));
    int set = 0;
    for (int mby = 0; mby < kTextHMbs; ++mby) {
      for (int mbx = 0; mbx < kTextWMbs; ++mbx) {
        if (!is_text[mby][mbx]) continue;
        for (int p = 0; p < 3; ++p) {
          const int stride = p == 0 ? kTextStride : kTextStride / 2;
          uint8_t* px = dec->Block(p, mbx, mby);
          ns_avc::hvqTextPlaneState& s = states[set][p];
          s.left_ref = mbx > 0 && is_text[mby][mbx - 1] ? px - 1 : nullptr;
          s.top_ref = mby > 0 && is_text[mby - 1][mbx] ? px - stride : nullptr;
          ASSERT_EQ(text->DecodePlane(p, &states[set ^ 1][p], &s, px), 0u)
              << "mb " << mbx << "," << mby << " plane " << p;
        }
        set ^= 1;
      }
    }
  }
  // Everything was read: the bits before the stop bit, or the end of the slice.
  void ExpectAllRead() {
    if (cabac) {
      EXPECT_EQ(dsyn->EndOfSlice(), 1);
    } else {
      EXPECT_EQ(reader.BitPosition(), written);
    }
  }

  bool cabac;
  int qp;
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 18);
  std::unique_ptr<ns_avc::hvqCEncBitstream> bs;
  ns_avc::hvqScCAVLCEncMBSyntax cavlc;
  ns_avc::hvqEncMbPlanes eplanes;
  ns_avc::hvqEncMbCursor ecur;
  ns_avc::hvqEncMbContext ectx;
  std::unique_ptr<ns_avc::hvqCABACEncMBSyntax> esyn;
  std::unique_ptr<ns_avc::hvqCEncTextWriter> writer;
  uint32_t written = 0;
  ns_avc::hvqCDecBitstream reader;
  ns_avc::hvqScCAVLCDecMBSyntax dcavlc;
  ns_avc::hvqMbInfoPlanes dplanes;
  ns_avc::hvqMbInfoCursor dcur;
  ns_avc::hvqMbInfoCursor* holder = nullptr;
  ns_avc::hvqMbContext dctx;
  std::unique_ptr<ns_avc::hvqCABACDecMBSyntax> dsyn;
  std::unique_ptr<ns_avc::hvqCDecTextParseRecon> text;
};

}  // namespace codec_test
