// Streaming XML writer.
#include "runtime/qv_enc.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "runtime/mem_chks.h"
#include "runtime/slog.h"
#include "runtime/sloghex.h"

// Only the two error categories log until a caller sets more bits; every slog call in this file
// tests its bit first, so a disabled category costs no formatting.
uint32_t QvLogMask = QV_LOG_ERR_MASK | QV_LOG_NERR_MASK;
const char* const QV_LOG_DEC = "QV_LOG_DEC";
const char* const QV_LOG_ENC = "QV_LOG_ENC";
const char* const QV_LOG_FLOW = "QV_LOG_FLOW";
const char* const QV_LOG_DEBUG = "QV_LOG_DEBUG";
const char* const QV_LOG_ERR = "QV_LOG_ERR";
const char* const QV_LOG_NERR = "QV_LOG_NERR";

// Read only when a control block is initialized, which copies it into the block's indent flag;
// changing it later leaves existing blocks as they are.
bool qv_enc_indent = false;
bool qv_log_overrun_as_flow = false;

static const char* const thisFileName = __FILE__;

namespace {

// One writer call. Its pieces are appended from the call's start; the control
// block's write position advances only when every piece was written, and a
// failed call leaves the buffer terminated where the call began.
class Call {
public:
    // ok_ starts from the block's error code, so a Call on a block that has already failed writes
    // nothing. In file mode wrPtr is null in the zeroed block, so start_ is null and fail() skips
    // the truncation.
    explicit Call(QV_ENC_CTRL* c) : c_(c), start_(c->wrPtr), pos_(c->wrPtr), ok_(c->errCode == 0) {}

    bool ok() const { return ok_; }

    bool put(const char* p, size_t n)
    {
        if (!ok_)
            return false;
        if (n == 0)
            return true;
        // File output goes straight to the stream, so pieces written before a failing piece stay
        // in the file; only buffer mode can roll a call back.
        if (c_->toFile) {
            if (std::fwrite(p, 1, n, c_->fp) != n) {
                fail(QV_ENC_ERROR);
                if (QvLogMask & QV_LOG_ERR_MASK)
                    slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML encode file write error");
                return false;
            }
            return true;
        }
        // One byte always stays free for the terminator.
        if (pos_ >= c_->bufEnd || n >= static_cast<size_t>(c_->bufEnd - pos_)) {
            fail(QV_XML_BUFFER_OVER_MAX);
            // The overrun still becomes the block's error either way; the switch picks only the
            // log category and its mask bit.
            if (qv_log_overrun_as_flow) {
                if (QvLogMask & QV_LOG_FLOW_MASK)
                    slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "XML encode buffer overrun");
            } else if (QvLogMask & QV_LOG_ERR_MASK) {
                slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML encode buffer overrun");
            }
            return false;
        }
        // The size test above guarantees that pos_ stays below bufEnd after the copy, so the
        // terminator write stays in bounds.
        std::memcpy(pos_, p, n);
        pos_ += n;
        *pos_ = '\0';
        return true;
    }

    // s must not be null; callers map null text to "" before reaching here.
    bool put(const char* s) { return put(s, std::strlen(s)); }

    // Text with the five markup characters escaped.
    bool put_escaped(const char* p, size_t n)
    {
        // run marks the start of the stretch not yet written, so unescaped text goes out in one
        // put per stretch. Example: "a<b" gives put("a"), put("&lt;"), then the final put("b").
        size_t run = 0;
        for (size_t i = 0; i < n; ++i) {
            const char* ent = nullptr;
            switch (p[i]) {
            case '\'':
                ent = "&apos;";
                break;
            case '"':
                ent = "&quot;";
                break;
            case '&':
                ent = "&amp;";
                break;
            case '<':
                ent = "&lt;";
                break;
            case '>':
                ent = "&gt;";
                break;
            default:
                // This continue applies to the for loop, so ordinary bytes skip the flush below
                // and only extend the current stretch.
                continue;
            }
            if (!put(p + run, i - run) || !put(ent))
                return false;
            run = i + 1;
        }
        // Writes the trailing stretch; for n = 0 this is a zero-length put that succeeds while the
        // call is still ok.
        return put(p + run, n - run);
    }

