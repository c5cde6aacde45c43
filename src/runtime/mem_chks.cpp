// Checked memory allocation.
//
// Debug mode (the default): each block is [header][data][guard]; the headers
// form one circular list, newest first, and an index keyed by data address
// lets free and realloc decide whether a pointer is live without touching
// memory that may already have been released. Misuse is logged with the place
// of the call and answered with null, the unchanged pointer, or nothing.
//
// Plain mode: a 16-byte header holding the 32-bit length, then the data.
//
// All debug-mode state and reports are guarded by the process-wide log mutex.
#include "runtime/mem_chks.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"
#include "runtime/genlists.h"
#include "runtime/slog.h"
#include "runtime/sloghex.h"

// Names this file as the place in the module's own reports.
static const char* const thisFileName = __FILE__;

// Its bits, tested against the MEM_LOG_*_MASK values, choose which events are logged. current_mode
// forces the error bit on at first use.
uint32_t MemLogMask = 0;
// These names are passed to slog as the category of each message.
const char* const MEM_LOG_ERR = "MEM_LOG_ERR";
const char* const MEM_LOG_CALLOC = "MEM_LOG_CALLOC";
const char* const MEM_LOG_MALLOC = "MEM_LOG_MALLOC";
const char* const MEM_LOG_REALLOC = "MEM_LOG_REALLOC";
const char* const MEM_LOG_FREE = "MEM_LOG_FREE";
const char* const MEM_LOG_NERR = "MEM_LOG_NERR";
const char* const MEM_LOG_DUMP = "MEM_LOG_DUMP";

// Selects debug mode (nonzero) or plain mode. It is read once, at the first call to current_mode.
// chk_malloc reports any later change and sets the flag back.
uint8_t m_mem_debug = 1;
// When set, debug_malloc fills new data and debug_free fills released data with m_fill_byte.
// calloc blocks are never filled, so they stay zeroed.
uint8_t m_fill_en = 0;
// When set, each debug call starts with a full chk_list_check, and a successful free ends with
// another one.
uint8_t m_check_list_enable = 0;
// When set, find_valid also requires the block to be found on the list, not only in the index.
uint8_t m_find_node_enable = 0;
// When set, a realloc to a size no larger than the current one keeps the block where it is, in
// both modes.
uint8_t m_no_realloc_smaller = 0;
uint8_t m_heap_check_enable = 0;
// A zero value is replaced at first use, in current_mode.
uint8_t m_fill_byte = 0xCC;
// Bits select the chk_heap_walk sections: 0x1 heap totals, 0x4 memory status, 0x8 process heap,
// 0x20 allocation totals. So 0x2C selects the last three. A zero value is replaced at first use.
uint32_t m_heap_walk_sel = 0x2C;
// Written right after each debug block's data and compared on free and in the checks. Any change
// means a write ran past the end of the data.
const uint8_t m_guard_pattern[CHK_GUARD_LEN] = {0xDE, 0xAD, 0xBE, 0xEF};

// Declared ahead so the three failure handlers below can start out as these functions.
static void* fatal_malloc(size_t size);
static void* fatal_calloc(size_t num, size_t size);
static void* fatal_realloc(void* old, size_t size);

// Called when the platform allocator returns null, with the same total size. A non-null result is
// used as the block. The defaults never return normally: they end the process.
chk_malloc_fail_fun m_memerr_malloc_fun = fatal_malloc;
chk_calloc_fail_fun m_memerr_calloc_fun = fatal_calloc;
chk_realloc_fail_fun m_memerr_realloc_fun = fatal_realloc;
// Optional hook, called after each reported misuse and after each allocation that ends in null.
chk_err_hook_fun m_mem_err_fun = nullptr;

static void default_fatal_exit(int exitCode)
{
    std::exit(exitCode);
}
// Atomic so that chk_set_fatal_exit can swap the exit function while fatal_error reads it.
static std::atomic<chk_fatal_exit_fun> s_fatalExit{default_fatal_exit};

chk_fatal_exit_fun chk_set_fatal_exit(chk_fatal_exit_fun fun)
{
    // Passing null restores std::exit. The previous function is returned so a caller can put it
    // back.
    return s_fatalExit.exchange(fun != nullptr ? fun : default_fatal_exit);
}

// ---------------------------------------------------------------- blocks and state
struct alignas(16) ChkHdr {
    // Must stay the first member: the list code is handed the header itself, and chk_list_check
    // casts link.next back to ChkHdr* and compares next->link.prev with &h->link.
    DBL_LNK link;     // next / previous block on the list
    // 32 bits wide, which is why requests above MAX_DATA_LEN fail.
    uint32_t len;     // data length
    void* data;       // the pointer handed out; null once off the list
    const char* file; // allocation place (not owned)
    int32_t line;
    // Set once chk_alloc_ptr or chk_list_check has reported damage to this guard, so each damage
    // is reported once. A realloc clears it along with the new guard.
    uint16_t reported; // guard damage already reported
};
// The data begins HDR_LEN bytes after the header, so a header size that is a multiple of 16 keeps
// the data on the header's 16-byte alignment.
static_assert(sizeof(ChkHdr) % 16 == 0, "data must stay 16-byte aligned");

