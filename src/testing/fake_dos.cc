/*
 * Answers the DOS service calls from a map of names to entries held in memory. The calls that take
 * a path pass it through qualified() first, so that different spellings of a file meet at one key.
 * An open handle is an index into a table and holds the file's name, by which reads and writes
 * look up the entry each time. Deletes and renames pass through fails_now and are logged, which
 * lets a test fail a chosen one and check their order. The state is global, and reset() must run
 * first: it makes the root directories and the standard handles.
 */
#include "testing/fake_dos.h"

#include <cerrno>

#include "host/dos/dos_calls.h"

namespace morv::fake_dos {

std::map<std::string, Entry> entries;
std::vector<std::string> log;
size_t disk_free;
int fail_countdown;

namespace {

int drive = 2;

struct Handle {
  std::string name;
  size_t pos = 0;
  bool open = false;
};
std::vector<Handle> handles;

// The fully qualified name: drive prefix, root-relative, capitals, "\".
std::string qualified(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  // There is no current directory, so a path without a leading "\" counts from the root. With
  // drive 2 current, "dos/t.txt" is by now "DOS\T.TXT", then becomes "C:DOS\T.TXT" and at last
  // "C:\DOS\T.TXT".
  if (name.size() < 2 || name[1] != ':')
    name = std::string(1, static_cast<char>('A' + drive)) + ":" + name;
  if (name.size() < 3 || name[2] != '\\') name.insert(2, "\\");
  return name;
}

bool exists(const std::string& name) { return entries.count(name) != 0; }

// Whether this call is the one fail_countdown names; it is logged then.
bool fails_now(const std::string& call) {
  // Zero means that no failure is asked for. From 2, the first call lowers it to 1 and goes on,
  // the second lowers it to 0 and fails; it then stays 0, so later calls succeed.
  if (fail_countdown == 0 || --fail_countdown != 0) return false;
  log.push_back("failed " + call);
  return true;
}

// Whether the directory that holds the fully qualified name is there.
bool parent_exists(const std::string& name) {
  size_t slash = name.rfind('\\');
  // A root's key keeps its "\": in "C:\T.TXT" the last slash is at 2, which gives "C:\", while
  // "C:\DOS\T.TXT" gives "C:\DOS" without one.
  auto found = entries.find(slash <= 2 ? name.substr(0, 3) : name.substr(0, slash));
  return found != entries.end() && (found->second.attributes & dos::attribute_directory);
}

}  // namespace

void reset() {
  entries.clear();
  log.clear();
  handles.assign(5, Handle{"", 0, true});  // the standard handles
  disk_free = 1 << 20;
  fail_countdown = 0;
  drive = 2;
  entries["C:\\"] = Entry{"", dos::attribute_directory, false};
  entries["D:\\"] = Entry{"", dos::attribute_directory, false};
}

void redirect(uint16_t handle, const std::string& name) {
  // The handle must be in the table already, or at() throws; the name is stored as given, so it
  // has to be a fully qualified key.
  handles.at(handle) = Handle{name, 0, true};
}

}  // namespace morv::fake_dos

