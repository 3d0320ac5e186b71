/*
 * Parses JSON text into flat arrays of nodes, items and members that refer to each other by index.
 * Parse clears the arrays and runs a Reader over the text; Value adds a node and reaches itself
 * again through Object or Array for nested ones. Strings are views into the caller's text, or into
 * the tree's own buffer if they held escapes, so the text has to outlive the tree's use and
 * another Parse ends earlier views. After a false result the arrays may hold part of a tree, which
 * is not meant to be read.
 */
#include "telemetry/json_tree.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "text/utf8.h"

namespace telemetry {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hex digit in either case, or -1, which Hex4 takes as the end of a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Converts without a range check: a natural 2^63 comes out as INT64_MIN and a real loses its
// fraction. Callers that care have to test the kind and size first, as ParseBatch does.
int64_t JsonNode::asInt64() const {
  switch (kind) {
    case Kind::Int: return integer;
    case Kind::Unsigned: return static_cast<int64_t>(natural);
    case Kind::Float: return static_cast<int64_t>(real);
    default: return 0;
  }
}

// Integers past 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double JsonNode::asDouble() const {
  switch (kind) {
    case Kind::Int: return static_cast<double>(integer);
    case Kind::Unsigned: return static_cast<double>(natural);
    case Kind::Float: return real;
    default: return 0;
  }
}

// Recursive descent over the text. A container's children are gathered on a scratch stack and
// moved to the tree's arrays when it closes, so each container's children sit side by side.
struct JsonTree::Reader {
  JsonTree& tree;
  std::string_view s;
  size_t at = 0;
  // Containers that may still be opened. Container takes one on entry and gives it back on
  // success; after a failure the whole parse ends, so it is not restored.
  int depthLeft = 0;
  // Both stacks are shared by all open containers. Each one owns the part above the mark it took
  // on entry.
  std::vector<uint32_t> itemStack;
  std::vector<JsonMember> memberStack;

  void SkipSpace() {
    while (at < s.size() && IsSpace(s[at])) ++at;
  }

  bool Value(uint32_t* index) {
    SkipSpace();
    if (at >= s.size()) return false;
    *index = static_cast<uint32_t>(tree.nodes_.size());
    // Nodes are passed on by index, because reading children adds to nodes_ and may move it, which
    // would leave a reference or pointer dangling.
    tree.nodes_.emplace_back();
    const char c = s[at];
    if (c == '{') return Object(*index);
    if (c == '[') return Array(*index);
    if (c == '"') {
      std::string_view text;
      if (!String(&text)) return false;
      JsonNode& n = tree.nodes_[*index];
      n.kind = JsonNode::Kind::String;
      n.chars = text.data();
      n.count = static_cast<uint32_t>(text.size());
      return true;
    }
    if (c == '-' || IsDigit(c)) return Number(*index);
    if (Word("true")) return SetBool(*index, true);
    if (Word("false")) return SetBool(*index, false);
    return Word("null");  // the node is already null
  }

  bool SetBool(uint32_t index, bool value) {
    tree.nodes_[index].kind = JsonNode::Kind::Bool;
    tree.nodes_[index].boolean = value;
    return true;
  }