constexpr size_t HDR_LEN = sizeof(ChkHdr);
constexpr size_t PLAIN_HDR_LEN = 16; // 32-bit length, padded to keep the data aligned
// Largest data length that fits in the 32-bit len fields of both modes.
constexpr size_t MAX_DATA_LEN = UINT32_MAX;

static ChkHdr* s_head = nullptr; // newest block
// Current and peak counts and bytes of live debug blocks. chk_list_check also uses s_maxNum as the
// longest list it will walk.
static uint32_t s_curNum = 0;
static uint32_t s_curBytes = 0;
static uint32_t s_maxNum = 0;
static uint32_t s_maxBytes = 0;

// -1 until the first use; then 1 for debug mode, 0 for plain mode.
static std::atomic<int> s_mode{-1};

static inline void* data_of(ChkHdr* h)
{
    return reinterpret_cast<char*>(h) + HDR_LEN;
}

// Depends on h->len, so len must be set before the guard is written, as adopt_block and
// debug_realloc do.
static inline uint8_t* guard_of(ChkHdr* h)
{
    return static_cast<uint8_t*>(data_of(h)) + h->len;
}

static bool guard_intact(ChkHdr* h)
{
    return memcmp(guard_of(h), m_guard_pattern, CHK_GUARD_LEN) == 0;
}

static void call_err_hook()
{
    if (m_mem_err_fun != nullptr)
        m_mem_err_fun();
}

static bool log_err()
{
    return (MemLogMask & MEM_LOG_ERR_MASK) != 0;
}

// Raises the peaks whenever the current totals pass them. Peaks are never lowered.
static void stats_add(uint32_t len)
{
    ++s_curNum;
    s_curBytes += len;
    if (s_curNum > s_maxNum)
        s_maxNum = s_curNum;
    if (s_curBytes > s_maxBytes)
        s_maxBytes = s_curBytes;
}

static void stats_remove(uint32_t len)
{
    --s_curNum;
    s_curBytes -= len;
}

// ---------------------------------------------------------------- index of live blocks
// Open addressing with linear probing, keyed by data address. Its storage comes
// from the platform allocator and is never released, so frees during process
// exit still find it.
static ChkHdr** s_slots = nullptr;
// Kept a power of two, so masking with s_cap - 1 takes the place of a modulo.
static size_t s_cap = 0; // power of two
static size_t s_used = 0;

// Drops the low 4 bits, which are constant for 16-aligned data addresses, then mixes the rest so
// neighbouring blocks spread over the table. Data addresses 16 bytes apart enter the mixing as
// values 1 apart.
static size_t slot_of(uintptr_t key)
{
    uint64_t h = static_cast<uint64_t>(key) >> 4;
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return static_cast<size_t>(h) & (s_cap - 1);
}

static uintptr_t key_of(ChkHdr* h)
{
    // The key comes from the header's position, not from h->data. A block whose data field has
    // already been cleared can therefore still be found and erased.
    return reinterpret_cast<uintptr_t>(h) + HDR_LEN;
}

// Probes linearly to the first empty slot. A free slot always exists, because index_reserve keeps
// the table at most half full.
static void index_put(ChkHdr** slots, size_t cap, ChkHdr* h)
{
    size_t mask = cap - 1;
    size_t i = slot_of(key_of(h)) & mask;
    while (slots[i] != nullptr)
        i = (i + 1) & mask;
    slots[i] = h;
}

// Makes room for one more entry; false when the table cannot grow.
static bool index_reserve()
{
    // Grows when one more entry would fill more than half the table. With s_cap 1024 and s_used
    // 511 the check gives 1024 <= 1024 and passes. At 512 it gives 1026 and the table doubles to
    // 2048.
    if ((s_used + 1) * 2 <= s_cap)
        return true;
    size_t newCap = s_cap == 0 ? 1024 : s_cap * 2;
    // Uses the platform calloc and free, not the chk functions, so growing the index cannot
    // re-enter this module.
    auto** slots = static_cast<ChkHdr**>(calloc(newCap, sizeof(ChkHdr*)));
    if (slots == nullptr)
        return false;
    size_t oldCap = s_cap;
    ChkHdr** old = s_slots;
    s_slots = slots;
    s_cap = newCap;
    // Every entry is placed again, because its slot depends on the capacity.
    for (size_t i = 0; i < oldCap; ++i) {
        if (old[i] != nullptr)
            index_put(s_slots, s_cap, old[i]);
    }
    free(old);
    return true;
}

// Must follow a successful index_reserve, which is what guarantees the free slot.
static void index_insert(ChkHdr* h)
{
    index_put(s_slots, s_cap, h);
    ++s_used;
}

// Position of the entry for data address key, or s_cap when there is none.
static size_t index_pos(uintptr_t key)
{
    // An empty table returns 0, which equals s_cap and therefore means "none".
    if (s_cap == 0)
        return 0;
    size_t mask = s_cap - 1;
    // Ends at the first empty slot or at the matching key. The table is never full, so the loop
    // always ends.
    for (size_t i = slot_of(key);; i = (i + 1) & mask) {
        if (s_slots[i] == nullptr)
            return s_cap;
        if (key_of(s_slots[i]) == key)
            return i;
    }
}

