// Placeholder: replaced by the full logging implementation.
#include "runtime/slog.h"

static log_ctrl builtinCtrl = [] { log_ctrl lc{}; lc.logCtrl = LOG_TIME_EN; return lc; }();
log_ctrl* sLogCtrl = &builtinCtrl;
log_ctrl* sErrLogCtrl = nullptr;
slog_line_hook_fun slog_line_hook = nullptr;
const char* const SLOGALWAYS = "SLOGALWAYS";
const char* const INTERNAL_SLOG = "INTERNAL_SLOG";
const char* const SLOGXML = "SLOGXML";
void slog(log_ctrl*, const char*, const char*, int, const char*, ...) {}
void slogc(log_ctrl*, const char*, ...) {}
