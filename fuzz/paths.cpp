// Path cleaning: whatever comes in, the result is a rooted path with no empty, "." or ".."
// segment, keeps a final slash, and cleaning it again changes nothing.
#include <cstdint>
#include <string>

#include "campus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lumetra::cleanPath;
  const std::string path(reinterpret_cast<const char*>(data), size);
  const std::string clean = cleanPath(path);
  FUZZ_CHECK(!clean.empty() && clean[0] == '/');
  FUZZ_CHECK(cleanPath(clean) == clean);
  const std::string body = clean.size() > 1 && clean.back() == '/' ? clean.substr(0, clean.size() - 1) : clean;
  FUZZ_CHECK(body.find("//") == std::string::npos);
  const std::string wrapped = body + "/";
  FUZZ_CHECK(wrapped.find("/./") == std::string::npos && wrapped.find("/../") == std::string::npos);
  if (clean != "/") FUZZ_CHECK((clean.back() == '/') == (!path.empty() && path.back() == '/'));
  // No byte is made up: every one comes from the path or is a separator.
  for (char ch : clean) FUZZ_CHECK(ch == '/' || path.find(ch) != std::string::npos);
  return 0;
}
