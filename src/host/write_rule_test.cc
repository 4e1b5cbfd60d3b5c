/*
 * Pins down the refusals of write_refusal and link_refusal, and above all which reason wins when
 * several apply. The first test runs a table of path facts through both uses of write_refusal; the
 * second varies owner and user for links that stay inside the drive or leave it.
 */
#include "host/write_rule.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace morv {
namespace {

// The defaults describe a writable file of one name that is not the source, so a row spells out
// only what departs from that.
PathFacts facts(PathInfo::Kind kind, bool read_only = false, bool same_file = false,
                unsigned long long links = 1) {
  PathFacts f;
  f.kind = kind;
  f.read_only = read_only;
  f.same_file = same_file;
  f.links = links;
  return f;
}

// Where two reasons meet, the one reported is the one that says most
// about the path: what it is before how it is marked.
TEST(WriteRule, RefusesWhatMustNotBeWrittenAndSaysWhy) {
  using K = PathInfo;
  struct Case {
    const char* what;
    PathFacts found;
    // The two results differ in one row only, the writable file of two names: emptying it would
    // change the other name as well, while a mere check gives 0.
    int when_checked, when_emptied;
  } cases[] = {
      {"nothing there", facts(K::missing), 0, 0},
      {"a writable file", facts(K::file), 0, 0},
      {"a read-only file", facts(K::file, true), EACCES, EACCES},
      {"a link, whatever it names", facts(K::link, true, true, 2), ELOOP, ELOOP},
      {"the file to copy from", facts(K::file, false, true), same_file_error,
       same_file_error},
      {"the file to copy from, read-only", facts(K::file, true, true), same_file_error,
       same_file_error},
      {"a directory", facts(K::directory, true), EISDIR, EISDIR},
      {"a device, read-only", facts(K::other, true), not_regular_error, not_regular_error},
      {"a file of two names", facts(K::file, false, false, 2), 0, other_links_error},
      {"a read-only file of two names", facts(K::file, true, false, 2), EACCES, EACCES},
      {"the file to copy from, of two names", facts(K::file, false, true, 2),
       same_file_error, same_file_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_refusal(c.found, WriteUse::check), c.when_checked);
    EXPECT_EQ(write_refusal(c.found, WriteUse::empty_in_place), c.when_emptied);
  }
}

// Staying inside the drive gives 0 whoever owns the link. Outside it, owner 1001 is refused for
// user 1000, while owners 1000 and 0 pass.
TEST(LinkRule, OnlyRootOrTheUserRunningLeadsOutOfTheDrive) {
  const unsigned user = 1000, other = 1001;
  EXPECT_EQ(link_refusal(false, other, user), 0);  // inside: as ever
  EXPECT_EQ(link_refusal(true, other, user), ELOOP);
  EXPECT_EQ(link_refusal(true, user, user), 0);
  EXPECT_EQ(link_refusal(true, 0, user), 0);
  EXPECT_EQ(link_refusal(true, other, 0), ELOOP);  // root runs, a user planted it
}

}  // namespace
}  // namespace morv
