/*
 * Defines the bridge's log mask word and its zero-started log control block.
 */
#include "bridge/JNILog.h"

std::atomic<uint32_t> JNILogMask{0x03};

namespace {
constinit log_ctrl jniLogBlock{};
}

log_ctrl* const sJNILogCtrl = &jniLogBlock;
