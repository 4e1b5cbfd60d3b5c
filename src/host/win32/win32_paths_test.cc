#include "host/win32/win32_paths.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

// A name with a letter outside ASCII means the same file in every code
// page that has the letter, each with its own byte.
TEST(Win32Paths, BytesAreReadInTheCodePageOfPaths) {
  const struct {
    unsigned code_page;
    std::string bytes;
  } cases[] = {
      {437, "caf\x82.txt"},      // OEM United States
      {850, "caf\x82.txt"},      // OEM Multilingual Latin 1
      {1252, "caf\xe9.txt"},     // ANSI Latin 1
      {65001, "caf\xc3\xa9.txt"} // UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(widen(c.bytes, c.code_page), L"caf\u00e9.txt");
    EXPECT_EQ(narrow(L"caf\u00e9.txt", c.code_page), c.bytes);
  }
  EXPECT_EQ(narrow(L"\u65e5.txt", 437), "?.txt");  // not in the code page
}

TEST(Win32Paths, FullPathsInTheLiteralForm) {
  EXPECT_EQ(system_path("c:\\dos\\backup", 437), L"\\\\?\\c:\\dos\\backup");
  EXPECT_EQ(system_path("C:/dos/./x/../backup0", 437), L"\\\\?\\C:\\dos\\backup0");
  // ".." at the root stays at the root, as on DOS.
  EXPECT_EQ(system_path("c:\\..\\..\\t.txt", 437), L"\\\\?\\c:\\t.txt");
  EXPECT_EQ(system_path("\\\\server\\share\\t.txt", 437),
            L"\\\\?\\UNC\\server\\share\\t.txt");
  // A path longer than the old limit of 260 keeps every name.
  std::string dir(200, 'd');
  std::wstring wide_dir(200, L'd');
  EXPECT_EQ(system_path("c:\\" + dir + "\\" + dir + "\\t.txt", 437),
            L"\\\\?\\c:\\" + wide_dir + L"\\" + wide_dir + L"\\t.txt");
}

TEST(Win32Paths, DevicesKeepTheirSystemNames) {
  EXPECT_EQ(system_path("NUL", 437), L"\\\\.\\NUL");
  EXPECT_EQ(system_path("c:\\dos\\nul", 437), L"\\\\.\\nul");
  EXPECT_EQ(system_path("COM1", 437), L"\\\\.\\COM1");
}

}  // namespace
}  // namespace morv
