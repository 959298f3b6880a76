/*
 * Compares the text report with exact expected strings, using reports built by hand, so no package
 * is read. One test fixes the layout of the lines and the closing count, the other decides which
 * names are shown quoted.
 */
#include "cmd/check_packages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "stakinggenesis/entities.h"

namespace vorla::cmd {
namespace {

// Gives every name in `failing` the same error text. `total` is taken as given and not tied to the
// names: 7 with two names yields "2 of 7".
stakinggenesis::PackageReport reportOf(size_t total, const std::vector<std::string>& failing) {
  stakinggenesis::PackageReport r;
  r.Total = total;
  for (const std::string& name : failing) {
    r.Failures.push_back({name, errors::New("signed: signature verification failed")});
  }
  return r;
}

TEST(PackagesReportTest, ListsEveryFailureThenTheCount) {
  EXPECT_EQ(PackagesReport(reportOf(0, {})), "ok\npackages: 0\n");
  EXPECT_EQ(PackagesReport(reportOf(3, {})), "ok\npackages: 3\n");
  EXPECT_EQ(PackagesReport(reportOf(7, {"a", "c"})),
            "a: signed: signature verification failed\n"
            "c: signed: signature verification failed\n"
            "2 of 7 packages failed\n");
}

TEST(PackagesReportTest, QuotesNamesThatWouldNotShowAsTheyAre) {
  struct Case {
    std::string name;
    std::string shown;
  } const kCases[] = {
      {"entity-0001", "entity-0001"},
      {"caf\xc3\xa9 \"x\" \\ y", "caf\xc3\xa9 \"x\" \\ y"},  // printable: as it is
      {"new\nline", "\"new\\nline\""},
      {"tab\there", "\"tab\\there\""},
      {"del\x7f", "\"del\\x7f\""},
      {"caf\xe9", "\"caf\\xe9\""},                  // not UTF-8
      {"next\xc2\x85line", "\"next\\u0085line\""},  // a C1 control
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},             // U+00A0 is not a control
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PackagesReport(reportOf(1, {c.name})),
              c.shown + ": signed: signature verification failed\n1 of 1 packages failed\n")
        << c.name;
  }
}

}  // namespace
}  // namespace vorla::cmd
