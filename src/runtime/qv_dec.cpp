// Table-driven XML reader.
#include "runtime/qv_dec.h"

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/glbsem.h"
#include "runtime/mem_chks.h"
#include "runtime/qv_dec_internal.h"
#include "runtime/slog.h"
#include "runtime/sloghex.h"
#include "runtime/str_util.h"

std::atomic<bool> qv_strip_namespace_prefixes{false};

static const char* const thisFileName = __FILE__;

using namespace qv_dec_internal;

namespace {

// A scanner error: logged under the notice bit, code 1.
void scan_error(QV_DEC_CTRL* ctrl, const char* text)
{
    QV_LOG_NERR_("%s", text);
    set_error(ctrl, QV_USER_ERROR);
}

constexpr size_t nameMax = static_cast<size_t>(QV_DEC_NAME_SIZE) - 1;

// Copies the eight characters at p to out and moves both past them when the
// text and out (up to outEnd) have room for eight and none of them is below
// `below`: the scanner's stop characters all are, so plain runs of names and
// values pass eight at a time. Short runs then end within the next eight
// characters, which are looked at one by one.
inline bool take8(const char*& p, const char* end, char*& out, const char* outEnd, unsigned below)
{
    if (end - p < 8 || outEnd - out < 8)
        return false;
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (any_byte_below(w, below))
        return false;
    std::memcpy(out, &w, 8);
    p += 8;
    out += 8;
    return true;
}

inline const char* eight_on(const char* p, const char* end)
{
    return end - p > 8 ? p + 8 : end;
}

// A name found too long while copying it: measured again from its start, as
// with strip only its last segment counts.
const char* measure_name(const char* start, const char* end, uint8_t stop, bool strip, char* dest, bool* tooLong)
{
    const char* seg = start;
    const char* p = start;
    for (; p < end && !is(*p, stop); ++p) {
        if (strip && *p == ':')
            seg = p + 1;
    }
    if (static_cast<size_t>(p - seg) > nameMax) {
        *tooLong = true;
        return nullptr;
    }
    if (p == end)
        return nullptr;
    std::memcpy(dest, seg, static_cast<size_t>(p - seg));
    dest[p - seg] = '\0';
    return p;
}

// Reads a tag name from p up to a character of class stop. With strip, a ':'
// restarts the name. Returns the position of the stop character, null when the
// text ends first (*tooLong false) or a name exceeds 99 characters (*tooLong true).
// The name is copied as it is scanned; the stop characters and ':' are all below '?'.
template <uint8_t stop>
inline const char* read_name(const char* p, const char* end, bool strip, char* dest, bool* tooLong)
{
    *tooLong = false;
    const char* const start = p;
    char* out = dest;
    char* const outEnd = dest + nameMax;
    for (;;) {
        if (take8(p, end, out, outEnd, '?'))
            continue;
        if (p == end)
            return nullptr;
        for (const char* const stopAt = eight_on(p, end); p < stopAt; ++p) {
            const char ch = *p;
            if (is(ch, stop)) {
                *out = '\0';
                return p;
            }
            if (strip && ch == ':') {
                out = dest;
                continue;
            }
            if (out == outEnd)
                return measure_name(start, end, stop, strip, dest, tooLong);
            *out++ = ch;
        }
    }
}

// An end tag's name read against the tag of the element it should close
// (most end tags do), copied as it is compared. The position of its stop
// character, or null when the name is another one, holds a ':' while
// stripping, or does not fit; read_name then reads it.
inline const char* read_expected_name(const char* p, const char* end, const char* expected, bool strip, char* dest)
{
    for (size_t i = 0; i < nameMax && i < static_cast<size_t>(end - p); ++i) {
        const char ch = p[i];
        const char e = expected[i];
        if (e == '\0') {
            if (!is(ch, C_ETAG_END))
                return nullptr;
            dest[i] = '\0';
            return p + i;
        }
        if (ch != e || (strip && ch == ':'))
            return nullptr;
        dest[i] = ch;
    }
    return nullptr;
}

} // namespace