static ChkHdr* index_find(const void* data)
{
    size_t pos = index_pos(reinterpret_cast<uintptr_t>(data));
    return pos < s_cap ? s_slots[pos] : nullptr;
}

// True when h is the header of a live block.
static bool index_has_header(const void* h)
{
    // Checks that an address is the header of a live block by looking up its data address and
    // comparing back. The list walks use this before they follow a link.
    if (h == nullptr)
        return false;
    return index_find(static_cast<const char*>(h) + HDR_LEN) == h;
}

// Uses backward-shift deletion, so probe runs stay unbroken without marker entries.
static void index_erase(ChkHdr* h)
{
    size_t i = index_pos(key_of(h));
    if (i >= s_cap)
        return;
    size_t mask = s_cap - 1;
    s_slots[i] = nullptr;
    --s_used;
    // Shift back the entries of the probe run behind the hole.
    for (size_t j = (i + 1) & mask; s_slots[j] != nullptr; j = (j + 1) & mask) {
        size_t home = slot_of(key_of(s_slots[j]));
        // An entry at j may stay only if its home slot lies cyclically in (i, j]. Otherwise it
        // moves into the hole, which then advances to j. Example with s_cap 8, hole at 6 and j
        // wrapped to 1: home 7 stays, home 5 moves to 6.
        bool stays = (j > i) ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            s_slots[i] = s_slots[j];
            s_slots[j] = nullptr;
            i = j;
        }
    }
}

// ---------------------------------------------------------------- helpers
// Hex dump of a block into the main log.
static void hex_dump(const void* data, size_t len)
{
    slog_hex(sLogCtrl, len, data);
}

static void log_node(ChkHdr* h)
{
    slogc(sLogCtrl, "Node = 0x%p, Prev = 0x%p, Next = 0x%p, Len = %u, Curr = 0x%p", static_cast<void*>(h),
          static_cast<void*>(h->link.prev), static_cast<void*>(h->link.next), h->len, h->data);
}

static void log_null_return()
{
    if (log_err())
        slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "WARNING : Returning NULL Pointer");
}

// Reports a newly found guard damage (the overwrite, node, allocation place and dump).
static void report_overwrite(ChkHdr* h)
{
    // Dumps the header, data and guard together, so the bytes that ran over are visible.
    if (!log_err())
        return;
    slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Memory overwrite at end of buffer detected");
    log_node(h);
    slogc(sLogCtrl, "Pointer was allocated at file: %s, line %d ", h->file, h->line);
    hex_dump(h, HDR_LEN + h->len + CHK_GUARD_LEN);
}

// The live block whose data pointer is ptr, or null. Decided from the index
// (and, with MemFindNode, the list as well), never from the memory at ptr.
static ChkHdr* find_valid(void* ptr)
{
    // Never reads memory at ptr: only index entries, which are live headers, are dereferenced.
    if (ptr == nullptr)
        return nullptr;
    ChkHdr* h = index_find(ptr);
    if (h == nullptr)
        return nullptr;
    // A nonzero result from list_find_node is taken as "not on the list".
    if (m_find_node_enable && list_find_node(s_head, h) != 0)
        return nullptr;
    // The final comparison also rejects a header whose data field has been cleared.
    return h->data == ptr ? h : nullptr;
}

// Puts a block on the list (newest first), the index and the statistics.
static void link_block(ChkHdr* h)
{
    // Sets h->data here, so a block put back after a failed realloc gets its pointer back as well.
    h->data = data_of(h);
    list_add_first(&s_head, h);
    index_insert(h);
    stats_add(h->len);
}

// Takes a fresh platform block into use: header, optional fill, guard, list.
static void* adopt_block(void* raw, uint32_t len, const char* srcFile, int line, bool fill)
{
    // Sets every header field except the links, which link_block fills in. Only len has to come
    // before the guard.
    auto* h = static_cast<ChkHdr*>(raw);
    h->len = len;
    h->file = srcFile;
    h->line = line;
    h->reported = 0;
    if (fill)
        memset(data_of(h), m_fill_byte, len);
    memcpy(guard_of(h), m_guard_pattern, CHK_GUARD_LEN);
    link_block(h);
    return h->data;
}

// The platform's realloc. Out of line: on failure the old block is still valid
// and is put back on the list, which the compiler cannot tell.
__attribute__((noinline)) static void* platform_realloc(void* old, size_t size)
{
    return realloc(old, size);
}

// Takes a live block off the list, the index and the statistics.
static void retire_block(ChkHdr* h)
{
    // Reads h->len after clearing data. index_erase finds the entry through the header address, so
    // clearing data first does not stop the erase.
    h->data = nullptr;
    stats_remove(h->len);
    list_unlink(&s_head, h);
    index_erase(h);
}

