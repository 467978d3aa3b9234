// The data directory and the one way a file is replaced.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "status.h"

namespace lumetra {

// Replaces the file at path with data so that a reader sees the old or the new bytes, never a
// mixture, and an interruption leaves one of them whole. With keepBackup the previous bytes
// are first copied to path + ".bak" (a plain write). The target is never opened for writing.
Status atomicWrite(const std::string& path, std::string_view data, bool keepBackup);

// A temporary file beside `path` that receives its bytes in pieces, for a request body that is
// written while it arrives. The first failure is kept and reported by finish(). Unless
// finish() hands the file over, the destructor removes it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void append(std::string_view data);
  // Flushes and closes the file and gives its name to the caller, who commits or discards it.
  Result<std::string> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Pieces of atomicWrite, for a caller whose TemporaryFile was written while a body arrived:
// backupFile keeps the current file as path + ".bak", commitTemporary moves the finished
// temporary file over path. The temporary name is always removed afterwards
// (discardTemporary when the caller gives up).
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