namespace qv_dec_internal {

// Replaces the five predefined entities; dest may equal source. Returns the
// length written.
size_t decode_entities(char* dest, const char* src, size_t n)
{
    static const struct {
        const char* text;
        size_t len;
        char ch;
    } entities[] = {{"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}};
    char* out = dest;
    const char* p = src;
    const char* end = src + n;
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        if (amp == nullptr) {
            std::memmove(out, p, static_cast<size_t>(end - p));
            out += end - p;
            break;
        }
        std::memmove(out, p, static_cast<size_t>(amp - p));
        out += amp - p;
        p = amp;
        char ch = '&';
        size_t used = 1;
        for (const auto& e : entities) {
            if (starts_with(p, end, e.text, e.len)) {
                ch = e.ch;
                used = e.len;
                break;
            }
        }
        *out++ = ch;
        p += used;
    }
    return static_cast<size_t>(out - dest);
}

} // namespace qv_dec_internal

namespace {

// ---------------------------------------------------------------- tables
// Entry of the level's table with the tag, or -1.
inline int32_t find_entry(const QV_DEC_TABLE& level, const char* tag)
{
    for (int32_t i = 0; i < level.numEntries; ++i) {
        const char* t = level.entries[i].tag;
        if (t != nullptr && same_name(t, tag))
            return i;
    }
    return -1;
}

// Table arguments a caller can get wrong.
bool table_ok(QV_DEC_CTRL* ctrl, int32_t numEntries, const QV_ELEMENT* entries)
{
    if (!GS_ASSERT(numEntries >= 0 && (entries != nullptr || numEntries == 0))) {
        set_error(ctrl, QV_USER_ERROR);
        return false;
    }
    if (numEntries > QV_DEC_MAX_TABLE_ENTRIES) {
        QV_LOG_NERR_("QV decode error: element table too big (%" PRId32 " entries)", numEntries);
        set_error(ctrl, QV_ELEMENT_TBL_TOO_BIG);
        return false;
    }
    return true;
}

void set_level(QV_DEC_CTRL* ctrl, int32_t level, int32_t numEntries, const QV_ELEMENT* entries, bool autoPop)
{
    QV_DEC_TABLE& t = ctrl->tbl[level];
    t.numEntries = numEntries;
    t.entries = entries;
    std::memset(t.occurrences, 0, sizeof(int32_t) * static_cast<size_t>(numEntries));
    ctrl->autoPop[level] = autoPop;
}

void pop_level(QV_DEC_CTRL* ctrl, bool isAutoPop)
{
    if (ctrl->tblDepth <= 0)
        return;
    const QV_DEC_TABLE& t = ctrl->tbl[ctrl->tblDepth];
    ctrl->tblDepth--;
    if (isAutoPop && ctrl->u_qv_el_start != nullptr)
        return;
    for (int32_t i = 0; i < t.numEntries; ++i) {
        if (t.occurrences[i] == 0 && !(t.entries[i].flags & QV_EL_OPTIONAL)) {
            QV_LOG_NERR_("Mandatory element '%s' not found", t.entries[i].tag != nullptr ? t.entries[i].tag : "");
            set_error(ctrl, QV_REQUIRED_TAG_NOT_FOUND);
            return;
        }
    }
}

// ---------------------------------------------------------------- events
void start_event(QV_DEC_CTRL* ctrl)
{
    QV_LOG_DEC_("Start element '%s'", ctrl->tag);
    if (ctrl->openCount >= QV_DEC_MAX_OPEN) {
        QV_LOG_ERR_("Start tag '%s' exceeds max nesting level", ctrl->tag);
        set_error(ctrl, QV_XML_NEST_TOO_DEEP);
        return;
    }
    if (!can_continue(ctrl))
        return;

    const int32_t savedDepth = ctrl->tblDepth;
    int32_t idx = find_entry(ctrl->tbl[ctrl->tblDepth], ctrl->tag);
    while (idx < 0 && ctrl->tblDepth > 0 && ctrl->autoPop[ctrl->tblDepth]) {
        pop_level(ctrl, true);
        if (!can_continue(ctrl))
            return;
        idx = find_entry(ctrl->tbl[ctrl->tblDepth], ctrl->tag);
    }

    if (idx >= 0) {
        QV_DEC_TABLE& level = ctrl->tbl[ctrl->tblDepth];
        const QV_ELEMENT* entry = &level.entries[idx];
        if (level.occurrences[idx] != 0 && !(entry->flags & QV_EL_REPEAT)) {
            QV_LOG_NERR_("Duplicate of element '%s' not allowed", ctrl->tag);
            set_error(ctrl, QV_DUPLICATE_NOT_ALLOWED);
            return;
        }
        int32_t n = ++level.occurrences[idx];
        if (n > 1)
            QV_LOG_DEC_("Number occurences: %" PRId32, n);
        ctrl->open[ctrl->openCount++] = entry;
        ctrl->curEntry = entry;
        ctrl->reason = QV_ELEMENT_START;
        if (entry->flags & QV_EL_START) {
            ctrl->entryUser = entry->user;
            if (entry->handler != nullptr)
                entry->handler(ctrl);
            else
                QV_LOG_DEC_("No state function for this element");
        }
        return;
    }

    if (ctrl->u_qv_el_start != nullptr) {
        ctrl->tblDepth = savedDepth; // levels popped above come back unchanged
        if (ctrl->u_qv_el_start(ctrl, ctrl->tag) == 0) {
            ctrl->open[ctrl->openCount++] = nullptr;
        } else {
            QV_LOG_DEC_("u_qv_el_start failed for element '%s'", ctrl->tag);
            set_error(ctrl, QV_STRUCT_NOT_FOUND);
        }
        return;
    }
    QV_LOG_NERR_("Could not find element '%s' in element table", ctrl->tag);
    set_error(ctrl, QV_STRUCT_NOT_FOUND);
}

// nameMatched: the scanner has found the end tag's name equal to the tag of
// the element it closes.
void end_event(QV_DEC_CTRL* ctrl, bool nameMatched)
{
    QV_LOG_DEC_("End element   '%s'", ctrl->tag);
    if (ctrl->openCount <= 0) {
        QV_LOG_ERR_("Unexpected End tag '%s'. Invalid nesting.", ctrl->tag);
        set_error(ctrl, QV_XML_MALFORMED);
        return;
    }
    if (!can_continue(ctrl))
        return;
    const QV_ELEMENT* entry = ctrl->open[--ctrl->openCount];
    if (entry == nullptr) {
        if (ctrl->u_qv_el_end != nullptr && ctrl->u_qv_el_end(ctrl, ctrl->tag) != 0) {
            QV_LOG_NERR_("u_qv_el_end failed for element '%s'", ctrl->tag);
            set_error(ctrl, QV_STRUCT_NOT_FOUND);
        }
        return;
    }
    if (!nameMatched && !same_name(entry->tag, ctrl->tag)) {
        QV_LOG_NERR_("XML malformed: found </%s>, expected </%s>", ctrl->tag, entry->tag);
        set_error(ctrl, QV_XML_MALFORMED);
        return;
    }
    if (entry->flags & QV_EL_END) {
        ctrl->curEntry = entry;
        ctrl->reason = QV_ELEMENT_END;
        ctrl->entryUser = entry->user;
        if (entry->handler != nullptr)
            entry->handler(ctrl);
    }
}

// ---------------------------------------------------------------- scanner
// Position just past the first '>' at or after from that is preceded (within
// the text from bodyStart) by one of the closing sequences, or null.
const char* skip_comment_or_pi(const char* from, const char* end, const char* bodyStart)
{
    for (const char* p = from; p < end;) {
        const char* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
        if (gt == nullptr)
            return nullptr;
        if ((gt - bodyStart >= 1 && gt[-1] == '?') || (gt - bodyStart >= 2 && gt[-1] == '-' && gt[-2] == '-'))
            return gt + 1;
        p = gt + 1;
    }
    return nullptr;
}

const char* skip_cdata(const char* from, const char* end)
{
    for (const char* p = from; p < end;) {
        const char* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
        if (gt == nullptr)
            return nullptr;
        if (gt - from >= 2 && gt[-1] == ']' && gt[-2] == ']')
            return gt + 1;
        p = gt + 1;
    }
    return nullptr;
}

// Attribute value from just past its opening quote up to the next quote of
// the same kind, with tabs, line feeds and carriage returns dropped and
// entities decoded. Runs of plain characters are found with the class table
// and copied whole. Returns the position past the closing quote, or null
// after an error.
const char* read_attr_value(QV_DEC_CTRL* ctrl, const char* p, const char* end, char* dest)
{
    const char quote = p[-1];
    char* out = dest;
    char* const limit = dest + QV_DEC_ATTR_VALUE_SIZE - 1;
    bool amp = false;
    auto tooLong = [&](const char* at) {
        if (std::memchr(at, quote, static_cast<size_t>(end - at)) == nullptr)
            scan_error(ctrl, "QV decode error: could not find closing attribute value '\"'");
        else
            scan_error(ctrl, "QV decode error: attribute value too long");
        return nullptr;
    };
    // Plain characters, copied as they are scanned (every character of
    // C_VALUE is below '(').
    for (bool closed = false; !closed;) {
        if (take8(p, end, out, limit, '('))
            continue;
        if (p == end) {
            scan_error(ctrl, "QV decode error: could not find closing attribute value '\"'");
            return nullptr;
        }
        for (const char* const stopAt = eight_on(p, end); p < stopAt; ++p) {
            const char ch = *p;
            if (ch == quote) {
                closed = true;
                break;
            }
            if (is(ch, C_VALUE)) {
                if (is(ch, C_DROP))
                    continue;
                amp = amp || ch == '&';
            }
            if (out == limit)
                return tooLong(p);
            *out++ = ch;
        }
    }
    size_t len = static_cast<size_t>(out - dest);
    if (amp)
        len = decode_entities(dest, dest, len);
    dest[len] = '\0';
    return p + 1;
}

// Attributes of a start tag from p up to its '>'. Returns the position of the
// '>' (with *empty set for "/>"), or null after an error.
const char* read_attributes(QV_DEC_CTRL* ctrl, const char* p, const char* end, bool* empty)
{
    const bool strip = ctrl->stripNs;
    for (;;) {
        p = skip_space(p, end);
        if (p == end) {
            scan_error(ctrl, "QV decode error: could not find attribute name");
            return nullptr;
        }
        if (*p == '>')
            return p;
        if (*p == '/') {
            const char* gt = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
            if (gt == nullptr) {
                scan_error(ctrl, "QV decode error: could not find tag end");
                return nullptr;
            }
            *empty = gt[-1] == '/';
            return gt;
        }
        // Attribute name: tabs, line feeds and carriage returns inside are dropped.
        // Read straight into the next attribute slot (a scratch area once all are used).
        char scratch[QV_DEC_NAME_SIZE];
        char* name = ctrl->numAttr < QV_MAX_ATTRIB ? ctrl->attr[ctrl->numAttr].name : scratch;
        char* out = name;
        char* const outEnd = name + nameMax;
        for (bool ended = false; !ended;) {
            if (take8(p, end, out, outEnd, '?')) // C_ANAME is all below '?'
                continue;
            if (p == end)
                break;
            for (const char* const stopAt = eight_on(p, end); p < stopAt; ++p) {
                const char ch = *p;
                if (is(ch, C_ANAME)) {
                    if (is(ch, C_ATTR_END)) {
                        ended = true;
                        break;
                    }
                    if (ch != ':')
                        continue; // dropped
                    if (strip) {
                        out = name;
                        continue;
                    }
                }
                if (out == outEnd) {
                    scan_error(ctrl, "QV decode error: attribute name too long");
                    return nullptr;
                }
                *out++ = ch;
            }
        }
        const size_t n = static_cast<size_t>(out - name);
        if (p == end) {
            scan_error(ctrl, "QV decode error: could not find attribute name end");
            return nullptr;
        }
        if (*p == '>') {
            *empty = p[-1] == '/'; // a name directly followed by '>' is dropped and ends the tag
            return p;
        }
        p = skip_space(p, end);
        if (p == end || *p != '=') {
            scan_error(ctrl, "QV decode error: could not find attribute '='");
            return nullptr;
        }
        p = skip_space(p + 1, end);
        if (p == end || (*p != '"' && *p != '\'')) {
            scan_error(ctrl, "QV decode error: could not find leading attribute value '\"'");
            return nullptr;
        }
        if (ctrl->numAttr >= QV_MAX_ATTRIB) {
            scan_error(ctrl, "QV decode error: too many attributes. Look at QV_MAX_ATTRIB define");
            return nullptr;
        }
        QV_DEC_ATTR& a = ctrl->attr[ctrl->numAttr];
        p = read_attr_value(ctrl, p + 1, end, a.value);
        if (p == nullptr)
            return nullptr;
        a.name[n] = '\0';
        ctrl->numAttr++;
    }
}

// The next '<': the few characters between tags are looked at directly,
// longer text through memchr.
inline const char* find_lt(const char* p, const char* end)
{
    for (int i = 0; i < 16 && p < end; ++i, ++p) {
        if (*p == '<')
            return p;
    }
    return p < end ? static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))) : nullptr;
}

