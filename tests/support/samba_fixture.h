#pragma once

// A GoogleTest fixture with a real Samba server sharing a fresh directory, and smbclient to act
// as the Windows clients on it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/samba_server.h"
#include "support/temp_dir.h"

namespace vardentil::testing {

class SambaShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace(share.path());
        if (!server_->running()) {
            // CI sets this: there the server must run, and a skip would hide that it did not.
            if (std::getenv("VARDENTIL_REQUIRE_SAMBA") != nullptr) FAIL() << server_->failure();
            GTEST_SKIP() << server_->failure();
        }
    }

    // Runs smbclient's commands; fails when any of them did.
    ::testing::AssertionResult smb(const std::string& commands) {
        const auto r = server_->client(commands);
        const std::string said = r.out + r.err;
        if (r.exitCode != 0 || said.find("NT_STATUS_") != std::string::npos) {
            return ::testing::AssertionFailure() << "smbclient -c '" << commands << "' (exit " << r.exitCode << "):\n"
                                                 << said;
        }
        return ::testing::AssertionSuccess();
    }

    // A file on this machine for smbclient to put on the share.
    std::string local(const std::string& name, const std::string& content) {
        const std::string path = server_->scratch("put-" + name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempDir share;
    std::optional<SambaServer> server_;
};

}  // namespace vardentil::testing
