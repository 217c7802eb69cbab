/*
 * Checks that fixed, remote and RAM drives are offered and the other drive types are not, first
 * type by type and then through the list built from a platform's drives.
 */
#include "discovery/drives.h"

#include <gtest/gtest.h>

#include "support/sample_tree.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

using test::addFourDrives;

TEST(OfferedDrives, FixedRemoteAndRamOnly) {
    const struct {
        DriveType type;
        bool offered;
    } cases[] = {{DriveType::Unknown, false}, {DriveType::NoRootDir, false}, {DriveType::Removable, false},
                 {DriveType::Fixed, true},    {DriveType::Remote, true},     {DriveType::CdRom, false},
                 {DriveType::Ram, true}};
    for (const auto& c : cases) EXPECT_EQ(isOfferedDrive(c.type), c.offered) << static_cast<int>(c.type);

    MemoryPlatform platform;
    addFourDrives(platform);
    platform.addDrive("r:\\", DriveType::Ram);
    std::vector<std::string> offered;
    for (const Drive& d : offeredDrives(platform)) offered.push_back(d.root);
    EXPECT_EQ(offered, (std::vector<std::string>{"c:\\", "f:\\", "r:\\"}));
}

}  // namespace
}  // namespace vardentil
