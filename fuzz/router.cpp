// The request guard and the route table, fed the pieces of a request as the HTTP library
// hands them over. Input: one field a line, in the order method, path (percent-decoded here, as
// the library decodes it), query, Host, X-App-Key, Origin, Range, If-Modified-Since, If-Range,
// If-Match, and "1" when a body follows.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "campus.h"

namespace {

std::string decodePercent(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

const std::string* header(const lumetra::Response& response, std::string_view name) {
  for (const auto& [n, v] : response.headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumetra;
  using lumetra::fuzz::campus;
  fuzz::Campus& c = campus();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  for (std::size_t at = 0; at <= input.size() && fields.size() < 11;) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    fields.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  fields.resize(11);

  Request request;
  request.method = fields[0];
  request.path = decodePercent(fields[1]);
  request.query = fields[2];
  request.host = fields[3];
  request.key = fields[4];
  request.origin = fields[5];
  request.range = fields[6];
  request.ifModifiedSince = fields[7];
  request.ifRange = fields[8];
  request.ifMatch = fields[9];
  request.hasBody = fields[10] == "1";
  // The library never hands over a path that does not start with "/".
  if (request.path.empty() || request.path[0] != '/') return 0;

  Response response;
  const bool answered = routeWithoutBody(c.context, request, response);
  const bool hostOk = request.host == fuzz::kHost;
  const bool apiPath = request.path.rfind("/api/", 0) == 0;

  if (!hostOk) {
    // Nothing but the refusal reaches a page that named another host.
    FUZZ_CHECK(answered && response.status == 403 && !response.guarded && !response.file && response.memory.empty());
    return 0;
  }
  FUZZ_CHECK(response.guarded);
  if (apiPath && request.key != fuzz::kKey) FUZZ_CHECK(answered && response.status == 403);
  const bool write = request.method != "GET" && request.method != "HEAD";
  if (write && !request.origin.empty() && request.origin != c.context.serverUrl) {
    FUZZ_CHECK(answered && response.status == 403);
  }
  if (!answered) {
    // Only a write to the API with a body goes on to have its body read.
    FUZZ_CHECK(apiPath && request.hasBody && request.key == fuzz::kKey && cleanPath(request.path) == request.path);
    return 0;
  }
  static const int known[] = {200, 206, 301, 304, 400, 403, 404, 405, 409, 416, 500};
  FUZZ_CHECK(std::find(std::begin(known), std::end(known), response.status) != std::end(known));
  if (response.status == 301) {
    const std::string* location = header(response, "Location");
    FUZZ_CHECK(location && !location->empty() && (*location)[0] == '/');
    // The target is a path of this server, never another host ("//evil" would be one).
    FUZZ_CHECK(location->size() < 2 || (*location)[1] != '/');
    if (!response.body.empty()) {
      // The link text copies the request: no byte of it may open or close markup.
      const std::string open = "<a href=\"";
      const std::string close = "\">Moved Permanently</a>.\n\n";
      const std::string& body = response.body;
      FUZZ_CHECK(body.rfind(open, 0) == 0 && body.size() >= open.size() + close.size() &&
                 body.compare(body.size() - close.size(), close.size(), close) == 0);
      std::string_view href(body.data() + open.size(), body.size() - open.size() - close.size());
      FUZZ_CHECK(href.find_first_of("<>\"'") == std::string_view::npos);
    }
  }
  if (response.file) {
    FUZZ_CHECK(response.offset <= response.file->size() &&
               response.length <= response.file->size() - response.offset);
  }
  if (!response.memory.empty() || response.length > 0) {
    FUZZ_CHECK(response.file || response.offset + response.length <= response.memory.size());
  }
  return 0;
}
