// The ini reader: section and key without regard to case, decimal values with
// an optional sign read up to the first non-digit, defaults for what is missing;
// and the apartment counter.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/com.h"
#include "platform/profile.h"

namespace {

TEST(Profile, ReadsKeysOfTheirSectionOnly)
{
    // Written to the working directory and read back as "./settings.ini"; the spaced, mixed-case
    // section header still matches INIT_PARAM.
    std::ofstream("settings.ini") << "; comment\n"
                                     "[OTHER]\n"
                                     "JNI_LOG_MASK=99\n"
                                     "  [ Init_Param ]  \n"
                                     "jni_log_mask = 7\n"
                                     "HSDA_WAIT=-250ms\n"
                                     "TSDA_WAIT=+12\n"
                                     "GDA_WAIT=abc\n"
                                     "EMPTY=\n"
                                     "BIG=99999999999\n"
                                     "NOEQUALS\n"
                                     "[NEXT]\n"
                                     "LATE=5\n";
    struct Row {
        const char* key;
        int32_t expected;
    };
    // Traced values: "-250ms" stops at 'm' giving -250, "+12" gives 12, "abc" and an empty value
    // give 0, 99999999999 is clamped to INT32_MAX, and a line without '=' or a key from a later
    // section gives the default -1.
    const Row rows[] = {
        {"JNI_LOG_MASK", 7}, {"hsda_wait", -250}, {"TSDA_WAIT", 12}, {"GDA_WAIT", 0},
        {"EMPTY", 0},        {"BIG", INT32_MAX},  {"NOEQUALS", -1},  {"LATE", -1},
        {"MISSING", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(os::profile_get_int("INIT_PARAM", row.key, -1, "./settings.ini"), row.expected) << row.key;
    EXPECT_EQ(os::profile_get_int("NEXT", "LATE", -1, "./settings.ini"), 5);
}

TEST(Profile, MissingFileGivesTheDefault)
{
    EXPECT_EQ(os::profile_get_int("INIT_PARAM", "HSDA_WAIT", 60000, "./absent.ini"), 60000);
    // A null file path also falls back to the default.
    EXPECT_EQ(os::profile_get_int("INIT_PARAM", "HSDA_WAIT", 60000, nullptr), 60000);
}

TEST(ComStandIn, CountsPerThread)
{
    const uint32_t before = os::com_init_count();
    // The first call on a thread returns 0 and later calls 1; before may already be nonzero if
    // this thread initialised earlier.
    EXPECT_EQ(os::com_initialize_multithreaded(), before == 0 ? 0 : 1);
    EXPECT_EQ(os::com_initialize_multithreaded(), 1);
    EXPECT_EQ(os::com_init_count(), before + 2);
    std::thread([] {
        // The count is kept per thread, so a new thread starts at 0.
        EXPECT_EQ(os::com_init_count(), 0u);
        EXPECT_EQ(os::com_initialize_multithreaded(), 0);
    }).join();
    EXPECT_EQ(os::com_init_count(), before + 2);
}

}  // namespace
