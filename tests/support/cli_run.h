#pragma once

// Runs vardentil-cli as a user would and checks what it prints with --json.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vardentil::testing {

// Checks `json`, what vardentil-cli printed with --json, against doc/vardentil-cli.schema.json
// (or `schema`) with Debian's python3-jsonschema (the system's python, not whatever python3 is
// first on PATH). Adds a failure naming what does not fit, or that the validator is missing.
inline void expectMatchesSchema(const std::string& json, const std::string& what,
                                const std::string& schema = VARDENTIL_CLI_SCHEMA) {
    TempDir dir;
    {
        std::ofstream out(dir.path("output.json"), std::ios::binary);
        out << json;
    }
    const char* check =
        "import json, sys\n"
        "try:\n"
        "    import jsonschema\n"
        "except ImportError:\n"
        "    print('python3-jsonschema is not installed (scripts/install-deps.sh installs it)'); sys.exit(2)\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "document = json.load(open(sys.argv[2], encoding='utf-8'))\n"
        "errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=str)\n"
        "for e in errors: print(list(e.absolute_path), e.message)\n"
        "sys.exit(1 if errors else 0)\n";
    const RunResult r = runProgram({"/usr/bin/python3", "-c", check, schema, dir.path("output.json")});
    EXPECT_EQ(r.exitCode, 0) << what << " does not match the schema:\n" << r.out << r.err << json;
}

// Runs vardentil-cli with `args`; what it prints with --json must match the schema.
inline RunResult runCli(std::vector<std::string> args) {
    args.insert(args.begin(), VARDENTIL_CLI_PATH);
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    RunResult r = runProgram(args);
    if (json && r.exitCode != 2) expectMatchesSchema(r.out, args[1] + " --json");
    return r;
}

// The rows of a listing that vardentil-cli printed with --json.
inline nlohmann::json rowsOf(const std::string& out) { return nlohmann::json::parse(out).at("rows"); }

}  // namespace vardentil::testing
