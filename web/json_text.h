// Reading JSON text, as helper programs answer in it. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;              // a string decoded to UTF-8; a number or a boolean as written
  std::vector<JsonValue> items;  // an array's elements
  std::vector<JsonMember> members;  // an object's members, in order

  // The first member called `name` of an object; nullptr when there is none or this is no object.
  const JsonValue* Find(std::string_view name) const;
  // The member `name` when it is a string, else empty.
  std::string StringOf(std::string_view name) const;
};

// One member of an object, read like a pair. (A std::pair holding JsonValue inside JsonValue
// does not compile with clang and libstdc++.)
struct JsonMember {
  JsonMember(std::string name, JsonValue value)
      : first(std::move(name)), second(std::move(value)) {}
  std::string first;
  JsonValue second;
};

// The one JSON value that `text` holds (surrounding white space allowed). Nothing when the text
// is not JSON or nests deeper than 64 levels. Escapes are decoded, \u pairs into one character;
// a lone surrogate becomes U+FFFD.
std::optional<JsonValue> ParseJson(std::string_view text);
