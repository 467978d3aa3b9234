// The progress record checks on any JSON value, whatever its root: arrays, scalars, members
// repeated or of every type. Only an object can pass, and a refusal names a reason in UTF-8.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "campus.h"
#include "json.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumetra;
  rapidjson::Document record;
  if (!json::parse(std::string_view(reinterpret_cast<const char*>(data), size), record).ok()) return 0;
  const Status first = validateState(record);
  if (first.ok()) {
    FUZZ_CHECK(record.IsObject());
  } else {
    FUZZ_CHECK(!first.message().empty() && fuzz::isUtf8(first.message()));
  }
  // A check that reads nothing but the record gives the same verdict each time.
  const Status second = validateState(record);
  FUZZ_CHECK(first.ok() == second.ok() && first.message() == second.message());
  return 0;
}
