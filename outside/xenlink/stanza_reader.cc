#include "outside/xenlink/stanza_reader.h"

namespace outside::xenlink {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ':' || c == '-' || c == '.';
}
bool entity_ok(const std::string& e) {
  if (e == "lt" || e == "gt" || e == "amp" || e == "quot" || e == "apos") return true;
  if (e.size() >= 2 && e[0] == '#') {
    size_t i = 1;
    bool hex = false;
    if (e[1] == 'x') {
      hex = true;
      i = 2;
    }
    if (i >= e.size()) return false;
    for (; i < e.size(); ++i) {
      const char c = e[i];
      const bool dig = c >= '0' && c <= '9';
      const bool hx = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!dig && !(hex && hx)) return false;
    }
    return true;
  }
  return false;
}
}  // namespace

const char* StanzaReader::VerdictName(Verdict v) {
  switch (v) {
    case Verdict::ok: return "ok";
    case Verdict::too_large: return "stanza too large";
    case Verdict::too_deep: return "stanza nested too deep";
    case Verdict::forbidden: return "forbidden XML construct";
    case Verdict::malformed: return "malformed XML";
  }
  return "?";
}

StanzaReader::Verdict StanzaReader::Feed(std::string_view bytes) { return Feed(bytes, nullptr); }

StanzaReader::Verdict StanzaReader::Feed(std::string_view bytes, std::string* out) {
  if (verdict_ != Verdict::ok) return verdict_;
  for (char c : bytes) {
    // A byte of a stanza (its opening '<' at the stream's level included) is held back.
    const bool stanza_byte = depth_ >= 2 || (depth_ == 1 && (st_ != St::text || c == '<'));
    if (Byte(c) != Verdict::ok) {
      held_.clear();
      return verdict_;
    }
    if (!stanza_byte) {
      if (out != nullptr) out->push_back(c);
      continue;
    }
    if (out != nullptr) held_.push_back(c);
    // Back at the stream's level (or past its end): the stanza is whole.
    if (depth_ <= 1 && st_ == St::text) {
      if (out != nullptr && !skipping_) out->append(held_);
      held_.clear();
      skipping_ = false;
    }
  }
  return verdict_;
}

StanzaReader::Verdict StanzaReader::OpenDone(bool empty) {
  if (!seen_root_) {
    seen_root_ = true;
    if (empty) return Fail(Verdict::malformed);
    depth_ = 1;
    stanza_bytes_ = 0;
    return Verdict::ok;
  }
  if (closed_) return Fail(Verdict::malformed);
  if (empty) {
    if (depth_ == 1) {
      ++stanzas_;
      stanza_bytes_ = 0;
    }
    return Verdict::ok;
  }
  ++depth_;
  if (depth_ - 1 > limits_.max_depth && !skipping_) {
    skipping_ = true;
    ++skipped_;
  }
  return Verdict::ok;
}

StanzaReader::Verdict StanzaReader::CloseDone() {
  if (depth_ <= 0) return Fail(Verdict::malformed);
  --depth_;
  if (depth_ == 1) {
    if (!skipping_) ++stanzas_;
    stanza_bytes_ = 0;
  } else if (depth_ == 0) {
    closed_ = true;
  }
  return Verdict::ok;
}

