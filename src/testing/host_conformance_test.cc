// One table of what every host must do, run against each host of the
// binary (host_conformance.h). A host that answers otherwise on purpose
// says so in the case, with its reason; a case a host cannot hold is
// skipped with its reason.
#include "testing/host_conformance.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

#include "host/overlay_host.h"
#include "testing/fake_host.h"

namespace morv::conformance {

void PrintTo(const FixtureKind& kind, std::ostream* os) { *os << kind.name; }

namespace {

enum class Call {
  open_read,
  check_write,  // path, in place of other
  write_temp,   // "new" written to path as the temp file is, in place of other
  write_new,    // "new" written to path as a backup copy in the making
  write_large,  // long_text() written to path in uneven pieces, as a pass writes
  replace,      // path put in the place of other, a link there followed
  replace_name,  // path put in the place of other, a link there only a name
  remove,
  make_dir,
  sync_dir,
  lock_run,
  second_run_lock,  // lock_run by this run, then by a second one
  same_name,        // path and other have one host path
  copy,             // path copied into other, made new, as a backup copy is
};

// What a second run's lock_run meets while the first holds the lock.
constexpr int held_off = busy_error;
// What same_name says of two files.
constexpr int two_names = 1000;
// Any failure: hosts say it in their system's own words.
constexpr int refused = 1001;
constexpr int skipped = 1002;
// What a copy gives when the host left it to the caller's own buffer.
constexpr int copied_by_caller = 1003;

// A host whose answer is another one: every fixture whose name holds hosts.
struct Otherwise {
  const char* hosts;
  int err;  // skipped: the case is not run there
  const char* why;
};

struct Case {
  const char* name;
  std::vector<Thing> setup;
  Call call;
  const char* path;
  const char* other;
  int err;
  // What each name shows afterwards: its bytes ("link:" first for a
  // link), or <none>, <dir>, <device>.
  std::vector<std::pair<std::string, std::string>> after;
  std::vector<Otherwise> otherwise = {};
};

Thing file(const char* name, std::string text) { return {Put::file, name, text, ""}; }
Thing read_only(const char* name, const char* text) {
  return {Put::read_only_file, name, text, ""};
}
Thing dir(const char* name) { return {Put::dir, name, "", ""}; }
Thing link(const char* name, const char* target) { return {Put::link, name, "", target}; }
Thing device(const char* name) { return {Put::device, name, "", ""}; }
Thing second_name(const char* name, const char* target) {
  return {Put::second_name, name, "", target};
}

// More than a few of the blocks a copy moves at a time, ending inside one,
// with bytes that text reading drops or stops at.
std::string large_text() {
  std::string text;
  for (int i = 0; text.size() < 200000; ++i)
    text += "line " + std::to_string(i) + (i % 7 ? "\r\n" : "\n\x1a\r\r");
  return text + std::string(3, '\0') + "last";
}

// Longer than the step at which a host may hand what it wrote to the
// disk's writeback before the sync (8 MiB), and not a whole number of them.
std::string long_text() {
  std::string text;
  for (int i = 0; text.size() < (size_t{19} << 20) + 77; ++i)
    text += "SET LINE" + std::to_string(i) + "=X\r\n";
  return text;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Reading: only a regular file opens, a link followed, a name in any case.
      {"open_a_file", {file("t.txt", "old")}, Call::open_read, "t.txt", nullptr, 0,
       {{"t.txt", "old"}}},
      {"open_a_directory", {dir("sub")}, Call::open_read, "sub", nullptr, EISDIR, {}},
      {"open_nothing", {}, Call::open_read, "none.txt", nullptr, ENOENT, {}},
      {"open_a_device", {device("nul")}, Call::open_read, "nul", nullptr,
       not_regular_error, {}},
      {"open_through_a_link", {file("t.txt", "old"), link("l.txt", "t.txt")},
       Call::open_read, "l.txt", nullptr, 0, {{"l.txt", "link:old"}}},
      {"open_in_any_case", {file("Mixed.Txt", "old")}, Call::open_read, "MIXED.TXT",
       nullptr, 0, {{"mixed.txt", "old"}}},

      // Whether a file could be written, nothing touched.
      {"check_nothing", {file("t.txt", "old")}, Call::check_write, "new.txt", "t.txt",
       0, {{"new.txt", "<none>"}}},
      {"check_a_file", {file("t.txt", "old"), file("u.txt", "u")}, Call::check_write,
       "u.txt", "t.txt", 0, {{"u.txt", "u"}}},
      {"check_a_read_only_file", {file("t.txt", "old"), read_only("u.txt", "u")},
       Call::check_write, "u.txt", "t.txt", EACCES, {{"u.txt", "u"}}},
      {"check_a_directory", {file("t.txt", "old"), dir("sub")}, Call::check_write,
       "sub", "t.txt", EISDIR, {}},
      {"check_a_link", {file("t.txt", "old"), file("u.txt", "u"), link("l.txt", "u.txt")},
       Call::check_write, "l.txt", "t.txt", ELOOP, {{"l.txt", "link:u"}}},
      {"check_a_device", {file("t.txt", "old"), device("nul")}, Call::check_write,
       "nul", "t.txt", not_regular_error, {},
       {{"OverlayOverWin32", not_regular_error, "the overlay asks the write rule itself"},
        {"Win32", EINVAL, "Windows refuses to open a device there, as an invalid parameter"}}},
      {"check_the_same_file", {file("t.txt", "old")}, Call::check_write, "T.TXT",
       "t.txt", same_file_error, {{"t.txt", "old"}}},
      {"check_a_file_of_two_names",
       {file("t.txt", "old"), file("u.txt", "u"), second_name("v.txt", "u.txt")},
       Call::check_write, "v.txt", "t.txt", 0, {{"v.txt", "u"}}},

      // The temp file: always made new, a file there first removed where it
      // may be written.
      {"temp_made", {file("t.txt", "old")}, Call::write_temp, "temp.ffp", "t.txt", 0,
       {{"temp.ffp", "new"}, {"t.txt", "old"}}},
      {"temp_taken_up", {file("t.txt", "old"), file("temp.ffp", "stale")},
       Call::write_temp, "temp.ffp", "t.txt", 0, {{"temp.ffp", "new"}}},
      {"temp_read_only", {file("t.txt", "old"), read_only("temp.ffp", "stale")},
       Call::write_temp, "temp.ffp", "t.txt", EACCES, {{"temp.ffp", "stale"}}},
      {"temp_a_directory", {file("t.txt", "old"), dir("temp.ffp")}, Call::write_temp,
       "temp.ffp", "t.txt", EISDIR, {{"temp.ffp", "<dir>"}}},
      {"temp_a_link", {file("t.txt", "old"), file("u.txt", "u"), link("temp.ffp", "u.txt")},
       Call::write_temp, "temp.ffp", "t.txt", ELOOP, {{"u.txt", "u"}}},
      {"temp_a_device", {file("t.txt", "old"), device("nul")}, Call::write_temp, "nul",
       "t.txt", not_regular_error, {},
       {{"OverlayOverWin32", not_regular_error, "the overlay asks the write rule itself"},
        {"Win32", EINVAL, "Windows refuses to open a device there, as an invalid parameter"}}},
      {"temp_the_same_file", {file("t.txt", "old")}, Call::write_temp, "T.TXT", "t.txt",
       same_file_error, {{"t.txt", "old"}}},
      {"temp_of_two_names",
       {file("t.txt", "old"), file("u.txt", "u"), second_name("temp.ffp", "u.txt")},
       Call::write_temp, "temp.ffp", "t.txt", other_links_error, {{"u.txt", "u"}}},
      {"temp_in_no_directory", {file("t.txt", "old")}, Call::write_temp,
       "nodir\\temp.ffp", "t.txt", ENOENT, {}},

      // A backup copy in the making: a new file, whatever held the name.
      {"new_over_a_file", {file("t.txt", "old"), file("b.$$$", "stale")}, Call::write_new,
       "b.$$$", "t.txt", 0, {{"b.$$$", "new"}}},
      {"new_over_a_read_only_file", {file("t.txt", "old"), read_only("b.$$$", "stale")},
       Call::write_new, "b.$$$", "t.txt", 0, {{"b.$$$", "new"}},
       {{"OverlayOverDos", skipped,
         "the overlay makes the new file, where DOS refuses it: a preview on DOS "
         "does not see that refusal"},
        {"Dos", skipped, "DOS deletes no read-only file: the new file is refused"}}},
      {"new_over_a_directory", {file("t.txt", "old"), dir("b.$$$")}, Call::write_new,
       "b.$$$", "t.txt", EISDIR, {{"b.$$$", "<dir>"}}},
      {"new_over_a_link", {file("t.txt", "old"), file("u.txt", "u"), link("b.$$$", "u.txt")},
       Call::write_new, "b.$$$", "t.txt", 0, {{"b.$$$", "new"}, {"u.txt", "u"}}},

      // Replacing: in one step, never over what DOS would not delete.
      {"replace_a_file", {file("temp.ffp", "new"), file("t.txt", "old")}, Call::replace,
       "temp.ffp", "t.txt", 0, {{"t.txt", "new"}, {"temp.ffp", "<none>"}}},
      {"replace_nothing", {file("temp.ffp", "new")}, Call::replace, "temp.ffp", "u.txt",
       0, {{"u.txt", "new"}, {"temp.ffp", "<none>"}}},
      {"replace_a_read_only_file", {file("temp.ffp", "new"), read_only("t.txt", "old")},
       Call::replace, "temp.ffp", "t.txt", EACCES,
       {{"t.txt", "old"}, {"temp.ffp", "new"}}},
      {"replace_a_directory", {file("temp.ffp", "new"), dir("sub")}, Call::replace,
       "temp.ffp", "sub", refused, {{"sub", "<dir>"}, {"temp.ffp", "new"}}},
      {"replace_a_link",
       {file("temp.ffp", "new"), file("u.txt", "old"), link("t.txt", "u.txt")},
       Call::replace, "temp.ffp", "t.txt", 0,
       {{"t.txt", "link:new"}, {"u.txt", "new"}, {"temp.ffp", "<none>"}},
       {{"Overlay", skipped,
         "the overlay holds a file reached through a link under the link's own "
         "name: the file the link names keeps its bytes"}}},
      {"replace_a_link_as_a_name",
       {file("b.$$$", "new"), file("u.txt", "old"), link("b", "u.txt")},
       Call::replace_name, "b.$$$", "b", 0,
       {{"b", "new"}, {"u.txt", "old"}, {"b.$$$", "<none>"}},
       {{"Win32", skipped,
         "the Windows host still renames by name and follows a link at the place"}}},
      {"replace_a_device", {file("temp.ffp", "new"), device("nul")}, Call::replace,
       "temp.ffp", "nul", refused, {{"temp.ffp", "new"}},
       {{"Posix", skipped, "a FIFO is only a name here: the rename puts the file in its place"},
        {"Overlay", skipped,
         "the overlay replaces a device, where the system refuses to rename to its name"}}},

      // Removing: as DOS would.
      {"remove_a_file", {file("t.txt", "old")}, Call::remove, "t.txt", nullptr, 0,
       {{"t.txt", "<none>"}}},
      {"remove_a_read_only_file", {read_only("t.txt", "old")}, Call::remove, "t.txt",
       nullptr, EACCES, {{"t.txt", "old"}}},
      {"remove_nothing", {}, Call::remove, "t.txt", nullptr, ENOENT, {}},
      {"remove_a_directory", {dir("sub")}, Call::remove, "sub", nullptr, refused,
       {{"sub", "<dir>"}}},

      // Directories.
      {"make_a_directory", {}, Call::make_dir, "sub", nullptr, 0, {{"sub", "<dir>"}}},
      {"make_a_directory_there_is", {dir("sub")}, Call::make_dir, "SUB", nullptr, EEXIST,
       {{"sub", "<dir>"}},
       {{"OverlayOverDos", EEXIST, "the overlay says what holds the name"},
        {"Dos", EACCES, "DOS refuses a name that is taken as access denied"}}},
      {"make_a_directory_in_none", {}, Call::make_dir, "nodir\\sub", nullptr, ENOENT,
       {{"nodir", "<none>"}}},
      {"sync_a_directory", {file("t.txt", "old")}, Call::sync_dir, "t.txt", nullptr, 0,
       {{"t.txt", "old"}}},

      // One run at a time per backup directory.
      {"lock_a_directory", {dir("backup")}, Call::lock_run, "backup", nullptr, 0, {}},
      {"lock_against_a_second_run", {dir("backup")}, Call::second_run_lock, "backup",
       nullptr, held_off, {}},

      // "Same file": one file by two spellings is one host path.
      {"same_name_in_any_case", {file("t.txt", "old")}, Call::same_name, "t.txt",
       "T.TXT", 0, {}},
      {"same_name_by_another_way", {dir("sub"), file("t.txt", "old")}, Call::same_name,
       "sub\\..\\t.txt", "t.txt", 0, {},
       {{"Dos", skipped, "the in-memory DOS takes names as given: DOS itself resolves \"..\""}}},
      // A large temp file comes out whole, whatever the host does with what
      // it wrote before the sync.
      {"write_a_large_file", {file("t.txt", "old")}, Call::write_large, "temp.ffp", "t.txt",
       0, {{"temp.ffp", long_text()}},
       {{"Image", skipped, "a floppy holds less"},
        {"Dos", skipped, "the in-memory DOS disk holds less"}}},
      {"two_files_two_names", {file("t.txt", "old"), file("u.txt", "u")},
       Call::same_name, "t.txt", "u.txt", two_names, {}},

      // A backup copy: byte for byte, by the host's own copy where it has one.
      {"copy_a_file", {file("t.txt", "a\r\nb\x1a" "c")}, Call::copy, "t.txt", "b.$$$",
       copied_by_caller, {{"b.$$$", "a\r\nb\x1a" "c"}, {"t.txt", "a\r\nb\x1a" "c"}},
       {{"Overlay", copied_by_caller, "the overlay's files are in memory"},
        {"Posix", 0, "the kernel copies a file into another of its file system"}}},
      {"copy_a_large_file", {file("t.txt", large_text())}, Call::copy, "t.txt", "b.$$$",
       copied_by_caller, {{"b.$$$", large_text()}},
       {{"Overlay", copied_by_caller, "the overlay's files are in memory"},
        {"Posix", 0, "the kernel copies a file into another of its file system"}}},
      {"copy_an_empty_file", {file("t.txt", "")}, Call::copy, "t.txt", "b.$$$",
       copied_by_caller, {{"b.$$$", ""}}},
  };
  return table;
}

// What name shows through the host now.
std::string seen(Fixture& fixture, const std::string& name) {
  Host& host = fixture.host();
  PathInfo info;
  std::string shown = host.inspect(fixture.path(name), &info) == 0 &&
                              info.kind == PathInfo::link
                          ? "link:"
                          : "";
  std::unique_ptr<HostFile> file;
  int err = host.open_read(fixture.path(name), &file);
  if (err == ENOENT) return shown + "<none>";
  if (err == EISDIR) return shown + "<dir>";
  if (err == not_regular_error) return shown + "<device>";
  if (err != 0) return shown + "<error " + std::to_string(err) + ">";
  std::string bytes;
  if ((err = read_all(*file, &bytes)) != 0) return "<read error>";
  file->close();
  return shown + bytes;
}

FileStat stat_of(Fixture& fixture, const char* name) {
  std::unique_ptr<HostFile> file;
  if (name == nullptr) return FileStat();
  EXPECT_EQ(fixture.host().open_read(fixture.path(name), &file), 0) << name;
  return file ? file->stat() : FileStat();
}

int write_new_bytes(Fixture& fixture, const Case& c, WriteMode mode) {
  std::unique_ptr<HostFile> file;
  FileStat like = stat_of(fixture, c.other);
  if (int err = fixture.host().open_write(fixture.path(c.path), like, mode, &file))
    return err;
  EXPECT_TRUE(file);
  if (int err = file->write("new", 3)) return err;
  if (int err = file->sync()) return err;
  return file->close();
}

int write_long_text(Fixture& fixture, const Case& c) {
  std::unique_ptr<HostFile> file;
  FileStat like = stat_of(fixture, c.other);
  if (int err = fixture.host().open_write(fixture.path(c.path), like, WriteMode::locked_temp,
                                          &file))
    return err;
  std::string text = long_text();
  for (size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 3 % 200003)
    if (int err = file->write(text.data() + at, std::min(piece, text.size() - at))) return err;
  if (int err = file->sync()) return err;
  return file->close();
}

int same_name(Fixture& fixture, const Case& c) {
  std::string one, other;
  if (int err = fixture.host().host_path(fixture.path(c.path), &one)) return err;
  if (int err = fixture.host().host_path(fixture.path(c.other), &other)) return err;
  return one == other ? 0 : two_names;
}

// As a backup copy is made: the first bytes read before the copy begins.
int copy_file(Fixture& fixture, const Case& c) {
  Host& host = fixture.host();
  std::unique_ptr<HostFile> from, to;
  if (int err = host.open_read(fixture.path(c.path), &from)) return err;
  char first[3];
  int err = 0;
  long n = from->read(first, sizeof first, &err);
  if (n < 0) return err;
  err = host.open_write(fixture.path(c.other), from->stat(), WriteMode::new_file, &to);
  if (err != 0) return err;
  bool copied = false;
  if ((err = from->copy_into(*to, &copied)) != 0) return err;
  if (!copied) {
    std::string rest;
    if ((err = read_all(*from, &rest)) != 0 ||
        (err = to->write(first, static_cast<size_t>(n))) != 0 ||
        (err = to->write(rest.data(), rest.size())) != 0)
      return err;
  }
  if ((err = to->sync()) != 0 || (err = to->close()) != 0) return err;
  return copied ? 0 : copied_by_caller;
}

int perform(Fixture& fixture, const Case& c, std::unique_ptr<Host>* second) {
  Host& host = fixture.host();
  std::string path = fixture.path(c.path);
  std::unique_ptr<HostFile> file;
  switch (c.call) {
    case Call::open_read: return host.open_read(path, &file);
    case Call::check_write: return host.check_write(path, stat_of(fixture, c.other));
    case Call::write_temp: return write_new_bytes(fixture, c, WriteMode::locked_temp);
    case Call::write_new: return write_new_bytes(fixture, c, WriteMode::new_file);
    case Call::write_large: return write_long_text(fixture, c);
    case Call::replace:
      return host.replace_file(path, fixture.path(c.other), LinkAtPlace::followed);
    case Call::replace_name:
      return host.replace_file(path, fixture.path(c.other), LinkAtPlace::replaced);
    case Call::remove: return host.remove_file(path);
    case Call::make_dir: return host.make_dir(path);
    case Call::sync_dir: return host.sync_dir(path);
    case Call::lock_run: return host.lock_run(path, false);
    case Call::second_run_lock:
      EXPECT_EQ(host.lock_run(path, false), 0);
      return (*second)->lock_run(path, false);
    case Call::same_name: return same_name(fixture, c);
    case Call::copy: return copy_file(fixture, c);
  }
  return EINVAL;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostContract : public ::testing::TestWithParam<std::tuple<FixtureKind, Case>> {};

TEST_P(HostContract, Holds) {
  const FixtureKind& kind = std::get<0>(GetParam());
  const Case& c = std::get<1>(GetParam());
  std::unique_ptr<Fixture> fixture = kind.make();
  for (const Thing& thing : c.setup) {
    std::string why = fixture->put(thing);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  std::unique_ptr<Host> second;
  if (c.call == Call::second_run_lock) {
    std::string why = fixture->second_run(&second);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  int expected = c.err;
  for (const Otherwise& o : c.otherwise) {
    if (kind.name.find(o.hosts) == std::string::npos) continue;
    if (o.err == skipped) GTEST_SKIP() << o.why;
    expected = o.err;
    break;
  }
  int err = perform(*fixture, c, &second);
  if (expected == refused)
    EXPECT_NE(err, 0);
  else
    EXPECT_EQ(err, expected);
  for (const auto& [name, shown] : c.after) EXPECT_EQ(seen(*fixture, name), shown) << name;
}

INSTANTIATE_TEST_SUITE_P(
    conformance, HostContract,
    ::testing::Combine(::testing::ValuesIn(fixtures()), ::testing::ValuesIn(cases())),
    [](const ::testing::TestParamInfo<HostContract::ParamType>& test) {
      return std::get<0>(test.param).name + "_" + std::get<1>(test.param).name;
    });

// The in-memory host: drive C, every name in capitals.
class FakeFixture : public Fixture {
 public:
  Host& host() override { return host_; }
  std::string path(const std::string& name) const override { return "C:\\" + name; }
  std::string put(const Thing& thing) override {
    switch (thing.what) {
      case Put::file: host_.add_file(path(thing.name), thing.text); return "";
      case Put::read_only_file: host_.add_file(path(thing.name), thing.text, 0444); return "";
      case Put::dir: host_.add_dir(path(thing.name)); return "";
      case Put::link: return "the in-memory host has no symbolic links";
      case Put::device: return "the in-memory host has no devices";
      case Put::second_name: return "the in-memory host has no hard links";
    }
    return "unknown thing";
  }
  std::string second_run(std::unique_ptr<Host>*) override {
    return "an in-memory host is one run's own: no other run shares it";
  }

 private:
  FakeHost host_;
};

// The preview's host over another fixture, whose scratch directory is the
// disk it reads.
class OverlayFixture : public Fixture {
 public:
  explicit OverlayFixture(std::unique_ptr<Fixture> under)
      : under_(std::move(under)), overlay_(under_->host()) {}
  Host& host() override { return overlay_; }
  std::string path(const std::string& name) const override { return under_->path(name); }
  std::string put(const Thing& thing) override { return under_->put(thing); }
  std::string second_run(std::unique_ptr<Host>*) override {
    return "a preview changes nothing: it never waits for a run, nor holds one off";
  }

 private:
  std::unique_ptr<Fixture> under_;
  OverlayHost overlay_;
};

}  // namespace

std::unique_ptr<Fixture> fake_fixture() { return std::make_unique<FakeFixture>(); }

std::unique_ptr<Fixture> overlay_fixture(std::unique_ptr<Fixture> under) {
  return std::make_unique<OverlayFixture>(std::move(under));
}

}  // namespace morv::conformance
