// Hex and text-block dumps.
//
// While a dump runs, message headers are off and the lines it stores in the
// memory ring are marked as dump lines. A wrapping log file may wrap only
// before the first line of a dump, and gets its end marker only behind the
// last one, so a dump is never split across the wrap.
#include "runtime/sloghex.h"

#include <cstdint>
#include <cstring>

#include "runtime/slogmem.h"

namespace {

constexpr size_t HEX_PER_LINE = 16;
constexpr size_t HEX_COLUMN = 7;   // first hex digit
constexpr size_t CHAR_STAR = 57;   // '*' before the character column
constexpr size_t CHAR_COLUMN = 58; // first character
constexpr size_t HEX_LINE_SIZE = 96;
constexpr size_t TEXT_PIECE = 75;

constexpr uint32_t SAVED_FILE_BITS = FIL_CTRL_WIPE_EN | FIL_CTRL_WRAP_EN | FIL_CTRL_MSG_HDR_EN;

bool has_destination(const log_ctrl* lc)
{
    return (lc->logCtrl & (LOG_MEM_EN | LOG_FILE_EN | LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN)) != 0 ||
           slog_line_hook != nullptr;
}

bool printable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

// Writes the lines of one dump; restores the block's bits when done.
class DumpWriter {
public:
    DumpWriter(log_ctrl* lc, bool markDumpLines) : lc_(lc), marked_(markDumpLines)
    {
        savedFile_ = lc->fileCtrl & SAVED_FILE_BITS;
        savedMem_ = lc->memCtrl & MEM_CTRL_HDR_EN;
        lc->fileCtrl &= ~(FIL_CTRL_WIPE_EN | FIL_CTRL_MSG_HDR_EN);
        lc->memCtrl &= ~MEM_CTRL_HDR_EN;
        if (marked_)
            lc->memCtrl |= MEM_CTRL_DUMP_LINE;
    }
    ~DumpWriter()
    {
        lc_->fileCtrl = (lc_->fileCtrl & ~SAVED_FILE_BITS) | savedFile_;
        lc_->memCtrl = (lc_->memCtrl & ~MEM_CTRL_HDR_EN) | savedMem_;
        if (marked_)
            lc_->memCtrl &= ~MEM_CTRL_DUMP_LINE;
    }
    DumpWriter(const DumpWriter&) = delete;
    DumpWriter& operator=(const DumpWriter&) = delete;

    void line(const char* text, bool last)
    {
        if (last)
            lc_->fileCtrl |= savedFile_ & FIL_CTRL_WIPE_EN;
        const auto len = static_cast<int32_t>(std::strlen(text) + 1);
        slog_sink_line(SLOG_SINK_FILE, lc_, SLOG_CONT, nullptr, nullptr, 0, len, text);
        slog_sink_line(SLOG_SINK_MEM, lc_, SLOG_CONT, nullptr, nullptr, 0, len, text);
        if (lc_->logCtrl & (LOG_IPC_LISTEN_EN | LOG_IPC_CALL_EN))
            viewer_line(text, len, last);
        if (slog_line_hook != nullptr)
            slog_line_hook(lc_, slog_time_text(), SLOG_CONT, nullptr, nullptr, 0, len, text);
        lc_->fileCtrl &= ~FIL_CTRL_WRAP_EN;
        ++lineNo_;
    }

private:
    // Viewers get at most ipcLineCountLimit lines of a dump (0: all), then one
    // "  ..." line in place of those left out, and the last line.
    void viewer_line(const char* text, int32_t len, bool last)
    {
        const int32_t limit = lc_->ipcLineCountLimit;
        if (limit <= 0 || lineNo_ < limit || last) {
            slog_sink_line(SLOG_SINK_IPC, lc_, SLOG_CONT, nullptr, nullptr, 0, len, text);
        } else if (lineNo_ == limit) {
            static const char more[] = "  ...";
            slog_sink_line(SLOG_SINK_IPC, lc_, SLOG_CONT, nullptr, nullptr, 0, static_cast<int32_t>(sizeof more), more);
        }
    }

    log_ctrl* lc_;
    bool marked_;
    int32_t lineNo_ = 0;
    uint32_t savedFile_;
    uint32_t savedMem_;
};

// One hex line of up to 16 bytes at the given offset.
void hex_line(char* out, size_t offset, const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::memset(out, ' ', HEX_LINE_SIZE);
    int head = std::snprintf(out, HEX_LINE_SIZE, "%05zX  ", offset);
    out[head] = ' ';
    for (size_t i = 0; i < n; ++i) {
        size_t col = HEX_COLUMN + i * 3 + (i >= 8 ? 1 : 0);
        out[col] = digits[bytes[i] >> 4];
        out[col + 1] = digits[bytes[i] & 0xF];
        const auto c = static_cast<char>(bytes[i]);
        out[CHAR_COLUMN + i] = (printable(c) && c != '%') ? c : '.';
    }
    out[CHAR_STAR] = '*';
    out[CHAR_COLUMN + n] = '*';
    out[CHAR_COLUMN + n + 1] = '\0';
}

} // namespace

void slog_hex(log_ctrl* lc, size_t len, const void* data)
{
    if (lc == nullptr)
        return;
    SLOG_GUARD();
    if (!has_destination(lc) || data == nullptr || len == 0)
        return;
    DumpWriter writer(lc, true);
    const auto* bytes = static_cast<const uint8_t*>(data);
    char out[HEX_LINE_SIZE];
    for (size_t off = 0; off < len; off += HEX_PER_LINE) {
        size_t n = len - off < HEX_PER_LINE ? len - off : HEX_PER_LINE;
        hex_line(out, off, bytes + off, n);
        writer.line(out, off + n >= len);
    }
}

void slog_text_block(log_ctrl* lc, const char* text)
{
    if (lc == nullptr || text == nullptr)
        return;
    SLOG_GUARD();
    if (!has_destination(lc))
        return;
    DumpWriter writer(lc, false);
    const size_t total = std::strlen(text);
    char out[TEXT_PIECE + 1];
    size_t pos = 0;
    while (pos < total) {
        size_t k = 0;
        while (pos < total && k < TEXT_PIECE && text[pos] != '\n') {
            const char c = text[pos++];
            out[k++] = (printable(c) || c == '\t') ? c : '.';
        }
        out[k] = '\0';
        // A piece cut short ended at a line break: consume it.
        if (k < TEXT_PIECE && pos < total)
            ++pos;
        writer.line(out, pos >= total);
    }
}