  // Matches the letters alone. In "nullx" the x stays unread, and the caller fails on it as
  // neither a comma, a closing bracket nor the end of the text.
  bool Word(std::string_view word) {
    if (s.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }

  bool Object(uint32_t index) {
    return Container(index, '}', JsonNode::Kind::Object, memberStack, tree.members_, [this](JsonMember* m) {
      SkipSpace();
      // A name has to be a string. This is also where a comma before the closing brace fails, as
      // the next character is not a quote.
      if (at >= s.size() || s[at] != '"' || !String(&m->name)) return false;
      SkipSpace();
      if (at >= s.size() || s[at] != ':') return false;
      ++at;
      return Value(&m->value);
    });
  }

  bool Array(uint32_t index) {
    return Container(index, ']', JsonNode::Kind::Array, itemStack, tree.items_,
                     [this](uint32_t* item) { return Value(item); });
  }

  // An object or an array from its opening bracket on: children read by `child`, separated by
  // commas, gathered on `stack` and moved side by side into `out` when `close` ends them.
  template <typename Child, typename ReadChild>
  bool Container(uint32_t index, char close, JsonNode::Kind kind, std::vector<Child>& stack, std::vector<Child>& out,
                 ReadChild child) {
    // Bounds the recursion: with a maximum depth of 8, the ninth container inside another fails
    // before its children are read.
    if (--depthLeft < 0) return false;
    ++at;  // the opening bracket
    const size_t mark = stack.size();
    SkipSpace();
    if (at < s.size() && s[at] == close) {
      ++at;
    } else {
      for (;;) {
        // The child is read into a local and pushed afterwards, since nested containers grow and
        // shrink the same stack meanwhile.
        Child c{};
        if (!child(&c)) return false;
        stack.push_back(c);
        SkipSpace();
        if (at >= s.size()) return false;
        if (s[at] == ',') {
          ++at;
          continue;
        }
        if (s[at] != close) return false;
        ++at;
        break;
      }
    }
    // Taken after the children are read, when nodes_ has stopped growing for this container.
    JsonNode& n = tree.nodes_[index];
    n.kind = kind;
    // Inner containers close first, so their children come first in `out`. For [1,[2,3]] the inner
    // array gets first 0 and count 2, and the outer one first 2 and count 2.
    n.first = static_cast<uint32_t>(out.size());
    n.count = static_cast<uint32_t>(stack.size() - mark);
    out.insert(out.end(), stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    stack.resize(mark);
    ++depthLeft;
    return true;
  }

  // At the opening quote. Strings without escapes are views of the text.
  bool String(std::string_view* out) {
    ++at;
    const size_t start = at;
    while (at < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[at]);
      if (c == '"') {
        *out = s.substr(start, at - start);
        ++at;
        return true;
      }
      // The part before the first backslash has been checked already; EscapedString copies it from
      // `start` and goes on from here.
      if (c == '\\') return EscapedString(start, out);
      if (!Plain(c)) return false;
    }
    return false;
  }

  // One byte or UTF-8 sequence of a string's body that is not a quote or a backslash.
  bool Plain(unsigned char c) {
    // JSON does not allow raw control characters inside strings; they have to be escaped.
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++at;
      return true;
    }
    // A length of 0 marks an invalid sequence: `at` then stays put and the string is refused.
    // PutString, in contrast, replaces such bytes.
    const size_t n = text::Utf8SequenceLength(s.substr(at));
    at += n;
    return n != 0;
  }

