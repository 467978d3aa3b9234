// The package checks on any text, with one uploaded PDF, one stored retired PDF and the
// shipped one in reach. A package passes only when it is one JSON value; a refusal names a
// reason in UTF-8; the checks write nothing.
#include <cstdint>
#include <string>

#include "campus.h"
#include "json.h"
#include "material.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumetra;
  fuzz::Campus& c = fuzz::campus();
  std::string_view package(reinterpret_cast<const char*>(data), size);
  // Odd lengths are checked as an update is (the upload in reach), even ones as a rollback.
  const UploadedFiles* uploads = size % 2 ? &c.uploads : nullptr;
  const Status checked = validateContent(package, uploads, c.context.data, c.web, c.retired);
  if (checked.ok()) {
    FUZZ_CHECK(json::wellFormed(package));
  } else {
    FUZZ_CHECK(!checked.message().empty() && fuzz::isUtf8(checked.message()));
  }
  return 0;
}
