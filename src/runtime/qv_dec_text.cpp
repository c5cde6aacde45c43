// Table-driven XML reader: the current element's text as the document holds it
// (entities left as they are) and its raw contents up to its end tag.
#include "runtime/qv_dec.h"

#include <cinttypes>
#include <cstring>
#include <string_view>

#include "runtime/glbsem.h"
#include "runtime/qv_dec_internal.h"
#include "runtime/slog.h"
#include "runtime/sloghex.h"

// File name passed to slog with the hex dumps of the data found.
static const char* const thisFileName = __FILE__;

using namespace qv_dec_internal;

// ---------------------------------------------------------------- raw contents
namespace {

// Whether the tag name [name, nameEnd) is the current tag (the namespace
// prefix left out when stripping).
bool is_current_tag(const QV_DEC_CTRL* ctrl, const char* name, const char* nameEnd)
{
    // With stripNs set, only the part after the last ':' is compared, so "ns:item" matches the tag
    // "item"; otherwise the full name must equal the tag.
    const char* seg = name;
    if (ctrl->stripNs) {
        for (const char* c = name; c < nameEnd; ++c)
            if (*c == ':')
                seg = c + 1;
    }
    const size_t tagLen = std::strlen(ctrl->tag);
    return static_cast<size_t>(nameEnd - seg) == tagLen && std::memcmp(seg, ctrl->tag, tagLen) == 0;
}

// Just past the first occurrence of lit at or after p; null when none.
const char* past(const char* p, const char* end, const char* lit)
{
    // Searches only within [p, end), so an unterminated comment or CDATA section gives null rather
    // than running past the document.
    const std::string_view text(p, static_cast<size_t>(end - p));
    const size_t at = text.find(lit);
    return at == std::string_view::npos ? nullptr : p + at + std::strlen(lit);
}

// The content's end: the '<' of the end tag that closes the current element,
// or null when the text holds none.
const char* closing_end_tag(const QV_DEC_CTRL* ctrl)
{
    const char* const end = ctrl->xml + ctrl->xmlLen;
    // depth counts the nested start tags that carry the current tag's name. Seen from inside the
    // outer a, "<a>x</a></a>" returns the second end tag.
    int64_t depth = 0;
    for (const char* p = ctrl->parsePos; p < end;) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        // At least one character must follow '<' so the checks below can read it.
        if (lt == nullptr || end - lt < 2)
            return nullptr;
        p = lt + 1;
        // Comments and CDATA are skipped whole, so tag-like text inside them is never counted. *(p
        // + 1) tells "!--" from "![CDATA[".
        if (starts_with(p, end, "!--", 3) || starts_with(p, end, "![CDATA[", 8)) {
            p = past(p, end, *(p + 1) == '-' ? "-->" : "]]>");
            if (p == nullptr)
                return nullptr;
            continue;
        }
        if (*p == '/') {
            const char* name = p + 1;
            const char* s = name;
            while (s < end && !is(*s, C_ETAG_END))
                ++s;
            const char* gt = skip_space(s, end);
            // An end tag whose name is followed by anything but white space and '>' is ignored, as
            // is one with another name.
            if (gt == end || *gt != '>' || !is_current_tag(ctrl, name, s))
                continue;
            if (depth == 0)
                return lt;
            --depth;
            p = gt + 1;
            continue;
        }
        const char* s = p;
        while (s < end && !is(*s, C_TAG_END))
            ++s;
        if (s == p || !is_current_tag(ctrl, p, s))
            continue;
        // A start tag of the same name: opens one more level unless empty.
        char quote = 0;
        // Quotes are tracked so a '>' inside an attribute value does not end the tag. A '/' just
        // before the '>' marks an empty tag, which opens no level.
        for (; s < end; ++s) {
            if (quote != 0) {
                if (*s == quote)
                    quote = 0;
            } else if (*s == '"' || *s == '\'') {
                quote = *s;
            } else if (*s == '>') {
                break;
            }
        }
        // A start tag still open at the end of the document means no closing tag can be found.
        if (s == end)
            return nullptr;
        if (*(s - 1) != '/')
            ++depth;
        p = s + 1;
    }
    return nullptr;
}

} // namespace