  bool EscapedString(size_t start, std::string_view* out) {
    std::string& buf = tree.unescaped_;
    // Undone escapes never make a string longer, so one reservation of the text's length holds
    // every string of this text and the views handed out before stay valid.
    if (buf.empty() && buf.capacity() < s.size()) buf.reserve(s.size());
    // The buffer is shared by the strings with escapes, so this one's view starts where the
    // previous one ended.
    const size_t begin = buf.size();
    buf.append(s.substr(start, at - start));
    while (at < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[at]);
      if (c == '"') {
        *out = std::string_view(buf).substr(begin);
        ++at;
        return true;
      }
      if (c != '\\') {
        const size_t from = at;
        if (!Plain(c)) return false;
        buf.append(s.substr(from, at - from));
        continue;
      }
      if (++at >= s.size()) return false;
      const char e = s[at++];
      switch (e) {
        case '"': buf += '"'; break;
        case '\\': buf += '\\'; break;
        case '/': buf += '/'; break;
        case 'b': buf += '\b'; break;
        case 'f': buf += '\f'; break;
        case 'n': buf += '\n'; break;
        case 'r': buf += '\r'; break;
        case 't': buf += '\t'; break;
        case 'u': {
          int32_t cp = Hex4();
          if (cp < 0) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {  // a high surrogate needs its low half next
            if (at + 2 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return false;
            at += 2;
            const int32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          text::AppendUtf8(buf, static_cast<uint32_t>(cp));
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Reads four hex digits and moves past them; on failure it returns -1 and leaves `at` unchanged.
  int32_t Hex4() {
    if (at + 4 > s.size()) return -1;
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(s[at + i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    at += 4;
    return v;
  }

  bool Digits() {
    if (at >= s.size() || !IsDigit(s[at])) return false;
    while (at < s.size() && IsDigit(s[at])) ++at;
    return true;
  }

  bool Number(uint32_t index) {
    const size_t start = at;
    if (s[at] == '-') ++at;
    if (at >= s.size()) return false;
    // A leading zero stands alone. In "01" the number ends after the 0, and the leftover 1 makes
    // the caller fail.
    if (s[at] == '0') {
      ++at;
    } else if (!Digits()) {
      return false;
    }
    bool fraction = false;
    if (at < s.size() && s[at] == '.') {
      ++at;
      if (!Digits()) return false;
      fraction = true;
    }
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
      ++at;
      if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
      if (!Digits()) return false;
      fraction = true;
    }
    const std::string_view token = s.substr(start, at - start);
    JsonNode& n = tree.nodes_[index];
    if (!fraction) {  // an integer that does not fit 64 bits is read as a double below
      const char* end = token.data() + token.size();
      // The sign picks the type: -5 becomes Int and 5 becomes Unsigned, which leaves room for
      // values up to 2^64 - 1. For 2^64 from_chars reports an error and the token goes on to
      // strtod.
      if (token[0] == '-') {
        const auto r = std::from_chars(token.data(), end, n.integer);
        if (r.ec == std::errc() && r.ptr == end) {
          n.kind = JsonNode::Kind::Int;
          return true;
        }
      } else {
        const auto r = std::from_chars(token.data(), end, n.natural);
        if (r.ec == std::errc() && r.ptr == end) {
          n.kind = JsonNode::Kind::Unsigned;
          return true;
        }
      }
    }
    // strtod reads the C library's locale, whose decimal point may not be '.'.
    std::string copy(token);
    const char point = *std::localeconv()->decimal_point;
    if (point != '.') std::replace(copy.begin(), copy.end(), '.', point);
    const double v = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(v)) return false;  // past a double's range
    n.kind = JsonNode::Kind::Float;
    n.real = v;
    return true;
  }
};

bool JsonTree::Parse(std::string_view text, int maxDepth) {
  nodes_.clear();
  items_.clear();
  members_.clear();
  unescaped_.clear();
  Reader r{*this, text, 0, maxDepth, {}, {}};
  // Steps over a UTF-8 byte order mark at the start of the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") r.at = 3;
  uint32_t root = 0;
  if (!r.Value(&root)) return false;
  r.SkipSpace();
  // Anything but white space after the first value, such as a second value, makes the parse fail.
  return r.at == text.size();
}

const JsonNode* JsonTree::find(const JsonNode& object, std::string_view name) const {
  const auto all = members(object);
  // Searching from the end makes the last of several equal names win: in {"a":1,"a":2} it finds 2.
  for (size_t i = all.size(); i-- > 0;)
    if (all[i].name == name) return &nodes_[all[i].value];
  return nullptr;
}

size_t JsonTree::distinctNames(const JsonNode& object) const {
  const auto all = members(object);
  // Comparing each name with those before it takes at most 120 comparisons for 16 members. Larger
  // objects are sorted instead, so the cost does not grow with the square of the count.
  if (all.size() <= 16) {  // an event's parameters: no sort, no allocation
    size_t n = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      bool again = false;
      for (size_t j = 0; j < i && !again; ++j) again = all[j].name == all[i].name;
      n += again ? 0 : 1;
    }
    return n;
  }
  std::vector<std::string_view> names;
  names.reserve(all.size());
  for (const auto& m : all) names.push_back(m.name);
  std::sort(names.begin(), names.end());
  // unique moves the distinct names to the front, and the distance to the end it returns is their
  // number.
  return static_cast<size_t>(std::unique(names.begin(), names.end()) - names.begin());
}

}  // namespace telemetry
