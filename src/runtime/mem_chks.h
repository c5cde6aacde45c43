// Checked memory allocation: every block carries the caller's source file and
// line, a guard behind its data, and sits on one list of live blocks, so that
// leaks, overwrites and bad frees can be traced from the log.
//
// Callers normally use the CHK_* macros, which pass __FILE__ and __LINE__.
// Every block from chk_malloc / chk_calloc / chk_realloc / chk_strdup must be
// given back with chk_free (never with free()). In debug mode chk_free(nullptr)
// is reported as "Invalid Free ptr": test for null first where null is normal.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory log-mask word (initially 0; the first allocation sets MEM_LOG_ERR_MASK).
constexpr uint32_t MEM_LOG_ERR_MASK = 0x1;
constexpr uint32_t MEM_LOG_CALLOC_MASK = 0x2;
constexpr uint32_t MEM_LOG_MALLOC_MASK = 0x4;
constexpr uint32_t MEM_LOG_REALLOC_MASK = 0x8;
constexpr uint32_t MEM_LOG_FREE_MASK = 0x10;
extern uint32_t MemLogMask;
extern const char* const MEM_LOG_ERR;
extern const char* const MEM_LOG_CALLOC;
extern const char* const MEM_LOG_MALLOC;
extern const char* const MEM_LOG_REALLOC;
extern const char* const MEM_LOG_FREE;
extern const char* const MEM_LOG_NERR;
extern const char* const MEM_LOG_DUMP;

// Settings (process-wide).
extern uint8_t m_mem_debug;          // debug mode (default 1); fixed at the first allocation
extern uint8_t m_fill_en;            // "MemFillEnable": fill new (not calloc'ed) and freed data
extern uint8_t m_check_list_enable;  // "MemCheckList" / "CheckListEnable"
extern uint8_t m_find_node_enable;   // "MemFindNode" / "FindNodeEnable"
extern uint8_t m_no_realloc_smaller; // "MemNoReallocSmaller" / "NoReallocSmaller"
extern uint8_t m_heap_check_enable;  // "MemHeapCheck": accepted, no effect
extern uint8_t m_fill_byte;          // default 0xCC
extern uint32_t m_heap_walk_sel;     // chk_heap_walk sections, default 0x2C

// Guard written behind each block's data (DE AD BE EF).
constexpr uint32_t CHK_GUARD_LEN = 4;
extern const uint8_t m_guard_pattern[CHK_GUARD_LEN];

// Failure handlers: called when the platform allocator fails, with the same
// request (sizes include the checker's overhead; calloc's as count 1 and the
// zeroed total). A handler returns a block from the platform allocator
// (malloc/calloc/realloc) or null. Default: the fatal handler, which logs the
// statistics and the list and ends the process with exit code 255.
typedef void* (*chk_malloc_fail_fun)(size_t size);
typedef void* (*chk_calloc_fail_fun)(size_t num, size_t size);
typedef void* (*chk_realloc_fail_fun)(void* old, size_t size);
extern chk_malloc_fail_fun m_memerr_malloc_fun;
extern chk_calloc_fail_fun m_memerr_calloc_fun;
extern chk_realloc_fail_fun m_memerr_realloc_fun;

// Called after every error the checker reports (null: none).
typedef void (*chk_err_hook_fun)();
extern chk_err_hook_fun m_mem_err_fun;

// How the fatal handler ends the process (default: exit(255)). Tests replace
// it; a replacement that returns makes the failed allocation yield null.
typedef void (*chk_fatal_exit_fun)(int exitCode);
chk_fatal_exit_fun chk_set_fatal_exit(chk_fatal_exit_fun fun); // null restores the default

// The allocator. srcFile is kept by pointer (not copied): pass a literal.
// A line of -1 suppresses the file/line continuation of the flow lines.
void* chk_malloc(size_t size, const char* srcFile, int line);
void* chk_calloc(size_t num, size_t size, const char* srcFile, int line);
void* chk_realloc(void* ptr, size_t size, const char* srcFile, int line);
void chk_free(void* ptr, const char* srcFile, int line);
char* chk_strdup(const char* text, const char* srcFile, int line);

// 0 for a valid, undamaged block (always 0 outside debug mode), 1 otherwise.
int chk_alloc_ptr(void* ptr);
// Checks the whole list (debug mode).
void chk_list_check();
// Prints the list, newest first, down to the marker block (null: all); the
// number of blocks printed.
uint32_t chk_list_dump(void* marker);
// Prints the heading and the four statistics to stdout (flag non-zero) or the main log.
void chk_list_totals(int toStdout);
// Heap report into the main log by m_heap_walk_sel; 0.
int chk_heap_walk();

#define CHK_MALLOC(size) chk_malloc((size), __FILE__, __LINE__)
#define CHK_CALLOC(num, size) chk_calloc((num), (size), __FILE__, __LINE__)
#define CHK_REALLOC(ptr, size) chk_realloc((ptr), (size), __FILE__, __LINE__)
#define CHK_FREE(ptr) chk_free((ptr), __FILE__, __LINE__)
#define CHK_STRDUP(text) chk_strdup((text), __FILE__, __LINE__)
