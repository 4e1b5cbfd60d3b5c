// Test helper: holds a file or a directory open as another program would.
//   hold_open file PATH     a file opened without sharing, as a viewer or a
//                           program that writes it keeps it
//   hold_open viewer PATH   a file opened for reading, sharing reading
//                           only, as a viewer keeps what it shows
//   hold_open folder PATH   a directory opened for listing, sharing all, as
//                           a folder window or an indexer keeps it
// Prints "held" once it is open, and lets it go on a line of input.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count != 3) return 2;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (std::wcscmp(args[1], L"folder") == 0)
    h = CreateFileW(args[2], FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  else if (std::wcscmp(args[1], L"viewer") == 0)
    h = CreateFileW(args[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                    nullptr);
  else if (std::wcscmp(args[1], L"file") == 0)
    h = CreateFileW(args[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0,
                    nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  std::printf("held\n");
  std::fflush(stdout);
  char line[64];
  std::fgets(line, sizeof line, stdin);
  CloseHandle(h);
  return 0;
}
