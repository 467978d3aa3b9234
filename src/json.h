// Strict JSON reading on top of RapidJSON: exactly one value, UTF-8 checked, nesting bounded so
// that hostile input can neither exhaust a thread's stack nor hang a request.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "status.h"

namespace lumetra::json {

// Deeper nesting than any record of ours needs; deep enough for any honest file.
inline constexpr int kMaxDepth = 1000;

// Prefix of every message about a body that is not one JSON value.
inline constexpr std::string_view kInvalidPrefix = "Archivo no válido o demasiado grande: ";
inline constexpr std::string_view kTrailingData = "El archivo contiene datos adicionales no válidos";

bool onlyWhiteSpace(std::string_view rest);
std::string readerError(int code, std::size_t offset);

// Checks that text is UTF-8 (no overlong forms, surrogates or values past U+10FFFF) and holds
// no NUL byte, which JSON never allows unescaped. Returns the offset of the first bad byte, or
// npos. Checking the whole text once, sixteen bytes at a time, is much faster than letting
// the reader check every string character by character.
std::size_t firstBadByte(std::string_view text);
Status badByte(std::string_view text, std::size_t at);

// Forwards every event to the next handler and refuses nesting beyond kMaxDepth.
template <class Next>
struct DepthLimit {
  Next& next;
  int depth = 0;
  bool tooDeep = false;

  bool Null() { return next.Null(); }
  bool Bool(bool b) { return next.Bool(b); }
  bool Int(int i) { return next.Int(i); }
  bool Uint(unsigned u) { return next.Uint(u); }
  bool Int64(int64_t i) { return next.Int64(i); }
  bool Uint64(uint64_t u) { return next.Uint64(u); }
  bool Double(double d) { return next.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return next.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return next.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return next.Key(s, n, copy); }
  bool StartObject() { return enter() && next.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth;
    return next.EndObject(n);
  }
  bool StartArray() { return enter() && next.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth;
    return next.EndArray(n);
  }
  bool enter() {
    if (++depth > kMaxDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  }
};

// A plain memory stream: a byte order mark is not JSON and is refused like any stray byte.
using InputStream = rapidjson::MemoryStream;

// Runs the reader over text with handler: exactly one value, then only white space. A handler
// that wants the reader's position (to cut raw member text) gets the stream through
// `attach(const InputStream&)` when it has one.
// Runs the reader over one value of stream; on success the stream stands right after it.
template <unsigned kFlags, class Stream, class Handler>
Status readValue(Stream& stream, Handler& handler) {
  if constexpr (requires { handler.attach(stream); }) handler.attach(stream);
  DepthLimit<Handler> limited{handler};
  rapidjson::Reader reader;
  rapidjson::ParseResult result =
      reader.Parse<kFlags | rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, limited);
  if (limited.tooDeep) {
    return Status::failure(std::string(kInvalidPrefix) + "el anidamiento supera " + std::to_string(kMaxDepth) +
                           " niveles");
  }
  if (!result) return Status::failure(std::string(kInvalidPrefix) + readerError(result.Code(), result.Offset()));
  return {};
}

template <unsigned kFlags, class Stream, class Handler>
Status runReader(std::string_view text, Stream& stream, Handler& handler) {
  if (Status s = readValue<kFlags>(stream, handler); !s.ok()) return s;
  if (!onlyWhiteSpace(text.substr(stream.Tell()))) return Status::failure(std::string(kTrailingData));
  return {};
}

// A byte that is never JSON at `bad`: when the first value ends before it, what follows the
// value is not JSON; otherwise the value itself is broken there.
template <class Handler>
Status readUpTo(std::string_view text, std::size_t bad, Handler& handler) {
  std::string_view head = text.substr(0, bad);
  InputStream stream(head.data(), head.size());
  Status s = runReader<rapidjson::kParseNoFlags>(head, stream, handler);
  if (s.ok()) return Status::failure(std::string(kTrailingData));
  if (s.message().find("(posición " + std::to_string(bad) + ")") != std::string::npos) return badByte(text, bad);
  return s;
}

template <class Handler>
Status read(std::string_view text, Handler& handler) {
  if (std::size_t bad = firstBadByte(text); bad != std::string_view::npos) return readUpTo(text, bad, handler);
  InputStream stream(text.data(), text.size());
  return runReader<rapidjson::kParseNoFlags>(text, stream, handler);
}

// The same for a whole std::string: its closing NUL lets the reader scan strings sixteen bytes
// at a time.
template <class Handler>
Status read(const std::string& text, Handler& handler) {
  if (std::size_t bad = firstBadByte(text); bad != std::string_view::npos) return readUpTo(text, bad, handler);
  rapidjson::StringStream stream(text.c_str());
  return runReader<rapidjson::kParseNoFlags>(text, stream, handler);
}

// Like read, for text the caller owns and needs no more: strings are decoded in place, which
// makes reading several times faster. The handler's strings point into text. `checked` says
// that firstBadByte already found nothing in text.
template <class Handler>
Status readInPlace(std::string& text, Handler& handler, bool checked = false) {
  if (std::size_t bad = checked ? std::string_view::npos : firstBadByte(text); bad != std::string_view::npos) {
    return readUpTo(text, bad, handler);
  }
  rapidjson::InsituStringStream stream(text.data());
  return runReader<rapidjson::kParseInsituFlag>(text, stream, handler);
}

// Parses text as exactly one JSON value followed by nothing but white space. The messages are
// kInvalidPrefix + the reader's own text, or kTrailingData.
Status parse(std::string_view text, rapidjson::Document& out);

// True when text is one well-formed JSON value (white space around it allowed).
bool wellFormed(std::string_view text);


// Compact encoding of a value.
std::string encode(const rapidjson::Value& value);

// A JSON string literal for text (quotes and escapes added).
std::string quote(std::string_view text);

}  // namespace lumetra::json
