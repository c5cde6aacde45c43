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
#include "runtime/slog.h"
#include "runtime/sloghex.h"
#include "runtime/str_util.h"

std::atomic<bool> qv_strip_namespace_prefixes{false};

static const char* const thisFileName = __FILE__;

namespace {

// ---------------------------------------------------------------- small helpers
inline bool can_continue(const QV_DEC_CTRL* ctrl)
{
    return ctrl->errCode == QV_PARSING_OK || ctrl->errCode == QV_CONVERSION_ERROR;
}

// Records an error. The first error that stops the parse is kept: a later
// one never overwrites it (a conversion error may be replaced).
inline void set_error(QV_DEC_CTRL* ctrl, int32_t code)
{
    if (can_continue(ctrl))
        ctrl->errCode = code;
}

#define QV_LOG_DEC_(...) SLOG_BIT(QvLogMask, QV_LOG_DEC_MASK, QV_LOG_DEC, __VA_ARGS__)
#define QV_LOG_FLOW_(...) SLOG_BIT(QvLogMask, QV_LOG_FLOW_MASK, QV_LOG_FLOW, __VA_ARGS__)
#define QV_LOG_ERR_(...) SLOG_BIT(QvLogMask, QV_LOG_ERR_MASK, QV_LOG_ERR, __VA_ARGS__)
#define QV_LOG_NERR_(...) SLOG_BIT(QvLogMask, QV_LOG_NERR_MASK, QV_LOG_NERR, __VA_ARGS__)

// A scanner error: logged under the notice bit, code 1.
void scan_error(QV_DEC_CTRL* ctrl, const char* text)
{
    QV_LOG_NERR_("%s", text);
    set_error(ctrl, QV_USER_ERROR);
}

// Character classes of the scanner.
enum : uint8_t {
    C_TAG_END = 0x1,  // ends a start-tag name: '>', ' ', '/', '\n', '\t', '\r'
    C_ETAG_END = 0x2, // ends an end-tag name: '>' and white space
    C_ATTR_END = 0x4, // ends an attribute name: '=', ' ', '>'
    C_DROP = 0x8,     // dropped inside attribute names and values: '\t', '\n', '\r'
    C_SPACE = 0x10,   // white space
    C_VALUE = 0x20,   // needs a look inside attribute values: quotes, '&' and the dropped characters
    C_ANAME = 0x40,   // needs a look inside attribute names: C_ATTR_END, C_DROP and ':'
};

struct CharClass {
    uint8_t c[256];
    constexpr CharClass() : c{}
    {
        for (unsigned char ch : {'>', ' ', '/', '\n', '\t', '\r'})
            c[ch] |= C_TAG_END;
        for (unsigned char ch : {'>', ' ', '\n', '\t', '\r'})
            c[ch] |= C_ETAG_END;
        for (unsigned char ch : {'=', ' ', '>'})
            c[ch] |= C_ATTR_END;
        for (unsigned char ch : {'\t', '\n', '\r'})
            c[ch] |= C_DROP;
        for (unsigned char ch : {' ', '\t', '\n', '\r'})
            c[ch] |= C_SPACE;
        for (unsigned char ch : {'"', '\'', '&', '\t', '\n', '\r'})
            c[ch] |= C_VALUE;
        for (unsigned char ch : {'=', ' ', '>', '\t', '\n', '\r', ':'})
            c[ch] |= C_ANAME;
    }
};
constexpr CharClass charClass;

inline bool is(char ch, uint8_t cls)
{
    return (charClass.c[static_cast<unsigned char>(ch)] & cls) != 0;
}

inline const char* skip_space(const char* p, const char* end)
{
    while (p < end && is(*p, C_SPACE))
        ++p;
    return p;
}

inline bool starts_with(const char* p, const char* end, const char* lit, size_t n)
{
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

// Reads a tag name from p up to a character of class stop. With strip, a ':'
// restarts the name. Returns the position of the stop character, null when the
// text ends first (*tooLong false) or a name exceeds 99 characters (*tooLong true).
const char* read_name(const char* p, const char* end, uint8_t stop, bool strip, char* dest, bool* tooLong)
{
    *tooLong = false;
    const char* seg = p;
    if (strip) {
        while (p < end && !is(*p, stop)) {
            if (*p == ':')
                seg = p + 1;
            ++p;
        }
    } else {
        while (p < end && !is(*p, stop))
            ++p;
    }
    size_t n = static_cast<size_t>(p - seg);
    if (n >= static_cast<size_t>(QV_DEC_NAME_SIZE)) {
        *tooLong = true;
        return nullptr;
    }
    if (p == end)
        return nullptr;
    std::memcpy(dest, seg, n);
    dest[n] = '\0';
    return p;
}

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

// ---------------------------------------------------------------- tables
// Entry of the level's table with the tag, or -1.
inline int32_t find_entry(const QV_DEC_TABLE& level, const char* tag)
{
    for (int32_t i = 0; i < level.numEntries; ++i) {
        const char* t = level.entries[i].tag;
        if (t != nullptr && t[0] == tag[0] && std::strcmp(t, tag) == 0)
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

void end_event(QV_DEC_CTRL* ctrl)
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
    if (std::strcmp(entry->tag, ctrl->tag) != 0) {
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
    for (;;) {
        const char* run = p;
        while (p < end && !is(*p, C_VALUE))
            ++p;
        const size_t n = static_cast<size_t>(p - run);
        const size_t room = static_cast<size_t>(limit - out);
        if (n > room)
            return tooLong(run + room);
        std::memcpy(out, run, n);
        out += n;
        if (p == end) {
            scan_error(ctrl, "QV decode error: could not find closing attribute value '\"'");
            return nullptr;
        }
        const char ch = *p;
        if (ch == quote)
            break;
        if (!is(ch, C_DROP)) {
            amp = amp || ch == '&';
            if (out == limit)
                return tooLong(p);
            *out++ = ch;
        }
        ++p;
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
        size_t n = 0;
        constexpr size_t nameMax = static_cast<size_t>(QV_DEC_NAME_SIZE) - 1;
        while (p < end) {
            const char* run = p;
            while (p < end && !is(*p, C_ANAME))
                ++p;
            const size_t len = static_cast<size_t>(p - run);
            if (len > nameMax - n) {
                scan_error(ctrl, "QV decode error: attribute name too long");
                return nullptr;
            }
            std::memcpy(name + n, run, len);
            n += len;
            if (p == end)
                break;
            const char ch = *p;
            if (is(ch, C_ATTR_END))
                break;
            ++p;
            if (ch != ':')
                continue; // dropped
            if (strip) {
                n = 0;
                continue;
            }
            if (n == nameMax) {
                scan_error(ctrl, "QV decode error: attribute name too long");
                return nullptr;
            }
            name[n++] = ch;
        }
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
            const char* s = read_name(q + 1, end, C_ETAG_END, ctrl->stripNs, ctrl->tag, &tooLong);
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
            end_event(ctrl);
        } else {
            const char* s = read_name(q, end, C_TAG_END, ctrl->stripNs, ctrl->tag, &tooLong);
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
                end_event(ctrl);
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

// ---------------------------------------------------------------- getters: common
const char* find_attr(const QV_DEC_CTRL* ctrl, const char* name)
{
    for (int32_t i = 0; i < ctrl->numAttr; ++i) {
        if (std::strcmp(ctrl->attr[i].name, name) == 0)
            return ctrl->attr[i].value;
    }
    return nullptr;
}

// Element text in the control block's buffer, or null (error code set).
const char* element_text(QV_DEC_CTRL* ctrl)
{
    const char* text = nullptr;
    int32_t len = 0;
    return qv_get_entity_buf(ctrl, &text, &len) == 0 ? text : nullptr;
}

// Length of the longest beginning of text that reads as a decimal number
// (integer or, with fraction, floating point), after white space and a sign.
size_t number_prefix(const char* text, bool fraction)
{
    const char* p = text;
    while (is(*p, C_SPACE) || *p == '\f' || *p == '\v')
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    bool any = p > digits;
    if (fraction) {
        if (*p == '.') {
            const char* f = p + 1;
            while (*f >= '0' && *f <= '9')
                ++f;
            if (any || f > p + 1) {
                any = true;
                p = f;
            }
        }
        if (any && (*p == 'e' || *p == 'E')) {
            const char* e = p + 1;
            if (*e == '+' || *e == '-')
                ++e;
            const char* ed = e;
            while (*e >= '0' && *e <= '9')
                ++e;
            if (e > ed)
                p = e;
        }
    }
    return any ? static_cast<size_t>(p - text) : 0;
}

// The value of the longest convertible beginning (for the getters whose output
// keeps it on failure).
double double_prefix(const char* text)
{
    char buf[400];
    size_t n = number_prefix(text, true);
    if (n == 0 || n >= sizeof buf)
        return 0.0;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    double v = std::strtod(buf, nullptr);
    return std::isfinite(v) ? v : 0.0;
}

uint32_t ulong_prefix(const char* text)
{
    size_t n = number_prefix(text, false);
    if (n == 0)
        return 0;
    const char* p = text;
    while (!(*p >= '0' && *p <= '9') && *p != '-')
        ++p;
    if (*p == '-')
        return 0;
    uint64_t v = 0;
    for (; p < text + n; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

enum class Num { Int, Int16, Uint16, Uint32, Int32, Long, Ulong, Uint, Double };
const char* const numWord[] = {"INT", "INT16", "UINT16", "UINT32", "INT32", "LONG", "ULONG", "UINT", "DOUBLE"};

// One number from text; on failure logs, records 100 and sets the output as
// the getter's type requires. 0 or 100.
template <typename T>
int number(QV_DEC_CTRL* ctrl, const char* text, Num kind, T* out, const char* name, const char* what)
{
    int rc;
    switch (kind) {
    case Num::Long: {
        int32_t v = 0;
        rc = text_to_long(text, &v); // leaves the longest convertible beginning on failure
        *out = static_cast<T>(v);
        break;
    }
    case Num::Ulong: {
        uint32_t v = 0;
        rc = text_to_ulong(text, &v);
        *out = static_cast<T>(rc == 0 ? v : ulong_prefix(text));
        break;
    }
    case Num::Double: {
        double v = 0;
        rc = text_to_double(text, &v);
        *out = static_cast<T>(rc == 0 ? v : double_prefix(text));
        break;
    }
    case Num::Int32:
    case Num::Int: {
        int v = 0;
        rc = text_to_int(text, &v);
        *out = static_cast<T>(rc == 0 ? v : 0);
        break;
    }
    case Num::Uint:
    case Num::Uint32: {
        uint32_t v = 0;
        rc = text_to_uint32(text, &v);
        *out = static_cast<T>(rc == 0 ? v : 0);
        break;
    }
    case Num::Int16: {
        int16_t v = 0;
        rc = text_to_int16(text, &v);
        *out = static_cast<T>(rc == 0 ? v : 0);
        break;
    }
    case Num::Uint16: {
        uint16_t v = 0;
        rc = text_to_uint16(text, &v);
        *out = static_cast<T>(rc == 0 ? v : 0);
        break;
    }
    default:
        rc = 1;
        *out = 0;
        break;
    }
    if (rc == 0)
        return 0;
    QV_LOG_ERR_("Can't convert string '%s' to %s for %s '%s'", text, numWord[static_cast<int>(kind)], what, name);
    set_error(ctrl, QV_CONVERSION_ERROR);
    return QV_CONVERSION_ERROR;
}

template <typename T> int element_number(QV_DEC_CTRL* ctrl, Num kind, T* out)
{
    const char* text = element_text(ctrl);
    if (text == nullptr) {
        *out = 0;
        return QV_USER_ERROR;
    }
    return number(ctrl, text, kind, out, ctrl->tag, "element");
}

template <typename T> int attr_number(QV_DEC_CTRL* ctrl, const char* name, Num kind, T* out)
{
    const char* text = find_attr(ctrl, name);
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    return number(ctrl, text, kind, out, name, "attr");
}

// Narrows a double; a value beyond the float range is a conversion error.
int narrow_float(QV_DEC_CTRL* ctrl, int rc, double v, float* out, const char* text, const char* name, const char* what)
{
    if (rc == 0 && std::fabs(v) > static_cast<double>(FLT_MAX)) {
        QV_LOG_ERR_("Can't convert string '%s' to DOUBLE for %s '%s'", text, what, name);
        set_error(ctrl, QV_CONVERSION_ERROR);
        *out = 0.0f;
        return QV_CONVERSION_ERROR;
    }
    *out = std::fabs(v) > static_cast<double>(FLT_MAX) ? 0.0f : static_cast<float>(v);
    return rc;
}

// Splits "text.fraction": *usec from at most six fraction digits, padded to
// six; dest receives the text before the dot.
void split_usec(const char* text, char* dest, size_t destSize, int32_t* usec)
{
    const char* dot = std::strchr(text, '.');
    size_t n = dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text);
    if (n >= destSize)
        n = destSize - 1;
    std::memcpy(dest, text, n);
    dest[n] = '\0';
    int32_t v = 0;
    int digits = 0;
    if (dot != nullptr) {
        for (const char* f = dot + 1; digits < 6 && *f >= '0' && *f <= '9'; ++f, ++digits)
            v = v * 10 + (*f - '0');
    }
    for (; digits < 6; ++digits)
        v *= 10;
    *usec = dot != nullptr ? v : 0;
}

// Case-insensitive two-way choice; 1 for yes/on, 0 for no/off, -1 otherwise.
bool equals_nocase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// A two-way choice ("Yes"/"No", "On"/"Off", any case) from the element text:
// 0 with *on set, else the code to return (the caller's code stored).
int two_way(QV_DEC_CTRL* ctrl, const char* yes, const char* no, const char* expected, int32_t code, bool* on)
{
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return QV_USER_ERROR;
    if (equals_nocase(text, yes) || equals_nocase(text, no)) {
        *on = equals_nocase(text, yes);
        return 0;
    }
    QV_LOG_ERR_("QV DEC ERROR: invalid %s value '%s' (%s expected)", ctrl->tag, text, expected);
    set_error(ctrl, code);
    return code != 0 ? code : QV_USER_ERROR;
}

// The calendar fields as the date-time text wrote them.
bool xtime_to_tm(const qv_date_time& v, std::tm* out)
{
    time_t t = static_cast<time_t>(v.date_time);
    if (v.tz_present) {
        t += static_cast<time_t>(v.tz) * 60;
        return gmtime_r(&t, out) != nullptr;
    }
    return localtime_r(&t, out) != nullptr;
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

// ---------------------------------------------------------------- element getters
int qv_get_string(QV_DEC_CTRL* ctrl, char* dest, size_t destSize, int32_t* size)
{
    const char* text = nullptr;
    int32_t len = 0;
    if (QvLogMask & QV_LOG_DEC_MASK) {
        if (qv_get_entity_buf(ctrl, &text, &len) != 0)
            return 1;
    } else {
        // Decoded straight from the document, with the limits of the buffered read.
        text = ctrl->textStart;
        len = ctrl->textEnd > text ? static_cast<int32_t>(ctrl->textEnd - text) : 0;
        if (len > QV_DEC_MAX_TEXT) {
            QV_LOG_NERR_("Error: qv_get_entity: dest too small (max %" PRId32 " bytes expected) for tag '%s'",
                         QV_DEC_MAX_TEXT, ctrl->tag);
            set_error(ctrl, QV_USER_ERROR);
            return 1;
        }
    }
    size_t limit = destSize;
    if (*size > 0 && static_cast<size_t>(*size) < limit)
        limit = static_cast<size_t>(*size);
    if (static_cast<size_t>(len) + 1 > limit) {
        QV_LOG_NERR_("Error: String too long for tag '%s'", ctrl->tag);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    size_t n = decode_entities(dest, text, static_cast<size_t>(len));
    dest[n] = '\0';
    *size = len;
    return 0;
}

char* qv_get_alloc_string(QV_DEC_CTRL* ctrl)
{
    const char* text = nullptr;
    int32_t len = 0;
    if (qv_get_entity_buf(ctrl, &text, &len) != 0)
        return nullptr;
    char* copy = static_cast<char*>(chk_malloc(static_cast<size_t>(len) + 1, __FILE__, __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, text, static_cast<size_t>(len) + 1);
    return copy;
}

int qv_get_int(QV_DEC_CTRL* ctrl, int* value)
{
    return element_number(ctrl, Num::Int, value);
}
int qv_get_int16(QV_DEC_CTRL* ctrl, int16_t* value)
{
    return element_number(ctrl, Num::Int16, value);
}
int qv_get_uint16(QV_DEC_CTRL* ctrl, uint16_t* value)
{
    return element_number(ctrl, Num::Uint16, value);
}
int qv_get_uint32(QV_DEC_CTRL* ctrl, uint32_t* value)
{
    return element_number(ctrl, Num::Uint32, value);
}
int qv_get_int32(QV_DEC_CTRL* ctrl, int32_t* value)
{
    return element_number(ctrl, Num::Int32, value);
}
int qv_get_long(QV_DEC_CTRL* ctrl, int32_t* value)
{
    return element_number(ctrl, Num::Long, value);
}
int qv_get_ulong(QV_DEC_CTRL* ctrl, uint32_t* value)
{
    return element_number(ctrl, Num::Ulong, value);
}
int qv_get_uint(QV_DEC_CTRL* ctrl, unsigned* value)
{
    return element_number(ctrl, Num::Uint, value);
}
int qv_get_double(QV_DEC_CTRL* ctrl, double* value)
{
    return element_number(ctrl, Num::Double, value);
}

int qv_get_bool(QV_DEC_CTRL* ctrl, bool* value)
{
    int v = 0;
    int rc = qv_get_int(ctrl, &v);
    *value = v != 0;
    return rc;
}

int qv_get_float(QV_DEC_CTRL* ctrl, float* value)
{
    double v = 0;
    int rc = qv_get_double(ctrl, &v);
    return narrow_float(ctrl, rc, v, value, ctrl->textBuf, ctrl->tag, "element");
}

int qv_get_format(QV_DEC_CTRL* ctrl, const char* format, ...)
{
    const char* text = element_text(ctrl);
    int n = 0;
    if (text != nullptr) {
        va_list args;
        va_start(args, format);
        n = std::vsscanf(text, format, args);
        va_end(args);
    }
    if (n == 1)
        return 0;
    QV_LOG_NERR_("Data Conversion Error for tag '%s'", ctrl->tag);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_char(QV_DEC_CTRL* ctrl, char* value)
{
    return qv_get_format(ctrl, "%c", value);
}

int qv_get_hex(QV_DEC_CTRL* ctrl, uint32_t* value)
{
    return qv_get_format(ctrl, "0x%" SCNx32, value);
}

int qv_get_bitstring(QV_DEC_CTRL* ctrl, uint32_t* bits, int32_t* count)
{
    const char* text = nullptr;
    int32_t len = 0;
    if (qv_get_entity_buf(ctrl, &text, &len) != 0)
        return 1;
    if (*count > 0 && len > *count) {
        QV_LOG_NERR_("Error: String too long for tag '%s'", ctrl->tag);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    for (int32_t i = 0; i < len; ++i) {
        if (text[i] != '0' && text[i] != '1') {
            QV_LOG_NERR_("Error: Not a bitstring for tag '%s'", ctrl->tag);
            set_error(ctrl, QV_USER_ERROR);
            return 1;
        }
    }
    for (int32_t i = 0; i < len; ++i) {
        if (text[len - 1 - i] == '1')
            *bits |= 1u << (i % 32);
    }
    *count = len;
    return 0;
}

int qv_get_yes_no(QV_DEC_CTRL* ctrl, bool* flag, int32_t code)
{
    bool on = false;
    int rc = two_way(ctrl, "Yes", "No", "Yes/No", code, &on);
    if (rc == 0)
        *flag = on;
    return rc;
}

int qv_get_on_off(QV_DEC_CTRL* ctrl, bool* flag, int32_t code)
{
    bool on = false;
    int rc = two_way(ctrl, "On", "Off", "On/Off", code, &on);
    if (rc == 0)
        *flag = on;
    return rc;
}

int qv_get_on_off_mask(QV_DEC_CTRL* ctrl, uint32_t* word, uint32_t bit, int32_t code)
{
    bool on = false;
    int rc = two_way(ctrl, "On", "Off", "On/Off", code, &on);
    if (rc == 0)
        *word = on ? (*word | bit) : (*word & ~bit);
    return rc;
}

static int time_failed(QV_DEC_CTRL* ctrl, int rc)
{
    QV_LOG_NERR_("Error: Time conversion (0x%04x) for tag '%s'", static_cast<unsigned>(rc), ctrl->tag);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_time(QV_DEC_CTRL* ctrl, int64_t* value)
{
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return 1;
    int rc = time_string_to_time_t(text, value);
    return rc == 0 ? 0 : time_failed(ctrl, rc);
}

int qv_get_tm(QV_DEC_CTRL* ctrl, std::tm* value)
{
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return 1;
    int rc = time_string_to_tm(text, value);
    return rc == 0 ? 0 : time_failed(ctrl, rc);
}

int qv_get_time_usec(QV_DEC_CTRL* ctrl, int64_t* value, int32_t* usec)
{
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return 1;
    char head[QV_DEC_MAX_TEXT + 1];
    split_usec(text, head, sizeof head, usec);
    int rc = time_string_to_time_t(head, value);
    return rc == 0 ? 0 : time_failed(ctrl, rc);
}

int qv_get_tm_usec(QV_DEC_CTRL* ctrl, std::tm* value, int32_t* usec)
{
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return 1;
    char head[QV_DEC_MAX_TEXT + 1];
    split_usec(text, head, sizeof head, usec);
    int rc = time_string_to_tm(head, value);
    return rc == 0 ? 0 : time_failed(ctrl, rc);
}

int qv_get_xtime(QV_DEC_CTRL* ctrl, qv_date_time* value)
{
    *value = qv_date_time{};
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return 1;
    if (XmlStringToUtcValue(text, value) == 0)
        return 0;
    QV_LOG_NERR_("Error: String to Value date/time conversion for tag '%s'", ctrl->tag);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_duration(QV_DEC_CTRL* ctrl, qv_duration* value)
{
    *value = qv_duration{};
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return 1;
    if (qv_parse_duration(text, value) == 0)
        return 0;
    QV_LOG_NERR_("Error: String to Duration for tag '%s'", ctrl->tag);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

// ---------------------------------------------------------------- attribute getters
int qv_get_attr(QV_DEC_CTRL* ctrl, char* dest, size_t destSize, const char* name)
{
    const char* value = find_attr(ctrl, name);
    if (value == nullptr)
        return 1;
    size_t n = std::strlen(value);
    if (n + 1 > destSize) {
        QV_LOG_NERR_("Error: String too long for attr '%s'", name);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    std::memcpy(dest, value, n + 1);
    return 0;
}

int qv_get_attr_ptr(QV_DEC_CTRL* ctrl, const char** value, const char* name)
{
    const char* v = find_attr(ctrl, name);
    if (v == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    *value = v;
    return 0;
}

int qv_get_attr_int(QV_DEC_CTRL* ctrl, const char* name, int* value)
{
    return attr_number(ctrl, name, Num::Int, value);
}
int qv_get_attr_int16(QV_DEC_CTRL* ctrl, const char* name, int16_t* value)
{
    return attr_number(ctrl, name, Num::Int16, value);
}
int qv_get_attr_uint16(QV_DEC_CTRL* ctrl, const char* name, uint16_t* value)
{
    return attr_number(ctrl, name, Num::Uint16, value);
}
int qv_get_attr_uint32(QV_DEC_CTRL* ctrl, const char* name, uint32_t* value)
{
    return attr_number(ctrl, name, Num::Uint32, value);
}
int qv_get_attr_int32(QV_DEC_CTRL* ctrl, const char* name, int32_t* value)
{
    return attr_number(ctrl, name, Num::Int32, value);
}
int qv_get_attr_long(QV_DEC_CTRL* ctrl, const char* name, int32_t* value)
{
    return attr_number(ctrl, name, Num::Long, value);
}
int qv_get_attr_ulong(QV_DEC_CTRL* ctrl, const char* name, uint32_t* value)
{
    return attr_number(ctrl, name, Num::Ulong, value);
}
int qv_get_attr_uint(QV_DEC_CTRL* ctrl, const char* name, unsigned* value)
{
    return attr_number(ctrl, name, Num::Uint, value);
}
int qv_get_attr_double(QV_DEC_CTRL* ctrl, const char* name, double* value)
{
    return attr_number(ctrl, name, Num::Double, value);
}

int qv_get_attr_bool(QV_DEC_CTRL* ctrl, const char* name, bool* value)
{
    int v = 0;
    int rc = qv_get_attr_int(ctrl, name, &v);
    if (rc != QV_ERR_ATTR_NOT_FOUND)
        *value = v != 0;
    return rc;
}

int qv_get_attr_float(QV_DEC_CTRL* ctrl, const char* name, float* value)
{
    double v = 0;
    int rc = qv_get_attr_double(ctrl, name, &v);
    if (rc == QV_ERR_ATTR_NOT_FOUND)
        return rc;
    return narrow_float(ctrl, rc, v, value, find_attr(ctrl, name), name, "attr");
}

int qv_get_attr_format(QV_DEC_CTRL* ctrl, const char* name, const char* format, ...)
{
    const char* text = find_attr(ctrl, name);
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    va_list args;
    va_start(args, format);
    int n = std::vsscanf(text, format, args);
    va_end(args);
    if (n == 1)
        return 0;
    QV_LOG_NERR_("Error: Attribute Data Conversion Error for tag '%s'", name);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_attr_char(QV_DEC_CTRL* ctrl, const char* name, char* value)
{
    return qv_get_attr_format(ctrl, name, "%c", value);
}

int qv_get_attr_duration(QV_DEC_CTRL* ctrl, const char* name, qv_duration* value)
{
    *value = qv_duration{};
    const char* text = find_attr(ctrl, name);
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    if (qv_parse_duration(text, value) == 0)
        return 0;
    QV_LOG_NERR_("Error: String to Duration conversion for tag '%s'", name);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_attr_xtime(QV_DEC_CTRL* ctrl, const char* name, qv_date_time* value)
{
    *value = qv_date_time{};
    const char* text = find_attr(ctrl, name);
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    if (XmlStringToUtcValue(text, value) == 0)
        return 0;
    QV_LOG_NERR_("Error: String to Value date/time conversion for tag '%s'", name);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_attr_tm(QV_DEC_CTRL* ctrl, const char* name, std::tm* value)
{
    *value = std::tm{};
    const char* text = find_attr(ctrl, name);
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    qv_date_time v{};
    if (XmlStringToUtcValue(text, &v) == 0 && xtime_to_tm(v, value))
        return 0;
    *value = std::tm{};
    QV_LOG_NERR_("Error: String to Value (struct tm) date/time conversion for tag '%s'", name);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

// ---------------------------------------------------------------- utilities
void qv_decode_entities(char* dest, const char* source)
{
    size_t n = decode_entities(dest, source, std::strlen(source));
    dest[n] = '\0';
}

int qv_parse_duration(const char* text, qv_duration* value)
{
    qv_duration d{};
    d.valid = 1;
    bool seenP = false;
    bool seenT = false;
    bool inFraction = false;
    bool haveDigits = false;
    bool stored = false;
    int64_t number = 0;
    int32_t fraction = 0;
    int fractionDigits = 0;
    bool ok = text != nullptr;
    for (const char* p = text; ok && *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (!seenP) {
                ok = false;
            } else if (inFraction) {
                if (fractionDigits < 6) {
                    fraction = fraction * 10 + (c - '0');
                    ++fractionDigits;
                }
            } else {
                number = number * 10 + (c - '0');
                ok = number <= INT32_MAX;
            }
            haveDigits = true;
            continue;
        }
        switch (c) {
        case '-':
            ok = !seenP;
            d.sign = 1;
            continue;
        case 'P':
            ok = !seenP;
            seenP = true;
            continue;
        case 'T':
            ok = seenP && !seenT && !haveDigits;
            seenT = true;
            continue;
        case '.':
            ok = seenP && seenT && !inFraction;
            inFraction = true;
            continue;
        default:
            break;
        }
        // A designator: digits must precede it; only seconds take a fraction.
        if (!seenP || !haveDigits || (inFraction && c != 'S')) {
            ok = false;
            break;
        }
        const int32_t v = static_cast<int32_t>(number);
        switch (c) {
        case 'Y':
            ok = !seenT;
            d.years = v;
            break;
        case 'M':
            if (seenT)
                d.minutes = v;
            else
                d.months = v;
            break;
        case 'D':
            ok = !seenT;
            d.days = v;
            break;
        case 'H':
            ok = seenT;
            d.hours = v;
            break;
        case 'S':
            ok = seenT;
            d.seconds = v;
            for (int i = fractionDigits; i < 6; ++i)
                fraction *= 10;
            d.microseconds = fractionDigits > 0 ? fraction : 0;
            break;
        default:
            ok = false;
            break;
        }
        number = 0;
        fraction = 0;
        fractionDigits = 0;
        haveDigits = false;
        inFraction = false;
        stored = true;
    }
    // Digits left without a designator are not a duration either.
    if (!ok || !stored || haveDigits || inFraction) {
        d.valid = 0;
        if (value != nullptr)
            *value = d;
        return 1;
    }
    if (value != nullptr)
        *value = d;
    return 0;
}