    bool put_indent(int32_t depth)
    {
        // A constant row of QV_MAX_NEST_LEVEL tabs, so any indentation is one put of a prefix
        // rather than one put per level.
        static constexpr std::array<char, QV_MAX_NEST_LEVEL> tabs = [] {
            std::array<char, QV_MAX_NEST_LEVEL> t{};
            t.fill('\t');
            return t;
        }();
        // Clamping keeps the read inside the table; depth reaches QV_MAX_NEST_LEVEL at most after
        // a start tag at the deepest allowed level.
        if (depth > QV_MAX_NEST_LEVEL)
            depth = QV_MAX_NEST_LEVEL;
        return depth <= 0 || put(tabs.data(), static_cast<size_t>(depth));
    }

    // Sets the sticky error and, in buffer mode, terminates the text where the call began,
    // dropping every piece this call wrote. The bound test keeps a zero-length buffer untouched.
    void fail(int32_t code)
    {
        ok_ = false;
        c_->errCode = code;
        if (!c_->toFile && start_ != nullptr && start_ < c_->bufEnd)
            *start_ = '\0';
    }

    // Ends a successful call: advances the position and logs what was written
    // under the writer's name (null: no log line).
    bool commit(const char* writer)
    {
        // Returning false tells qv_write_element to skip its nesting bookkeeping. The log line
        // prints from start_, so it shows only this call's text.
        if (!ok_)
            return false;
        if (!c_->toFile) {
            c_->wrPtr = pos_;
            if (writer != nullptr && (QvLogMask & QV_LOG_ENC_MASK))
                slog(sLogCtrl, QV_LOG_ENC, thisFileName, __LINE__, "%s: %s", writer, start_);
        }
        return true;
    }

private:
    QV_ENC_CTRL* c_;
    char* start_;
    char* pos_;
    bool ok_;
};

// Every writer checks this first, which is what makes an error sticky: once errCode is set, later
// calls on the block do nothing.
bool usable(const QV_ENC_CTRL* ctrl)
{
    return ctrl != nullptr && ctrl->errCode == 0;
}

// A request beyond the tracked names (nesting, name length, end without start):
// recorded like an overrun, since nothing can be written safely.
void limit_error(QV_ENC_CTRL* ctrl, const char* what)
{
    // Callers reach this only after usable() passed, so it records the first error. Nothing is
    // written or truncated.
    ctrl->errCode = QV_XML_BUFFER_OVER_MAX;
    if (QvLogMask & QV_LOG_ERR_MASK)
        slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML encode error: %s", what);
}

// A writer that produces one piece of text.
void write_text(QV_ENC_CTRL* ctrl, const char* writer, const char* text)
{
    if (!usable(ctrl))
        return;
    Call call(ctrl);
    // The result of put is not tested because commit() checks the same ok flag.
    call.put(text);
    call.commit(writer);
}

// Escaped unless the raw-text flag is set.
void write_data(QV_ENC_CTRL* ctrl, const char* writer, const char* data, size_t n)
{
    if (!usable(ctrl))
        return;
    Call call(ctrl);
    // With rawText set, markup characters are copied as given, so the caller is responsible for
    // well-formed text.
    if (ctrl->rawText)
        call.put(data, n);
    else
        call.put_escaped(data, n);
    call.commit(writer);
}

// CDATA section; indented only when it stands on a line of its own.
void write_cdata(QV_ENC_CTRL* ctrl, const char* data, int32_t len, bool indent)
{
    if (!usable(ctrl))
        return;
    Call call(ctrl);
    // put_indent emits nothing for depth 0.
    if (indent)
        call.put_indent(ctrl->elNestLevel);
    call.put("<![CDATA[");
    // Null data or a non-positive length gives an empty section, "<![CDATA[]]>". The data is
    // copied without escaping.
    if (data != nullptr && len > 0)
        call.put(data, static_cast<size_t>(len));
    call.put("]]>");
    call.commit(nullptr);
}

