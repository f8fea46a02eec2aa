// The binary form: "bplist00", the object table, the offset table and a 32-byte trailer.
#include <boost/locale/encoding_utf.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <typeinfo>

#include "skylent/server/plist/plist.h"
#include "skylent/server/plist/plist_internal.h"

namespace Plist {

namespace {

// ---- reading --------------------------------------------------------------------------------

class binary_reader {
 public:
  binary_reader(const unsigned char* data, uint64_t length) : d_(data), n_(length) {}

  boost::any read() {
    if (n_ < 8 + 32) throw Error("Out of bounds getRange");
    const unsigned char* t = d_ + n_ - 32;
    offset_size_ = t[6];
    ref_size_ = t[7];
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8)
      throw Error("Plist: binary offset or reference size invalid");
    objects_ = static_cast<uint32_t>(be(t + 12, 4));  // the low four bytes of the count
    table_ = be(t + 24, 8);
    const uint64_t table_end = n_ - 32;
    if (table_ < 8 || table_ > table_end) throw Error("Out of bounds getRange");
    if (objects_ == 0) throw Error("Plist: binary list without objects");
    if (static_cast<uint64_t>(objects_) * offset_size_ > table_end - table_)
      throw Error("Out of bounds getRange");
    on_path_.assign(objects_, 0);
    return object(0, 0);
  }

 private:
  static uint64_t be(const unsigned char* p, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
  }
  // The object table's range [at, at + length): inside the bytes before the offset table.
  const unsigned char* range(uint64_t at, uint64_t length) const {
    if (at > table_ || length > table_ - at) throw Error("Out of bounds getRange");
    return d_ + at;
  }
  void spend(uint64_t bytes) {
    if (++values_ > kMaxValues || (bytes_ += bytes) > kMaxBytes)
      throw Error("Plist: binary list expands past the limit");
  }

  // An integer object at `at` (a length or a count): its value and the bytes it took.
  uint64_t count_after(uint64_t at, uint64_t* used) {
    const unsigned char marker = *range(at, 1);
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) throw Error("Plist: binary length invalid");
    const unsigned width = 1u << (marker & 0x0F);
    const uint64_t v = be(range(at + 1, width), width);
    if (width == 8 && static_cast<int64_t>(v) < 0) throw Error("Plist: binary length invalid");
    *used = 1 + width;
    return v;
  }
  // The count of a 0xXn marker's items and where they start.
  uint64_t items(uint64_t at, unsigned char marker, uint64_t* start) {
    const unsigned n = marker & 0x0F;
    if (n != 15) {
      *start = at + 1;
      return n;
    }
    uint64_t used = 0;
    const uint64_t v = count_after(at + 1, &used);
    *start = at + 1 + used;
    return v;
  }
  // Range of count items of width bytes, overflow checked.
  const unsigned char* items_range(uint64_t start, uint64_t count, unsigned width) {
    if (count > std::numeric_limits<uint64_t>::max() / width) throw Error("Out of bounds getRange");
    return range(start, count * width);
  }

  uint64_t ref_at(const unsigned char* p) const { return be(p, ref_size_); }

