// Property lists: a tree of boost::any values read from the binary ("bplist00") or the XML
// form and written in the binary form (an XML writer sits beside it).
//
// A value holds one of: bool, int64_t (the writer also takes int32_t and int16_t), double (also
// float), std::string (UTF-8), Plist::Array, Plist::Dictionary, Plist::Data, Plist::Date.
//
// The readers face senders' bytes: every malformed input throws Plist::Error (or Boost.Locale's
// conversion error for bad UTF-16), and what a small input can make them build is bounded
// (nesting depth, a budget of values and bytes, no reference cycles).
#pragma once

#include <boost/any.hpp>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Plist {

using Array = std::vector<boost::any>;
using Dictionary = std::map<std::string, boost::any>;
using Data = std::vector<char>;

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// Seconds since 1970-01-01 00:00:00 UTC.
class Date {
 public:
  // Now.
  Date();
  explicit Date(int64_t seconds) : m_time(seconds) {}

  // A calendar time (month 1-12, full year), read as local time, or as UTC when utc is set.
  // Throws "Plist::Date::set() date invalid" for a result below -1.
  void set(int month, int day, int year, int hour, int minute, int second, bool utc);

  int64_t time_as_epoch() const { return m_time; }
  void set_time_from_epoch(int64_t seconds) { m_time = seconds; }
  // "%Y-%m-%dT%H:%M:%SZ" of the UTC time.
  std::string time_as_xml_convention() const;
  // "%4d-%2d-%2dT%2d:%2d:%2dZ", counted only when all six fields are there (else Error).
  void set_time_from_xml_convention(const std::string& text);
  // Seconds since 2001-01-01 00:00:00 UTC.
  double time_as_apple_epoch() const { return static_cast<double>(m_time - kAppleEpoch); }
  // Truncated; NaN, infinities and values outside the 64-bit range throw.
  void set_time_from_apple_epoch(double seconds);

  // -1, 0, 1.
  int compare(const Date& other) const { return m_time < other.m_time ? -1 : m_time > other.m_time; }
  bool operator<(const Date& o) const { return m_time < o.m_time; }
  bool operator>(const Date& o) const { return m_time > o.m_time; }
  bool operator==(const Date& o) const { return m_time == o.m_time; }

  static constexpr int64_t kAppleEpoch = 978307200;

 private:
  int64_t m_time;
};

// Nesting the readers accept, and the number of values and bytes (strings and data) they build
// from one input (a value read through several references counts each time).
constexpr int kMaxDepth = 256;
constexpr uint64_t kMaxValues = 1u << 19;
constexpr uint64_t kMaxBytes = 64u << 20;

// Reads the binary or XML form.
boost::any parse(const char* data, int64_t length);

// Writes the binary form.
void serialize_binary(const boost::any& value, std::ostream& out);
void serialize_binary(const boost::any& value, std::vector<char>& out);

// Writes the XML form.
void write_xml(const boost::any& value, const char* path);
void write_xml(const boost::any& value, const wchar_t* path);
void write_xml(const boost::any& value, std::vector<char>& out);
void write_xml(const boost::any& value, std::ostream& out);

// Base64 (RFC 4648 alphabet, '=' padding). The encoder breaks lines with CR LF after every 72
// characters; the decoder skips characters outside the alphabet and stops at '='.
std::string base64_encode(const void* data, size_t length);
std::vector<char> base64_decode(const char* text, size_t length);

}  // namespace Plist
