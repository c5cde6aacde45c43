// The library's logging start-up and the log control that Java drives: log
// masks, log files of the three blocks and the description of both.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/slog.h"

namespace ZEB {
class ZEBErrorLogger;
}

namespace HOLTAR {

// Longest file name _initFileLog takes, in bytes (a buffer of 250).
constexpr size_t LOG_FILE_NAME_CAPACITY = 250;

// The bridge's error logger ("ZEBError.log"), made at the first call. It lives
// as long as the bus configuration that keeps it: it is never destroyed.
ZEB::ZEBErrorLogger* BridgeErrorLogger();

// The one-time start-up, run by the first log-control call of the process
// (safe from any number of threads): the error logger handed to the bus
// configuration, the banner, the masks of the ini file and the trace service
// of "./HoltarSev.cfg".
void InitLogging();

// Points block at the file fileName (a heap buffer made with malloc, which
// the block keeps; its earlier name is freed), with the maximum size and the
// file-control flags, file logging and time stamps on. False when the file
// cannot be opened (the block keeps the settings with file output off) or the
// block is null.
bool SetFileControl(log_ctrl* block, char* fileName, uint32_t size, uint32_t fileCtrl);

// _setLogMask: which 0 HSDAagLogMask, 1 TSDAagLogMask, 3 zebCommLogMask,
// 4 JNILogMask, 5 the object register's tracing; others false.
bool SetLogMask(int32_t which, uint32_t mask);
// _initFileLog: which 0 sJNILogCtrl, 1 sLogCtrl, 2 sErrLogCtrl; others false.
// A name of LOG_FILE_NAME_CAPACITY bytes or more is refused (std::invalid_argument).
bool InitFileLog(int32_t which, const char* fileName, uint32_t size, uint32_t fileCtrl);
// _getInfo: the three blocks' settings and the four masks.
std::string GetLogInfo();

}  // namespace HOLTAR
