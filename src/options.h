// The command line. Options follow one or two dashes; a value comes after "=" or as the next
// argument; a boolean stands alone for true and takes a value only after "="; parsing stops at
// the first argument that is not an option.
#pragma once

#include <string>
#include <vector>

#include "version.h"

namespace lumetra {

inline constexpr char kVersion[] = LUMETRA_VERSION;

struct Options {
  bool serveOnly = false;
  bool portable = false;
  bool uninstall = false;
  long long port = 0;
  std::string dataDir;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  // -1: go on with start-up; otherwise end at once with this status after printing `message`
  // (the usage, preceded by the problem when there is one) on standard error.
  int exitStatus = -1;
  std::string message;
};

ParsedOptions parseOptions(const std::vector<std::string>& args);

// Every option with its type and help text.
std::string usageText();

}  // namespace lumetra
