// Fuzz target of the table-driven XML reader: arbitrary bytes parsed twice,
// once plain and once with namespace prefixes stripped and unknown elements
// accepted, against tables shaped like a data-access reply. The handlers push
// and pop tables (explicitly and with auto-pop), capture raw contents and run
// every getter on every element; getter failures are undone so that the scan
// goes on to the end of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "runtime/mem_chks.h"
#include "runtime/qv_dec.h"

namespace {

// Every attribute getter on the names the tables' documents use.
void read_attributes(QV_DEC_CTRL* c)
{
    static const char* const names[] = {"ItemName", "ClientItemHandle", "Timestamp", "type", "QualityField",
                                        "LimitField", "VendorField", "n", "d", "t", "ns"};
    for (const char* name : names) {
        char dest[QV_DEC_ATTR_VALUE_SIZE];
        char small[8];
        const char* p = nullptr;
        int i = 0;
        int16_t i16 = 0;
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        int32_t i32 = 0;
        unsigned u = 0;
        double d = 0;
        float f = 0;
        bool b = false;
        char ch = 0;
        qv_duration dur{};
        qv_date_time xt{};
        std::tm tm{};
        qv_get_attr(c, dest, sizeof dest, name);
        qv_get_attr(c, small, sizeof small, name);
        qv_get_attr_ptr(c, &p, name);
        qv_get_attr_int(c, name, &i);
        qv_get_attr_int16(c, name, &i16);
        qv_get_attr_uint16(c, name, &u16);
        qv_get_attr_uint32(c, name, &u32);
        qv_get_attr_int32(c, name, &i32);
        qv_get_attr_long(c, name, &i32);
        qv_get_attr_ulong(c, name, &u32);
        qv_get_attr_uint(c, name, &u);
        qv_get_attr_double(c, name, &d);
        qv_get_attr_bool(c, name, &b);
        qv_get_attr_float(c, name, &f);
        qv_get_attr_char(c, name, &ch);
        qv_get_attr_format(c, name, "%7s", small);
        qv_get_attr_duration(c, name, &dur);
        qv_get_attr_xtime(c, name, &xt);
        qv_get_attr_tm(c, name, &tm);
    }
}

// Every element getter on the element's text.
void read_text(QV_DEC_CTRL* c)
{
    char buf[QV_DEC_MAX_TEXT + 1];
    char small[8];
    int32_t size = 0;
    qv_get_string(c, buf, sizeof buf, &size);
    size = 4;
    qv_get_string(c, small, sizeof small, &size);
    char* copy = qv_get_alloc_string(c);
    if (copy != nullptr)
        chk_free(copy, __FILE__, __LINE__);
    int32_t len = 0;
    qv_get_entity(c, small, sizeof small, &len);
    int i = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int32_t i32 = 0;
    unsigned u = 0;
    double d = 0;
    float f = 0;
    bool b = false;
    char ch = 0;
    qv_get_int(c, &i);
    qv_get_int16(c, &i16);
    qv_get_uint16(c, &u16);
    qv_get_uint32(c, &u32);
    qv_get_int32(c, &i32);
    qv_get_long(c, &i32);
    qv_get_ulong(c, &u32);
    qv_get_uint(c, &u);
    qv_get_double(c, &d);
    qv_get_bool(c, &b);
    qv_get_float(c, &f);
    qv_get_char(c, &ch);
    qv_get_hex(c, &u32);
    qv_get_format(c, "%7s", small);
    int32_t count = 0;
    qv_get_bitstring(c, &u32, &count);
    count = 3;
    qv_get_bitstring(c, &u32, &count);
    qv_get_yes_no(c, &b, 1);
    qv_get_on_off(c, &b, 1);
    qv_get_on_off_mask(c, &u32, 0x4, 1);
    int64_t t = 0;
    int32_t usec = 0;
    std::tm tm{};
    qv_date_time xt{};
    qv_duration dur{};
    qv_get_time(c, &t);
    qv_get_tm(c, &tm);
    qv_get_time_usec(c, &t, &usec);
    qv_get_tm_usec(c, &tm, &usec);
    qv_get_xtime(c, &xt);
    qv_get_duration(c, &dur);
}

// Runs the getters, then undoes what they recorded.
void read_all(QV_DEC_CTRL* c)
{
    const int32_t saved = c->errCode;
    if (c->reason == QV_ELEMENT_START)
        read_attributes(c);
    else
        read_text(c);
    c->errCode = saved;
}

void raw(QV_DEC_CTRL* c)
{
    char buf[64];
    int32_t len = 0;
    const char* start = nullptr;
    if (c->reason == QV_ELEMENT_START) {
        // Either form; both move the scan to the end tag.
        if (c->tag[0] == 'r')
            qv_get_element_contents(c, buf, sizeof buf, &len);
        else
            qv_find_element_contents(c, &start, &len);
    }
}

constexpr uint32_t SE = QV_EL_START | QV_EL_END;

const QV_ELEMENT qualityTable[] = {
    {"Value", SE | QV_EL_OPTIONAL, read_all, nullptr, 0},
    {"Quality", SE | QV_EL_OPTIONAL, read_all, nullptr, 0},
    {"DiagnosticInfo", SE | QV_EL_OPTIONAL, read_all, nullptr, 0},
    {"raw", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, raw, nullptr, 0},
};

// The same with "Value" mandatory, checked when the table is auto-popped, and
// an entry without a handler.
const QV_ELEMENT strictTable[] = {
    {"Value", SE, read_all, nullptr, 0},
    {"Quality", SE | QV_EL_OPTIONAL, read_all, nullptr, 0},
    {"m", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, nullptr, nullptr, 0},
};

void item(QV_DEC_CTRL* c) // children with auto-pop
{
    read_all(c);
    if (c->reason != QV_ELEMENT_START)
        return;
    if (std::strcmp(c->tag, "ItemValue") == 0)
        qv_push(c, 3, strictTable, true);
    else
        qv_push(c, 4, qualityTable, true);
}

const QV_ELEMENT itemsTable[] = {
    {"Items", SE | QV_EL_REPEAT, item, nullptr, 0}, // mandatory
    {"ItemValue", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, item, nullptr, 0},
    {"skip", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, raw, nullptr, 0},
};

void list(QV_DEC_CTRL* c) // children pushed and popped explicitly
{
    read_all(c);
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 3, itemsTable, false);
    else
        qv_pop(c);
}