void tokenize(QV_DEC_CTRL* ctrl)
{
    const char* const end = ctrl->xml + ctrl->xmlLen;
    const char* p = ctrl->xml;
    bool sawTag = false;
    while (p < end && can_continue(ctrl)) {
        const char* lt = find_lt(p, end);
        if (lt == nullptr)
            break;
        sawTag = true;
        ctrl->tagStart = lt;
        const char* q = lt + 1;

        // Markup other than elements starts with '!' or '?'.
        const bool special = q < end && (*q == '!' || *q == '?');
        if (special && (*q == '?' || starts_with(q, end, "!--", 3))) {
            const char* body = *q == '?' ? q + 1 : q + 3;
            const char* next = skip_comment_or_pi(body, end, body);
            p = next != nullptr ? next : end;
            continue;
        }
        if (special && starts_with(q, end, "![CDATA[", 8)) {
            const char* next = skip_cdata(q + 8, end);
            p = next != nullptr ? next : end;
            continue;
        }
        if (special && starts_with(q, end, "!DOCTYPE", 8)) {
            int depth = 1;
            const char* s = q + 8;
            for (; s < end && depth > 0; ++s) {
                if (*s == '<')
                    ++depth;
                else if (*s == '>')
                    --depth;
            }
            if (depth > 0) {
                scan_error(ctrl, "QV decode error: could not find DOCTYPE end");
                break;
            }
            p = s;
            continue;
        }

        bool tooLong = false;
        if (q < end && *q == '/') {
            const QV_ELEMENT* expected = ctrl->openCount > 0 ? ctrl->open[ctrl->openCount - 1] : nullptr;
            const char* s = expected != nullptr && expected->tag != nullptr
                                ? read_expected_name(q + 1, end, expected->tag, ctrl->stripNs, ctrl->tag)
                                : nullptr;
            const bool matched = s != nullptr;
            if (!matched)
                s = read_name<C_ETAG_END>(q + 1, end, ctrl->stripNs, ctrl->tag, &tooLong);
            if (s == nullptr) {
                scan_error(ctrl, tooLong ? "QV decode error: tag too long" : "QV decode error: could not find tag end");
                break;
            }
            const char* gt =
                *s == '>' ? s : static_cast<const char*>(std::memchr(s, '>', static_cast<size_t>(end - s)));
            if (gt == nullptr) {
                scan_error(ctrl, "QV decode error: could not find tag end");
                break;
            }
            ctrl->textEnd = lt;
            ctrl->parsePos = gt + 1;
            end_event(ctrl, matched);
        } else {
            const char* s = read_name<C_TAG_END>(q, end, ctrl->stripNs, ctrl->tag, &tooLong);
            if (s == nullptr) {
                scan_error(ctrl, tooLong ? "QV decode error: tag too long" : "QV decode error: could not find tag end");
                break;
            }
            ctrl->numAttr = 0;
            bool empty = false;
            const char* gt = read_attributes(ctrl, s, end, &empty);
            if (gt == nullptr)
                break;
            ctrl->emptyTag = empty;
            ctrl->textStart = ctrl->textEnd = ctrl->parsePos = gt + 1;
            start_event(ctrl);
            if (empty && can_continue(ctrl))
                end_event(ctrl, false);
        }
        // A start handler may have moved the position forward, never outside the text.
        p = ctrl->parsePos;
        if (!GS_ASSERT(p > lt && p <= end)) {
            set_error(ctrl, QV_USER_ERROR);
            break;
        }
    }
    if (!sawTag) {
        QV_LOG_ERR_("QV decode error: could not find start tag");
        set_error(ctrl, QV_USER_ERROR);
    }
}

