// A media-engine-style caller of the public decoder: a picture-buffer pool that counts every
// GetBuffer, AddRef and Release, an event sink that records the texts, and a decoder driven
// through hvqCreateDecoder, Init, SetParam 7 and Decode with the media engine's records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/tests/decode_driver.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/yuv_picture.h"

namespace codec_test {

// The caller's pool: aligned buffers with a reference count each, freed at the last release.
class CountingPool : public hvqIBufferCallBack {
 public:
  ~CountingPool() override {
    for (auto& [address, count] : live_) std::free(reinterpret_cast<void*>(address));
  }
  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override {
    ++gets;
    if (handle == nullptr || size <= 0 || alignment != 32) return 0xffffffbfu;
    void* p = std::aligned_alloc(32, (static_cast<size_t>(size) + 31) & ~size_t{31});
    if (p == nullptr) return 0xffffffefu;
    *handle = reinterpret_cast<uintptr_t>(p);
    live_[*handle] = 1;
    last_size = size;
    return 0;
  }
  hvq::Result AddRef(uintptr_t handle) override {
    ++addrefs;
    auto it = live_.find(handle);
    if (it == live_.end()) return 0xffffffbfu;
    ++it->second;
    return 0;
  }
  hvq::Result Release(uintptr_t handle) override {
    ++releases;
    auto it = live_.find(handle);
    if (it == live_.end()) return 0xffffffbfu;
    if (--it->second == 0) {
      std::free(reinterpret_cast<void*>(handle));
      live_.erase(it);
    }
    return 0;
  }
  // Buffers still referenced.
  size_t outstanding() const { return live_.size(); }
  // GetBuffer + AddRef - Release: 0 when the pool is balanced.
  int64_t balance() const { return gets + addrefs - releases; }

  int64_t gets = 0, addrefs = 0, releases = 0;
  int last_size = 0;

 private:
  std::map<uintptr_t, int> live_;
};

class RecordingSink : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override {
    if (type == kEventTypeText && data != nullptr) {
      const auto* record = static_cast<const hvqEventRecord*>(data);
      texts.emplace_back(record->text);
    }
    return 0;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& t : texts) n += t.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  std::vector<std::string> texts;
};

inline ns_util::hvqDecodeSettings Settings(uint16_t connect_word, int input_mode, int level, int flag = 0,
                                           uint16_t codec_mode = 0, int output_options = 0) {
  return ns_util::hvqDecodeSettings{connect_word, input_mode, codec_mode, level, flag, output_options};
}

// The escaped bytes of one NAL unit without a start code (a NAL-list entry).
inline std::vector<uint8_t> Escaped(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> b = ToAnnexB({nal});
  b.erase(b.begin(), b.begin() + 4);
  return b;
}

// A decoder made through the public entry point, with the caller's pool and sink.
class PublicDecoder {
 public:
  PublicDecoder(int usage_mode, hvqIBufferCallBack* pool, hvqIEventCallBack* sink) {
    init_ = hvqInitRecord{0, pool, sink, 0, 0};
    EXPECT_EQ(hvqCreateDecoder(&decoder_, usage_mode), 0);
  }
  ~PublicDecoder() { hvqRelease(decoder_); }
  PublicDecoder(const PublicDecoder&) = delete;
  PublicDecoder& operator=(const PublicDecoder&) = delete;

  int32_t Init(int mode = 0) { return decoder_->Init(&init_, mode); }
  int32_t Set(ns_util::hvqDecodeSettings s) {
    settings_ = s;
    return decoder_->SetParam(7, &settings_);
  }
  hvqIDecoder* get() const { return decoder_; }
  ns_avc::hvqCDecoderWrapper* wrapper() const { return dynamic_cast<ns_avc::hvqCDecoderWrapper*>(decoder_); }