namespace morv::dos {

using fake_dos::Entry;
using fake_dos::entries;
using fake_dos::log;

int errno_of(uint16_t) { return EIO; }

int get_attributes(const std::string& path, uint16_t* attributes) {
  auto found = entries.find(fake_dos::qualified(path));
  // A device can be opened by name but has no attributes to give, so it is reported as absent.
  if (found == entries.end() || found->second.device) return ENOENT;
  *attributes = found->second.attributes;
  return 0;
}

int set_attributes(const std::string& path, uint16_t attributes) {
  auto found = entries.find(fake_dos::qualified(path));
  if (found == entries.end() || found->second.device) return ENOENT;
  found->second.attributes = attributes;
  return 0;
}

int open_file(const std::string& path, uint16_t* handle) {
  std::string name = fake_dos::qualified(path);
  auto found = entries.find(name);
  if (found == entries.end()) return ENOENT;
  if (found->second.attributes & attribute_directory) return EACCES;
  // The new handle is the index of the slot just added. Closed slots are not used again, so the
  // first file opened after reset() gets 5.
  fake_dos::handles.push_back({name, 0, true});
  *handle = static_cast<uint16_t>(fake_dos::handles.size() - 1);
  return 0;
}

int create_file(const std::string& path, uint16_t* handle) {
  std::string name = fake_dos::qualified(path);
  auto found = entries.find(name);
  if (found != entries.end() &&
      (found->second.attributes & (attribute_read_only | attribute_directory)))
    return EACCES;
  if (found == entries.end() && !fake_dos::parent_exists(name)) return ENOENT;
  // Creating over a file empties it and clears its attributes. A device keeps its entry, or it
  // would turn into a plain file.
  if (found == entries.end() || !found->second.device) entries[name] = Entry{};
  fake_dos::handles.push_back({name, 0, true});
  *handle = static_cast<uint16_t>(fake_dos::handles.size() - 1);
  return 0;
}

int read_file(uint16_t handle, char* buf, uint16_t n, uint16_t* got) {
  fake_dos::Handle& h = fake_dos::handles.at(handle);
  const std::string& data = entries[h.name].data;
  // At the end of the data this is 0, and the call succeeds with a count of 0.
  size_t take = h.pos < data.size() ? data.size() - h.pos : 0;
  if (take > n) take = n;
  data.copy(buf, take, h.pos);
  h.pos += take;
  *got = static_cast<uint16_t>(take);
  return 0;
}

int write_file(uint16_t handle, const char* data, uint16_t n, uint16_t* put) {
  fake_dos::Handle& h = fake_dos::handles.at(handle);
  // A full disk is no error but a short count, which the caller has to compare: with 10 bytes
  // free, a write of 16 puts 10 and returns 0. Data goes to the end of the entry whatever the
  // handle's position, and deleting a file gives no space back.
  size_t take = n < fake_dos::disk_free ? n : fake_dos::disk_free;
  fake_dos::disk_free -= take;
  entries[h.name].data.append(data, take);
  *put = static_cast<uint16_t>(take);
  return 0;
}

int commit_file(uint16_t) { return 0; }

int close_file(uint16_t handle) {
  fake_dos::handles.at(handle).open = false;
  return 0;
}

// Logged so that a test can see where the flush falls among the deletes and renames.
void flush_buffers() { log.push_back("flush"); }

int delete_file(const std::string& path) {
  std::string name = fake_dos::qualified(path);
  // Asked before the other checks, so a delete that would be refused anyway still uses up one step
  // of the countdown.
  if (fake_dos::fails_now("delete " + name)) return EIO;
  auto found = entries.find(name);
  if (found == entries.end()) return ENOENT;
  if (found->second.attributes & (attribute_read_only | attribute_directory))
    return EACCES;
  log.push_back("delete " + name);
  entries.erase(found);
  return 0;
}

int delete_name(const char* name) { return delete_file(name); }

int rename_file(const std::string& from, const std::string& to) {
  std::string old_name = fake_dos::qualified(from);
  std::string new_name = fake_dos::qualified(to);
  if (fake_dos::fails_now("rename " + old_name + " -> " + new_name)) return EIO;
  if (!fake_dos::exists(old_name)) return ENOENT;
  if (fake_dos::exists(new_name)) return EACCES;  // DOS renames to free names only
  if (old_name[0] != new_name[0]) return EXDEV;
  // Logged only after the checks, so a plain "rename" line means that the names did change.
  log.push_back("rename " + old_name + " -> " + new_name);
  entries[new_name] = entries[old_name];
  entries.erase(old_name);
  return 0;
}

int make_directory(const std::string& path) {
  std::string name = fake_dos::qualified(path);
  if (fake_dos::exists(name)) return EACCES;
  if (!fake_dos::parent_exists(name)) return ENOENT;
  entries[name] = Entry{"", attribute_directory, false};
  return 0;
}

int true_name(const std::string& path, std::string* name) {
  // Wildcards are refused, but the name need not exist: it is only qualified.
  if (path.find_first_of("*?") != std::string::npos) return ENOENT;
  *name = fake_dos::qualified(path);
  return 0;
}

uint16_t device_information(uint16_t handle) {
  const fake_dos::Handle& h = fake_dos::handles.at(handle);
  auto found = entries.find(h.name);
  if (found == entries.end() || !found->second.device) return 0;
  return found->second.console
             ? device_is_device | device_console_in | device_console_out
             : device_is_device;
}

void select_drive(int n) {
  // A drive exists when its root has an entry. Otherwise the current drive stays, with no error,
  // and a caller learns it from current_drive().
  std::string root = std::string(1, static_cast<char>('A' + n)) + ":\\";
  if (fake_dos::exists(root)) fake_dos::drive = n;
}

int current_drive() { return fake_dos::drive; }

uint8_t read_key() { return 'x'; }
void discard_keys() {}
void blank_screen() {}
void screen_size(int* rows, int* columns) {
  *rows = 25;
  *columns = 80;
}

}  // namespace morv::dos