static int current_mode()
{
    // Checked once without the lock and again under it, so only one first caller fixes the mode.
    // The release store makes the repaired settings visible to readers that see the mode.
    int mode = s_mode.load(std::memory_order_acquire);
    if (mode >= 0)
        return mode;
    SLOG_LOCK();
    mode = s_mode.load(std::memory_order_relaxed);
    if (mode < 0) {
        mode = m_mem_debug != 0 ? 1 : 0;
        // Error logging is switched on at first use, whatever the mask held before.
        MemLogMask |= MEM_LOG_ERR_MASK;
        if (m_fill_byte == 0)
            m_fill_byte = 0xCC;
        if (m_heap_walk_sel == 0)
            m_heap_walk_sel = 0x2C;
        if (m_memerr_malloc_fun == nullptr)
            m_memerr_malloc_fun = fatal_malloc;
        if (m_memerr_calloc_fun == nullptr)
            m_memerr_calloc_fun = fatal_calloc;
        if (m_memerr_realloc_fun == nullptr)
            m_memerr_realloc_fun = fatal_realloc;
        s_mode.store(mode, std::memory_order_release);
    }
    SLOG_UNLOCK();
    return mode;
}

// ---------------------------------------------------------------- plain mode
static inline void* plain_data(void* raw)
{
    return static_cast<char*>(raw) + PLAIN_HDR_LEN;
}

static inline void* plain_raw(void* data)
{
    return static_cast<char*>(data) - PLAIN_HDR_LEN;
}

// Plain allocations take the lock only to report a failure.
static void* plain_null()
{
    SLOG_LOCK();
    log_null_return();
    call_err_hook();
    SLOG_UNLOCK();
    return nullptr;
}

static void* plain_malloc(size_t size)
{
    // The size is checked before the header is added, so total cannot wrap.
    if (size > MAX_DATA_LEN)
        return plain_null();
    size_t total = PLAIN_HDR_LEN + size;
    void* raw = malloc(total);
    if (raw == nullptr && m_memerr_malloc_fun != nullptr)
        raw = m_memerr_malloc_fun(total);
    if (raw == nullptr)
        return plain_null();
    auto len = static_cast<uint32_t>(size);
    memcpy(raw, &len, sizeof len);
    return plain_data(raw);
}

static void* plain_calloc(size_t num, size_t size)
{
    // Checks num * size without overflowing. With num 2 and size 0x80000000, MAX_DATA_LEN / 2 is
    // 0x7FFFFFFF, which is below size, so the result is null. num 0 gives a header-only block of
    // length 0.
    if (num != 0 && size > MAX_DATA_LEN / num)
        return plain_null();
    size_t total = PLAIN_HDR_LEN + num * size;
    void* raw = calloc(1, total);
    if (raw == nullptr && m_memerr_calloc_fun != nullptr)
        raw = m_memerr_calloc_fun(1, total);
    if (raw == nullptr)
        return plain_null();
    auto len = static_cast<uint32_t>(num * size);
    memcpy(raw, &len, sizeof len);
    return plain_data(raw);
}

static void* plain_realloc(void* ptr, size_t size)
{
    // A null ptr yields null; it is not treated as a malloc.
    if (ptr == nullptr || size > MAX_DATA_LEN)
        return plain_null();
    void* oldRaw = plain_raw(ptr);
    uint32_t oldLen;
    memcpy(&oldLen, oldRaw, sizeof oldLen);
    // The block is kept and its stored length stays the old, larger one.
    if (m_no_realloc_smaller && size <= oldLen)
        return ptr;
    size_t total = PLAIN_HDR_LEN + size;
    void* raw = realloc(oldRaw, total);
    if (raw == nullptr && m_memerr_realloc_fun != nullptr)
        raw = m_memerr_realloc_fun(oldRaw, total);
    // On failure realloc leaves the old block untouched, so ptr remains the caller's.
    if (raw == nullptr)
        return plain_null();
    auto len = static_cast<uint32_t>(size);
    memcpy(raw, &len, sizeof len);
    return plain_data(raw);
}

// ---------------------------------------------------------------- debug mode
static void* debug_malloc(size_t size, const char* srcFile, int line)
{
    if (m_check_list_enable)
        chk_list_check();
    // A zero size is reported and then treated as 1, so a distinct live block is still returned.
    if (size == 0) {
        if (log_err())
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Attempting to malloc with size == 0");
        call_err_hook();
        size = 1;
    }
    void* raw = nullptr;
    size_t total = HDR_LEN + size + CHK_GUARD_LEN;
    // The index is grown before allocating, so adding the new block to it cannot fail afterwards.
    // A size too large for len fails without any allocation.
    if (size <= MAX_DATA_LEN && index_reserve()) {
        raw = malloc(total);
        if (raw == nullptr && m_memerr_malloc_fun != nullptr)
            raw = m_memerr_malloc_fun(total);
    }
    if (raw == nullptr) {
        log_null_return();
        call_err_hook();
        return nullptr;
    }
    void* p = adopt_block(raw, static_cast<uint32_t>(size), srcFile, line, m_fill_en != 0);
    if (MemLogMask & MEM_LOG_MALLOC_MASK) {
        slog(sLogCtrl, MEM_LOG_MALLOC, thisFileName, __LINE__, "chk_malloc : size = %05" PRIu32 ", ptr = 0x%p",
             static_cast<uint32_t>(size), p);
        // A line of -1 means no place was given, so the place line is left out.
        if (line != -1)
            slogc(sLogCtrl, "File : %s, Line %d", srcFile, line);
    }
    return p;
}

