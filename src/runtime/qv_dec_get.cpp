// Getters of the table-driven XML reader: the current element's text and its
// attributes as strings, numbers, flags, times and durations.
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

static const char* const thisFileName = __FILE__;

using namespace qv_dec_internal;

namespace {

// ---------------------------------------------------------------- getters: common
const char* find_attr(const QV_DEC_CTRL* ctrl, const char* name)
{
    // Linear scan in stored order with an exact, case-sensitive byte comparison. With duplicate
    // names the first one wins. Null means the attribute is absent, and every caller here reports
    // that without recording an error.
    for (int32_t i = 0; i < ctrl->numAttr; ++i) {
        if (same_name(ctrl->attr[i].name, name))
            return ctrl->attr[i].value;
    }
    return nullptr;
}

// Element text in the control block's buffer, or null (error code set).
const char* element_text(QV_DEC_CTRL* ctrl)
{
    const char* text = nullptr;
    int32_t len = 0;
    // Goes through qv_get_entity_buf, so the text is the raw bytes copied into ctrl->textBuf with
    // entities left undecoded. On failure qv_get_entity has already logged and recorded the error.
    return qv_get_entity_buf(ctrl, &text, &len) == 0 ? text : nullptr;
}

// Length of the longest beginning of text that reads as a decimal number
// (integer or, with fraction, floating point), after white space and a sign.
size_t number_prefix(const char* text, bool fraction)
{
    // Follows what strtod accepts as a decimal number so the prefix can be cut out; leading white
    // space is the scanner's C_SPACE set plus form feed and vertical tab. Example: "  -12.5e3x"
    // stops at 'x' and returns 9.
    const char* p = text;
    while (is(*p, C_SPACE) || *p == '\f' || *p == '\v')
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    bool any = p > digits;
    // ".5" counts as a number (digits after the dot only) while a lone "." does not. An exponent
    // is taken only when a digit follows 'e' and its sign, so "1e" and "1e+" give 1.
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
    // Zero means no digits at all, whatever white space or sign came before.
    return any ? static_cast<size_t>(p - text) : 0;
}

// The value of the longest convertible beginning (for the getters whose output
// keeps it on failure).
double double_prefix(const char* text)
{
    char buf[400];
    size_t n = number_prefix(text, true);
    // A prefix that would fill the 400-byte buffer, or no prefix at all, gives 0.0 instead of a
    // value.
    if (n == 0 || n >= sizeof buf)
        return 0.0;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    double v = std::strtod(buf, nullptr);
    // An overflowing prefix such as "1e999" makes strtod return infinity, which is replaced by
    // 0.0.
    return std::isfinite(v) ? v : 0.0;
}

// The unsigned counterpart of double_prefix uses the prefix's digits only. Negative text gives 0,
// and values beyond 32 bits saturate, so "4294967296" gives UINT32_MAX.
uint32_t ulong_prefix(const char* text)
{
    size_t n = number_prefix(text, false);
    if (n == 0)
        return 0;
    const char* p = text;
    // Steps over the white space and '+' that number_prefix accepted; the loop ends because n > 0
    // guarantees a digit or a '-' ahead.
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

// numWord is indexed by Num's underlying value, so both lists must keep the same order.
enum class Num { Int, Int16, Uint16, Uint32, Int32, Long, Ulong, Uint, Double };
const char* const numWord[] = {"INT", "INT16", "UINT16", "UINT32", "INT32", "LONG", "ULONG", "UINT", "DOUBLE"};

// One number from text; on failure logs, records 100 and sets the output as
// the getter's type requires. 0 or 100.
template <typename T>
int number(QV_DEC_CTRL* ctrl, const char* text, Num kind, T* out, const char* name, const char* what)
{
    // On failure each kind leaves its own value in *out. Long keeps what text_to_long left, Ulong
    // and Double keep the value of the longest numeric prefix, and all other kinds get zero.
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
    // Logging and recording happen only on failure. QV_CONVERSION_ERROR is one of the two codes
    // can_continue accepts, so the parse goes on and a later stopping error may replace it.
    QV_LOG_ERR_("Can't convert string '%s' to %s for %s '%s'", text, numWord[static_cast<int>(kind)], what, name);
    set_error(ctrl, QV_CONVERSION_ERROR);
    return QV_CONVERSION_ERROR;
}

template <typename T> int element_number(QV_DEC_CTRL* ctrl, Num kind, T* out)
{
    // With no element text the output is zeroed and QV_USER_ERROR is returned; qv_get_entity has
    // already recorded the error.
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
    // A missing attribute leaves *out untouched and records nothing, so callers can treat it as
    // optional.
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    return number(ctrl, text, kind, out, name, "attr");
}

// Narrows a double; a value beyond the float range is a conversion error.
int narrow_float(QV_DEC_CTRL* ctrl, int rc, double v, float* out, const char* text, const char* name, const char* what)
{
    // Only a double that converted cleanly but lies beyond ±FLT_MAX becomes a new conversion
    // error. When the double getter already failed, its code is passed through and an out-of-range
    // partial value is stored as 0.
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
    // Example: "12:30:45.25" gives dest "12:30:45" and *usec 250000. Digits past the sixth are
    // ignored, and text without a dot gives 0.
    const char* dot = std::strchr(text, '.');
    size_t n = dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text);
    // Text before the dot that does not fit is cut to destSize - 1 bytes, leaving room for the
    // terminator.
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

// A two-way choice ("Yes"/"No", "On"/"Off", any case) from the element text:
// 0 with *on set, else the code to return (the caller's code stored).
int two_way(QV_DEC_CTRL* ctrl, const char* yes, const char* no, const char* expected, int32_t code, bool* on)
{
    const char* text = element_text(ctrl);
    if (text == nullptr)
        return QV_USER_ERROR;
    // *on is true only for a match with yes. Any other text logs the expected pair and records the
    // caller's code.
    if (text_equals_nocase(text, yes) || text_equals_nocase(text, no)) {
        *on = text_equals_nocase(text, yes);
        return 0;
    }
    QV_LOG_ERR_("QV DEC ERROR: invalid %s value '%s' (%s expected)", ctrl->tag, text, expected);
    set_error(ctrl, code);
    // A zero code would read as success, so QV_USER_ERROR is returned in its place.
    return code != 0 ? code : QV_USER_ERROR;
}

// The calendar fields as the date-time text wrote them.
bool xtime_to_tm(const qv_date_time& v, std::tm* out)
{
    // When the value carries a zone offset in minutes, the seconds are shifted by it and read as
    // UTC, which gives the fields in that zone; tz 120 adds 7200 seconds. Without an offset, the
    // process's local zone is used.
    time_t t = static_cast<time_t>(v.date_time);
    if (v.tz_present) {
        t += static_cast<time_t>(v.tz) * 60;
        return gmtime_r(&t, out) != nullptr;
    }
    return localtime_r(&t, out) != nullptr;
}

} // namespace

// ---------------------------------------------------------------- element getters
int qv_get_string(QV_DEC_CTRL* ctrl, char* dest, size_t destSize, int32_t* size)
{
    const char* text = nullptr;
    int32_t len = 0;
    // With decode logging on, the text goes through qv_get_entity_buf, which copies and hex-logs
    // it. Otherwise it is read in place between textStart and textEnd, but it is still refused
    // beyond QV_DEC_MAX_TEXT, so both paths accept the same lengths.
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
    // A positive *size that is below destSize becomes the limit; zero or a negative value leaves
    // destSize. The check counts the raw length plus a terminator.
    if (*size > 0 && static_cast<size_t>(*size) < limit)
        limit = static_cast<size_t>(*size);
    if (static_cast<size_t>(len) + 1 > limit) {
        QV_LOG_NERR_("Error: String too long for tag '%s'", ctrl->tag);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    // Entities are decoded into dest. *size reports the raw length, which can differ from the
    // decoded length when entities were present.
    size_t n = decode_entities(dest, text, static_cast<size_t>(len));
    dest[n] = '\0';
    *size = len;
    return 0;
}

char* qv_get_alloc_string(QV_DEC_CTRL* ctrl)
{
    const char* text = nullptr;
    int32_t len = 0;
    // The copy is the raw text with its terminator and undecoded entities; it comes from
    // chk_malloc and belongs to the caller. Null means either the text could not be read or the
    // allocation failed.
    if (qv_get_entity_buf(ctrl, &text, &len) != 0)
        return nullptr;
    char* copy = static_cast<char*>(chk_malloc(static_cast<size_t>(len) + 1, __FILE__, __LINE__));
    if (copy != nullptr)
        std::memcpy(copy, text, static_cast<size_t>(len) + 1);
    return copy;
}

// The number getters, of an element's text and of an attribute: one pair a type.
#define QV_GET_NUMBER(SUFFIX, T, KIND)                                                                                 \
    int qv_get_##SUFFIX(QV_DEC_CTRL* ctrl, T* value)                                                                   \
    {                                                                                                                  \
        return element_number(ctrl, Num::KIND, value);                                                                 \
    }                                                                                                                  \
    int qv_get_attr_##SUFFIX(QV_DEC_CTRL* ctrl, const char* name, T* value)                                            \
    {                                                                                                                  \
        return attr_number(ctrl, name, Num::KIND, value);                                                              \
    }

// Each line defines qv_get_X for the element text and qv_get_attr_X for an attribute. long and
// ulong read 32-bit values.
QV_GET_NUMBER(int, int, Int)
QV_GET_NUMBER(int16, int16_t, Int16)
QV_GET_NUMBER(uint16, uint16_t, Uint16)
QV_GET_NUMBER(uint32, uint32_t, Uint32)
QV_GET_NUMBER(int32, int32_t, Int32)
QV_GET_NUMBER(long, int32_t, Long)
QV_GET_NUMBER(ulong, uint32_t, Ulong)
QV_GET_NUMBER(uint, unsigned, Uint)
QV_GET_NUMBER(double, double, Double)

#undef QV_GET_NUMBER

int qv_get_bool(QV_DEC_CTRL* ctrl, bool* value)
{
    int v = 0;
    // Any nonzero integer is true. Text that is not an integer gives false along with the
    // conversion error code.
    int rc = qv_get_int(ctrl, &v);
    *value = v != 0;
    return rc;
}

int qv_get_float(QV_DEC_CTRL* ctrl, float* value)
{
    double v = 0;
    int rc = qv_get_double(ctrl, &v);
    // element_text left the element's text in ctrl->textBuf, so it is the text narrow_float quotes
    // in its log.
    return narrow_float(ctrl, rc, v, value, ctrl->textBuf, ctrl->tag, "element");
}

int qv_get_format(QV_DEC_CTRL* ctrl, const char* format, ...)
{
    const char* text = element_text(ctrl);
    int n = 0;
    if (text != nullptr) {
        va_list args;
        va_start(args, format);
        // Succeeds only when exactly one conversion was stored, so the format must hold a single
        // conversion. Missing text leaves n at 0 and is reported as a conversion failure.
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
    // The literal "0x" must open the text, since scanf matches ordinary characters exactly: "0x1F"
    // gives 31 and "1F" fails.
    return qv_get_format(ctrl, "0x%" SCNx32, value);
}

int qv_get_bitstring(QV_DEC_CTRL* ctrl, uint32_t* bits, int32_t* count)
{
    const char* text = nullptr;
    int32_t len = 0;
    if (qv_get_entity_buf(ctrl, &text, &len) != 0)
        return 1;
    // A positive *count caps the number of characters; zero or a negative value accepts any
    // length.
    if (*count > 0 && len > *count) {
        QV_LOG_NERR_("Error: String too long for tag '%s'", ctrl->tag);
        set_error(ctrl, QV_USER_ERROR);
        return 1;
    }
    // The whole text is checked before any bit is set, so a bad character leaves *bits as it was.
    for (int32_t i = 0; i < len; ++i) {
        if (text[i] != '0' && text[i] != '1') {
            QV_LOG_NERR_("Error: Not a bitstring for tag '%s'", ctrl->tag);
            set_error(ctrl, QV_USER_ERROR);
            return 1;
        }
    }
    // The last character is bit 0, so "101" sets bits 0 and 2. Bits are ORed into *bits without
    // clearing it first, and positions are taken modulo 32.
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
    // *flag is written only on success and keeps its old value otherwise.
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
    // Only the given bits change: they are set for On and cleared for Off. On failure the word is
    // unchanged.
    if (rc == 0)
        *word = on ? (*word | bit) : (*word & ~bit);
    return rc;
}

static int time_failed(QV_DEC_CTRL* ctrl, int rc)
{
    // The converter's code goes to the log in hex; the caller sees 1, and QV_USER_ERROR is
    // recorded.
    QV_LOG_NERR_("Error: Time conversion (0x%04x) for tag '%s'", static_cast<unsigned>(rc), ctrl->tag);
    set_error(ctrl, QV_USER_ERROR);
    return 1;
}

int qv_get_time(QV_DEC_CTRL* ctrl, int64_t* value)
{
    const char* text = element_text(ctrl);
    // With no text, 1 is returned; qv_get_entity already recorded the error.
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
    // head can hold any text element_text returns, because qv_get_entity refuses more than
    // QV_DEC_MAX_TEXT bytes, so split_usec cuts nothing here.
    char head[QV_DEC_MAX_TEXT + 1];
    // The fraction is split off first, and the time converters get only the part before the dot.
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
    // The output was zeroed beforehand, so a missing text leaves an empty value.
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
    // An absent attribute returns 1 with no error recorded.
    if (value == nullptr)
        return 1;
    size_t n = std::strlen(value);
    // The value is copied as stored, with no entity decoding here, and it must fit together with
    // its terminator.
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
    // *value points at the stored attribute, not a copy, and it is set only when the attribute is
    // found.
    const char* v = find_attr(ctrl, name);
    if (v == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    *value = v;
    return 0;
}

int qv_get_attr_bool(QV_DEC_CTRL* ctrl, const char* name, bool* value)
{
    int v = 0;
    int rc = qv_get_attr_int(ctrl, name, &v);
    // On a conversion error v was set to 0, so *value becomes false; only a missing attribute
    // leaves it untouched.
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
    // The attribute is looked up again only to quote its text in the log.
    return narrow_float(ctrl, rc, v, value, find_attr(ctrl, name), name, "attr");
}

int qv_get_attr_format(QV_DEC_CTRL* ctrl, const char* name, const char* format, ...)
{
    const char* text = find_attr(ctrl, name);
    if (text == nullptr)
        return QV_ERR_ATTR_NOT_FOUND;
    va_list args;
    va_start(args, format);
    // Same single-conversion rule as qv_get_format: exactly one stored conversion counts as
    // success.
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
    // The output was zeroed first, and a missing attribute returns QV_ERR_ATTR_NOT_FOUND without
    // recording an error.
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
    // Both the parse and the calendar conversion must succeed. The output is cleared again on
    // failure so a partial tm never remains.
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
    // dest may be source, which decodes in place; otherwise it needs room for the decoded text and
    // a terminator.
    size_t n = decode_entities(dest, source, std::strlen(source));
    dest[n] = '\0';
}

int qv_parse_duration(const char* text, qv_duration* value)
{
    // Accepts the form PnYnMnDTnHnMnS with an optional leading '-'. Example: "P1Y2M3DT4H5M6.5S"
    // gives years 1, months 2, days 3, hours 4, minutes 5, seconds 6 and 500000 microseconds.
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
    // Null text fails at once; the loop never runs.
    bool ok = text != nullptr;
    for (const char* p = text; ok && *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // Digits before 'P' are an error. Fraction digits past the sixth are read but dropped.
            if (!seenP) {
                ok = false;
            } else if (inFraction) {
                if (fractionDigits < 6) {
                    fraction = fraction * 10 + (c - '0');
                    ++fractionDigits;
                }
            } else {
                number = number * 10 + (c - '0');
                // Each number must fit an int32_t. Checking after every digit stops the int64_t
                // accumulator long before it could overflow.
                ok = number <= INT32_MAX;
            }
            haveDigits = true;
            continue;
        }
        switch (c) {
        case '-':
            // '-' is accepted only before 'P'. 'T' needs a preceding 'P', may appear once, and may
            // not follow digits still waiting for a designator. '.' is allowed only in the time
            // part, once per number.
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
            // 'M' means months before 'T' and minutes after it.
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
            // The fraction is scaled to six digits, so ".5" becomes 500000.
            for (int i = fractionDigits; i < 6; ++i)
                fraction *= 10;
            d.microseconds = fractionDigits > 0 ? fraction : 0;
            break;
        default:
            ok = false;
            break;
        }
        // The state resets after each designator so the next number starts clean.
        number = 0;
        fraction = 0;
        fractionDigits = 0;
        haveDigits = false;
        inFraction = false;
        stored = true;
    }
    // Digits left without a designator are not a duration either.
    if (!ok || !stored || haveDigits || inFraction) {
        // Failure still writes the fields parsed so far, with valid cleared. "P" alone and "PT"
        // fail because no designator was stored; "P5" fails because digits are left over.
        d.valid = 0;
        if (value != nullptr)
            *value = d;
        return 1;
    }
    if (value != nullptr)
        *value = d;
    return 0;
}
