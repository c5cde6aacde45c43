// Element framework: reading an element's text or an attribute as a value,
// and the log lines of a failed decode.
#include "zebutil/QvExtensions.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

#include "runtime/slog.h"

// Turns what the reader has decoded into values. Element text is read in place between the control
// block's text pointers, checked against the document's bounds, and has its five predefined
// entities replaced. Numbers and times are left to the reader's own qv_get_* conversions, and
// attributes to its qv_get_attr_* calls. Each reader returns false on failure. The two log helpers
// write a message and then the whole document.
static const char* const thisFileName = __FILE__;

namespace TAVREL {
namespace QvExtensions {

namespace {

// The five predefined entities replaced by their characters; any other '&' is
// copied unchanged.
std::string DecodeEntities(const char* p, size_t n)
{
    // Each len is the length of its text, so a match can be tested with memcmp alone.
    static const struct {
        const char* text;
        size_t len;
        char c;
    } entities[] = {{"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}};
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        // memchr jumps to the next '&', so the text between entities is copied in one append. For
        // example, "a&lt;b&x" becomes "a<b&x": "&lt;" is replaced and the unmatched "&x" is copied
        // as is. Decoding takes a single pass, so "&amp;lt;" becomes "&lt;", not "<".
        const char* amp = static_cast<const char*>(std::memchr(p + i, '&', n - i));
        if (amp == nullptr) {
            out.append(p + i, n - i);
            break;
        }
        size_t at = static_cast<size_t>(amp - p);
        out.append(p + i, at - i);
        i = at;
        bool replaced = false;
        for (const auto& e : entities) {
            // The remaining length is checked first so that memcmp never reads past n.
            if (n - i >= e.len && std::memcmp(p + i, e.text, e.len) == 0) {
                out.push_back(e.c);
                i += e.len;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

} // namespace

// ============================================================== readers

bool ReadElementValue(QV_DEC_CTRL* ctrl, std::string& value)
{
    // The text between the latest start tag and this end tag, read in place
    // so that its length is bounded only by the document.
    const char* begin = ctrl->textStart;
    const char* end = ctrl->textEnd;
    const char* docEnd = ctrl->xml + ctrl->xmlLen;
    // Pointers outside the document fail; equal pointers give an empty value and true.
    if (begin == nullptr || end == nullptr || end < begin || begin < ctrl->xml || end > docEnd)
        return false;
    value = DecodeEntities(begin, static_cast<size_t>(end - begin));
    return true;
}

// Applies the same bounds as ReadElementValue, but skips the copy when the text holds no '&'.
bool ReadElementText(QV_DEC_CTRL* ctrl, std::string_view& text, std::string& scratch)
{
    const char* begin = ctrl->textStart;
    const char* end = ctrl->textEnd;
    const char* docEnd = ctrl->xml + ctrl->xmlLen;
    if (begin == nullptr || end == nullptr || end < begin || begin < ctrl->xml || end > docEnd)
        return false;
    const size_t n = static_cast<size_t>(end - begin);
    // Text without '&' is viewed in the document itself; otherwise text views scratch. Either way,
    // the view stays valid only while the document, or scratch, lives on unchanged.
    if (std::memchr(begin, '&', n) == nullptr) {
        text = std::string_view(begin, n);
        return true;
    }
    scratch = DecodeEntities(begin, n);
    text = scratch;
    return true;
}

bool ReadElementValue(QV_DEC_CTRL* ctrl, int32_t& value)
{
    return qv_get_int(ctrl, &value) == 0;
}

bool ReadElementValue(QV_DEC_CTRL* ctrl, uint32_t& value)
{
    return qv_get_ulong(ctrl, &value) == 0;
}

bool ReadElementValue(QV_DEC_CTRL* ctrl, qv_date_time& value)
{
    return qv_get_xtime(ctrl, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, std::string& value)
{
    const char* text = nullptr;
    // A missing attribute returns false and leaves value unchanged.
    if (qv_get_attr_ptr(ctrl, &text, name) != 0 || text == nullptr)
        return false;
    value = text;
    return true;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, bool& value)
{
    std::string text;
    if (!ReadAttributeValue(ctrl, name, text))
        return false;
    // Case is ignored, so "TRUE" and "F" are read. Spaces are not trimmed, so " true" is refused,
    // as is "yes", and value is left unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "1" || text == "t" || text == "true") {
        value = true;
        return true;
    }
    if (text == "0" || text == "f" || text == "false") {
        value = false;
        return true;
    }
    return false;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, int32_t& value)
{
    return qv_get_attr_int(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, uint32_t& value)
{
    return qv_get_attr_ulong(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, float& value)
{
    return qv_get_attr_float(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, qv_date_time& value)
{
    return qv_get_attr_xtime(ctrl, name, &value) == 0;
}

bool ReadAttributeValue(QV_DEC_CTRL* ctrl, const char* name, qv_duration& value)
{
    return qv_get_attr_duration(ctrl, name, &value) == 0;
}

void LogDecodedXml(const QV_DEC_CTRL* ctrl)
{
    // Logs only when the mask allows it and a document is present.
    if ((QvLogMask & QV_LOG_NERR_MASK) && ctrl != nullptr && ctrl->xml != nullptr)
        slog_xml(sLogCtrl, SLOGXML, thisFileName, __LINE__, ctrl->xmlLen, ctrl->xml);
}

void LogDecodeFailure(const QV_DEC_CTRL* ctrl, const char* srcFile, int line, const char* fmt, ...)
{
    if (!(QvLogMask & QV_LOG_NERR_MASK))
        return;
    va_list args;
    va_start(args, fmt);
    // The message is logged under the caller's file and line, then followed by the document.
    slog_core(sLogCtrl, SLOG_NORMAL, QV_LOG_NERR, srcFile, line, fmt, args);
    va_end(args);
    LogDecodedXml(ctrl);
}

} // namespace QvExtensions
} // namespace TAVREL