// A whole element on one line.
template <typename WriteValue>
void write_element_line(QV_ENC_CTRL* ctrl, const char* name, int attrCount, const QV_ATTR_PAIR* attrs,
                        WriteValue writeValue)
{
    if (!usable(ctrl))
        return;
    // Set before each tag because qv_write_element clears it after every successful tag. The start
    // tag then gets its indent but no newline, and the end tag a newline but no indent; at depth 1
    // with indentation on: "\t<a>5</a>\n".
    ctrl->inlineValue = true;
    qv_write_element(ctrl, name, attrCount, attrs, false, false);
    // The value writer checks usable() itself, so after a failed start tag both it and the end tag
    // do nothing.
    writeValue();
    ctrl->inlineValue = true;
    qv_wr_end_element(ctrl);
}

} // namespace

// ---------------------------------------------------------------- control block
int qv_init_encode(QV_ENC_CTRL* ctrl, char* buf, int32_t len)
{
    // Returns 1 only for a null block; every other input yields 0.
    if (ctrl == nullptr)
        return 1;
    *ctrl = QV_ENC_CTRL{};
    // A null buffer or a negative length becomes a zero-length buffer, on which the first
    // non-empty write fails with QV_XML_BUFFER_OVER_MAX.
    if (buf == nullptr || len < 0)
        len = 0;
    ctrl->bufLen = len;
    ctrl->bufStart = buf;
    ctrl->bufEnd = buf + len;
    ctrl->wrPtr = buf;
    // The block keeps its own copy of the global switch.
    ctrl->indent = qv_enc_indent;
    // Keep the buffer a valid (empty) text from the start.
    if (len > 0)
        buf[0] = '\0';
    if (QvLogMask & QV_LOG_ENC_MASK)
        slog(sLogCtrl, QV_LOG_ENC, thisFileName, __LINE__, "Initialized XML Encode");
    return 0;
}

int qv_init_encode_file(QV_ENC_CTRL* ctrl, const char* path)
{
    if (ctrl == nullptr || path == nullptr)
        return 1;
    // Mode "w" truncates an existing file.
    FILE* fp = std::fopen(path, "w");
    // The block is not reset on this path, so it keeps whatever it held before the call.
    if (fp == nullptr) {
        if (QvLogMask & QV_LOG_ERR_MASK)
            slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML File (%s) Open Error (errno=%d)", path, errno);
        return 1;
    }
    *ctrl = QV_ENC_CTRL{};
    ctrl->toFile = true;
    ctrl->fp = fp;
    ctrl->indent = qv_enc_indent;
    if (QvLogMask & QV_LOG_ENC_MASK)
        slog(sLogCtrl, QV_LOG_ENC, thisFileName, __LINE__, "Initialized XML Encode to file '%s'", path);
    return 0;
}

QV_ENC_CTRL* qv_start_encode(char* buf, int32_t len)
{
    // When the allocation fails, null is returned and nothing is initialized.
    auto* ctrl = static_cast<QV_ENC_CTRL*>(chk_calloc(1, sizeof(QV_ENC_CTRL), __FILE__, __LINE__));
    if (ctrl != nullptr)
        qv_init_encode(ctrl, buf, len);
    return ctrl;
}

QV_ENC_CTRL* qv_start_encode_file(const char* path)
{
    auto* ctrl = static_cast<QV_ENC_CTRL*>(chk_calloc(1, sizeof(QV_ENC_CTRL), __FILE__, __LINE__));
    if (ctrl == nullptr)
        return nullptr;
    // The block is freed on open failure, so the caller gets null and has nothing to release.
    if (qv_init_encode_file(ctrl, path) != 0) {
        chk_free(ctrl, __FILE__, __LINE__);
        return nullptr;
    }
    return ctrl;
}

