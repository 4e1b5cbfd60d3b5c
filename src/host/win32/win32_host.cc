// The host layer on Windows: the system's own drives and per-drive current
// directories are used as they are, and every path goes to the system's
// wide-character calls (win32_paths.h says how bytes become a path). Its
// console is win32_console.cc.
//
// "temp.ffp" is locked by its share mode: it is held without write
// sharing from its creation to its rename. The run lock is a mutex named
// for the backup directory, which no other program takes: a folder window
// or an indexer that has the directory open never holds a run up.
#include <direct.h>
#include <windows.h>
#include <aclapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/win32/win32_access_rules.h"
#include "host/win32/win32_calls.h"
#include "host/image/image_host.h"
#include "host/interrupts.h"
#include "host/win32/win32_lines.h"
#include "host/win32/win32_paths.h"
#include "host/write_rule.h"

namespace morv {

namespace {

// A failure told in Windows' own words.
int own_words_error() { return system_error(GetLastError()); }


// Another program may hold a file without sharing it: a virus scanner or
// an indexer looks at a new file for a moment, a viewer keeps it open. An
// attempt that meets a sharing violation is made again for a short while,
// said on the error stream once the wait passes a second, and then fails
// with the sharing violation. attempt returns whether it succeeded and
// leaves the system's error when it did not. Inside an interrupts::Hold
// (in_hold) the wait lets an interrupt in, as any wait must.
constexpr ULONGLONG sharing_wait_ms = 3000;
constexpr ULONGLONG sharing_notice_ms = 1000;

template <class Attempt>
bool while_shared(const std::string& path, bool in_hold, Attempt attempt) {
  ULONGLONG start = GetTickCount64();
  bool told = false;
  while (!attempt()) {
    DWORD error = GetLastError();
    ULONGLONG waited = GetTickCount64() - start;
    if (error != ERROR_SHARING_VIOLATION || waited >= sharing_wait_ms) {
      SetLastError(error);
      return false;
    }
    if (!told && waited >= sharing_notice_ms) {
      write_all(STD_ERROR_HANDLE,
                lines_for(STD_ERROR_HANDLE,
                          "Waiting for another program to let go of " + path + "...\n"));
      told = true;
    }
    if (in_hold) {
      interrupts::Allow wait;
      Sleep(50);
    } else {
      Sleep(50);
    }
  }
  return true;
}

// Attributes of the file a handle is open on; false with the error set.
bool file_info(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(h, info) != 0;
}

FileStat file_stat(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStat fs;
  fs.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  fs.dev = info.dwVolumeSerialNumber;
  fs.ino = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
           info.nFileIndexLow;
  return fs;
}

bool same_file(const FileStat& a, const FileStat& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// A locked file ("temp.ffp") keeps its handle past close: the handle is the
// lock, and it must last until the file has been renamed into place, so
// close only ends the use of the file and destruction lets it go.
class Win32File : public HostFile {
 public:
  Win32File(HANDLE h, const FileStat& stat, bool locked)
      : h_(h), locked_(locked), stat_(stat) {}

  ~Win32File() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  long read(char* buf, size_t n, int* err) override {
    if (closed_) {
      *err = EBADF;
      return -1;
    }
    DWORD got = 0;
    if (!ReadFile(h_, buf, chunk_of(n), &got, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
      *err = errno_of(error);
      return -1;
    }
    return static_cast<long>(got);
  }
  int write(const char* buf, size_t n) override {
    if (closed_) return EBADF;
    while (n > 0) {
      DWORD put = 0;
      if (!WriteFile(h_, buf, chunk_of(n), &put, nullptr)) return last_error();
      buf += put;
      n -= put;
    }
    return 0;
  }
  int sync() override {
    if (closed_) return EBADF;
    return FlushFileBuffers(h_) ? 0 : last_error();
  }
  int close() override {
    if (closed_) return 0;
    closed_ = true;
    if (locked_) return 0;
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok ? 0 : last_error();
  }
  const FileStat& stat() const override { return stat_; }

 private:
  HANDLE h_;
  bool locked_;
  bool closed_ = false;
  FileStat stat_;
};

DWORD attributes_of(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool exists(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }

bool read_only(DWORD attributes) {
  return exists(attributes) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         (attributes & FILE_ATTRIBUTE_READONLY);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether this process may read and set audit rules (a SACL): only with
// the privilege for them, which is turned on where the account holds it.
bool may_audit() {
  static const bool held = [] {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          &token))
      return false;
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool on = LookupPrivilegeValueW(nullptr, L"SeSecurityPrivilege", &wanted.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
    CloseHandle(token);
    return on;
  }();
  return held;
}

// Whether the volume of the file open at h keeps access rules (not FAT).
bool keeps_access_rules(HANDLE h) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags,
                                       nullptr, 0) &&
         (flags & FILE_PERSISTENT_ACLS);
}

// The access rules of the file open for reading at h: its security
// descriptor, self-relative, with owner, group and DACL (its protection
// from inheritance is in its control bits), and the SACL where this process
// may read it. Empty on a volume that keeps none.
int read_access_rules(HANDLE h, std::string* rules) {
  rules->clear();
  if (!keeps_access_rules(h)) return 0;
  SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  HANDLE from = h;  // opened for reading, which lets its owner, group and DACL be read
  if (may_audit()) {
    from = ReOpenFile(h, READ_CONTROL | ACCESS_SYSTEM_SECURITY, share_all, 0);
    if (from == INVALID_HANDLE_VALUE) return own_words_error();
    parts |= SACL_SECURITY_INFORMATION;
  }
  DWORD size = 0;
  bool ok = GetKernelObjectSecurity(from, parts, nullptr, 0, &size) ||
            GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  if (ok) {
    rules->resize(size);
    ok = GetKernelObjectSecurity(from, parts, &(*rules)[0], size, &size);
  }
  int err = ok ? 0 : own_words_error();
  if (from != h) CloseHandle(from);
  if (err != 0) rules->clear();
  return err;
}

// The parts of a descriptor that a file takes over (null where it has none).
struct RulesParts {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL dacl_present = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

bool parts_of(PSECURITY_DESCRIPTOR descriptor, RulesParts* parts) {
  BOOL defaulted;
  DWORD revision;
  return GetSecurityDescriptorOwner(descriptor, &parts->owner, &defaulted) &&
         GetSecurityDescriptorDacl(descriptor, &parts->dacl_present, &parts->dacl,
                                   &defaulted) &&
         GetSecurityDescriptorControl(descriptor, &parts->control, &revision);
}

bool same_owner(const RulesParts& a, const RulesParts& b) {
  return a.owner && b.owner ? EqualSid(a.owner, b.owner) != 0 : a.owner == b.owner;
}

// The same DACL, byte for byte, protected from inheritance or not alike.
bool same_dacl(const RulesParts& a, const RulesParts& b) {
  if (a.dacl_present != b.dacl_present || (a.dacl == nullptr) != (b.dacl == nullptr) ||
      (a.control & SE_DACL_PROTECTED) != (b.control & SE_DACL_PROTECTED))
    return false;
  return a.dacl == nullptr ||
         (a.dacl->AclSize == b.dacl->AclSize && memcmp(a.dacl, b.dacl, a.dacl->AclSize) == 0);
}

// Gives the file open at h (with READ_CONTROL and WRITE_DAC) the access
// rules of another, all before a byte is written to it: the DACL as it is
// (a protected one stays protected; the entries an unprotected one
// inherited are kept as they came from the other file's folder, whatever
// this file's folder would pass on), the SACL where this process may set
// it, and owner and group where the system lets this process give them.
// A part the file holds already is not given again: under Wine giving a
// DACL rewrites the Unix mode by a mapping of its own (the group gets the
// owner's rights), so what is already so is left as it is.
int give_access_rules(HANDLE h, const std::string& rules) {
  if (rules.empty()) return 0;
  auto descriptor = const_cast<char*>(rules.data());
  std::string own_rules;
  if (int err = read_access_rules(h, &own_rules)) return err;
  RulesParts want, own;
  if (!parts_of(descriptor, &want) || (!own_rules.empty() && !parts_of(&own_rules[0], &own)))
    return own_words_error();
  // Another owner is only given where this process may: the file stays
  // its maker's otherwise.
  if (own_rules.empty() || !same_owner(want, own)) {
    HANDLE owner = ReOpenFile(h, WRITE_OWNER, share_all, 0);
    if (owner != INVALID_HANDLE_VALUE) {
      SetKernelObjectSecurity(owner, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                              descriptor);
      CloseHandle(owner);
    }
  }
  if (may_audit() && (want.control & SE_SACL_PRESENT)) {
    HANDLE audit = ReOpenFile(h, ACCESS_SYSTEM_SECURITY, share_all, 0);
    if (audit == INVALID_HANDLE_VALUE) return own_words_error();
    bool ok = SetKernelObjectSecurity(audit, SACL_SECURITY_INFORMATION, descriptor);
    int err = ok ? 0 : own_words_error();
    CloseHandle(audit);
    if (err != 0) return err;
  }
  if (!own_rules.empty() && same_dacl(want, own)) return 0;
  if (!(want.control & SE_DACL_PROTECTED))
    return SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, descriptor) ? 0
                                                                             : own_words_error();
  DWORD error = SetSecurityInfo(h, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, want.dacl, nullptr);
  return error == ERROR_SUCCESS ? 0 : system_error(error);
}

// Whether a full path names a device ("\\.\CON", "\\.\COM1"), which is
// never opened as a file: a console's own names (CON, CONIN$, CONOUT$)
// open as no file at all, and a port may wait.
bool names_device(const std::wstring& name) { return name.compare(0, 4, L"\\\\.\\") == 0; }

// Opens path for reading. A directory fails with EISDIR; with regular_only,
// anything but a file on a disk (a device, a pipe) fails with
// not_regular_error before a byte of it is read.
// The path as the program spells it (for messages) and the system's name
// for it.
int open_for_reading(const std::string& path, const std::wstring& name,
                     bool regular_only, std::unique_ptr<HostFile>* file) {
  if (name.empty()) return ENOENT;
  if (regular_only && names_device(name)) return not_regular_error;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!while_shared(path, false, [&] {
        h = CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr,
                        OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
        return h != INVALID_HANDLE_VALUE;
      }))
    return last_error();
  BY_HANDLE_FILE_INFORMATION info = {};
  int err = 0;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    err = regular_only ? not_regular_error : 0;
  } else if (!file_info(h, &info)) {
    err = last_error();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    err = EISDIR;
  }
  if (err != 0) {
    CloseHandle(h);
    return err;
  }
  // The rules of a file that may be replaced: a read-only one never is.
  FileStat stat = file_stat(info);
  if (regular_only && !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    AccessRules rules;
    rules.error = read_access_rules(h, &rules.descriptor);
    keep_access_rules(stat, std::move(rules));
  }
  file->reset(new Win32File(h, stat, false));
  return 0;
}

// What the write rule needs of the file open at h (a link not followed)
// that a file in place of like is to be written over.
int facts_of(HANDLE h, const FileStat& like, BY_HANDLE_FILE_INFORMATION* info,
             PathFacts* facts) {
  if (!file_info(h, info)) return last_error();
  DWORD attributes = info->dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    facts->kind = PathInfo::link;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    facts->kind = PathInfo::directory;
  else if (GetFileType(h) != FILE_TYPE_DISK)
    facts->kind = PathInfo::other;
  else
    facts->kind = PathInfo::file;
  facts->read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  facts->same_file = same_file(file_stat(*info), like);
  facts->links = info->nNumberOfLinks;
  return 0;
}

// The directory that holds a full path, without its last separator but
// for a drive's root ("\\?\C:\").
std::wstring directory_of(const std::wstring& name) {
  size_t slash = name.find_last_of(L'\\');
  if (slash == std::wstring::npos) return name;
  return name.substr(0, slash > 0 && name[slash - 1] == L':' ? slash + 1 : slash);
}

// The name as the folder spells it, where a file of that name is there (a
// "TEMP.FFP" in capitals); else the name as given.
std::wstring spelled_as_found(const std::wstring& name) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(name.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return name;
  FindClose(h);
  return directory_of(name) + (directory_of(name).back() == L'\\' ? L"" : L"\\") +
         found.cFileName;
}

// Renames the file open at h (with DELETE) to leaf in the folder open at
// folder, over a file there, through the system's own call: the name is
// taken relative to the folder's handle, never looked up again from a path
// (SetFileInformationByHandle reads a path into it). False with the
// system's error set.
bool rename_into(HANDLE h, HANDLE folder, const std::wstring& leaf, bool over = true) {
  using Status = LONG;
  struct IoStatus {
    union {
      Status status;
      void* pointer;
    };
    ULONG_PTR information;
  };
  using SetInformation = Status(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  using ToError = ULONG(WINAPI*)(Status);
  static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  static const auto set_information = reinterpret_cast<SetInformation>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
  static const auto to_error = reinterpret_cast<ToError>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (!set_information || !to_error) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  constexpr int file_rename_information = 10;
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + (leaf.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  rename->ReplaceIfExists = over ? TRUE : FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(leaf.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, leaf.c_str(), (leaf.size() + 1) * sizeof(wchar_t));
  IoStatus io = {};
  Status status = set_information(h, &io, rename, static_cast<ULONG>(buf.size()),
                                  file_rename_information);
  if (status >= 0) return true;
  SetLastError(to_error(status));
  return false;
}

// Removes the file open at h (opened with DELETE): it goes once the handle
// is closed, whoever else still reads it.
bool remove_by_handle(HANDLE h) {
  FILE_DISPOSITION_INFO gone = {TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != 0;
}

// The same for the file open at h under name, whose name is freed at once:
// a file another program still has open keeps its name while it waits to
// go, so it is first renamed to a name of its own in its folder.
bool remove_from_name(HANDLE h, const std::wstring& name) {
  HANDLE folder = CreateFileW(directory_of(name).c_str(),
                              FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE, share_all,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder != INVALID_HANDLE_VALUE) {
    wchar_t leaf[64];
    swprintf(leaf, 64, L"morv-%lu-%llu.gone", GetCurrentProcessId(), GetTickCount64());
    rename_into(h, folder, leaf, false);
    CloseHandle(folder);
  }
  return remove_by_handle(h);
}

// "temp.ffp": always a new file, made with CREATE_NEW and never through a
// link, held against every other writer from here to the rename (shared
// for reading, and for deleting so that it can be renamed while open).
// One already there is first opened as a writer would (a run that holds
// it makes this one wait), checked as a file that would be emptied, and
// removed by that handle, so that nobody who had it open reads what is
// written now; the new file keeps its spelling. It gets like's access
// rules before a byte is written, so that the file put in like's place
// lets nobody do more with it than before; where they cannot be read or
// given, no temp file is made.
int open_locked_temp(const std::string& path, const std::wstring& name,
                     const FileStat& like, std::unique_ptr<HostFile>* file) {
  const AccessRules& rules = access_rules_of(like);
  if (rules.error != 0) return rules.error;
  DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  if (!rules.descriptor.empty()) access |= READ_CONTROL | WRITE_DAC;
  for (int attempt = 0; attempt < 64; ++attempt) {
    // What is there is told first without opening its data (a pipe), and
    // whatever the attributes say (a pipe has none).
    std::wstring made = name;
    HANDLE seen = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (seen != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info = {};
      PathFacts found;
      int err = facts_of(seen, like, &info, &found);
      CloseHandle(seen);
      // A directory does not open for writing: it is told apart before.
      if (err == 0 && found.kind == PathInfo::directory) err = EISDIR;
      if (err == 0) err = write_refusal(found, WriteUse::empty_in_place);
      if (err != 0) return err;
      HANDLE old = INVALID_HANDLE_VALUE;
      if (!while_shared(path, true, [&] {
            old = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return old != INVALID_HANDLE_VALUE;
          })) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        return last_error();
      }
      // What is open now is checked again: a name swapped in meanwhile.
      err = facts_of(old, like, &info, &found);
      if (err == 0) err = write_refusal(found, WriteUse::empty_in_place);
      if (err == 0) made = spelled_as_found(name);
      if (err == 0 && !remove_from_name(old, name)) err = last_error();
      CloseHandle(old);
      if (err != 0) return err;
    } else if (DWORD error = GetLastError();
               error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return errno_of(error);
    }
    HANDLE h = CreateFileW(made.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return errno_of(error);
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    int err = file_info(h, &info) ? 0 : last_error();
    if (err == 0) err = give_access_rules(h, rules.descriptor);
    if (err != 0) {
      CloseHandle(h);
      DeleteFileW(made.c_str());  // made here, and empty
      return err;
    }
    file->reset(new Win32File(h, file_stat(info), true));
    return 0;
  }
  return system_error(ERROR_SHARING_VIOLATION);  // another kept making it
}

// A backup copy in the making: always a new file, whatever the name held
// (a link, or a read-only leftover, is only a name, and goes). Shared for
// deleting, so that an interrupt can remove it while it is open.
int open_new_file(const std::string& path, const std::wstring& name,
                  std::unique_ptr<HostFile>* file) {
  for (;;) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info = {};
      if (!file_info(h, &info)) {
        int err = last_error();
        CloseHandle(h);
        return err;
      }
      file->reset(new Win32File(h, file_stat(info), false));
      return 0;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return errno_of(error);
    DWORD attributes = attributes_of(name);
    if (exists(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return EISDIR;
    if (read_only(attributes))
      SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!while_shared(path, true, [&] { return DeleteFileW(name.c_str()) != 0; }) &&
        GetLastError() != ERROR_FILE_NOT_FOUND)
      return last_error();
  }
}

// Where a replace lands: the file a link at name points to, so that the
// link stays a link.
std::wstring final_path(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return name;
  std::vector<wchar_t> buf(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return name;
  return std::wstring(buf.data(), n);
}

// What name is, without opening it for its data; a link followed unless
// flags say FILE_FLAG_OPEN_REPARSE_POINT.
int look_at(const std::wstring& name, DWORD flags,
            BY_HANDLE_FILE_INFORMATION* info, PathInfo::Kind* kind) {
  HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  bool known = file_info(h, info);
  int err = known || !disk ? 0 : last_error();
  CloseHandle(h);
  if (!disk)
    *kind = PathInfo::other;
  else if (known)
    *kind = (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathInfo::directory
                                                                : PathInfo::file;
  return err;
}

// The serial number of the volume a directory is on, its links followed
// (a volume mounted in a folder, or a folder that is a link to one, has
// its own); false where it cannot be told.
bool volume_of(const std::wstring& directory, DWORD* serial) {
  BY_HANDLE_FILE_INFORMATION info = {};
  PathInfo::Kind kind = PathInfo::missing;
  if (look_at(directory, 0, &info, &kind) != 0 || kind != PathInfo::directory) return false;
  *serial = info.dwVolumeSerialNumber;
  return true;
}

// A path as a person types it: without the literal-form prefix.
std::wstring shown_path(const std::wstring& name) {
  if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + name.substr(8);
  if (name.compare(0, 4, L"\\\\?\\") == 0) return name.substr(4);
  return name;
}

// A rename over target that failed as access denied because another
// program holds target open without sharing its deletion is told as the
// sharing violation it is; the error is left as the system's otherwise.
void told_as_shared(const std::wstring& target) {
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    HANDLE h = CreateFileW(target.c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    else if (GetLastError() == ERROR_SHARING_VIOLATION)
      error = ERROR_SHARING_VIOLATION;
  }
  SetLastError(error);
}

// What a replaced file keeps of its own besides its bytes.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The program's arguments as the command line holds them (UTF-16), each
// beside the bytes the program reads it as: no code page spells every name,
// so a format file named there is opened by the name itself.
std::vector<std::pair<std::string, std::wstring>>& command_line() {
  static std::vector<std::pair<std::string, std::wstring>> args;
  return args;
}

// The system's name for the format file's name as the program has it.
std::wstring format_file_name(const std::string& host_path) {
  for (const auto& arg : command_line())
    if (arg.first == host_path) return system_path(arg.second);
  return system_path(host_path, path_code_page());
}

class Win32Host : public Host {
 public:
  Win32Host() { interrupts::install(); }
  ~Win32Host() override {
    if (run_lock_held_) {
      locks_of_this_process().erase(run_lock_id_);
      ReleaseMutex(run_lock_);
    }
    if (run_lock_ != nullptr) CloseHandle(run_lock_);
  }

  // DOS and cmd.exe keep a current directory for each drive. Windows keeps
  // one for the process, and cmd.exe the others in its "=X:" variables,
  // which the system reads for a path such as "c:config.sys" and on a
  // change of drive: leaving a drive records its current directory there,
  // so that coming back finds it again, in a run that no cmd.exe started
  // too.
  void set_drive(int n) override {
    if (n < 0 || n >= 26) return;
    std::vector<wchar_t> here(MAX_PATH);
    DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data());
    if (size >= here.size()) {
      here.resize(size);
      size = GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data());
    }
    if (size >= 2 && size < here.size() && here[1] == L':') {
      wchar_t variable[] = {L'=', static_cast<wchar_t>(towupper(here[0])), L':', L'\0'};
      SetEnvironmentVariableW(variable, here.data());
    }
    _chdrive(n + 1);
  }
  int get_drive() override { return _getdrive() - 1; }

  // The format file may be anything that reads, a pipe included.
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override {
    return open_for_reading(host_path, format_file_name(host_path), false, file);
  }
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override {
    return open_for_reading(path, system_path(path, path_code_page()), true, file);
  }
  void paths_are_utf8() override { read_paths_as_utf8(); }

  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override {
    std::wstring name = system_path(path, path_code_page());
    if (name.empty()) return ENOENT;
    interrupts::Hold hold;
    int err = mode == WriteMode::locked_temp ? open_locked_temp(path, name, like, file)
                                             : open_new_file(path, name, file);
    if (err == 0) interrupts::add(name);
    return err;
  }

  int check_write(const std::string& path, const FileStat& like) override {
    std::wstring name = system_path(path, path_code_page());
    if (name.empty()) return ENOENT;
    HANDLE h = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      int err = last_error();
      return err == ENOENT ? 0 : err;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    PathFacts found;
    int err = facts_of(h, like, &info, &found);
    CloseHandle(h);
    return err != 0 ? err : write_refusal(found, WriteUse::check);
  }

  // The full path as the system spells it (of the file a link names), so
  // that two spellings of one file are one name.
  int host_path(const std::string& path, std::string* host_path) override {
    unsigned code_page = path_code_page();
    std::wstring name = system_path(path, code_page);
    if (name.empty()) return ENOENT;
    *host_path = narrow(shown_path(final_path(name)), code_page);
    return 0;
  }

  // The system's full path of the name, the drive's current directory
  // taken in, without the prefix that makes it literal.
  int full_path(const std::string& path, std::string* full) override {
    unsigned code_page = path_code_page();
    std::wstring name = system_path(path, code_page);
    if (name.compare(0, 4, L"\\\\?\\") == 0) name.erase(0, 4);
    if (name.size() < 3 || name[1] != L':') return ENOENT;
    name[0] = static_cast<wchar_t>(towupper(name[0]));
    *full = narrow(name, code_page);
    return 0;
  }

  int inspect(const std::string& path, PathInfo* info) override {
    *info = PathInfo();
    std::wstring name = system_path(path, path_code_page());
    if (name.empty()) return 0;
    if (names_device(name)) {
      info->kind = info->reaches = PathInfo::other;
      return 0;
    }
    BY_HANDLE_FILE_INFORMATION own = {}, reached = {};
    PathInfo::Kind kind = PathInfo::missing;
    if (int err = look_at(name, FILE_FLAG_OPEN_REPARSE_POINT, &own, &kind))
      return err == ENOENT ? 0 : err;
    info->kind = (own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? PathInfo::link : kind;
    if (int err = look_at(name, 0, &reached, &info->reaches))
      return err == ENOENT ? 0 : err;
    info->stat = file_stat(reached);
    info->links = reached.nNumberOfLinks;
    return 0;
  }

  // "temp.ffp" is made in the current directory of the target's drive,
  // unless that directory is on another volume than the file the target
  // names (a volume mounted in a folder, a folder that is a link to
  // another file system): no rename crosses volumes, so it is then made
  // beside that file.
  std::string temp_path(const std::string& target) override {
    unsigned code_page = path_code_page();
    std::wstring here = system_path("temp.ffp", code_page);
    std::wstring name = system_path(target, code_page);
    if (here.empty() || name.empty()) return "temp.ffp";
    std::wstring reached = final_path(name);
    DWORD here_volume = 0, there_volume = 0;
    if (!volume_of(directory_of(here), &here_volume) ||
        !volume_of(directory_of(reached), &there_volume) || here_volume == there_volume)
      return "temp.ffp";
    // Beside the target by its own name; beside the file its link names,
    // by the system's name for that file's folder, where that is another.
    std::wstring folder = directory_of(reached);
    std::string there = folder == final_path(directory_of(name))
                            ? parent_directory(target)
                            : narrow(shown_path(folder), code_page);
    return there + (there.empty() || there.back() == '\\' ? "" : "\\") + "temp.ffp";
  }

  // Windows has no sync of a folder: its file system logs the rename.
  int sync_dir(const std::string&) override { return 0; }

  // The lock is a mutex named for the directory's identity (its volume
  // and file index, whatever spelling reaches it), in the namespace of the
  // whole machine where the process may make one, else of its session.
  // A run that ends without letting it go leaves it abandoned, which the
  // next run takes. A mutex is its thread's, taken again at once by the
  // thread that holds it, so another host of the same process (a second
  // run in a test) is told apart by the directory's id.
  int lock_run(const std::string& path, bool wait) override {
    if (run_lock_held_) return 0;
    if (run_lock_ == nullptr) {
      std::wstring name = system_path(path, path_code_page());
      if (name.empty()) return ENOENT;
      BY_HANDLE_FILE_INFORMATION info = {};
      PathInfo::Kind kind = PathInfo::missing;
      if (int err = look_at(name, 0, &info, &kind)) return err;
      if (kind != PathInfo::directory) return ENOTDIR;
      wchar_t id[64];
      swprintf(id, 64, L"morv-run-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
               info.nFileIndexHigh, info.nFileIndexLow);
      run_lock_id_ = id;
      run_lock_ = CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + id).c_str());
      if (run_lock_ == nullptr)
        run_lock_ = CreateMutexW(nullptr, FALSE, (std::wstring(L"Local\\") + id).c_str());
      if (run_lock_ == nullptr) return last_error();
    }
    switch (WaitForSingleObject(run_lock_, wait ? INFINITE : 0)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:
        if (!locks_of_this_process().insert(run_lock_id_).second) {
          ReleaseMutex(run_lock_);
          return busy_error;  // a wait for this very process would never end
        }
        run_lock_held_ = true;
        return 0;
      case WAIT_TIMEOUT:
        return busy_error;
      default:
        return last_error();
    }
  }

  int make_dir(const std::string& path) override {
    std::wstring name = system_path(path, path_code_page());
    if (name.empty()) return ENOENT;
    return CreateDirectoryW(name.c_str(), nullptr) ? 0 : last_error();
  }

  // A read-only file is not deleted, as DOS would not.
  int remove_file(const std::string& path) override {
    std::wstring name = system_path(path, path_code_page());
    if (name.empty()) return ENOENT;
    if (read_only(attributes_of(name))) return EACCES;
    interrupts::Hold hold;
    int err = while_shared(path, true, [&] { return DeleteFileW(name.c_str()) != 0; })
                  ? 0
                  : last_error();
    interrupts::drop(name);
    return err;
  }

  // Renamed or not, from is complete now: an interrupt leaves it. The new
  // file is renamed by its own handle into a handle of the folder it goes
  // to (the file information call under SetFileInformationByHandle), each
  // opened once and the file never through a link: a name swapped in between never takes the new file elsewhere. A
  // link at a target stays a link and the file it names is replaced; a
  // link at any other place is only a name, and goes.
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override {
    unsigned code_page = path_code_page();
    std::wstring source = system_path(from, code_page);
    std::wstring target = system_path(to, code_page);
    if (source.empty() || target.empty()) return ENOENT;
    interrupts::Hold hold;
    interrupts::Dropped<std::wstring> dropped(source);
    DWORD attributes = attributes_of(target);
    if (read_only(attributes)) return EACCES;  // DOS would not delete it
    if (exists(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        link == LinkAtPlace::followed) {
      target = final_path(target);
      attributes = attributes_of(target);
      if (read_only(attributes)) return EACCES;
    }
    HANDLE folder = CreateFileW(directory_of(target).c_str(),
                                FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE, share_all,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return last_error();
    HANDLE h = CreateFileW(source.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           share_all, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      int err = last_error();
      CloseHandle(folder);
      return err;
    }
    // Attribute changes are not held off by the share mode of our handle.
    // The file has changed since it was last archived.
    FILE_BASIC_INFO basic = {};
    if (exists(attributes) &&
        GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes = (basic.FileAttributes & ~kept_attributes) |
                             (attributes & kept_attributes) | FILE_ATTRIBUTE_ARCHIVE;
      SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    std::wstring leaf = target.substr(target.find_last_of(L'\\') + 1);
    bool renamed = while_shared(to, true, [&] {
      if (rename_into(h, folder, leaf)) return true;
      told_as_shared(target);
      return false;
    });
    int err = renamed ? 0 : last_error();
    CloseHandle(h);
    CloseHandle(folder);
    return err;
  }

 private:
  // The run locks this process's hosts hold, by the ids of their directories.
  static std::set<std::wstring>& locks_of_this_process() {
    static std::set<std::wstring> held;
    return held;
  }
  HANDLE run_lock_ = nullptr;  // the mutex of the backup directory
  std::wstring run_lock_id_;
  bool run_lock_held_ = false;  // owned from lock_run until the run ends
};

}  // namespace

std::unique_ptr<Host> make_native_host(Console& console) {
  std::error_code ec;
  std::string start = std::filesystem::current_path(ec).string();
  return with_image_drives(
      std::make_unique<Win32Host>(),
      image_drives_from([](const char* name) -> const char* { return std::getenv(name); }, start),
      console);
}

// The system's message for code, in the code page of the console, without
// its line end. A sharing violation, which users meet most, is told in the
// words of Windows itself wherever it runs (Wine words it otherwise).
std::string system_error_text(unsigned code) {
  if (code == ERROR_SHARING_VIOLATION)
    return "The process cannot access the file because it is being used by another "
           "process.";
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' '))
    message.pop_back();
  if (message.empty()) return "Windows error " + std::to_string(code);
  return narrow(message, path_code_page());
}

// The wide command line, in the code page of paths: an argument names the
// format file with the same bytes a line of it would use.
std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  unsigned code_page = path_code_page();
  for (int i = 1; i < count; ++i) {
    args.push_back(narrow(wide[i], code_page));
    command_line().emplace_back(args.back(), wide[i]);
  }
  LocalFree(wide);
  return args;
}

}  // namespace morv
