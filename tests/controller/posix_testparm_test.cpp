/*
 * Runs the installed testparm on a configuration in a temporary directory and follows its output
 * through the parser to name and path pairs. A second test covers a configuration that does not
 * exist. Both skip where the program is absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "controller/samba_shares.h"
#include "platform/posix_testparm.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

// Looks at this one path only: a testparm elsewhere on PATH counts as not installed.
bool testparmInstalled() { return ::access("/usr/bin/testparm", X_OK) == 0; }

TEST(Testparm, SharesOfARealConfigurationAsTestparmWritesIt) {
    if (!testparmInstalled()) GTEST_SKIP() << "testparm is not installed (Debian: samba-common-bin)";
    testing::TempDir dir;
    const std::string conf = dir.path() + "/smb.conf";
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // testparm reads it. Of six sections after [global], two are expected back.
    std::ofstream(conf) << "[global]\n   workgroup = TEST\n   path = /nowhere\n"
                           "[homes]\n   browseable = no\n"
                           "[printers]\n   path = /var/spool/samba\n   printable = yes\n"
                           "[print$]\n   path = /var/lib/samba/printers\n"
                           "[Paradox Data]\n   path = /srv/paradox data\n   read only = no\n"
                           "[acct]\n   Path = /srv/acct\n"
                           "[nopath]\n   comment = no path here\n";
    const std::optional<std::string> output = RunTestparm(conf, std::chrono::seconds(20));
    ASSERT_TRUE(output.has_value());
    std::vector<std::pair<std::string, std::string>> got;
    for (const SambaShare& s : ParseTestparmOutput(*output)) got.emplace_back(s.name, s.path);
    // Vector equality compares order too, so the shares must come in the order of the
    // configuration.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Paradox Data", "/srv/paradox data"},
                                                                     {"acct", "/srv/acct"}}));
}

TEST(Testparm, AMissingConfigurationIsNoOutput) {
    if (!testparmInstalled()) GTEST_SKIP() << "testparm is not installed (Debian: samba-common-bin)";
    testing::TempDir dir;
    // An empty string would fail here: the result must hold no value at all.
    EXPECT_FALSE(RunTestparm(dir.path() + "/missing.conf", std::chrono::seconds(20)).has_value());
}

}  // namespace
}  // namespace vardentil