// ctrl is released with chk_free in every non-null case, so only blocks from qv_start_encode or
// qv_start_encode_file belong here, and ctrl is invalid afterwards.
int32_t qv_end_encode(QV_ENC_CTRL* ctrl)
{
    if (ctrl == nullptr)
        return QV_ENC_ERROR;
    int32_t rc = ctrl->errCode;
    if (ctrl->toFile) {
        // Buffered output reaches the file only here: a failed close is a lost write.
        if (ctrl->fp != nullptr && std::fclose(ctrl->fp) != 0 && rc == 0) {
            rc = QV_ENC_ERROR;
            if (QvLogMask & QV_LOG_ERR_MASK)
                slog(sLogCtrl, QV_LOG_ERR, thisFileName, __LINE__, "XML encode file write error");
        }
        ctrl->fp = nullptr;
        if (rc == 0 && (QvLogMask & QV_LOG_FLOW_MASK))
            slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "Encode XML to file complete.");
    } else if (rc == 0 && (QvLogMask & QV_LOG_FLOW_MASK)) {
        slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "Encode XML Complete:");
        // Dumps exactly the bytes written, from bufStart up to wrPtr, without the terminator.
        if (ctrl->bufStart != nullptr && ctrl->wrPtr > ctrl->bufStart)
            slog_hex(sLogCtrl, static_cast<size_t>(ctrl->wrPtr - ctrl->bufStart), ctrl->bufStart);
    }
    chk_free(ctrl, __FILE__, __LINE__);
    return rc;
}

// ---------------------------------------------------------------- tags
void qv_write_element(QV_ENC_CTRL* ctrl, const char* name, int attrCount, const QV_ATTR_PAIR* attrs, bool isEnd,
                      bool isEmpty)
{
    if (!usable(ctrl))
        return;
    // A null name writes a tag with an empty name.
    if (name == nullptr)
        name = "";
    // Only a start tag pushes its name, so the nesting and name-length limits apply to start tags
    // alone.
    const bool isStart = !isEnd && !isEmpty;
    if (isStart) {
        if (ctrl->elNestLevel >= QV_MAX_NEST_LEVEL) {
            limit_error(ctrl, "element nesting too deep");
            return;
        }
        // A name of up to 100 characters plus its terminator fits an elNames entry of
        // QV_MAX_ELEMENT_NAME_LEN + 1 bytes.
        if (std::strlen(name) > static_cast<size_t>(QV_MAX_ELEMENT_NAME_LEN)) {
            limit_error(ctrl, "element name too long");
            return;
        }
    }
    Call call(ctrl);
    // Without inlineValue every tag is indented and ends with a newline; with it, an end tag skips
    // the indent and a start or empty tag skips the newline.
    if (ctrl->indent && (!ctrl->inlineValue || !isEnd))
        call.put_indent(ctrl->elNestLevel);
    call.put("<");
    if (isEnd)
        call.put("/");
    call.put(name);
    // A null attrs array writes no attributes whatever attrCount says. Attribute names are copied
    // as given, while values are escaped and a null value becomes "".
    for (int i = 0; attrs != nullptr && i < attrCount; ++i) {
        const char* value = attrs[i].value != nullptr ? attrs[i].value : "";
        call.put(" ");
        call.put(attrs[i].name != nullptr ? attrs[i].name : "");
        call.put("=\"");
        call.put_escaped(value, std::strlen(value));
        call.put("\"");
    }
    if (isEmpty)
        call.put("/");
    call.put(">");
    if (ctrl->indent && (!ctrl->inlineValue || isEnd))
        call.put("\n");
    // Nesting changes only after the whole tag was written, so a failed tag leaves elNestLevel and
    // elNames as they were.
    if (!call.commit("qv_write_element"))
        return;
    if (isStart) {
        // Copies the terminator too; the length test above guarantees it fits.
        std::memcpy(ctrl->elNames[ctrl->elNestLevel], name, std::strlen(name) + 1);
        ctrl->elNestLevel++;
    }
    // Clearing the flag here limits it to one tag.
    ctrl->inlineValue = false;
}

void qv_wr_end_element(QV_ENC_CTRL* ctrl)
{
    if (!usable(ctrl))
        return;
    if (ctrl->elNestLevel <= 0) {
        limit_error(ctrl, "end tag without open element");
        return;
    }
    // Decrementing first makes the end tag's indent use the same depth as its start tag, which was
    // indented before the increment. Example: "<a>" at depth 0 raises the level to 1, and its end
    // tag is indented at depth 0 again.
    ctrl->elNestLevel--;
    qv_write_element(ctrl, ctrl->elNames[ctrl->elNestLevel], 0, nullptr, true, false);
}

