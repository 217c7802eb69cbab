// The share settings of a real configuration as Debian's testparm prints it, without a server:
// the configuration is named as VARDENTIL_SMB_CONF names it (PosixPlatform::Options::smbConfig).

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "check/check.h"
#include "platform/posix/posix_platform.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

// Writes a small configuration into a temporary directory, lets PosixPlatform read it through the
// installed testparm, and checks what comes back. One test follows it through runCheck to the
// values, origins and risks of each share; the other asks the platform alone how it reports a file
// that is not there. The path of the configuration goes into the options before the platform is
// built from them. Both tests skip themselves where testparm is missing.
bool testparmInstalled() { return ::access("/usr/bin/testparm", X_OK) == 0; }

// Copies the settings, so the map does not depend on the report. Callers keep it non-const because
// they look up with operator[], which gives a default setting for an absent name; an expected
// value then fails the comparison instead of crashing.
std::map<std::string, ShareSetting> byName(const ShareCheck& share) {
    std::map<std::string, ShareSetting> settings;
    for (const ShareSetting& s : share.settings) settings[s.name] = s;
    return settings;
}

TEST(TestparmShares, EffectiveValuesOfTheSharesHoldingADirectory) {
    if (!testparmInstalled()) GTEST_SKIP() << "testparm is not installed (Debian: samba-common-bin)";
    testing::TempDir dir;
    const std::string data = dir.dir("srv/data");
    dir.dir("srv/data/SALES");
    // The checked directory is srv/data/SALES. [data] holds it through srv/data, written with a
    // trailing slash, and [Tables] through the parent srv, so both must be found and [other] must
    // not. The [global] line applies to both.
    const std::string conf = dir.file("smb.conf",
                                      "[global]\n   kernel oplocks = yes\n"
                                      "[data]\n   path = " +
                                          data +
                                          "/\n   oplocks = no\n   level2 oplocks = no\n   locking = no\n"
                                          "[Tables]\n   path = " +
                                          dir.path("srv") +
                                          "\n   veto oplock files = /*.DB/*.PX/\n"
                                          "[other]\n   path = " +
                                          dir.path("elsewhere") + "\n");
    PosixPlatform::Options options;
    options.smbConfig = conf;
    PosixPlatform platform(options);
    CheckOptions check;
    // There are no lock files below the directory, so the time plays no part.
    check.now = 0;
    const CheckReport report = runCheck(platform, {data + "/SALES"}, check);
    // Errors about other findings are let through; the test is only about the shares.
    for (const CheckError& e : report.errors) EXPECT_NE(e.finding, "share-settings") << e.reason;
    ASSERT_EQ(report.shares.size(), 1u);
    const auto& shares = report.shares[0].shares;
    ASSERT_EQ(shares.size(), 2u) << report.shares[0].note;
    EXPECT_EQ(shares[0].name, "data");
    EXPECT_EQ(shares[0].configuration, conf);
    auto settings = byName(shares[0]);
    EXPECT_EQ(settings["oplocks"].value, "No");
    EXPECT_TRUE(settings["oplocks"].setForShare);
    EXPECT_EQ(settings["kernel oplocks"].value, "Yes");  // from [global]
    EXPECT_FALSE(settings["kernel oplocks"].setForShare);
    EXPECT_EQ(settings["strict locking"].value, "Auto");  // Samba's default, as testparm --verbose prints it
    EXPECT_EQ(settings["smb2 leases"].value, "Yes");
    EXPECT_TRUE(settings["locking"].risk);
    // Oplocks are off in this share, so the one line to add is for locking, the setting marked as
    // a risk above.
    EXPECT_EQ(shares[0].fixLines, (std::vector<std::string>{"locking = yes"}));

    EXPECT_EQ(shares[1].name, "Tables");
    // The same map is filled again, now from [Tables], which sets nothing but its veto list and so
    // keeps oplocks on.
    settings = byName(shares[1]);
    EXPECT_EQ(settings["veto oplock files"].value, "/*.DB/*.PX/");
    EXPECT_TRUE(settings["oplocks"].risk);       // the indexes and lock files may still be cached
    EXPECT_FALSE(settings["smb2 leases"].risk);  // kernel oplocks grant no leases
}

TEST(TestparmShares, AConfigurationThatCannotBeReadIsAnError) {
    if (!testparmInstalled()) GTEST_SKIP() << "testparm is not installed (Debian: samba-common-bin)";
    testing::TempDir dir;
    PosixPlatform::Options options;
    options.smbConfig = dir.path("missing.conf");
    PosixPlatform platform(options);
    const ServerConfigurations found = platform.serverConfigurations();
    // The search did take place; it is the reading that failed. An empty list with searched true
    // and an error must stay distinct from a platform that cannot look.
    EXPECT_TRUE(found.searched);
    EXPECT_TRUE(found.configurations.empty());
    ASSERT_EQ(found.errors.size(), 1u);
    // rfind from position 0 that returns 0 is a test for a prefix: the wording up to the colon is
    // fixed, and what follows is left open.
    EXPECT_EQ(found.errors[0].rfind("Cannot read " + options.smbConfig + ": testparm failed: ", 0), 0u)
        << found.errors[0];
}

}  // namespace
}  // namespace vardentil
