/*
 * Appends time-stamped lines to one file, or to standard error while none is held; the mutex
 * covers replacing the handle as well as each write.
 */
#include "log.h"

#include "platform/platform.h"

namespace lumetra {

bool Log::open(const std::string& path) {
  std::FILE* file = platform::openAppend(path);
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = file;
  return file_ != nullptr;
}

void Log::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void Log::line(const std::string& message) {
  std::string text = platform::localTimestamp() + " " + message + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::FILE* out = file_ ? file_ : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  // Flushed per line, since std::_Exit need not write out buffered text.
  std::fflush(out);
}

}  // namespace lumetra