void deep(QV_DEC_CTRL* c); // an element that may hold itself, one table level each
const QV_ELEMENT deepTable[] = {
    {"deep", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, deep, nullptr, 0},
    {"Errors", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, read_all, nullptr, 0},
};
void deep(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 2, deepTable, (c->openCount & 1) != 0);
    else
        qv_pop(c);
}

const QV_ELEMENT responseTable[] = {
    {"ReadResult", SE, read_all, nullptr, 0},
    {"RItemList", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, list, nullptr, 0},
    {"Errors", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, read_all, nullptr, 0},
    {"deep", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, deep, nullptr, 0},
    {"raw", QV_EL_START | QV_EL_OPTIONAL, raw, nullptr, 0},
};

void response(QV_DEC_CTRL* c)
{
    read_all(c);
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 5, responseTable, false);
    else
        qv_pop(c);
}

const QV_ELEMENT rootTable[] = {
    {"ReadResponse", SE, response, nullptr, 0},
    {"v", SE | QV_EL_REPEAT, read_all, nullptr, 0},
    {"raw", QV_EL_START | QV_EL_REPEAT, raw, nullptr, 0},
};

int accept_start(QV_DEC_CTRL* c, const char* tag)
{
    // Skip the unknown element's contents the way the element framework does.
    const char* start = nullptr;
    int32_t len = 0;
    if (tag[0] == 's')
        qv_skip_element_contents(c, &start, &len);
    return tag[0] == 'x' ? 1 : 0;
}

int accept_end(QV_DEC_CTRL*, const char* tag)
{
    return tag[0] == 'y' ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const char* xml = reinterpret_cast<const char*>(data);
    const auto len = static_cast<int32_t>(size);
    qv_parse_buffer_ex(len, xml, false, 3, rootTable, nullptr, nullptr, nullptr);
    qv_parse_buffer_ex(len, xml, true, 3, rootTable, nullptr, accept_start, accept_end);
    return 0;
}