int32_t parse(int32_t length, const char* xml, bool stripNs, int32_t numEntries, const QV_ELEMENT* entries, void* usr,
              QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd)
{
    if (!GS_ASSERT(length >= 0 && (xml != nullptr || length == 0)))
        return QV_USER_ERROR;
    if (QvLogMask & QV_LOG_FLOW_MASK) {
        slog(sLogCtrl, QV_LOG_FLOW, thisFileName, __LINE__, "Start Decoding XML");
        if (length > 0)
            slog_hex(sLogCtrl, static_cast<size_t>(length), xml);
    }
    // Only the fixed part is initialised: the name, attribute and text areas
    // and the table levels are written before they are read.
    auto* ctrl = static_cast<QV_DEC_CTRL*>(chk_malloc(sizeof(QV_DEC_CTRL), __FILE__, __LINE__));
    if (ctrl == nullptr)
        return QV_ERR_ALLOC;
    ctrl->xml = xml;
    ctrl->xmlLen = length;
    ctrl->stripNs = stripNs;
    ctrl->reason = 0;
    ctrl->tag[0] = '\0';
    ctrl->tagStart = ctrl->textStart = ctrl->textEnd = ctrl->parsePos = xml;
    ctrl->numAttr = 0;
    ctrl->textBuf[0] = '\0';
    ctrl->errCode = QV_PARSING_OK;
    ctrl->curEntry = nullptr;
    ctrl->tblDepth = 0;
    ctrl->openCount = 0;
    ctrl->usr = usr;
    ctrl->entryUser = nullptr;
    ctrl->curElement = nullptr;
    ctrl->u_qv_el_start = uElStart;
    ctrl->u_qv_el_end = uElEnd;
    ctrl->emptyTag = false;

    if (table_ok(ctrl, numEntries, entries)) {
        set_level(ctrl, 0, numEntries, entries, false);
        tokenize(ctrl);
        if (ctrl->openCount > 0 && ctrl->errCode == QV_PARSING_OK) {
            QV_LOG_NERR_("Invalid XML nesting");
            ctrl->errCode = QV_XML_MALFORMED;
        }
    }
    int32_t rc = ctrl->errCode;
    chk_free(ctrl, __FILE__, __LINE__);
    return rc;
}