// ---------------------------------------------------------------- text and values
void qv_wr_string(QV_ENC_CTRL* ctrl, const char* text)
{
    // A null text still makes a (zero-length) write, so the call is logged like any other.
    if (text == nullptr)
        text = "";
    write_data(ctrl, "qv_wr_string", text, std::strlen(text));
}

void qv_wr_nstring(QV_ENC_CTRL* ctrl, const char* data, int32_t len)
{
    if (!usable(ctrl))
        return;
    size_t n = data != nullptr && len > 0 ? static_cast<size_t>(len) : 0;
    // Escaped text ends at its first zero byte; raw text is copied whole.
    if (!ctrl->rawText && n > 0)
        n = strnlen(data, n);
    write_data(ctrl, "qv_wr_nstring", data, n);
}

// Bits are read most significant first: bit i is bit 7 - i % 8 of byte i / 8. Example: bytes
// {0xA0} with numBits 3 give "101". Null bytes or numBits <= 0 write nothing.
void qv_wr_bitstring(QV_ENC_CTRL* ctrl, int32_t numBits, const uint8_t* bytes)
{
    if (!usable(ctrl))
        return;
    Call call(ctrl);
    char chunk[256];
    size_t used = 0;
    for (int32_t i = 0; bytes != nullptr && i < numBits; ++i) {
        chunk[used++] = (bytes[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
        // A full chunk is flushed so any number of bits passes through the fixed 256-byte stack
        // buffer.
        if (used == sizeof chunk) {
            call.put(chunk, used);
            used = 0;
        }
    }
    // Writes the last partial chunk; used = 0 is a zero-length put.
    call.put(chunk, used);
    call.commit("qv_wr_bitstring");
}

void qv_wr_int(QV_ENC_CTRL* ctrl, int value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    write_text(ctrl, "qv_wr_int", buf);
}

void qv_wr_uint(QV_ENC_CTRL* ctrl, unsigned value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u", value);
    write_text(ctrl, "qv_wr_uint", buf);
}

void qv_wr_ulong(QV_ENC_CTRL* ctrl, uint32_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRIu32, value);
    write_text(ctrl, "qv_wr_ulong", buf);
}

void qv_wr_uint32_hex(QV_ENC_CTRL* ctrl, uint32_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08" PRIx32, value);
    // Always eight lowercase hex digits after 0x; 255 gives "0x000000ff".
    write_text(ctrl, "qv_wr_uint32_hex", buf);
}

void qv_wr_double(QV_ENC_CTRL* ctrl, double value)
{
    char buf[64];
    // Exponent form with 16 significant digits; 1.5 gives "1.500000000000000e+00".
    std::snprintf(buf, sizeof buf, "%.15e", value);
    write_text(ctrl, "qv_wr_double", buf);
}

void qv_wr_float(QV_ENC_CTRL* ctrl, float value)
{
    char buf[64]; // the largest float takes 47 characters with "%f"
    // Fixed notation with six decimals; 1.5f gives "1.500000".
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
    write_text(ctrl, "qv_wr_float", buf);
}

void qv_wr_long(QV_ENC_CTRL* ctrl, int32_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId32, value);
    write_text(ctrl, "qv_wr_long", buf);
}

void qv_wr_bool(QV_ENC_CTRL* ctrl, bool value)
{
    // Booleans are written as the digits 1 and 0.
    write_text(ctrl, "qv_wr_bool", value ? "1" : "0");
}

void qv_wr_time(QV_ENC_CTRL* ctrl, int64_t value)
{
    char buf[50];
    // On a nonzero result from format_local_time the placeholder text is written in place of a
    // time, and the block stays without error.
    if (format_local_time(value, buf, sizeof buf) != 0)
        std::strcpy(buf, "TIME INVALID");
    write_text(ctrl, "qv_wr_time", buf);
}