static void* debug_calloc(size_t num, size_t size, const char* srcFile, int line)
{
    if (m_check_list_enable)
        chk_list_check();
    // Each zero argument is reported and replaced by 1. calloc(0, 8), for example, returns 8
    // zeroed bytes.
    if (size == 0) {
        if (log_err())
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Attempting to calloc with size == 0");
        call_err_hook();
        size = 1;
    }
    if (num == 0) {
        if (log_err())
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Attempting to calloc with num == 0");
        call_err_hook();
        num = 1;
    }
    void* raw = nullptr;
    if (size <= MAX_DATA_LEN / num && index_reserve()) {
        size_t total = HDR_LEN + num * size + CHK_GUARD_LEN;
        // The whole block is cleared, header included. adopt_block then sets the header fields
        // without filling, so the data stays zeroed.
        raw = calloc(1, total);
        if (raw == nullptr && m_memerr_calloc_fun != nullptr)
            raw = m_memerr_calloc_fun(1, total);
    }
    if (raw == nullptr) {
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "WARNING : Returning NULL Pointer");
            slogc(sLogCtrl, "Parameters: num:%zu size: %zu file:%s line:%d %s", num, size, srcFile, line, "");
        }
        call_err_hook();
        return nullptr;
    }
    void* p = adopt_block(raw, static_cast<uint32_t>(num * size), srcFile, line, false);
    if (MemLogMask & MEM_LOG_CALLOC_MASK) {
        slog(sLogCtrl, MEM_LOG_CALLOC, thisFileName, __LINE__,
             "chk_calloc : num = %05" PRIu32 ", size = %05" PRIu32 " Ptr = 0x%p", static_cast<uint32_t>(num),
             static_cast<uint32_t>(size), p);
        slogc(sLogCtrl, "File : %s, Line %d", srcFile, line);
    }
    return p;
}

static void* debug_realloc(void* ptr, size_t size, const char* srcFile, int line)
{
    if (m_check_list_enable)
        chk_list_check();
    // Unlike the standard realloc, a null pointer is an error here and yields null.
    if (ptr == nullptr) {
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "File : %s, Line %d", srcFile, line);
            slogc(sLogCtrl, "Attempting to realloc NULL pointer");
        }
        call_err_hook();
        return nullptr;
    }
    if (size == 0) {
        if (log_err())
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Attempting to realloc with size = 0");
        call_err_hook();
        size = 1;
    }
    ChkHdr* h = find_valid(ptr);
    if (h == nullptr) {
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "\n File : %s, Line %d", srcFile, line);
            slogc(sLogCtrl, "Invalid realloc ptr = 0x%p", ptr);
        }
        call_err_hook();
        // An unknown pointer is returned unchanged, so the caller keeps whatever it had.
        return ptr;
    }
    // Checked only after ptr is known to be live. The block stays on the list, as after a failed
    // realloc.
    if (size > MAX_DATA_LEN) {
        // Cannot be held; the block stays as it is, as a failed realloc leaves it.
        log_null_return();
        call_err_hook();
        return nullptr;
    }
    // Keeping a block only adjusts the statistics and moves the guard. A 100-byte block reduced to
    // 40 keeps its memory, gets len 40 and has the guard written at offset 40.
    const bool keep = m_no_realloc_smaller && size <= h->len;
    if (keep) {
        stats_remove(h->len);
    } else {
        // Taken off the list and the index first, because the platform realloc may move or release
        // the old header. Neither may still hold its address afterwards.
        retire_block(h);
        size_t total = HDR_LEN + size + CHK_GUARD_LEN;
        void* raw = platform_realloc(h, total);
        if (raw == nullptr && m_memerr_realloc_fun != nullptr)
            raw = m_memerr_realloc_fun(h, total);
        if (raw == nullptr) {
            // The old block is still the caller's: keep it on the list.
            link_block(h);
            log_null_return();
            call_err_hook();
            return nullptr;
        }
        h = static_cast<ChkHdr*>(raw);
    }
    // The header now records this call as the block's place, and any earlier guard report is
    // forgotten.
    h->len = static_cast<uint32_t>(size);
    h->file = srcFile;
    h->line = line;
    h->reported = 0;
    memcpy(guard_of(h), m_guard_pattern, CHK_GUARD_LEN);
    if (keep)
        stats_add(h->len);
    else
        link_block(h);
    if (MemLogMask & MEM_LOG_REALLOC_MASK) {
        slog(sLogCtrl, MEM_LOG_REALLOC, thisFileName, __LINE__,
             "chk_realloc : ptr = 0x%p, size = %05" PRIu32 ", ptr = 0x%p", ptr, static_cast<uint32_t>(size), h->data);
        if (line != -1)
            slogc(sLogCtrl, "File : %s. Line %d", srcFile, line);
    }
    return h->data;
}

