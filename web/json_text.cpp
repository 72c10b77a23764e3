/*
 * Parses one complete JSON text into a JsonValue tree by recursive descent. ParseJson runs a
 * JsonReader whose single cursor at_ only moves forward; ReadValue picks object, array, string,
 * literal or number from the next character, and the object and array readers call back into it
 * one level deeper. Numbers keep their source spelling in text and booleans keep "true" or
 * "false". Any syntax error, or trailing non-whitespace, yields no value; Find and StringOf then
 * look up members of the parsed tree.
 */
#include "web/json_text.h"

#include <cstdint>

#include "platform/text.h"

namespace {

// A value at depth 64 or deeper fails the whole parse (the top value is depth 0), which bounds the
// recursion.
constexpr int kMaxDepth = 64;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> ReadDocument() {
    JsonValue value;
    if (!ReadValue(value, 0)) return std::nullopt;
    SkipSpace();
    // Text after the value rejects the document, e.g. "1 2".
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Skips whitespace first, so it also serves between tokens; on a mismatch at_ stays past that
  // whitespace.
  bool Take(char c) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Neither skips whitespace nor checks what follows, so "truex" takes "true" and the caller then
  // fails on the leftover "x".
  bool TakeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool ReadValue(JsonValue& out, int depth) {
    if (depth >= kMaxDepth) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') return ReadObject(out, depth);
    if (c == '[') return ReadArray(out, depth);
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return ReadString(out.text);
    }
    for (std::string_view word : {"true", "false"}) {
      if (TakeWord(word)) {
        out.kind = JsonValue::Kind::Bool;
        out.text = word;
        return true;
      }
    }
    // Null sets nothing, so the value keeps its default-constructed kind and text.
    if (TakeWord("null")) return true;
    // Anything else must be a number; ReadNumber fails when no digit follows an optional minus.
    return ReadNumber(out);
  }

  bool ReadObject(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Object;
    ++at_;
    if (Take('}')) return true;
    do {
      std::string name;
      SkipSpace();
      // Names must be strings; duplicate names are all kept in order, and Find returns the first.
      if (at_ >= text_.size() || text_[at_] != '"' || !ReadString(name) || !Take(':')) {
        return false;
      }
      // Appended before the value is read so that the value is parsed in place.
      out.members.emplace_back(std::move(name), JsonValue{});
      if (!ReadValue(out.members.back().second, depth + 1)) return false;
    } while (Take(','));
    return Take('}');
  }

  bool ReadArray(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Array;
    ++at_;
    if (Take(']')) return true;
    do {
      out.items.emplace_back();
      if (!ReadValue(out.items.back(), depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool ReadNumber(JsonValue& out) {
    size_t start = at_;
    auto digits = [&] {
      size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    // An optional minus, digits, then an optional fraction and exponent: "-1.5e+3" is kept as that
    // text, while "1." or "2e" fail.
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (!digits()) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out.kind = JsonValue::Kind::Number;
    out.text = text_.substr(start, at_ - start);
    return true;
  }

  bool ReadHex4(uint32_t& code) {
    // Fewer than four characters left fails before any is read, so at_ never passes the end.
    if (text_.size() - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return false;
      code = code * 16 + static_cast<uint32_t>(v);
    }
    return true;
  }

  // After "\u": this escape and the ones that follow at once, as UTF-16 code units, so that a
  // surrogate pair becomes one character.
  bool ReadEscapedUnits(std::string& out) {
    std::u16string units;
    for (;;) {
      uint32_t code;
      if (!ReadHex4(code)) return false;
      units += static_cast<char16_t>(code);
      if (text_.substr(at_, 2) != "\\u") break;
      at_ += 2;
    }
    out += Utf16ToUtf8(units);
    return true;
  }

  bool ReadString(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      // Raw control characters must be escaped; an unescaped newline fails the string.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!ReadEscapedUnits(out)) return false;
          break;
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string JsonValue::StringOf(std::string_view name) const {
  const JsonValue* member = Find(name);
  return member && member->kind == Kind::String ? member->text : std::string();
}

std::optional<JsonValue> ParseJson(std::string_view text) {
  return JsonReader(text).ReadDocument();
}