  boost::any object(uint64_t index, int depth) {
    if (index >= objects_) throw Error("Plist: binary object reference out of range");
    if (depth > kMaxDepth) throw Error("Plist: binary list nested too deeply");
    if (on_path_[index]) throw Error("Plist: binary list refers to itself");
    const uint64_t at = be(range_offset(index), offset_size_);
    const unsigned char marker = *range(at, 1);
    const unsigned n = marker & 0x0F;
    switch (marker & 0xF0) {
      case 0x00:
        if (marker == 0x08 || marker == 0x09) {
          spend(0);
          return marker == 0x09;
        }
        if (marker == 0x00) throw Error("Plist: null byte encountered, unsure how to parse");
        if (marker == 0x0F) throw Error("Plist: fill byte encountered, unsure how to parse");
        throw Error("Plist: unknown header " + std::to_string(marker));
      case 0x10: {
        if (n > 3) throw Error("Plist: binary integer width not supported");
        const unsigned width = 1u << n;
        const uint64_t v = be(range(at + 1, width), width);
        spend(0);
        return static_cast<int64_t>(v);  // 8 bytes: two's complement; shorter: unsigned
      }
      case 0x20: {
        spend(0);
        if (n == 2) {
          const uint32_t bits = static_cast<uint32_t>(be(range(at + 1, 4), 4));
          float f;
          std::memcpy(&f, &bits, 4);
          return static_cast<double>(f);
        }
        if (n == 3) return real8(at + 1);
        throw Error("Plist: binary real width not supported");
      }
      case 0x30: {
        spend(0);
        Date date(0);
        date.set_time_from_apple_epoch(real8(at + 1));
        return date;
      }
      case 0x40: {
        uint64_t start = 0;
        const uint64_t count = items(at, marker, &start);
        const unsigned char* p = items_range(start, count, 1);
        spend(count);
        return Data(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + count);
      }
      case 0x50: {
        uint64_t start = 0;
        const uint64_t count = items(at, marker, &start);
        const unsigned char* p = items_range(start, count, 1);
        spend(count);
        return std::string(reinterpret_cast<const char*>(p), count);
      }
      case 0x60: {
        uint64_t start = 0;
        const uint64_t count = items(at, marker, &start);
        const unsigned char* p = items_range(start, count, 2);
        spend(count * 2);
        std::u16string units(count, u'\0');
        for (uint64_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
        return boost::locale::conv::utf_to_utf<char>(units.data(), units.data() + units.size(),
                                                    boost::locale::conv::stop);
      }
      case 0xA0: {
        uint64_t start = 0;
        const uint64_t count = items(at, marker, &start);
        const unsigned char* refs = items_range(start, count, ref_size_);
        spend(0);
        Array out;
        on_path_[index] = 1;
        for (uint64_t i = 0; i < count; ++i) out.push_back(object(ref_at(refs + i * ref_size_), depth + 1));
        on_path_[index] = 0;
        return out;
      }
      case 0xD0: {
        uint64_t start = 0;
        const uint64_t count = items(at, marker, &start);
        if (count > std::numeric_limits<uint64_t>::max() / 2) throw Error("Out of bounds getRange");
        const unsigned char* refs = items_range(start, count * 2, ref_size_);
        spend(0);
        Dictionary out;
        on_path_[index] = 1;
        for (uint64_t i = 0; i < count; ++i) {
          boost::any key = object(ref_at(refs + i * ref_size_), depth + 1);
          const std::string* k = boost::any_cast<std::string>(&key);
          if (!k) throw Error("Error parsing dictionary.  Key can't be parsed as a string");
          out[*k] = object(ref_at(refs + (count + i) * ref_size_), depth + 1);
        }
        on_path_[index] = 0;
        return out;
      }
      default:
        throw Error("This type is not supported");
    }
  }

  const unsigned char* range_offset(uint64_t index) const {
    return d_ + table_ + index * offset_size_;  // inside: checked against the trailer in read()
  }
  double real8(uint64_t at) {
    const uint64_t bits = be(range(at, 8), 8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }

  const unsigned char* d_;
  uint64_t n_;
  unsigned offset_size_ = 0;
  unsigned ref_size_ = 0;
  uint32_t objects_ = 0;
  uint64_t table_ = 0;
  std::vector<uint8_t> on_path_;
  uint64_t values_ = 0;
  uint64_t bytes_ = 0;
};

// ---- writing --------------------------------------------------------------------------------

class binary_writer {
 public:
  void write(const boost::any& root, std::vector<char>& out) {
    const uint64_t count = objects(root);
    ref_size_ = bytes_for(count - 1);
    out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    offsets_.reserve(count);
    object(root, 0);
    const uint64_t table = out_.size();
    const uint64_t largest = offsets_.empty() ? 0 : offsets_.back();
    const unsigned offset_size = bytes_for(largest);
    for (uint64_t o : offsets_) put_be(o, offset_size);
    for (int i = 0; i < 6; ++i) out_.push_back(0);
    out_.push_back(static_cast<char>(offset_size));
    out_.push_back(static_cast<char>(ref_size_));
    put_be(count, 8);
    put_be(0, 8);
    put_be(table, 8);
    out.swap(out_);
  }

 private:
  static unsigned bytes_for(uint64_t v) {
    unsigned n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
  }
  void put_be(uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out_.push_back(static_cast<char>(v >> (8 * i)));
  }
  // Objects in the value's subtree, the value included.
  static uint64_t objects(const boost::any& v) {
    if (const Array* a = boost::any_cast<Array>(&v)) {
      uint64_t n = 1;
      for (const auto& e : *a) n += objects(e);
      return n;
    }
    if (const Dictionary* d = boost::any_cast<Dictionary>(&v)) {
      uint64_t n = 1 + d->size();
      for (const auto& [k, e] : *d) n += objects(e);
      return n;
    }
    return 1;
  }
  void marker_and_count(unsigned char high, uint64_t count) {
    if (count < 15) {
      out_.push_back(static_cast<char>(high | count));
    } else {
      out_.push_back(static_cast<char>(high | 0x0F));
      integer(static_cast<int64_t>(count));
    }
  }
  void integer(int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    unsigned width = 8;
    if (value >= 0) {
      width = bytes_for(v);
      width = width <= 1 ? 1 : width <= 2 ? 2 : width <= 4 ? 4 : 8;
    }
    const unsigned n = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out_.push_back(static_cast<char>(0x10 | n));
    put_be(v, width);
  }
  void real(double v) {
    if (v == 0.0 && !std::signbit(v)) {
      out_.push_back(static_cast<char>(0x22));
      put_be(0, 4);
      return;
    }
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    out_.push_back(static_cast<char>(0x23));
    put_be(bits, 8);
  }
  void string(const std::string& s) {
    bool ascii = true;
    for (unsigned char c : s) {
      if (c > 0x7F) {
        ascii = false;
        break;
      }
    }
    if (ascii) {
      marker_and_count(0x50, s.size());
      out_.insert(out_.end(), s.begin(), s.end());
      return;
    }
    const std::u16string units = boost::locale::conv::utf_to_utf<char16_t>(
        s.data(), s.data() + s.size(), boost::locale::conv::stop);
    marker_and_count(0x60, units.size());
    for (char16_t u : units) put_be(u, 2);
  }
  // Writes the value as object `index` and everything below it; objects after it are numbered
  // in pre-order.
  void object(const boost::any& v, uint64_t index) {
    offsets_.push_back(out_.size());
    (void)index;
    if (const Dictionary* d = boost::any_cast<Dictionary>(&v)) {
      marker_and_count(0xD0, d->size());
      uint64_t next = index + 1;
      for (size_t i = 0; i < d->size(); ++i) put_be(next++, ref_size_);
      for (const auto& [k, e] : *d) {
        put_be(next, ref_size_);
        next += objects(e);
      }
      for (const auto& [k, e] : *d) {
        offsets_.push_back(out_.size());
        string(k);
      }
      uint64_t child = index + 1 + d->size();
      for (const auto& [k, e] : *d) {
        object(e, child);
        child += objects(e);
      }
      return;
    }
    if (const Array* a = boost::any_cast<Array>(&v)) {
      marker_and_count(0xA0, a->size());
      uint64_t next = index + 1;
      for (const auto& e : *a) {
        put_be(next, ref_size_);
        next += objects(e);
      }
      uint64_t child = index + 1;
      for (const auto& e : *a) {
        object(e, child);
        child += objects(e);
      }
      return;
    }
    if (const bool* b = boost::any_cast<bool>(&v)) {
      out_.push_back(static_cast<char>(*b ? 0x09 : 0x08));
    } else if (const int64_t* i64 = boost::any_cast<int64_t>(&v)) {
      integer(*i64);
    } else if (const int32_t* i32 = boost::any_cast<int32_t>(&v)) {
      integer(*i32);
    } else if (const int16_t* i16 = boost::any_cast<int16_t>(&v)) {
      integer(*i16);
    } else if (const double* dv = boost::any_cast<double>(&v)) {
      real(*dv);
    } else if (const float* fv = boost::any_cast<float>(&v)) {
      real(*fv);
    } else if (const std::string* s = boost::any_cast<std::string>(&v)) {
      string(*s);
    } else if (const Data* data = boost::any_cast<Data>(&v)) {
      marker_and_count(0x40, data->size());
      out_.insert(out_.end(), data->begin(), data->end());
    } else if (const Date* date = boost::any_cast<Date>(&v)) {
      out_.push_back(static_cast<char>(0x33));
      const double seconds = date->time_as_apple_epoch();
      uint64_t bits;
      std::memcpy(&bits, &seconds, 8);
      put_be(bits, 8);
    } else {
      throw Error(std::string("Plist Error: Can't serialize type ") + v.type().name());
    }
  }

  unsigned ref_size_ = 1;
  std::vector<char> out_;
  std::vector<uint64_t> offsets_;
};

}  // namespace

namespace detail {
boost::any parse_binary(const char* data, uint64_t length) {
  return binary_reader(reinterpret_cast<const unsigned char*>(data), length).read();
}
}  // namespace detail

void serialize_binary(const boost::any& value, std::vector<char>& out) {
  binary_writer().write(value, out);
}

void serialize_binary(const boost::any& value, std::ostream& out) {
  std::vector<char> bytes;
  serialize_binary(value, bytes);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace Plist
