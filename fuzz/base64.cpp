// The Base64 decoder of uploaded PDFs. It must refuse exactly the texts that are not Base64
// (line breaks aside), and what it accepts must encode back to bytes it decodes the same way.
#include <cstdint>
#include <string>
#include <string_view>

#include "campus.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = at(i) << 16 | (i + 1 < bytes.size() ? at(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Groups of four alphabet characters, the last of which may end in one or two "=".
bool isBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return false;
  return text.substr(0, text.size() - padding).find_first_not_of(kAlphabet) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string compact;
  for (char c : input) {
    if (c != '\n' && c != '\r') compact.push_back(c);
  }
  std::string out = "left over";
  const bool ok = lumetra::decodeBase64(input, out);
  FUZZ_CHECK(ok == isBase64(compact));
  if (!ok) {
    FUZZ_CHECK(out.empty());
    return 0;
  }
  FUZZ_CHECK(encode(out).size() == compact.size());
  std::string again;
  FUZZ_CHECK(lumetra::decodeBase64(encode(out), again) && again == out);
  return 0;
}
