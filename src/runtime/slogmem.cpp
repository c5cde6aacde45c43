// Memory log. The ring is one allocation: a small head recording how many
// slots were made, then the slots. The slot count is taken from the head,
// never from memItems again, so a configuration reload that changes memItems
// cannot send a line outside the ring. The ring comes from the platform
// allocator, like the message buffer: the checked allocator logs, and its
// lines would come back into the ring being made.
#include "runtime/slogmem.h"
#include "runtime/slogfil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/qmem.h"

namespace {

constexpr char STARS[] = "***********************************************************";
static_assert(sizeof STARS - 1 == 59, "a row of stars is 59 characters");

struct RingHead {
    int32_t size;
};
constexpr size_t HEAD_LEN =
    (sizeof(RingHead) + alignof(slogmem_item) - 1) / alignof(slogmem_item) * alignof(slogmem_item);

char* ring_base(const log_ctrl* lc)
{
    return reinterpret_cast<char*>(lc->memList) - HEAD_LEN;
}

// Slots of the block's ring; 0 while it is not set up.
int32_t ring_size(const log_ctrl* lc)
{
    if (!(lc->memState & MEM_STATE_INIT) || lc->memList == nullptr)
        return 0;
    return reinterpret_cast<const RingHead*>(ring_base(lc))->size;
}

// Copies at most size - 1 characters and terminates.
void copy_text(char* dest, size_t size, const char* src)
{
    size_t n = src != nullptr ? strnlen(src, size - 1) : 0;
    if (n > 0)
        std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Sets the ring up on the first line; false when the line cannot be stored.
bool set_up(log_ctrl* lc)
{
    if (ring_size(lc) > 0)
        return true;
    if (lc->memItems <= 0) {
        std::fputs("\n Memory Logging Problem - 0 Items", stderr);
        return false;
    }
    if (lc->memItems > SLOGMEM_MAX_ITEMS) {
        std::fputs("\n Memory Logging Problem - Too Many Items", stderr);
        lc->memItems = SLOGMEM_MAX_ITEMS;
    }
    if (qmem_init(lc->memItems) != 0) {
        std::fputs("\n QMEM Initialization Problem", stderr);
        lc->memItems = 0;
        lc->logCtrl &= ~LOG_MEM_EN;
        return false;
    }
    auto* base =
        static_cast<char*>(std::calloc(1, HEAD_LEN + static_cast<size_t>(lc->memItems) * sizeof(slogmem_item)));
    if (base == nullptr)
        return false;
    reinterpret_cast<RingHead*>(base)->size = lc->memItems;
    lc->memList = reinterpret_cast<slogmem_item*>(base + HEAD_LEN);
    lc->memNext = 0;
    lc->memState |= MEM_STATE_INIT;
    return true;
}

void clear_ring(log_ctrl* lc, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        slogmem_item& item = lc->memList[i];
        if (item.flags & SLOGMEM_USED)
            qmem_free(item.text);
        std::memset(&item, 0, sizeof item);
    }
    lc->memNext = 0;
}

void write_item(FILE* fp, const log_ctrl* lc, const slogmem_item& item)
{
    if (item.flags & SLOGMEM_HDR) {
        if (!(lc->logCtrl & LOG_NO_HEADER_CR))
            std::fputs("\n", fp);
        if (item.logType != SLOG_CONT) {
            if (lc->logCtrl & LOG_TIME_EN)
                std::fprintf(fp, "\n%s ", item.timeText);
            if (!(lc->logCtrl & LOG_NO_LOGTYPE)) {
                if (item.logTypeText[0] != '\0')
                    std::fprintf(fp, "%s ", item.logTypeText);
                else
                    std::fprintf(fp, "LogType:% 2d ", static_cast<int>(item.logType));
            }
            if (item.srcFile[0] != '\0' && !(lc->logCtrl & LOG_NO_FILENAME))
                std::fprintf(fp, "(%s %d) ", item.srcFile, static_cast<int>(item.line));
            if (!(lc->logCtrl & LOG_NO_HEADER_CR))
                std::fputs("\n  ", fp);
        }
    }
    if (item.logType == SLOG_CONT)
        std::fputs("  ", fp);
    std::fputs(item.text != nullptr ? item.text : "", fp);
}

// Slot of the oldest stored line.
int32_t oldest_slot(const log_ctrl* lc, int32_t n)
{
    if (lc->memNext < 0 || lc->memNext >= n)
        return 0;
    return (lc->memList[lc->memNext].flags & SLOGMEM_USED) ? lc->memNext : 0;
}

} // namespace