int qv_skip_element_contents(QV_DEC_CTRL* ctrl, const char** start, int32_t* length)
{
    *start = ctrl->textStart;
    *length = 0;
    // An empty tag has no contents, so the zero length set above is the result.
    if (ctrl->emptyTag)
        return 0;
    const char* lt = closing_end_tag(ctrl);
    // Without a balanced end tag, the function falls back to the first end tag of that name; that
    // fallback also records the error when there is none.
    if (lt == nullptr)
        return qv_find_element_contents(ctrl, start, length);
    *length = static_cast<int32_t>(lt - ctrl->textStart);
    // parsePos is left on the end tag's '<', so the end tag itself is still to be read.
    ctrl->parsePos = lt;
    return 0;
}

int qv_find_element_contents(QV_DEC_CTRL* ctrl, const char** start, int32_t* length)
{
    *start = ctrl->textStart;
    *length = 0;
    if (ctrl->emptyTag)
        return 0;
    // The first following end tag whose name (prefix stripped when stripping)
    // is the tag; nesting is not counted.
    const char* const end = ctrl->xml + ctrl->xmlLen;
    const size_t tagLen = std::strlen(ctrl->tag);
    for (const char* p = ctrl->parsePos; p < end;) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (lt == nullptr || end - lt < 2)
            break;
        p = lt + 1;
        // Only end tags are considered here. Comments and CDATA are not skipped, unlike in
        // closing_end_tag.
        if (*p != '/')
            continue;
        const char* name = p + 1;
        const char* s = name;
        while (s < end && !is(*s, C_ETAG_END))
            ++s;
        const char* gt = skip_space(s, end);
        if (gt == end || *gt != '>')
            continue;
        const char* seg = name;
        if (ctrl->stripNs) {
            for (const char* c = name; c < s; ++c)
                if (*c == ':')
                    seg = c + 1;
        }
        if (static_cast<size_t>(s - seg) == tagLen && std::memcmp(seg, ctrl->tag, tagLen) == 0) {
            *length = static_cast<int32_t>(lt - ctrl->textStart);
            ctrl->parsePos = lt;
            if (QvLogMask & QV_LOG_DEC_MASK) {
                slog(sLogCtrl, QV_LOG_DEC, thisFileName, __LINE__, "qv_find_element_contents got data:");
                slog_hex(sLogCtrl, static_cast<size_t>(*length), *start);
            }
            return 0;
        }
    }
    QV_LOG_NERR_("Can't find end tag '%s'", ctrl->tag);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_element_contents(QV_DEC_CTRL* ctrl, char* dest, int32_t size, int32_t* length)
{
    const char* start = nullptr;
    *length = 0;
    if (qv_find_element_contents(ctrl, &start, length) != 0)
        return 1;
    // dest gets the raw bytes, and when the length equals size no terminator is written.
    if (*length > size) {
        QV_LOG_NERR_("qv_get_element_contents: dest too small");
        QV_LOG_NERR_("Error: qv_get_element_contents: dest too small for tag '%s'", ctrl->tag);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    std::memcpy(dest, start, static_cast<size_t>(*length));
    if (*length < size)
        dest[*length] = '\0';
    return 0;
}

// ---------------------------------------------------------------- element text
int qv_get_entity(QV_DEC_CTRL* ctrl, char* dest, int32_t size, int32_t* length)
{
    const char* start = ctrl->textStart;
    int32_t len = ctrl->textEnd > start ? static_cast<int32_t>(ctrl->textEnd - start) : 0;
    *length = 0;
    // The text is raw, with entities undecoded. A terminator is added only when a byte is left
    // over, so a text of exactly size bytes is not terminated.
    if (len > size) {
        QV_LOG_NERR_("Error: qv_get_entity: dest too small (max %" PRId32 " bytes expected) for tag '%s'", size,
                     ctrl->tag);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    std::memcpy(dest, start, static_cast<size_t>(len));
    if (len < size)
        dest[len] = '\0';
    *length = len;
    if (QvLogMask & QV_LOG_DEC_MASK) {
        slog(sLogCtrl, QV_LOG_DEC, thisFileName, __LINE__, "qv_get_entity got data:");
        slog_hex(sLogCtrl, static_cast<size_t>(len), start);
    }
    return 0;
}

int qv_get_entity_buf(QV_DEC_CTRL* ctrl, const char** text, int32_t* length)
{
    int rc = qv_get_entity(ctrl, ctrl->textBuf, QV_DEC_MAX_TEXT, length);
    // The terminator goes at index *length, which can be QV_DEC_MAX_TEXT, so textBuf must hold
    // more than QV_DEC_MAX_TEXT bytes. On failure it holds an empty string.
    ctrl->textBuf[rc == 0 ? *length : 0] = '\0';
    *text = ctrl->textBuf;
    return rc;
}
