// Stands in for powershell.exe in scripts/wine-install.sh (wine's own is a stub that runs
// nothing and always succeeds). Appends its own path and its arguments, one a line, then an
// empty line, to the file named by LUMETRA_FAKE_POWERSHELL_LOG, and ends with the status in
// LUMETRA_FAKE_POWERSHELL_STATUS (0 when unset).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  const wchar_t* log = _wgetenv(L"LUMETRA_FAKE_POWERSHELL_LOG");
  if (log && args) {
    if (FILE* out = _wfopen(log, L"ab")) {
      wchar_t self[MAX_PATH] = {};
      GetModuleFileNameW(nullptr, self, MAX_PATH);
      std::fprintf(out, "%s\n", utf8(self).c_str());
      for (int i = 1; i < count; ++i) std::fprintf(out, "%s\n", utf8(args[i]).c_str());
      std::fputs("\n", out);
      std::fclose(out);
    }
  }
  const wchar_t* status = _wgetenv(L"LUMETRA_FAKE_POWERSHELL_STATUS");
  return status ? _wtoi(status) : 0;
}