static void debug_free(void* ptr, const char* srcFile, int line)
{
    if (m_check_list_enable)
        chk_list_check();
    // Logged before the pointer is checked, so invalid frees appear in the free trace as well.
    if (MemLogMask & MEM_LOG_FREE_MASK) {
        slog(sLogCtrl, MEM_LOG_FREE, thisFileName, __LINE__, "chk_free   : ptr = 0x%p", ptr);
        if (line != -1)
            slogc(sLogCtrl, "File : %s. Line %d", srcFile, line);
    }
    ChkHdr* h = find_valid(ptr);
    if (h == nullptr) {
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Invalid Free ptr = 0x%p", ptr);
            slogc(sLogCtrl, "Free call made from file : %s, Line %d ", srcFile, line);
        }
        call_err_hook();
        return;
    }
    if (guard_intact(h)) {
        retire_block(h);
        // h->len is still set after retire_block, so the fill covers exactly the old data.
        if (m_fill_en)
            memset(data_of(h), m_fill_byte, h->len);
        free(h);
        if (m_check_list_enable)
            chk_list_check();
        return;
    }
    // Damaged guard: report, take the block off the list, never release it.
    if (log_err()) {
        slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Memory overwrite at end of buffer detected");
        log_node(h);
        hex_dump(h, HDR_LEN + h->len + CHK_GUARD_LEN);
    }
    // Retiring drops the block from the list and the statistics, so it is not reported again,
    // while its memory stays allocated.
    retire_block(h);
    if (log_err()) {
        slogc(sLogCtrl, "Pointer was allocated at file: %s, line %d ", h->file, h->line);
        slogc(sLogCtrl, "Free call made from file : %s, Line %d ", srcFile, line);
    }
    call_err_hook();
}

// ---------------------------------------------------------------- entry points
void* chk_malloc(size_t size, const char* srcFile, int line)
{
    int mode = current_mode();
    // The mode is fixed at first use. A later change to m_mem_debug is only noticed here,
    // reported, and set back.
    if (m_mem_debug != static_cast<uint8_t>(mode)) {
        SLOG_LOCK();
        if (m_mem_debug != static_cast<uint8_t>(mode)) {
            if (log_err())
                slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__,
                     "ERROR: m_mem_debug flag changed to '%d' after first allocation. Not allowed so ignored.",
                     m_mem_debug);
            m_mem_debug = static_cast<uint8_t>(mode);
        }
        SLOG_UNLOCK();
    }
    // The plain path takes no lock.
    if (mode == 0)
        return plain_malloc(size);
    SLOG_LOCK();
    void* p = debug_malloc(size, srcFile, line);
    SLOG_UNLOCK();
    return p;
}

void* chk_calloc(size_t num, size_t size, const char* srcFile, int line)
{
    if (current_mode() == 0)
        return plain_calloc(num, size);
    SLOG_LOCK();
    void* p = debug_calloc(num, size, srcFile, line);
    SLOG_UNLOCK();
    return p;
}

void* chk_realloc(void* ptr, size_t size, const char* srcFile, int line)
{
    if (current_mode() == 0)
        return plain_realloc(ptr, size);
    SLOG_LOCK();
    void* p = debug_realloc(ptr, size, srcFile, line);
    SLOG_UNLOCK();
    return p;
}

void chk_free(void* ptr, const char* srcFile, int line)
{
    if (current_mode() == 0) {
        // Plain mode frees without any check; null is ignored.
        if (ptr != nullptr)
            free(plain_raw(ptr));
        return;
    }
    SLOG_LOCK();
    debug_free(ptr, srcFile, line);
    SLOG_UNLOCK();
}

char* chk_strdup(const char* text, const char* srcFile, int line)
{
    // A null text yields null without any report. The copy includes the terminator.
    if (text == nullptr)
        return nullptr;
    size_t len = strlen(text) + 1;
    auto* copy = static_cast<char*>(chk_malloc(len, srcFile, line));
    if (copy != nullptr)
        memcpy(copy, text, len);
    return copy;
}

// ---------------------------------------------------------------- checks and reports
int chk_alloc_ptr(void* ptr)
{
    // Returns 0 for a live block with an intact guard, or with damage already reported, and 1
    // otherwise. Plain mode always returns 0 without checking.
    if (current_mode() == 0)
        return 0;
    int rc = 1;
    SLOG_LOCK();
    ChkHdr* h = ptr != nullptr ? index_find(ptr) : nullptr;
    if (ptr == nullptr || h == nullptr) {
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__,
                 ptr == nullptr ? "NULL pointer in chk_alloc_ptr" : " chk_alloc_ptr - pointer not on list");
            slogc(sLogCtrl, "Pointer Does Not Exist (0x%p)", ptr);
        }
        call_err_hook();
    } else if (h->data != ptr) {
        // A header was found but its data differs from ptr. This is logged, but the hook is not
        // called.
        if (log_err())
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Pointer Does Not Exist (0x%p)", ptr);
    } else if (h->reported || guard_intact(h)) {
        rc = 0;
    } else {
        // Marked before reporting, so the same damage is not reported again by later checks.
        h->reported = 1;
        report_overwrite(h);
        call_err_hook();
    }
    SLOG_UNLOCK();
    return rc;
}

