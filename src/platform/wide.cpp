// UTF-8 to UTF-16, shared by both platforms so that it is tested on the development machine.
#include "platform.h"
#include "text.h"

namespace lumetra::platform {

std::optional<std::u16string> wide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::optional<char32_t> cp = text::nextCodePoint(utf8, at);
    // A NUL would end the text early in every W function that takes it.
    if (!cp || *cp == 0) return std::nullopt;
    if (*cp >= 0x10000) {
      char32_t v = *cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(*cp));
    }
  }
  return out;
}

}  // namespace lumetra::platform