  // One access unit as a kind-0 byte stream with the media engine's 20-byte side information.
  int32_t DecodeBytes(const std::vector<uint8_t>& bytes, int kind = ns_avc::kInputByteStream) {
    ns_avc::hvqDecInputItem item{};
    item.kind = kind;
    item.data = bytes.data();
    item.length = static_cast<int32_t>(bytes.size());
    item.bufferSize = item.length;
    item.sideInfo = side_;
    item.sideInfoSize = sizeof side_;
    return DecodeItem(&item);
  }
  // NAL units as a kind-2 NAL list (escaped entries).
  int32_t DecodeNals(const std::vector<std::vector<uint8_t>>& nals) {
    std::vector<std::vector<uint8_t>> escaped;
    std::vector<ns_avc::hvqNalEntry> entries;
    for (const auto& n : nals) escaped.push_back(Escaped(n));
    for (const auto& e : escaped) entries.push_back({e.data(), static_cast<int32_t>(e.size()), 0, side_, 0});
    ns_avc::hvqDecInputItem item{};
    item.kind = ns_avc::kInputNalList;
    item.nals = entries.data();
    item.capacity = static_cast<int32_t>(entries.empty() ? 1 : entries.size());
    item.count = static_cast<int32_t>(entries.size());
    return DecodeItem(&item);
  }
  int32_t DecodeItem(ns_avc::hvqDecInputItem* item) {
    ns_avc::hvqDecInput input{item, 1, 1};
    ReleaseOutput();
    output_ = hvqPictureRecord{};
    output_.format = I420;
    side_block_ = DescribedBlock{};
    output_.paramBlock = &side_block_;
    output_.paramBlockSize = described_ ? sizeof side_block_ : sizeof side_block_.colour;
    return decoder_->Decode(&input, &output_);
  }
  // The visible window of the last output as planar I420 (empty when none), then the buffer
  // goes back to the caller's pool.
  std::vector<uint8_t> TakeFrame() {
    std::vector<uint8_t> out;
    const hvqPictureRecord& o = output_;
    if (o.plane[0] == nullptr) return out;
    const int w = o.regionWidth, h = o.regionHeight;
    for (int r = 0; r < h; ++r) out.insert(out.end(), o.plane[0] + r * o.stride[0], o.plane[0] + r * o.stride[0] + w);
    for (int c = 1; c <= 2; ++c) {
      for (int r = 0; r < h / 2; ++r) {
        out.insert(out.end(), o.plane[c] + r * o.stride[c], o.plane[c] + r * o.stride[c] + w / 2);
      }
    }
    ReleaseOutput();
    return out;
  }
  void ReleaseOutput() {
    if (output_.plane[0] != nullptr && init_.pool != nullptr) {
      init_.pool->Release(reinterpret_cast<uintptr_t>(output_.plane[0]));
    }
    output_.plane[0] = nullptr;
  }
  const hvqPictureRecord& output() const { return output_; }
  const ns_avc::hvqDecSideBlock& side_block() const { return side_block_.colour; }
  // Offers Decode a side block with room for a described hardware picture's address (else the
  // 24-byte colour block alone).
  void OfferDescribedBlock(bool on) { described_ = on; }

 private:
  hvqIDecoder* decoder_ = nullptr;
  hvqInitRecord init_{};
  ns_util::hvqDecodeSettings settings_{};
  uint8_t side_[20] = {};
  hvqPictureRecord output_{};
  struct DescribedBlock {
    ns_avc::hvqDecSideBlock colour;
    const void* address;
  };
  static_assert(sizeof(DescribedBlock) == ns_avc::kHwDescribedBlockSize);
  DescribedBlock side_block_{};
  bool described_ = false;
};

// Decodes a whole Annex-B stream: whole access units (kind 0) or NAL by NAL (kind-2 lists of one
// entry). Returns the frames; a failing call is reported and ends the run.
inline std::vector<std::vector<uint8_t>> DecodeStream(PublicDecoder* d, const std::vector<uint8_t>& stream,
                                                      bool nal_by_nal, const std::string& label) {
  std::vector<std::vector<uint8_t>> frames;
  for (const AccessUnit& au : SplitAccessUnits(stream)) {
    if (nal_by_nal) {
      for (const auto& nal : au.nals) {
        const int32_t r = d->DecodeNals({nal});
        if (r != 0) {
          ADD_FAILURE() << label << ": frame " << frames.size() << " result " << r;
          return frames;
        }
        std::vector<uint8_t> f = d->TakeFrame();
        if (!f.empty()) frames.push_back(std::move(f));
      }
    } else {
      const int32_t r = d->DecodeBytes(ToAnnexB(au.nals));
      if (r != 0) {
        ADD_FAILURE() << label << ": frame " << frames.size() << " result " << r;
        return frames;
      }
      std::vector<uint8_t> f = d->TakeFrame();
      if (!f.empty()) frames.push_back(std::move(f));
    }
  }
  return frames;
}

}  // namespace codec_test
