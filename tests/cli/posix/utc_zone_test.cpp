#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The table prints local time; the command-line tests read it in UTC, whatever zone the
// machine that runs them is set to.
class UtcZone : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
};

[[maybe_unused]] ::testing::Environment* const kUtcZone = ::testing::AddGlobalTestEnvironment(new UtcZone);

}  // namespace