StanzaReader::Verdict StanzaReader::Byte(char c) {
  const bool in_stanza_before = depth_ >= 2 || (depth_ == 1 && st_ != St::text);
  if (in_stanza_before || (depth_ == 1 && c == '<')) {
    if (++stanza_bytes_ > limits_.max_stanza) return Fail(Verdict::too_large);
  }
  switch (st_) {
    case St::text:
      if (c == '<') {
        st_ = St::lt;
      } else if (c == '&') {
        if (depth_ == 0) return Fail(Verdict::malformed);
        entity_return_ = St::text;
        scratch_.clear();
        st_ = St::entity;
      } else if (depth_ == 0 && !is_space(c)) {
        return Fail(Verdict::malformed);
      } else if (closed_ && !is_space(c)) {
        return Fail(Verdict::malformed);
      }
      return Verdict::ok;
    case St::lt:
      if (c == '!') {
        scratch_.clear();
        st_ = St::bang;
      } else if (c == '?') {
        // Only the XML declaration, before anything else.
        if (seen_anything_ || seen_root_) return Fail(Verdict::forbidden);
        scratch_.clear();
        st_ = St::decl;
      } else if (c == '/') {
        st_ = St::close_tag;
      } else if (is_name_char(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') {
        if (closed_) return Fail(Verdict::malformed);
        st_ = St::name;
      } else {
        return Fail(Verdict::malformed);
      }
      seen_anything_ = true;
      return Verdict::ok;
    case St::bang: {
      // "<![CDATA[" inside a stanza is character data; any other "<!" (DOCTYPE, comments)
      // is forbidden in a stream.
      static constexpr std::string_view kCdata = "[CDATA[";
      scratch_ += c;
      if (kCdata.substr(0, scratch_.size()) != scratch_ || depth_ < 2)
        return Fail(Verdict::forbidden);
      if (scratch_.size() == kCdata.size()) {
        scratch_.clear();
        st_ = St::cdata;
      }
      return Verdict::ok;
    }
    case St::cdata:
      // Track the last bytes for "]]>".
      if (c == ']') {
        if (scratch_.size() < 2) scratch_ += c;
      } else if (c == '>' && scratch_ == "]]") {
        scratch_.clear();
        st_ = St::text;
      } else {
        scratch_.clear();
      }
      return Verdict::ok;
    case St::decl:
      if (scratch_.empty() && c == '>') return Fail(Verdict::malformed);
      if (scratch_.size() < 3) scratch_ += c;
      if (scratch_.size() == 3 && scratch_ != "xml") return Fail(Verdict::forbidden);
      if (c == '>' && quote_ == 0) {
        st_ = St::text;
        scratch_.clear();
      }
      return Verdict::ok;
    case St::name:
      if (is_name_char(c)) return Verdict::ok;
      if (is_space(c)) {
        st_ = St::attrs;
        return Verdict::ok;
      }
      if (c == '>') {
        st_ = St::text;
        return OpenDone(false);
      }
      if (c == '/') {
        st_ = St::slash_gt;
        return Verdict::ok;
      }
      return Fail(Verdict::malformed);
    case St::attrs:
      if (c == '"' || c == '\'') {
        quote_ = c;
        st_ = St::quote;
      } else if (c == '>') {
        st_ = St::text;
        return OpenDone(false);
      } else if (c == '/') {
        st_ = St::slash_gt;
      } else if (c == '<' || c == '&') {
        return Fail(Verdict::malformed);
      }
      return Verdict::ok;
    case St::quote:
      if (c == quote_) {
        quote_ = 0;
        st_ = St::attrs;
      } else if (c == '<') {
        return Fail(Verdict::malformed);
      } else if (c == '&') {
        entity_return_ = St::quote;
        scratch_.clear();
        st_ = St::entity;
      }
      return Verdict::ok;
    case St::slash_gt:
      if (c != '>') return Fail(Verdict::malformed);
      st_ = St::text;
      return OpenDone(true);
    case St::close_tag:
      if (c == '>') {
        st_ = St::text;
        return CloseDone();
      }
      if (!is_name_char(c) && !is_space(c)) return Fail(Verdict::malformed);
      return Verdict::ok;
    case St::entity:
      if (c == ';') {
        if (!entity_ok(scratch_)) return Fail(Verdict::forbidden);
        scratch_.clear();
        st_ = entity_return_;
        return Verdict::ok;
      }
      if (scratch_.size() >= 10 || !(is_name_char(c) || c == '#'))
        return Fail(Verdict::malformed);
      scratch_ += c;
      return Verdict::ok;
  }
  return Fail(Verdict::malformed);
}

}  // namespace outside::xenlink