// Walks the circular list from the newest block, checking each node's data pointer, its links and
// its guard. The walk stops when the list closes, at a link to no live block, or after s_maxNum
// nodes. It then compares the count with s_curNum.
void chk_list_check()
{
    if (current_mode() == 0)
        return;
    SLOG_LOCK();
    uint32_t count = 0;
    bool limitUsed = false;
    ChkHdr* h = s_head;
    while (h != nullptr) {
        ++count;
        if (h->data != data_of(h)) {
            if (log_err()) {
                slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Current node pointer corrupted on node #%" PRIu32,
                     count);
                log_node(h);
            }
            call_err_hook();
        }
        // A next link that is no live block is reported without following it.
        auto* next = reinterpret_cast<ChkHdr*>(h->link.next);
        // A node that links to itself, as a single block does, counts as live without a lookup.
        bool nextLive = next == h || index_has_header(next);
        // next->link.prev is read only when next is a live header.
        if (!nextLive || next->link.prev != &h->link) {
            if (log_err()) {
                slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "\nLinked list corrupted at node #%" PRIu32, count);
                slogc(sLogCtrl, "Node=0x%p, Prev=0x%p, Next=0x%p, Len=%5" PRIu32 ", Curr=0x%p, Next node's prev=0x%p",
                      static_cast<void*>(h), static_cast<void*>(h->link.prev), static_cast<void*>(next), h->len,
                      h->data, nextLive ? static_cast<void*>(next->link.prev) : nullptr);
            }
            call_err_hook();
        }
        if (!h->reported && !guard_intact(h)) {
            report_overwrite(h);
            call_err_hook();
            h->reported = 1;
        }
        if (!nextLive || next == s_head)
            break;
        // A list longer than the peak block count cannot close properly, so the walk gives up
        // there.
        if (count >= s_maxNum) {
            limitUsed = true;
            break;
        }
        h = next;
    }
    if (limitUsed) {
        if (log_err())
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__,
                 "Last node (Node #%" PRIu32 ") does not point back to first.", count);
        call_err_hook();
    } else if (count != s_curNum) {
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Linked list current count corrupted.");
            slogc(sLogCtrl, "Count = %" PRIu32 ",  Should be = %" PRIu32 ".", count, s_curNum);
        }
        call_err_hook();
    }
    SLOG_UNLOCK();
}

static void log_totals()
{
    slogc(sLogCtrl, "Total number of allocated pointers:   %" PRIu32, s_curNum);
    slogc(sLogCtrl, "Total amount of memory allocated:     %" PRIu32 " bytes ", s_curBytes);
    slogc(sLogCtrl, "Maximum number of pointers allocated: %" PRIu32, s_maxNum);
    slogc(sLogCtrl, "Maximum amount of memory allocated:   %" PRIu32 " bytes", s_maxBytes);
}

// Prints up to s_curNum blocks, newest first, and returns how many it printed. It stops before the
// block whose data equals marker; for example, a marker on the third newest block prints 2. It
// also stops at a link to no live block.
uint32_t chk_list_dump(void* marker)
{
    if (current_mode() == 0)
        return 0;
    SLOG_LOCK();
    slog(sLogCtrl, MEM_LOG_DUMP, thisFileName, __LINE__, "%s",
         marker != nullptr ? "DYNAMIC MEMORY POINTER TABLE ABOVE MARKER\n-----------------------------------------  "
                           : "DYNAMIC MEMORY POINTER TABLE\n----------------------------  ");
    uint32_t printed = 0;
    ChkHdr* h = s_head;
    for (uint32_t i = 0; i < s_curNum; ++i) {
        if (!index_has_header(h)) {
            slogc(sLogCtrl, "Dump halted due to NULL pointer. Table corrupted.");
            break;
        }
        if (marker != nullptr && h->data == marker)
            break;
        slogc(sLogCtrl, "Ptr 0x%p  Size %5" PRIu32 "  File : %-12s #%04d", h->data, h->len,
              h->file != nullptr ? h->file : "", h->line);
        ++printed;
        h = reinterpret_cast<ChkHdr*>(h->link.next);
    }
    slogc(sLogCtrl, "---- END OF MEMORY POINTER TABLE ----------");
    log_totals();
    SLOG_UNLOCK();
    return printed;
}

void chk_list_totals(int toStdout)
{
    if (current_mode() == 0)
        return;
    SLOG_LOCK();
    // toStdout prints through printf rather than the log.
    if (toStdout) {
        printf("\nDYNAMIC MEMORY POINTER TABLE ");
        printf("\n-----------------------------  ");
        printf("\nTotal number of allocated pointers:   %" PRIu32, s_curNum);
        printf("\nTotal amount of memory allocated:     %" PRIu32 " bytes ", s_curBytes);
        printf("\nMaximum number of pointers allocated: %" PRIu32, s_maxNum);
        printf("\nMaximum amount of memory allocated:   %" PRIu32 " bytes", s_maxBytes);
        fflush(stdout);
    } else {
        slog(sLogCtrl, MEM_LOG_DUMP, thisFileName, __LINE__, "DYNAMIC MEMORY POINTER TABLE ");
        slogc(sLogCtrl, "-----------------------------  ");
        log_totals();
    }
    SLOG_UNLOCK();
}

