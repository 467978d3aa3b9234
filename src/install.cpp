#include "install.h"

#include "platform/platform.h"

namespace lumetra {

// Self-installation is not built yet: the build runs the program in place (LUMETRA_SELF_INSTALL
// is "0"), so the program never reaches installIfNeeded; uninstalling says so plainly.
bool installIfNeeded() { return true; }

std::string publisherName() { return std::string(LUMETRA_CONTENT_AUTHOR) + " y " + LUMETRA_PROGRAMMER; }

void uninstallApp() {
  platform::dialog("Esta versión de Lumetra se ejecuta sin instalar: no hay nada que desinstalar.",
                   platform::kStyleError);
}

}  // namespace lumetra
