// The Windows host on a real directory below the system's temporary one.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "host/host.h"
#include "host/win32/win32_access_rules.h"
#include "host/win32/win32_paths.h"
#include "testing/fake_console.h"

namespace morv {
namespace {

constexpr DWORD share_all_modes() {
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

class Win32HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    dir_ = std::wstring(temp) + L"morv-host-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
    host_ = make_native_host(console_);
  }
  void TearDown() override {
    host_.reset();
    remove_tree(dir_);
  }

  static void remove_tree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = dir + L"\\" + name;
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          remove_tree(full);
        else
          DeleteFileW(full.c_str());
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
  }

  // name in the code page of paths, below the scratch directory.
  std::string path(const std::string& name) const {
    return narrow(dir_, path_code_page()) + "\\" + name;
  }
  std::wstring wide(const std::wstring& name) const { return dir_ + L"\\" + name; }

  void put(const std::wstring& name, const std::string& bytes) {
    HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(h);
  }
  std::string get(const std::wstring& name) {
    std::unique_ptr<HostFile> file;
    std::string bytes;
    if (host_->open_read(narrow(wide(name), path_code_page()), &file) != 0)
      return "<missing>";
    char buf[256];
    int err = 0;
    for (long n; (n = file->read(buf, sizeof buf, &err)) > 0;) bytes.append(buf, n);
    return bytes;
  }
  bool exists(const std::wstring& name) {
    return GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void make_read_only(const std::wstring& name) {
    ASSERT_TRUE(SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  int write_temp(const std::string& name, const std::string& bytes,
                 std::unique_ptr<HostFile>* file) {
    if (int err = host_->open_write(path(name), FileStat(), WriteMode::locked_temp, file))
      return err;
    return (*file)->write(bytes.data(), bytes.size());
  }

  std::wstring dir_;
  FakeConsole console_;
  std::unique_ptr<Host> host_;
};

// The handle of "temp.ffp" is its lock: after close no other writer gets
// in, the rename is made while it is held, and the name is free after it.
TEST_F(Win32HostTest, TempFileStaysLockedFromCreationToRename) {
  put(L"t.txt", "old\r\n");
  std::unique_ptr<HostFile> temp;
  ASSERT_EQ(write_temp("temp.ffp", "new\r\n", &temp), 0);
  ASSERT_EQ(temp->sync(), 0);
  ASSERT_EQ(temp->close(), 0);

  HANDLE other = CreateFileW(wide(L"temp.ffp").c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  ASSERT_EQ(host_->replace_file(path("temp.ffp"), path("t.txt"), LinkAtPlace::followed), 0);
  EXPECT_EQ(get(L"t.txt"), "new\r\n");
  EXPECT_FALSE(exists(L"temp.ffp"));
  temp.reset();

  std::unique_ptr<HostFile> next;
  EXPECT_EQ(write_temp("temp.ffp", "x", &next), 0);
}

TEST_F(Win32HostTest, ExistingTempFileIsEmptiedOnlyWhenItMayBeWritten) {
  put(L"temp.ffp", "stale bytes\r\n");
  std::unique_ptr<HostFile> temp;
  ASSERT_EQ(write_temp("temp.ffp", "ab", &temp), 0);
  temp.reset();
  EXPECT_EQ(get(L"temp.ffp"), "ab");

  make_read_only(L"temp.ffp");
  EXPECT_EQ(write_temp("temp.ffp", "cd", &temp), EACCES);
  EXPECT_EQ(get(L"temp.ffp"), "ab");

  ASSERT_TRUE(CreateDirectoryW(wide(L"sub").c_str(), nullptr));
  EXPECT_EQ(write_temp("sub", "x", &temp), EISDIR);
}

// A "temp.ffp" that another program made and keeps open to read it
// (sharing everything) is removed, not emptied and reused: what the run
// writes in the new file never reaches that program's handle, and the new
// file keeps the name's spelling. (One held by a writer is a file in use.)
TEST_F(Win32HostTest, TempFileHeldByAnotherIsNeverReused) {
  put(L"TEMP.FFP", "planted");
  HANDLE planter = CreateFileW(wide(L"TEMP.FFP").c_str(), GENERIC_READ,
                               share_all_modes(), nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(planter, INVALID_HANDLE_VALUE);
  std::unique_ptr<HostFile> temp;
  ASSERT_EQ(write_temp("temp.ffp", "the target's text\r\n", &temp), 0);
  ASSERT_EQ(temp->close(), 0);
  char buf[64];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(planter, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "planted");
  CloseHandle(planter);
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wide(L"temp.ffp").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(std::wstring(found.cFileName), L"TEMP.FFP");
  temp.reset();
  EXPECT_EQ(get(L"temp.ffp"), "the target's text\r\n");
}

// Emptying a temp file of several names would change a file of another name.
TEST_F(Win32HostTest, TempFileWithOtherLinksIsRefused) {
  put(L"other.txt", "another file's bytes\r\n");
  ASSERT_TRUE(CreateHardLinkW(wide(L"temp.ffp").c_str(), wide(L"other.txt").c_str(), nullptr));
  std::unique_ptr<HostFile> temp;
  EXPECT_EQ(write_temp("temp.ffp", "x", &temp), other_links_error);
  EXPECT_EQ(get(L"other.txt"), "another file's bytes\r\n");
}

// The temp file of a target that is the temp file itself is never emptied.
TEST_F(Win32HostTest, TempFileThatIsTheTargetIsRefused) {
  put(L"temp.ffp", "a\r\nb\r\n");
  std::unique_ptr<HostFile> target, temp;
  ASSERT_EQ(host_->open_read(path("temp.ffp"), &target), 0);
  EXPECT_EQ(host_->open_write(path("TEMP.FFP"), target->stat(),
                              WriteMode::locked_temp, &temp),
            same_file_error);
  EXPECT_EQ(host_->check_write(path("temp.ffp"), target->stat()), same_file_error);
  target.reset();
  EXPECT_EQ(get(L"temp.ffp"), "a\r\nb\r\n");
}

// The read-only attribute is DOS's read-only: never deleted or replaced.
TEST_F(Win32HostTest, ReadOnlyFilesAreNeitherDeletedNorReplaced) {
  put(L"t.txt", "keep\r\n");
  put(L"new.txt", "new\r\n");
  make_read_only(L"t.txt");
  EXPECT_EQ(host_->remove_file(path("t.txt")), EACCES);
  EXPECT_EQ(host_->replace_file(path("new.txt"), path("t.txt"), LinkAtPlace::followed), EACCES);
  EXPECT_EQ(host_->check_write(path("t.txt"), FileStat()), EACCES);
  EXPECT_EQ(get(L"t.txt"), "keep\r\n");
  EXPECT_TRUE(exists(L"new.txt"));
  EXPECT_EQ(host_->remove_file(path("new.txt")), 0);
  EXPECT_FALSE(exists(L"new.txt"));
}

// A backup copy in the making is a new file, whatever held its name.
TEST_F(Win32HostTest, NewFileReplacesWhateverHeldTheName) {
  put(L"backup0.$$$", "left over\r\n");
  make_read_only(L"backup0.$$$");
  std::unique_ptr<HostFile> copy;
  ASSERT_EQ(host_->open_write(path("backup0.$$$"), FileStat(), WriteMode::new_file, &copy), 0);
  ASSERT_EQ(copy->write("copy", 4), 0);
  ASSERT_EQ(copy->close(), 0);
  EXPECT_EQ(get(L"backup0.$$$"), "copy");
  EXPECT_EQ(GetFileAttributesW(wide(L"backup0.$$$").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(Win32HostTest, ReplaceKeepsTheTargetsOwnAttributes) {
  put(L"t.txt", "old");
  put(L"temp.ffp", "new");
  ASSERT_TRUE(SetFileAttributesW(wide(L"t.txt").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_EQ(host_->replace_file(path("temp.ffp"), path("t.txt"), LinkAtPlace::followed), 0);
  EXPECT_EQ(get(L"t.txt"), "new");
  // Hidden and system stay; the file has changed, so it is to be archived.
  EXPECT_EQ(GetFileAttributesW(wide(L"t.txt").c_str()) &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE});
}

// The DACL of a file as the system shows it, and whether it is protected
// from inheritance.
std::string dacl_of(const std::wstring& name) {
  DWORD size = 0;
  GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::string descriptor(size, '\0');
  if (size == 0 || !GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, &descriptor[0],
                                     size, &size))
    return "<unreadable>";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorDacl(&descriptor[0], &present, &dacl, &defaulted);
  GetSecurityDescriptorControl(&descriptor[0], &control, &revision);
  std::string shown = (control & SE_DACL_PROTECTED) ? "protected " : "inherits ";
  if (dacl != nullptr) shown.append(reinterpret_cast<const char*>(dacl), dacl->AclSize);
  return shown;
}

// Gives name a protected DACL of explicit entries only: full control for
// SYSTEM and for the user this runs as, nobody else.
void lock_down(const std::wstring& name) {
  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
  CloseHandle(token);
  wchar_t* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
  std::wstring rules = L"D:P(A;;FA;;;SY)(A;;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      rules.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  ASSERT_TRUE(SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, descriptor));
  LocalFree(descriptor);
}

// A replaced target keeps its own access rules: the file put in its place
// got them before its first byte, whatever its folder would pass on.
TEST_F(Win32HostTest, ReplacedTargetKeepsItsOwnAccessRules) {
  put(L"t.txt", "old\r\n");
  lock_down(wide(L"t.txt"));
  std::string before = dacl_of(wide(L"t.txt"));
  std::unique_ptr<HostFile> target, temp;
  ASSERT_EQ(host_->open_read(path("t.txt"), &target), 0);
  ASSERT_EQ(host_->open_write(path("temp.ffp"), target->stat(), WriteMode::locked_temp, &temp),
            0);
  EXPECT_EQ(dacl_of(wide(L"temp.ffp")), before);  // before a byte is written
  ASSERT_EQ(temp->write("new\r\n", 5), 0);
  ASSERT_EQ(temp->close(), 0);
  target.reset();
  ASSERT_EQ(host_->replace_file(path("temp.ffp"), path("t.txt"), LinkAtPlace::followed), 0);
  EXPECT_EQ(get(L"t.txt"), "new\r\n");
  EXPECT_EQ(dacl_of(wide(L"t.txt")), before);
}

// Rules that cannot be read, or cannot be given, make no temp file: the
// target is not replaced, and the failure is told in Windows' own words.
TEST_F(Win32HostTest, AccessRulesThatCannotBeCarriedMakeNoTempFile) {
  AccessRules unreadable, invalid;
  unreadable.error = system_error(ERROR_PRIVILEGE_NOT_HELD);
  invalid.descriptor = std::string(20, '\x7f');  // of a revision there is none of
  for (const AccessRules& rules : {unreadable, invalid}) {
    FileStat like;  // of a file nobody opened
    like.dev = 1;
    like.ino = 2;
    keep_access_rules(like, rules);
    std::unique_ptr<HostFile> temp;
    int err = host_->open_write(path("temp.ffp"), like, WriteMode::locked_temp, &temp);
    EXPECT_LE(err, system_error_base) << err;
    EXPECT_FALSE(exists(L"temp.ffp"));
    EXPECT_EQ(temp, nullptr);
  }
  std::string text = system_error_text(ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
}

// Only a file on a disk is a target; a directory says so.
TEST_F(Win32HostTest, TargetsAreRegularFiles) {
  std::unique_ptr<HostFile> file;
  EXPECT_EQ(host_->open_read("NUL", &file), not_regular_error);
  EXPECT_EQ(host_->open_read(path("nul"), &file), not_regular_error);
  for (const char* console : {"CON", "conin$", "CONOUT$"})
    EXPECT_EQ(host_->open_read(path(console), &file), not_regular_error) << console;
  EXPECT_EQ(host_->check_write("NUL", FileStat()), EINVAL);
  EXPECT_EQ(host_->open_read(narrow(dir_, path_code_page()), &file), EISDIR);
  EXPECT_EQ(host_->open_read(path("missing.txt"), &file), ENOENT);
  EXPECT_EQ(host_->open_read(path("no\\such\\dir.txt"), &file), ENOENT);
}

// A name outside ASCII, given in the code page of paths, is the file the
// system shows with that letter.
TEST_F(Win32HostTest, NonAsciiNamesGoThroughTheCodePage) {
  put(L"caf\u00e9.txt", "bytes");
  std::string name = narrow(L"caf\u00e9.txt", path_code_page());
  ASSERT_EQ(name.find('?'), std::string::npos);
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host_->open_read(path(name), &file), 0);
  EXPECT_EQ(get(L"caf\u00e9.txt"), "bytes");
  std::unique_ptr<HostFile> temp;
  ASSERT_EQ(write_temp("\x84" "b.ffp", "x", &temp), 0);  // a-umlaut in 437 and 850
  temp.reset();
  EXPECT_TRUE(exists(L"\u00e4b.ffp"));
}

TEST_F(Win32HostTest, LongPathsWork) {
  std::string long_dir = path(std::string(150, 'd'));
  ASSERT_EQ(host_->make_dir(long_dir), 0);
  EXPECT_EQ(host_->make_dir(long_dir), EEXIST);
  std::string deeper = long_dir + "\\" + std::string(150, 'e');
  ASSERT_EQ(host_->make_dir(deeper), 0);
  std::unique_ptr<HostFile> temp;
  ASSERT_EQ(host_->open_write(deeper + "\\temp.ffp", FileStat(), WriteMode::locked_temp, &temp), 0);
  temp.reset();
  ASSERT_EQ(host_->replace_file(deeper + "\\temp.ffp", deeper + "\\t.txt", LinkAtPlace::followed), 0);
  std::unique_ptr<HostFile> file;
  EXPECT_EQ(host_->open_read(deeper + "\\t.txt", &file), 0);
}

// Two spellings of one file are one name, as the system spells it.
TEST_F(Win32HostTest, HostPathIsTheSystemsSpelling) {
  put(L"Mixed.TXT", "x");
  std::string by_one, by_other;
  ASSERT_EQ(host_->host_path(path("mixed.txt"), &by_one), 0);
  ASSERT_EQ(host_->host_path(path(".\\MIXED.txt"), &by_other), 0);
  EXPECT_EQ(by_one, by_other);
  EXPECT_EQ(by_one.substr(by_one.size() - 10), "\\Mixed.TXT");
  EXPECT_EQ(by_one.find("\\\\?\\"), std::string::npos);
}

TEST_F(Win32HostTest, InspectTellsKindAndLinks) {
  put(L"one.txt", "x");
  ASSERT_TRUE(CreateHardLinkW(wide(L"two.txt").c_str(), wide(L"one.txt").c_str(), nullptr));
  PathInfo info;
  ASSERT_EQ(host_->inspect(path("two.txt"), &info), 0);
  EXPECT_EQ(info.kind, PathInfo::file);
  EXPECT_EQ(info.reaches, PathInfo::file);
  EXPECT_EQ(info.links, 2u);
  ASSERT_EQ(host_->inspect(narrow(dir_, path_code_page()), &info), 0);
  EXPECT_EQ(info.reaches, PathInfo::directory);
  ASSERT_EQ(host_->inspect(path("missing.txt"), &info), 0);
  EXPECT_EQ(info.kind, PathInfo::missing);
  ASSERT_EQ(host_->inspect("NUL", &info), 0);
  EXPECT_EQ(info.reaches, PathInfo::other);
}

// One run at a time per backup directory, whatever spelling names it; the
// lock goes with the host. The second run is another thread, as the lock
// belongs to the thread that takes it.
TEST_F(Win32HostTest, RunLockExcludesASecondRunUntilTheFirstEnds) {
  std::string dir = narrow(dir_, path_code_page());
  ASSERT_EQ(host_->lock_run(dir, false), 0);
  auto second_run = [&](const std::string& spelling) {
    int got = 0;
    std::thread([&] { got = make_native_host(console_)->lock_run(spelling, false); }).join();
    return got;
  };
  EXPECT_EQ(second_run(dir), busy_error);
  EXPECT_EQ(second_run(dir + "\\.\\"), busy_error);
  // The files of the directory stay free to the run that holds it.
  put(L"inside.txt", "x");
  EXPECT_EQ(get(L"inside.txt"), "x");
  host_.reset();
  EXPECT_EQ(second_run(dir), 0);
}

// Another program that has the directory open, as a folder window or an
// indexer keeps it, is no run: the lock is taken at once.
TEST_F(Win32HostTest, RunLockIgnoresOtherProgramsHoldingTheDirectory) {
  HANDLE folder = CreateFileW(dir_.c_str(), FILE_LIST_DIRECTORY, share_all_modes(),
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(host_->lock_run(narrow(dir_, path_code_page()), false), 0);
  CloseHandle(folder);
}

}  // namespace
}  // namespace morv
