// Per-user installation and removal of the program.
#pragma once

#include <string>

namespace lumetra {

// True when this process is the installed copy and start-up goes on; false when it must end
// now (the installed copy has been started, the user declined, or a failure was shown).
bool installIfNeeded();

// Removes the installation and keeps the learner's data.
void uninstallApp();

// The publisher of the uninstall entry: the content author's and the programmer's names (from
// web/config.js, read by the build) joined by " y ".
std::string publisherName();

}  // namespace lumetra
