/*
 * Feeds hand-made lock rows and a fixed current time to printPrometheus and checks the text it
 * writes, mostly one whole line at a time. row builds the rows, metrics runs the printer into a
 * string, and hasLine looks for an exact line in it, so no real files or clock are needed.
 * RootMetrics takes the address of its list, so the tests keep their lists in locals until the
 * text is made. The last test calls prometheusLabelValue directly.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/prometheus_output.h"

namespace vardentil::cli {
namespace {

// The file name is the same for every row: two rows of one mark count as two even though they name
// the same file.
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

// The newlines on both sides make the match span a whole line, the first one included, so a value
// of 3 is not found in a line ending in 30. The last line matches only if the text ends in a
// newline.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(PrometheusOutputTest, CountsEveryStateAndTheOldestTimeByStatePerRoot) {
    // The two Found rows give the count 2 and the oldest time 400, the smaller of 1000 and 400.
    const LockList paradox{row(Mark::Found, 1000), row(Mark::Found, 400), row(Mark::InUse, 900),
                           row(Mark::DirLock, std::nullopt)};
    const LockList empty;
    // The third value is the number of unreadable directories, the fourth whether the listing was
    // complete: 3 and false give the values 3 and 0 for /srv/empty/.
    const RootMetrics roots[] = {{"/srv/paradox/", &paradox, 0, true}, {"/srv/empty/", &empty, 3, false}};
    const std::string text = metrics(roots, 4000);

    for (const std::string& line : std::initializer_list<std::string>{
             R"(vardentil_lock_files{root="/srv/paradox/",lock_state="found"} 2)",
             R"(vardentil_lock_files{root="/srv/paradox/",lock_state="in-use"} 1)",
             R"(vardentil_lock_files{root="/srv/paradox/",lock_state="dirlock"} 1)",
             R"(vardentil_lock_files{root="/srv/paradox/",lock_state="unread"} 0)",
             R"(vardentil_lock_files{root="/srv/empty/",lock_state="found"} 0)",
             R"(vardentil_oldest_lock_file_modified_timestamp_seconds{root="/srv/paradox/",lock_state="found"} 400)",
             R"(vardentil_oldest_lock_file_modified_timestamp_seconds{root="/srv/paradox/",lock_state="in-use"} 900)",
             R"(vardentil_listing_complete{root="/srv/paradox/"} 1)",
             R"(vardentil_listing_complete{root="/srv/empty/"} 0)",
             R"(vardentil_unreadable_directories{root="/srv/empty/"} 3)",
             R"(vardentil_last_run_timestamp_seconds{root="/srv/empty/"} 4000)",
             "# TYPE vardentil_lock_files gauge",
             "# TYPE vardentil_oldest_lock_file_modified_timestamp_seconds gauge",
         }) {
        EXPECT_TRUE(hasLine(text, line)) << line << "\nin:\n" << text;
    }
    // No time for a state whose rows have no time, or that has no rows; no series for the
    // placeholder.
    EXPECT_EQ(text.find(R"(timestamp_seconds{root="/srv/paradox/",lock_state="dirlock"})"), std::string::npos) << text;
    // The text sought stops after the root label, so it rules out an oldest time for any state of
    // the empty root.
    EXPECT_EQ(text.find(R"(modified_timestamp_seconds{root="/srv/empty/")"), std::string::npos) << text;
    EXPECT_EQ(text.find("state=\"\""), std::string::npos) << text;
}

// The age of the release before stays beside the time for one release, under its old name and
// label, so that rules written for it keep working until they are moved to the time.
TEST(PrometheusOutputTest, TheDeprecatedAgeStaysWithItsOldLabel) {
    // With the time now at 4000, the found age is 4000 - 1000 = 3000 and the in-use age 4000 - 900
    // = 3100. The row at 5000 must not displace the older one.
    const LockList rows{row(Mark::Found, 1000), row(Mark::InUse, 900), row(Mark::Found, 5000)};
    const RootMetrics roots[] = {{"/d/", &rows, 0, true}};
    const std::string text = metrics(roots, 4000);
    EXPECT_TRUE(hasLine(text, R"(vardentil_oldest_lock_file_age_seconds{root="/d/",state="found"} 3000)")) << text;
    EXPECT_TRUE(hasLine(text, R"(vardentil_oldest_lock_file_age_seconds{root="/d/",state="in-use"} 3100)")) << text;
    EXPECT_NE(text.find("# HELP vardentil_oldest_lock_file_age_seconds Deprecated"), std::string::npos) << text;
}

TEST(PrometheusOutputTest, AFileFromTheFutureHasItsTimeButNoNegativeAge) {
    // 4000 - 5000 would be -1000: the age stops at 0, while the time is passed on as 5000.
    const LockList rows{row(Mark::Found, 5000)};
    const RootMetrics roots[] = {{"/d/", &rows, 0, true}};
    const std::string text = metrics(roots, 4000);
    EXPECT_TRUE(
        hasLine(text, R"(vardentil_oldest_lock_file_modified_timestamp_seconds{root="/d/",lock_state="found"} 5000)"))
        << text;
    EXPECT_TRUE(hasLine(text, R"(vardentil_oldest_lock_file_age_seconds{root="/d/",state="found"} 0)")) << text;
}

TEST(PrometheusOutputTest, LabelValuesAreEscapedValidUtf8) {
    struct Case {
        std::string root;
        std::string label;
    };
    // Quotes and backslashes each get a backslash before them. The invalid byte and the newline
    // are written as hexadecimal escapes whose own backslash is doubled too.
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
