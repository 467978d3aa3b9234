// The one log: app.log in the data directory, appended, one line per event, each starting
// with the local date and time. Until the file is open, and when it cannot be, lines go to
// standard error.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace lumetra {

class Log {
 public:
  ~Log() { close(); }
  // Opens path for appending; false (and lines keep going to standard error) when it cannot.
  bool open(const std::string& path);
  void close();
  void line(const std::string& message);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace lumetra