void slogmem_add(log_ctrl* lc, int32_t logType, const char* logTypeText, const char* srcFile, int line, int32_t len,
                 const char* text)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    if (!set_up(lc))
        return;
    const int32_t n = ring_size(lc);
    if (lc->memNext < 0 || lc->memNext >= n)
        lc->memNext = 0;

    int32_t slot = lc->memNext;
    if (slot + 1 < n) {
        lc->memNext = slot + 1;
    } else if (lc->memCtrl & MEM_CTRL_AUTODUMP) {
        // The ring is full: dump it (from this slot on, so the oldest line
        // comes first), empty it, and store this line in the first slot so
        // that it is the oldest of the new round.
        slogmem_dump(lc);
        clear_ring(lc, n);
        slot = 0;
        lc->memNext = 1 % n;
    } else {
        lc->memNext = 0;
    }

    slogmem_item& item = lc->memList[slot];
    if (item.flags & SLOGMEM_USED)
        qmem_free(item.text);
    std::memset(&item, 0, sizeof item);

    item.flags = SLOGMEM_USED;
    if (lc->memCtrl & MEM_CTRL_HDR_EN) {
        item.flags |= SLOGMEM_HDR;
        item.line = line;
        if (srcFile != nullptr)
            copy_text(item.srcFile, sizeof item.srcFile, slog_base_name(srcFile));
    }
    if (lc->memCtrl & MEM_CTRL_DUMP_LINE)
        item.flags |= SLOGMEM_DUMP_LINE;
    item.logType = logType;
    copy_text(item.logTypeText, sizeof item.logTypeText, logTypeText);
    if (lc->logCtrl & LOG_TIME_EN)
        copy_text(item.timeText, sizeof item.timeText, slog_time_text());

    // A full pool leaves the line stored without its text rather than not at all.
    item.text = static_cast<char*>(qmem_alloc(QMEM_BLOCK_SIZE));
    if (item.text != nullptr) {
        int32_t want = len < static_cast<int32_t>(QMEM_BLOCK_SIZE) ? len - 1 : SLOGMEM_MAX_TEXT;
        size_t n2 = (text != nullptr && want > 0) ? strnlen(text, static_cast<size_t>(want)) : 0;
        if (n2 > 0)
            std::memcpy(item.text, text, n2);
        item.text[n2] = '\0';
    }
}

void slogmem_dump(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    const int32_t n = ring_size(lc);
    if (n == 0 || lc->memFileName == nullptr || lc->memFileName[0] == '\0')
        return;
    FILE* fp = std::fopen(lc->memFileName, "a+");
    if (fp == nullptr)
        fp = std::fopen(lc->memFileName, "w+");
    if (fp == nullptr)
        return;
    char when[64];
    slogfil_banner_time(when, sizeof when);
    std::fprintf(fp, "\n\n%s\n          MEMORY LOG LIST %s%s", STARS, when, STARS);
    int32_t start = (lc->memNext >= 0 && lc->memNext < n) ? lc->memNext : 0;
    for (int32_t i = 0; i < n; ++i) {
        const slogmem_item& item = lc->memList[(start + i) % n];
        if (item.flags & SLOGMEM_USED)
            write_item(fp, lc, item);
    }
    std::fclose(fp);
}

void slogmem_clear(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    clear_ring(lc, ring_size(lc));
}

const char* slogmem_get_line(log_ctrl* lc, int32_t index)
{
    static char s_line[SLOGMEM_TIME_TEXT_SIZE + SLOGMEM_MAX_TEXT + 32];
    if (lc == nullptr)
        return nullptr;
    SLOG_GUARD();
    const int32_t n = ring_size(lc);
    if (n == 0 || index < 0 || index >= n)
        return nullptr;
    const slogmem_item& item = lc->memList[(oldest_slot(lc, n) + index) % n];
    if (!(item.flags & SLOGMEM_USED))
        return nullptr;
    const char* text = item.text != nullptr ? item.text : "";
    const bool cont = item.logType == SLOG_CONT;
    if (!(lc->logCtrl & LOG_TIME_EN)) {
        std::snprintf(s_line, sizeof s_line, cont ? "    %s" : "%s", text);
    } else if (item.flags & SLOGMEM_HDR) {
        if (cont) {
            std::snprintf(s_line, sizeof s_line, "    %s", text);
        } else {
            // The time of day: the time text from its twelfth character on.
            const char* tod = std::strlen(item.timeText) > 11 ? item.timeText + 11 : "";
            std::snprintf(s_line, sizeof s_line, "%s: %s", tod, text);
        }
    } else if (item.flags & SLOGMEM_DUMP_LINE) {
        std::snprintf(s_line, sizeof s_line, "    %s", text);
    } else {
        std::snprintf(s_line, sizeof s_line, "             %s", text);
    }
    return s_line;
}

int32_t slogmem_count(log_ctrl* lc)
{
    if (lc == nullptr)
        return 0;
    SLOG_GUARD();
    const int32_t n = ring_size(lc);
    if (n == 0 || lc->memNext < 0 || lc->memNext >= n)
        return 0;
    return (lc->memList[lc->memNext].flags & SLOGMEM_USED) ? n : lc->memNext;
}

void slogmem_free(log_ctrl* lc)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    const int32_t n = ring_size(lc);
    if (n == 0)
        return;
    clear_ring(lc, n);
    char* base = ring_base(lc);
    lc->memList = nullptr;
    lc->memState &= ~MEM_STATE_INIT;
    std::free(base);
}

void slogmem_register()
{
    static constexpr slog_sink sink{slogmem_add, nullptr, nullptr, nullptr, slogmem_free};
    slog_register_sink(SLOG_SINK_MEM, &sink);
}
