// Start-up pieces that are plain functions, so tests can reach them without a process.
#pragma once

#include <optional>
#include <string>

#include "status.h"
#include "storage.h"

namespace lumetra {

// Decides what the single-instance hand-off does with the reply to its ping.
enum class HandOff { startOwn, openRunning, refuse };
HandOff judgePing(int status, const std::string& body);

// The url and key of runtime.json, when the file announces a usable instance (an url of the
// form "http://127.0.0.1:..."); missing members read as empty strings.
bool readRuntime(const std::string& text, std::string& url, std::string& key);

// What the instance that runtime.json names answered to a ping sent with its key, within one
// second in all. Nothing when the file names no usable instance or no answer came in time.
struct PingAnswer {
  std::string url;
  std::string key;
  int status = 0;
  std::string body;
};
std::optional<PingAnswer> pingRunningInstance(const DataDir& data);

// The text of runtime.json.
std::string runtimeJson(const std::string& url, const std::string& key);

// 64 lowercase hexadecimal characters from 32 bytes of the secure random source.
Result<std::string> newRunKey();

}  // namespace lumetra
