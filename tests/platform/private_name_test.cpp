// The private names under which removal moves a lock file, and what they say of its name.

#include "platform/private_name.h"

#include <gtest/gtest.h>

namespace vardentil {
namespace {

TEST(PrivateName, CarriesTheLockFilesName) {
    EXPECT_EQ(makePrivateName("PARADOX.LCK", 4711, 0, 93421), ".vardentil-PARADOX.LCK-4711-0-93421");
    EXPECT_EQ(makePrivateName("$PALMEM$", 1, 2, 18446744073709551615u), ".vardentil-$PALMEM$-1-2-18446744073709551615");
    // A name the form cannot carry gives the older form, which says nothing of it.
    EXPECT_EQ(makePrivateName("", 4711, 0, 3), ".vardentil-4711-0-3");
    EXPECT_EQ(makePrivateName("A-B", 4711, 0, 3), ".vardentil-4711-0-3");
    EXPECT_EQ(makePrivateName("..", 4711, 0, 3), ".vardentil-4711-0-3");
    for (const char* name : {"PARADOX.LCK", "pdoxusrs.lck", "$PALMEM$", "PDOXUSRS.NET"}) {
        EXPECT_EQ(privateNameOrigin(makePrivateName(name, 99, 7, 123456789)), name);
    }
}

TEST(PrivateName, TellsPrivateNamesFromOthers) {
    const struct {
        const char* name;
        std::optional<std::string> origin;
    } cases[] = {
        {".vardentil-PARADOX.LCK-4711-0-93421", "PARADOX.LCK"},
        {".vardentil-4711-0-93421", ""},  // the older form
        {".vardentil-PARADOX.LCK-4711-0", std::nullopt},
        {".vardentil-PARADOX.LCK-4711-0-", std::nullopt},
        {".vardentil-PARADOX.LCK-47a1-0-1", std::nullopt},
        {".vardentil-12-4711-0-1", std::nullopt},  // a name of digits is no lock-file name
        {".vardentil-A-B-4711-0-1", std::nullopt},
        {".vardentil--4711-0-1", std::nullopt},
        {".vardentil-", std::nullopt},
        {".vardentil-4711-0-123456789012345678901", std::nullopt},
        {"vardentil-PARADOX.LCK-4711-0-1", std::nullopt},
        {".VARDENTIL-PARADOX.LCK-4711-0-1", std::nullopt},
        {"PARADOX.LCK", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(privateNameOrigin(c.name), c.origin) << c.name;
}

}  // namespace
}  // namespace vardentil
