// Table-driven XML reader: the current element's text as the document holds it
// (entities left as they are) and its raw contents up to its end tag.
#include "runtime/qv_dec.h"

#include <cinttypes>
#include <cstring>

#include "runtime/glbsem.h"
#include "runtime/qv_dec_internal.h"
#include "runtime/slog.h"
#include "runtime/sloghex.h"

static const char* const thisFileName = __FILE__;

using namespace qv_dec_internal;

// ---------------------------------------------------------------- raw contents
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
    ctrl->textBuf[rc == 0 ? *length : 0] = '\0';
    *text = ctrl->textBuf;
    return rc;
}
