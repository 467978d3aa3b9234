// The data directory and the one way a file is replaced.
#pragma once

#include <string>
#include <string_view>

#include "status.h"

namespace lumetra {

// Replaces the file at path with data so that a reader sees the old or the new bytes, never a
// mixture, and an interruption leaves one of them whole. With keepBackup the previous bytes
// are first copied to path + ".bak" (a plain write). The target is never opened for writing.
Status atomicWrite(const std::string& path, std::string_view data, bool keepBackup);

// Pieces of atomicWrite, for callers that overlap the durable write of a large file with
// other work: writeTemporary returns the name of a new, flushed and closed file beside path;
// commitTemporary makes the optional backup and moves the file over path. The temporary name
// is always removed afterwards (discardTemporary when the caller gives up).
Result<std::string> writeTemporary(const std::string& path, std::string_view data);
Status backupFile(const std::string& path);
Status commitTemporary(const std::string& temporary, const std::string& path);
void discardTemporary(const std::string& temporary);

// Paths inside the data directory.
class DataDir {
 public:
  explicit DataDir(std::string root = {}) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }
  std::string file(std::string_view name) const;     // <root>/<name>
  std::string content(std::string_view name) const;  // <root>/content/<name>
  std::string docs(std::string_view name) const;     // <root>/content/docs/<name>
  std::string contentFolder() const;
  std::string docsFolder() const;

 private:
  std::string root_;
};

}  // namespace lumetra
