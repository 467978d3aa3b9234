// cpp-httplib with the settings of this program. Include this, never httplib.h directly, so
// every translation unit sees the same configuration.
#pragma once

#include <cstddef>

// A request header line may be as long as the whole header block is allowed to be (1 MiB).
#define CPPHTTPLIB_HEADER_MAX_LENGTH 1048576
// Request bodies of many megabytes arrive in 64 KiB reads instead of 4 KiB ones.
#define CPPHTTPLIB_RECV_BUFSIZ std::size_t(65536u)

// The study window opens several connections at once; a queue of 5 (the library's default)
// overflows, and connections are then refused or reset.
#define CPPHTTPLIB_LISTEN_BACKLOG 128

#include "httplib.h"