int chk_heap_walk()
{
    // Reads the selection before locking. Nothing here depends on the mode, so the walk also runs
    // in plain mode.
    const uint32_t sel = m_heap_walk_sel;
    SLOG_LOCK();
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "****** SLOG HEAP ******");
    os::HeapTotals heap{};
    int heapRc = os::heap_totals(heap);
    if (sel & 0x1) {
        // The heap cannot be walked block by block here; its totals stand in.
        slogc(sLogCtrl, "%s", "");
        slogc(sLogCtrl, "Heap Walk");
        if (heapRc != 0)
            slogc(sLogCtrl, "  ERROR - bad start of heap");
        else if (heap.usedBytes == 0)
            slogc(sLogCtrl, "  OK - empty heap");
        else
            slogc(sLogCtrl, "  OK - end of heap");
        slogc(sLogCtrl, "  Total heap:  %" PRId64 " \tKbytes", heap.totalBytes / 1024);
        slogc(sLogCtrl, "  Total used:  %" PRId64 " \tKbytes", heap.usedBytes / 1024);
    }
    if (sel & 0x4) {
        slogc(sLogCtrl, "%s", "");
        slogc(sLogCtrl, "Global Memory Status:");
        os::MemoryStatus ms{};
        int rc = os::memory_status(ms);
        if (rc != 0) {
            slogc(sLogCtrl, "  Failed: 0x%08" PRIx32, static_cast<uint32_t>(rc));
        } else {
            slogc(sLogCtrl, "  Memory in use:         %" PRId32 "%%", ms.memoryLoad);
            slogc(sLogCtrl, "  Total physical memory: %" PRId64 " \tKbytes", ms.totalPhys / 1024);
            slogc(sLogCtrl, "  Free physical memory:  %" PRId64 " \tKbytes", ms.availPhys / 1024);
            slogc(sLogCtrl, "  Total paging file:     %" PRId64 " \tKbytes", ms.totalPageFile / 1024);
            slogc(sLogCtrl, "  Free paging file:      %" PRId64 " \tKbytes", ms.availPageFile / 1024);
            slogc(sLogCtrl, "  Total virtual memory:  %" PRId64 " \tKbytes", ms.totalVirtual / 1024);
            slogc(sLogCtrl, "  Free virtual memory:   %" PRId64 " \tKbytes", ms.availVirtual / 1024);
            slogc(sLogCtrl, "  Free extended memory:  %" PRId64 " \tKbytes", ms.availExtendedVirtual / 1024);
        }
    }
    if (sel & 0x8) {
        // One process heap: the C runtime's, which is also the default heap.
        // Its entries cannot be counted here, so only its use and the free
        // bytes it holds are reported (the heap's bookkeeping is not known).
        slogc(sLogCtrl, "%s", "");
        slogc(sLogCtrl, "**** Process Heap Dump: %d Heaps ****", 1);
        slogc(sLogCtrl, "Heap %d is a regular heap %s", 0, ": DEFAULT process heap");
        slogc(sLogCtrl, "Total used    :  %" PRId64 " \tKbytes", heap.usedBytes / 1024);
        slogc(sLogCtrl, "Total free    :  %" PRId64 " \tKbytes", heap.freeBytes / 1024);
    }
    if (sel & 0x20) {
        slogc(sLogCtrl, "%s", "");
        // chk_list_totals locks again while this lock is held, so this relies on the log mutex
        // allowing nested locking.
        chk_list_totals(0);
    }
    SLOG_UNLOCK();
    return 0;
}

// ---------------------------------------------------------------- fatal handler
static void* fatal_error()
{
    // Reports and dumps the list only in debug mode, since plain mode keeps no list.
    if (s_mode.load(std::memory_order_acquire) == 1) {
        SLOG_LOCK();
        if (log_err()) {
            slog(sLogCtrl, MEM_LOG_ERR, thisFileName, __LINE__, "Fatal Memory Allocation Error");
            slogc(sLogCtrl, "Current number of allocated buffers  : %" PRIu32, s_curNum);
            slogc(sLogCtrl, "Current amount of memory allocated   : %" PRIu32, s_curBytes);
            slogc(sLogCtrl, "Maximum number of pointers allocated : %" PRIu32, s_maxNum);
            slogc(sLogCtrl, "Maximum amount of memory allocated   : %" PRIu32, s_maxBytes);
        }
        call_err_hook();
        chk_list_dump(nullptr);
        SLOG_UNLOCK();
    }
    // Exits with code 255 through the exchangeable exit function. If that function returns, null
    // is passed back and the allocation fails.
    s_fatalExit.load()(255);
    return nullptr;
}

static void* fatal_malloc(size_t)
{
    return fatal_error();
}

static void* fatal_calloc(size_t, size_t)
{
    return fatal_error();
}

static void* fatal_realloc(void*, size_t)
{
    return fatal_error();
}