void qv_wr_tm(QV_ENC_CTRL* ctrl, const std::tm* value)
{
    char buf[50];
    // On a nonzero result from format_tm an empty value is written, and the block stays without
    // error.
    if (format_tm(value, buf, sizeof buf) != 0)
        buf[0] = '\0';
    write_text(ctrl, "qv_wr_tm", buf);
}

void qv_wr_duration(QV_ENC_CTRL* ctrl, const qv_duration* value)
{
    char buf[100];
    // The result is not tested; qv_duration_to_string returns 0 on every path.
    qv_duration_to_string(buf, sizeof buf, value);
    write_text(ctrl, "qv_wr_duration", buf);
}

void qv_wr_xtime(QV_ENC_CTRL* ctrl, const qv_date_time* value)
{
    if (!usable(ctrl))
        return;
    char buf[256];
    // Unlike the other formatters, a failed conversion sets the block's error, so it stops the
    // rest of the document, and it is logged under the non-error category.
    if (UtcValueToXmlString(buf, sizeof buf, value) != 0) {
        ctrl->errCode = QV_ENC_ERROR;
        if (QvLogMask & QV_LOG_NERR_MASK)
            slog(sLogCtrl, QV_LOG_NERR, thisFileName, __LINE__, "ERROR: Value to String date/time conversion ");
        return;
    }
    write_text(ctrl, "qv_wr_xtime", buf);
}

void qv_wr_cdata(QV_ENC_CTRL* ctrl, const char* data, int32_t len)
{
    // A null block gives indent = false, and write_cdata then returns at its usable() check.
    write_cdata(ctrl, data, len, ctrl != nullptr && ctrl->indent);
}

void qv_wr_comment(QV_ENC_CTRL* ctrl, const char* text)
{
    if (!usable(ctrl))
        return;
    if (text == nullptr)
        text = "";
    size_t n = std::strlen(text);
    // A trailing line feed is moved after the closer: "note\n" gives "<!--note-->\n". No other
    // newline is added, even with indentation on, and the text is not escaped.
    const bool endsWithLf = n > 0 && text[n - 1] == '\n';
    if (endsWithLf)
        --n;
    Call call(ctrl);
    if (ctrl->indent)
        call.put_indent(ctrl->elNestLevel);
    call.put("<!--");
    call.put(text, n);
    call.put(endsWithLf ? "-->\n" : "-->");
    call.commit("qv_wr_comment");
}

// ---------------------------------------------------------------- element writers
void qv_wr_string_el(QV_ENC_CTRL* ctrl, const char* name, const char* text, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_string(ctrl, text); });
}

void qv_wr_nstring_el(QV_ENC_CTRL* ctrl, const char* name, const char* data, int32_t len, int attrCount,
                      const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_nstring(ctrl, data, len); });
}

void qv_wr_bitstring_el(QV_ENC_CTRL* ctrl, const char* name, int32_t numBits, const uint8_t* bytes, int attrCount,
                        const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_bitstring(ctrl, numBits, bytes); });
}

void qv_wr_int_el(QV_ENC_CTRL* ctrl, const char* name, int value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_int(ctrl, value); });
}

void qv_wr_uint_el(QV_ENC_CTRL* ctrl, const char* name, unsigned value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_uint(ctrl, value); });
}

void qv_wr_ulong_el(QV_ENC_CTRL* ctrl, const char* name, uint32_t value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_ulong(ctrl, value); });
}

void qv_wr_uint32_hex_el(QV_ENC_CTRL* ctrl, const char* name, uint32_t value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_uint32_hex(ctrl, value); });
}

void qv_wr_double_el(QV_ENC_CTRL* ctrl, const char* name, double value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_double(ctrl, value); });
}

void qv_wr_float_el(QV_ENC_CTRL* ctrl, const char* name, float value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_float(ctrl, value); });
}

void qv_wr_long_el(QV_ENC_CTRL* ctrl, const char* name, int32_t value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_long(ctrl, value); });
}

void qv_wr_bool_el(QV_ENC_CTRL* ctrl, const char* name, bool value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_bool(ctrl, value); });
}

