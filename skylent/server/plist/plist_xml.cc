// The XML form, read and written with pugixml.
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "platform/text/text.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/plist/plist_internal.h"

namespace Plist {

namespace {

class xml_reader {
 public:
  boost::any value(const pugi::xml_node& node, int depth) {
    if (depth > kMaxDepth) throw Error("Plist: XML nested too deeply");
    if (++values_ > kMaxValues) throw Error("Plist: XML list expands past the limit");
    const char* name = node.name();
    if (std::strcmp(name, "dict") == 0) return dict(node, depth);
    if (std::strcmp(name, "array") == 0) {
      Array out;
      for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) out.push_back(value(c, depth + 1));
      }
      return out;
    }
    if (std::strcmp(name, "string") == 0) return std::string(node.child_value());
    if (std::strcmp(name, "integer") == 0) {
      return static_cast<int64_t>(std::strtoll(node.child_value(), nullptr, 10));
    }
    if (std::strcmp(name, "real") == 0) return std::strtod(node.child_value(), nullptr);
    if (std::strcmp(name, "true") == 0) return true;
    if (std::strcmp(name, "false") == 0) return false;
    if (std::strcmp(name, "data") == 0) {
      const char* text = node.child_value();
      return base64_decode(text, std::strlen(text));
    }
    if (std::strcmp(name, "date") == 0) {
      Date d(0);
      d.set_time_from_xml_convention(node.child_value());
      return d;
    }
    throw Error(std::string("Plist: XML unknown node type ") + name);
  }

 private:
  static pugi::xml_node next_element(pugi::xml_node n) {
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    return n;
  }
  boost::any dict(const pugi::xml_node& node, int depth) {
    Dictionary out;
    for (pugi::xml_node k = next_element(node.first_child()); k; k = next_element(k.next_sibling())) {
      if (std::strcmp(k.name(), "key") != 0) throw Error("Plist: XML dictionary key expected but not found");
      const std::string key = k.child_value();
      const pugi::xml_node v = next_element(k.next_sibling());
      if (!v) throw Error("Plist: XML dictionary value expected for key " + key + "but not found");
      if (std::strcmp(v.name(), "key") == 0)
        throw Error("Plist: XML dictionary value expected for key " + key + "but found another key node");
      out[key] = value(v, depth + 1);
      k = v;
    }
    return out;
  }
  uint64_t values_ = 0;
};

void xml_value(pugi::xml_node parent, const boost::any& v) {
  if (const Dictionary* d = boost::any_cast<Dictionary>(&v)) {
    pugi::xml_node n = parent.append_child("dict");
    for (const auto& [k, e] : *d) {
      n.append_child("key").append_child(pugi::node_pcdata).set_value(k.c_str());
      xml_value(n, e);
    }
    return;
  }
  if (const Array* a = boost::any_cast<Array>(&v)) {
    pugi::xml_node n = parent.append_child("array");
    for (const auto& e : *a) xml_value(n, e);
    return;
  }
  auto text = [&](const char* name, const std::string& t) {
    parent.append_child(name).append_child(pugi::node_pcdata).set_value(t.c_str());
  };
  auto number = [&](const char* name, auto x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    text(name, std::string(buf, r.ptr));
  };
  if (const bool* b = boost::any_cast<bool>(&v)) {
    parent.append_child(*b ? "true" : "false");
  } else if (const int64_t* i64 = boost::any_cast<int64_t>(&v)) {
    number("integer", *i64);
  } else if (const int32_t* i32 = boost::any_cast<int32_t>(&v)) {
    number("integer", *i32);
  } else if (const int16_t* i16 = boost::any_cast<int16_t>(&v)) {
    number("integer", *i16);
  } else if (const double* dv = boost::any_cast<double>(&v)) {
    number("real", *dv);
  } else if (const float* fv = boost::any_cast<float>(&v)) {
    number("real", static_cast<double>(*fv));
  } else if (const std::string* s = boost::any_cast<std::string>(&v)) {
    text("string", *s);
  } else if (const Data* data = boost::any_cast<Data>(&v)) {
    text("data", base64_encode(data->data(), data->size()));
  } else if (const Date* date = boost::any_cast<Date>(&v)) {
    text("date", date->time_as_xml_convention());
  } else {
    throw Error(std::string("Plist Error: Can't serialize type ") + v.type().name());
  }
}

void xml_document(const boost::any& value, pugi::xml_document& doc) {
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  doc.append_child(pugi::node_doctype)
      .set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
  pugi::xml_node root = doc.append_child("plist");
  root.append_attribute("version") = "1.0";
  xml_value(root, value);
}

}  // namespace

namespace detail {

boost::any parse_xml(const char* data, uint64_t length) {
  // The document is built whole before it is read: bound its nodes by the tags it can hold.
  if (static_cast<uint64_t>(std::count(data, data + length, '<')) > 2 * kMaxValues + 16)
    throw Error("Plist: XML list expands past the limit");
  pugi::xml_document doc;
  const pugi::xml_parse_result r =
      doc.load_buffer(data, static_cast<size_t>(length), pugi::parse_default, pugi::encoding_auto);
  if (!r) {
    const char* what = r.status > 14 ? "Unknown error" : r.description();
    throw Error(std::string("Plist: XML parsed with error ") + what);
  }
  pugi::xml_node v = doc.child("plist").first_child();
  while (v && v.type() != pugi::node_element) v = v.next_sibling();
  if (!v) throw Error("Plist: XML unknown node type ");
  return xml_reader().value(v, 0);
}

}  // namespace detail

void write_xml(const boost::any& value, std::ostream& out) {
  pugi::xml_document doc;
  xml_document(value, doc);
  doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
}

void write_xml(const boost::any& value, std::vector<char>& out) {
  std::ostringstream s;
  write_xml(value, s);
  const std::string text = s.str();
  out.assign(text.begin(), text.end());
}

void write_xml(const boost::any& value, const char* path) {
  if (!path) throw Error("Plist: no file name");
  std::ofstream f(path, std::ios::binary);
  if (!f) throw Error(std::string("Plist: cannot open ") + (path ? path : ""));
  write_xml(value, f);
}

void write_xml(const boost::any& value, const wchar_t* path) {
  const std::string narrow = plat::text::wide_to_utf8(path ? path : L"");
  write_xml(value, narrow.c_str());
}

boost::any parse(const char* data, int64_t length) {
  if (!data || length <= 0) throw Error("Plist: Empty plist data");
  if (length >= 8 && std::memcmp(data, "bplist00", 8) == 0)
    return detail::parse_binary(data, static_cast<uint64_t>(length));
  return detail::parse_xml(data, static_cast<uint64_t>(length));
}

}  // namespace Plist
