/*
 * Turns path bytes into UTF-16 and back, and resolves a path to its full literal form. The byte
 * overload of system_path widens its input and hands it to the wide one, which passes an empty
 * string on as failure. A flag shared by the file steers path_code_page, so read_paths_as_utf8
 * must run before the code page is asked for.
 */
#include "host/win32/win32_paths.h"

#include <windows.h>

#include <vector>

namespace morv {

namespace {

bool utf8_paths = false;

}  // namespace

unsigned path_code_page() {
  if (utf8_paths) return CP_UTF8;
  UINT console = GetConsoleCP();
  return console != 0 ? console : GetOEMCP();
}

void read_paths_as_utf8() { utf8_paths = true; }

// The first call measures and the second fills: the 9 bytes of "caf\xc3\xa9.txt" in UTF-8 give n =
// 8. The system call rejects a length of 0, hence the early return.
std::wstring widen(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(code_page, 0, bytes.data(),
                              static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()),
                      &text[0], n);
  return text;
}

std::string narrow(std::wstring_view text, unsigned code_page) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(code_page, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                      &bytes[0], n, nullptr, nullptr);
  return bytes;
}

namespace {

bool starts_with(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring system_path(std::string_view path, unsigned code_page) {
  return system_path(widen(path, code_page));
}

std::wstring system_path(const std::wstring& wide) {
  if (wide.empty()) return std::wstring();
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                               full.data(), nullptr);
    if (n == 0) return std::wstring();
    // On success n is the length without the terminator, so below the buffer size; otherwise it is
    // the size needed, and the loop tries again.
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  std::wstring resolved(full.begin(), full.end());
  if (starts_with(resolved, L"\\\\?\\") || starts_with(resolved, L"\\\\.\\"))
    return resolved;  // already literal, or a device
  // The two leading backslashes go: \\server\share becomes \\?\UNC\server\share.
  if (starts_with(resolved, L"\\\\")) return L"\\\\?\\UNC\\" + resolved.substr(2);
  return L"\\\\?\\" + resolved;
}

}  // namespace morv
