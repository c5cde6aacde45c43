// Logging with the core and the file sink only (see CMakeLists.txt: this test
// links holtar_logcore, not holtar_runtime).
#include <gtest/gtest.h>

#include "runtime/slog.h"
#include "runtime/slogfil.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_slog_core_link {

namespace {

using holtar_test::FileLog;

TEST(SlogCore, LogsToAFileWithoutTheOtherDestinations)
{
    slog_reset_process_state_for_tests();
    // The memory ring and the viewer channel are not in this program: a block
    // asking for them cannot start them, and its lines reach the file alone.
    FileLog log("core.log", LOG_FILE_EN | LOG_MEM_EN);
    EXPECT_EQ(slog_start(log.lc(), 1000), 1);
    slog(log.lc(), "CORE", "core.cpp", 7, "line %d", 1);
    EXPECT_NE(log.contents().find("CORE (core.cpp 7 "), std::string::npos);
    EXPECT_NE(log.contents().find("line 1"), std::string::npos);

    // Memory alone has no sink here: the line is missed, and the file says so
    // once file logging is back.
    log.lc()->logCtrl = LOG_MEM_EN;
    slog(log.lc(), "CORE", "missed.cpp", 9, "not kept");
    log.lc()->logCtrl = LOG_FILE_EN;
    slog(log.lc(), "CORE", "core.cpp", 11, "line 2");
    const std::string text = log.contents();
    EXPECT_EQ(text.find("not kept"), std::string::npos);
    EXPECT_NE(text.find("Warning: SLOG Log messages missed"), std::string::npos);
    EXPECT_NE(text.find("line 2"), std::string::npos);
}

} // namespace

}  // namespace file_slog_core_link
