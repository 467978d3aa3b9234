// Start-up pieces that are plain functions, so tests can reach them without a process.
#pragma once

#include <string>

#include "status.h"

namespace lumetra {

// Decides what the single-instance hand-off does with the reply to its ping.
enum class HandOff { startOwn, openRunning, refuse };
HandOff judgePing(int status, const std::string& body);

// The url and key of runtime.json, when the file announces a usable instance (an url of the
// form "http://127.0.0.1:..."); missing members read as empty strings.
bool readRuntime(const std::string& text, std::string& url, std::string& key);

// The text of runtime.json.
std::string runtimeJson(const std::string& url, const std::string& key);

// 64 lowercase hexadecimal characters from 32 bytes of the secure random source.
Result<std::string> newRunKey();

}  // namespace lumetra
