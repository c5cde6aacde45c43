// The log-line event: fired to subscribed sinks for every line the main log writes.
#pragma once

#include <cstdint>
#include <string>

namespace TAVREL {
namespace Logger {

struct LogEvent {
    std::string timeText;       // time stamp of the line (empty when time stamps are off)
    std::string logTypeText;    // log-type text (empty when none)
    std::string srcFile;        // source file (empty when none)
    int32_t line = 0;           // source line
    int32_t length = 0;         // characters of msg
    const char* msg = nullptr;  // message text; valid only while the event is being fired
};

}  // namespace Logger
}  // namespace TAVREL