int32_t parse_file(const char* path, bool stripNs, int32_t numEntries, const QV_ELEMENT* entries, void* usr,
                   QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd)
{
    if (!GS_ASSERT(path != nullptr))
        return QV_FILE_NOT_FOUND;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) {
        QV_LOG_FLOW_("XML File (%s) Open Error (errno=%d)", path, errno);
        return QV_FILE_NOT_FOUND;
    }
    long size = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0)
        size = std::ftell(fp);
    // Larger files cannot be parsed (the length is 32-bit); a directory reports
    // a size that is no size.
    if (size < 0 || size >= INT32_MAX || std::fseek(fp, 0, SEEK_SET) != 0) {
        std::fclose(fp);
        return QV_USER_ERROR;
    }
    char* buf = static_cast<char*>(chk_malloc(static_cast<size_t>(size) + 1, __FILE__, __LINE__));
    if (buf == nullptr) {
        std::fclose(fp);
        return QV_ERR_ALLOC;
    }
    size_t got = size > 0 ? std::fread(buf, 1, static_cast<size_t>(size), fp) : 0;
    std::fclose(fp);
    int32_t rc;
    if (got == 0) {
        QV_LOG_FLOW_("Error: Could not read from '%s'", path);
        rc = QV_FILE_NOT_FOUND;
    } else {
        buf[got] = '\0';
        rc = parse(static_cast<int32_t>(got), buf, stripNs, numEntries, entries, usr, uElStart, uElEnd);
        if (rc != 0)
            QV_LOG_FLOW_("ERROR: parsing failed, return code: '%" PRId32 "'", rc);
    }
    chk_free(buf, __FILE__, __LINE__);
    return rc;
}

} // namespace

