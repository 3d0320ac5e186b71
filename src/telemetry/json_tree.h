// A strict JSON reader for the collector's batches, the one text every device sends many times a
// day. It takes exactly what JSON allows (plus a leading byte-order mark), and no more: bytes
// that are not UTF-8, control characters in strings, lone surrogates, numbers past a double's
// range and anything after the value are refused. What it builds is flat: one array of nodes,
// strings that point into the text wherever they hold no escape, and no allocation per node.
// A general-purpose JSON library spent most of a collector's time building and freeing its tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

struct JsonNode {
  enum class Kind : uint8_t { Null, Bool, Int, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  uint32_t count = 0;  // Array, Object: how many items or members; String: its length in bytes
  union {
    int64_t integer = 0;  // Int: an integer written with a minus sign
    uint64_t natural;     // Unsigned: one written without
    double real;          // Float: a fraction or an exponent, or an integer too big for 64 bits
    bool boolean;
    uint32_t first;       // Array, Object: where its items or members start
    const char* chars;    // String: the bytes after escapes are undone
  };

  std::string_view text() const { return kind == Kind::String ? std::string_view(chars, count) : std::string_view(); }
  bool isString() const { return kind == Kind::String; }
  bool isObject() const { return kind == Kind::Object; }
  bool isArray() const { return kind == Kind::Array; }
  bool isInteger() const { return kind == Kind::Int || kind == Kind::Unsigned; }
  bool isNumber() const { return isInteger() || kind == Kind::Float; }
  // A number as a signed integer (an unsigned one past INT64_MAX wraps, a fraction is cut).
  int64_t asInt64() const;
  double asDouble() const;
};

struct JsonMember {
  std::string_view name;
  uint32_t value = 0;
};

class JsonTree {
 public:
  // False when `text` is not one JSON value with only whitespace around it, or when it nests
  // deeper than `maxDepth` arrays and objects. The tree keeps pointing into `text`.
  bool Parse(std::string_view text, int maxDepth);

  const JsonNode& root() const { return nodes_[0]; }
  const JsonNode& node(uint32_t index) const { return nodes_[index]; }
  // An array's items, in order.
  const JsonNode& item(const JsonNode& array, size_t i) const { return nodes_[items_[array.first + i]]; }
  // An object's members as written, a name given twice included.
  std::span<const JsonMember> members(const JsonNode& object) const {
    return {members_.data() + object.first, object.count};
  }
  // The value of member `name` (the last one when the name is given twice), or nullptr.
  const JsonNode* find(const JsonNode& object, std::string_view name) const;
  // How many different names an object has.
  size_t distinctNames(const JsonNode& object) const;

 private:
  struct Reader;
  std::vector<JsonNode> nodes_;
  std::vector<uint32_t> items_;
  std::vector<JsonMember> members_;
  std::string unescaped_;  // strings with escapes, undone; reserved once so views stay put
};

}  // namespace telemetry
