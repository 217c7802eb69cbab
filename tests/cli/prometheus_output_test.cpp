#include <gtest/gtest.h>

#include <sstream>

#include "cli/prometheus_output.h"

namespace vardentil::cli {
namespace {

LockRow row(Mark mark, std::optional<std::int64_t> modified) {
    LockRow r;
    r.mark = mark;
    r.file = "/srv/p/PARADOX.LCK";
    r.modifiedSeconds = modified;
    return r;
}

std::string metrics(std::span<const RootMetrics> roots, std::int64_t now) {
    std::ostringstream out;
    printPrometheus(roots, now, out);
    return out.str();
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(PrometheusOutputTest, CountsEveryStateAndTheOldestAgeByStatePerRoot) {
    const LockList paradox{row(Mark::Found, 1000), row(Mark::Found, 400), row(Mark::InUse, 900),
                           row(Mark::DirLock, std::nullopt), row(Mark::Placeholder, 0)};
    const LockList empty;
    const RootMetrics roots[] = {{"/srv/paradox", &paradox, 0, true}, {"/srv/empty", &empty, 3, false}};
    const std::string text = metrics(roots, 4000);

    for (const std::string& line : std::initializer_list<std::string>{
             R"(vardentil_lock_files{root="/srv/paradox",state="found"} 2)",
             R"(vardentil_lock_files{root="/srv/paradox",state="in-use"} 1)",
             R"(vardentil_lock_files{root="/srv/paradox",state="dirlock"} 1)",
             R"(vardentil_lock_files{root="/srv/paradox",state="unread"} 0)",
             R"(vardentil_lock_files{root="/srv/empty",state="found"} 0)",
             R"(vardentil_oldest_lock_file_age_seconds{root="/srv/paradox",state="found"} 3600)",
             R"(vardentil_oldest_lock_file_age_seconds{root="/srv/paradox",state="in-use"} 3100)",
             R"(vardentil_listing_complete{root="/srv/paradox"} 1)",
             R"(vardentil_listing_complete{root="/srv/empty"} 0)",
             R"(vardentil_unreadable_directories{root="/srv/empty"} 3)",
             R"(vardentil_last_run_timestamp_seconds{root="/srv/empty"} 4000)",
             "# TYPE vardentil_lock_files gauge",
         }) {
        EXPECT_TRUE(hasLine(text, line)) << line << "\nin:\n" << text;
    }
    // No age for a state whose rows have no time, or that has no rows; no series for the
    // placeholder.
    EXPECT_EQ(text.find(R"(age_seconds{root="/srv/paradox",state="dirlock"})"), std::string::npos) << text;
    EXPECT_EQ(text.find(R"(age_seconds{root="/srv/empty")"), std::string::npos) << text;
    EXPECT_EQ(text.find("state=\"\""), std::string::npos) << text;
}

TEST(PrometheusOutputTest, AFileFromTheFutureHasNoNegativeAge) {
    const LockList rows{row(Mark::Found, 5000)};
    const RootMetrics roots[] = {{"/d", &rows, 0, true}};
    EXPECT_TRUE(hasLine(metrics(roots, 4000), R"(vardentil_oldest_lock_file_age_seconds{root="/d",state="found"} 0)"));
}

TEST(PrometheusOutputTest, LabelValuesAreEscapedValidUtf8) {
    struct Case {
        std::string root;
        std::string label;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/srv/a \"b\"", R"(/srv/a \"b\")"},
             {"C:\\DATA", R"(C:\\DATA)"},
             {"/srv/K\xf6ln", R"(/srv/K\\xf6ln)"},
             {"/srv/two\nlines", R"(/srv/two\\x0alines)"},
         }) {
        EXPECT_EQ(prometheusLabelValue(c.root), c.label) << c.root;
    }
}

}  // namespace
}  // namespace vardentil::cli