// ---------------------------------------------------------------- parsing
int32_t qv_parse_buffer(int32_t length, const char* xml, int32_t numEntries, const QV_ELEMENT* entries, void* usr,
                        QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd)
{
    return parse(length, xml, qv_strip_namespace_prefixes.load(std::memory_order_relaxed), numEntries, entries, usr,
                 uElStart, uElEnd);
}

int32_t qv_parse_buffer_ex(int32_t length, const char* xml, bool stripNs, int32_t numEntries, const QV_ELEMENT* entries,
                           void* usr, QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd)
{
    return parse(length, xml, stripNs, numEntries, entries, usr, uElStart, uElEnd);
}

int32_t qv_parse_file(const char* path, int32_t numEntries, const QV_ELEMENT* entries, void* usr, QV_U_EL_FUN uElStart,
                      QV_U_EL_FUN uElEnd)
{
    return parse_file(path, qv_strip_namespace_prefixes.load(std::memory_order_relaxed), numEntries, entries, usr,
                      uElStart, uElEnd);
}

int32_t qv_parse_file_ex(const char* path, bool stripNs, int32_t numEntries, const QV_ELEMENT* entries, void* usr,
                         QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd)
{
    return parse_file(path, stripNs, numEntries, entries, usr, uElStart, uElEnd);
}

// ---------------------------------------------------------------- tables
void qv_push(QV_DEC_CTRL* ctrl, int32_t numEntries, const QV_ELEMENT* entries, bool autoPop)
{
    if (!GS_ASSERT(ctrl != nullptr) || !table_ok(ctrl, numEntries, entries))
        return;
    if (ctrl->tblDepth + 1 >= QV_DEC_MAX_LEVELS) {
        QV_LOG_NERR_("QV decode error: too many element table levels");
        set_error(ctrl, QV_XML_NEST_TOO_DEEP);
        return;
    }
    ctrl->tblDepth++;
    set_level(ctrl, ctrl->tblDepth, numEntries, entries, autoPop);
}

void qv_pop(QV_DEC_CTRL* ctrl)
{
    if (GS_ASSERT(ctrl != nullptr))
        pop_level(ctrl, false);
}