void qv_wr_duration_el(QV_ENC_CTRL* ctrl, const char* name, const qv_duration* value, int attrCount,
                       const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_duration(ctrl, value); });
}

void qv_wr_xtime_el(QV_ENC_CTRL* ctrl, const char* name, const qv_date_time* value, int attrCount,
                    const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_xtime(ctrl, value); });
}

void qv_wr_time_el(QV_ENC_CTRL* ctrl, const char* name, int64_t value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_time(ctrl, value); });
}

void qv_wr_tm_el(QV_ENC_CTRL* ctrl, const char* name, const std::tm* value, int attrCount, const QV_ATTR_PAIR* attrs)
{
    write_element_line(ctrl, name, attrCount, attrs, [&] { qv_wr_tm(ctrl, value); });
}

void qv_wr_cdata_el(QV_ENC_CTRL* ctrl, const char* name, const char* data, int32_t len, int attrCount,
                    const QV_ATTR_PAIR* attrs)
{
    // No indentation inside the element: it would become part of its value.
    write_element_line(ctrl, name, attrCount, attrs, [&] { write_cdata(ctrl, data, len, false); });
}

// ---------------------------------------------------------------- durations
int qv_duration_to_string(char* dest, size_t size, const qv_duration* d)
{
    // Returns without writing for a null or zero-size dest; a null duration gives an empty string.
    if (dest == nullptr || size == 0)
        return 0;
    dest[0] = '\0';
    if (d == nullptr)
        return 0;
    size_t len = 0;
    auto append = [&](const char* s) {
        size_t n = std::strlen(s);
        // Each piece is cut to the space left, keeping one byte for the terminator. Example: size
        // 4 with "P" written leaves room for 2, so "12Y" becomes "12" and the result is "P12".
        if (n > size - 1 - len)
            n = size - 1 - len;
        std::memcpy(dest + len, s, n);
        len += n;
        dest[len] = '\0';
    };
    char piece[32];
    auto append_num = [&](int32_t v, const char* unit) {
        std::snprintf(piece, sizeof piece, "%" PRId32 "%s", v, unit);
        append(piece);
    };
    append(d->sign == 1 ? "-P" : "P");
    // Only positive fields are written; zero or negative fields are left out.
    const bool datePart = d->years > 0 || d->months > 0 || d->days > 0;
    if (d->years > 0)
        append_num(d->years, "Y");
    if (d->months > 0)
        append_num(d->months, "M");
    if (d->days > 0)
        append_num(d->days, "D");
    const bool timePart = d->hours > 0 || d->minutes > 0 || d->seconds > 0 || d->microseconds > 0;
    if (timePart) {
        append("T");
        if (d->hours > 0)
            append_num(d->hours, "H");
        if (d->minutes > 0)
            append_num(d->minutes, "M");
        // Seconds go out without a unit so a fraction can follow; the "S" is appended once below.
        if (d->seconds > 0)
            append_num(d->seconds, "");
        if (d->microseconds > 0) {
            // Example: seconds 5 and microseconds 250000 give "5.250000S"; seconds 0 and
            // microseconds 5 give "0.000005S".
            std::snprintf(piece, sizeof piece, d->seconds > 0 ? ".%06" PRId32 : "0.%06" PRId32, d->microseconds);
            append(piece);
        }
        if (d->seconds > 0 || d->microseconds > 0)
            append("S");
    }
    // An all-zero duration still yields a valid value: "PT0S", or "-PT0S" when sign is 1.
    if (!datePart && !timePart)
        append("T0S");
    return 0;
}

// Matches the entities put_escaped writes and counts no terminator; "a<b" with len 3 gives 6, the
// length of "a&lt;b".
size_t qv_escaped_size(const char* text, size_t len)
{
    size_t size = len;
    for (size_t i = 0; i < len; ++i) {
        switch (text[i]) {
        case '\'':
        case '"':
            size += 5; // &apos; &quot;
            break;
        case '&':
            size += 4; // &amp;
            break;
        case '<':
        case '>':
            size += 3; // &lt; &gt;
            break;
        default:
            break;
        }
    }
    return size;
}
