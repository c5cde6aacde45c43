// Lines logged to any block while alive, with their block and log type, and
// the bridge's log mask set for a scope, for the bridge's direct tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/JNILog.h"
#include "runtime/slog.h"

namespace holtar_test {

class BridgeCapture {
public:
    struct Line {
        const log_ctrl* block;
        std::string type;
        std::string msg;
    };
    BridgeCapture()
    {
        SLOG_GUARD();
        store().clear();
        prev_ = slog_line_hook;
        slog_line_hook = &BridgeCapture::hook;
    }
    ~BridgeCapture()
    {
        SLOG_GUARD();
        slog_line_hook = prev_;
    }
    BridgeCapture(const BridgeCapture&) = delete;
    BridgeCapture& operator=(const BridgeCapture&) = delete;

    // Messages of one block ("type|message" when typed).
    std::vector<std::string> of(const log_ctrl* block, bool typed = false) const
    {
        std::vector<std::string> out;
        SLOG_GUARD();
        for (const Line& l : store()) {
            if (l.block == block)
                out.push_back(typed ? l.type + "|" + l.msg : l.msg);
        }
        return out;
    }
    std::vector<std::string> bridge(bool typed = false) const { return of(sJNILogCtrl, typed); }
    // Lines of the bridge's block that hold text.
    size_t count(const std::string& text, const log_ctrl* block = sJNILogCtrl) const
    {
        size_t n = 0;
        for (const std::string& l : of(block, true))
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear()
    {
        SLOG_GUARD();
        store().clear();
    }

private:
    static std::vector<Line>& store()
    {
        static std::vector<Line> v;
        return v;
    }
    static void hook(log_ctrl* lc, const char*, int32_t, const char* type, const char*, int, int32_t, const char* msg)
    {
        store().push_back({lc, type != nullptr ? type : "", msg != nullptr ? msg : ""});
    }
    slog_line_hook_fun prev_;
};

// Sets the bridge's log mask for the scope.
class JniMaskScope {
public:
    explicit JniMaskScope(uint32_t mask) : saved_(::JNILogMask.exchange(mask)) {}
    ~JniMaskScope() { ::JNILogMask.store(saved_); }
    JniMaskScope(const JniMaskScope&) = delete;
    JniMaskScope& operator=(const JniMaskScope&) = delete;

private:
    uint32_t saved_;
};

}  // namespace holtar_test
