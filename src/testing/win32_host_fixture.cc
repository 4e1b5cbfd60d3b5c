// The host contract's fixtures on Windows: the Windows host over a directory
// below the system's temporary one, the in-memory host, an image drive,
// and the overlay over each.
#include <windows.h>

#include <filesystem>
#include <string>

#include "testing/host_conformance.h"
#include "host/win32/win32_paths.h"
#include "testing/fake_console.h"

namespace morv::conformance {
namespace {

// Gives the tests a native host and a new directory of their own to use it in. put() makes things
// there with direct Windows calls, not through the host under test, and path() gives the full name
// by which a host reaches them.
class Win32Fixture : public Fixture {
 public:
  Win32Fixture() {
    wchar_t temp[MAX_PATH];
    if (GetTempPathW(MAX_PATH, temp) == 0) return;
    // The process id keeps apart test programs running at the same time, and the counter the
    // fixtures within one program.
    static unsigned made = 0;
    dir_ = std::wstring(temp) + L"morv-conformance-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
    CreateDirectoryW(dir_.c_str(), nullptr);
    host_ = make_native_host(console_);
  }
  // Read-only files go too, once their attribute is cleared.
  ~Win32Fixture() override {
    // The host goes first, since Windows can refuse to delete a file that is still open.
    host_.reset();
    namespace fs = std::filesystem;
    // The overloads that take an error code do not throw for a file system error, which would end
    // the program if it left a destructor. A directory that cannot be read gives an end iterator,
    // and the loop does nothing.
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(dir_, ignored), end; it != end;
         it.increment(ignored))
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir_, ignored);
  }

  Host& host() override { return *host_; }
  std::string path(const std::string& name) const override {
    return narrow(dir_, path_code_page()) + "\\" + name;
  }
  std::string put(const Thing& thing) override {
    std::wstring at = wide(thing.name);
    bool done = false;
    switch (thing.what) {
      case Put::file:
      case Put::read_only_file:
        // The attribute is set only after the text is written and the handle closed.
        done = write_file(at, thing.text) &&
               (thing.what == Put::file ||
                SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_READONLY));
        break;
      case Put::dir: done = CreateDirectoryW(at.c_str(), nullptr) != 0; break;
      // The target is passed on as given, not put below dir_ as a hard link's is. The attributes
      // asked for are those of the link itself, so a link whose target does not exist still counts
      // as made.
      case Put::link:
        // Wine answers that it made the link, and makes nothing.
        if (!CreateSymbolicLinkW(at.c_str(), widen(thing.target, path_code_page()).c_str(),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
            GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES)
          return "this system makes no symbolic links";
        return "";
      // NUL is in every directory.
      case Put::device: done = thing.name == "nul"; break;
      case Put::second_name:
        // A hard link needs an existing file, so its target must have been put before it.
        done = CreateHardLinkW(at.c_str(), wide(thing.target).c_str(), nullptr) != 0;
        break;
    }
    return done ? "" : "could not make " + thing.name;
  }
  std::string second_run(std::unique_ptr<Host>* host) override {
    *host = make_native_host(console_);
    return "";
  }

 private:
  std::wstring wide(const std::string& name) const {
    // A name may hold backslashes, but the directories it passes through must be there already, as
    // the calls in put() make only the last part.
    return dir_ + L"\\" + widen(name, path_code_page());
  }
  static bool write_file(const std::wstring& at, const std::string& text) {
    // CREATE_NEW fails if the name is taken, so putting a file twice is reported and the first one
    // keeps its text.
    HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL written = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    // CloseHandle stands first so that the handle is closed even after a failed write. A short
    // write counts as a failure too.
    return CloseHandle(h) && written && put == text.size();
  }
  std::wstring dir_;
  // Declared before host_, which is given it, and so destroyed after it.
  FakeConsole console_;
  std::unique_ptr<Host> host_;
};

}  // namespace

// The POSIX fixtures define this same function, so a program can link only one of the two.
std::vector<FixtureKind> fixtures() {
  return {
      {"Win32", [] { return std::unique_ptr<Fixture>(new Win32Fixture); }},
      {"Fake", fake_fixture},
      {"OverlayOverWin32", [] { return overlay_fixture(std::make_unique<Win32Fixture>()); }},
      {"OverlayOverFake", [] { return overlay_fixture(fake_fixture()); }},
      {"Image", image_fixture},
      {"OverlayOverImage", [] { return overlay_fixture(image_fixture()); }},
  };
}

}  // namespace morv::conformance
