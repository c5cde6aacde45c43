// Streaming XML writer: plain functions over one encode control block that
// append start, empty and end tags, escaped text and typed values to a caller's
// buffer or to a file. Errors are sticky: the first failure is kept in the
// control block and every later write on it does nothing, so a caller can
// write a whole document and test the error code once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "runtime/time_str.h"

// Log mask word of the XML encoder and decoder (initially 0x30).
constexpr uint32_t QV_LOG_DEC_MASK = 0x1;
constexpr uint32_t QV_LOG_ENC_MASK = 0x2;
constexpr uint32_t QV_LOG_FLOW_MASK = 0x4;
constexpr uint32_t QV_LOG_DEBUG_MASK = 0x8;
constexpr uint32_t QV_LOG_ERR_MASK = 0x10;
constexpr uint32_t QV_LOG_NERR_MASK = 0x20;
extern uint32_t QvLogMask;
extern const char* const QV_LOG_DEC;
extern const char* const QV_LOG_ENC;
extern const char* const QV_LOG_FLOW;
extern const char* const QV_LOG_DEBUG;
extern const char* const QV_LOG_ERR;
extern const char* const QV_LOG_NERR;

// Global switches (all false at load).
extern bool qv_enc_indent;          // new control blocks indent one tag per line
extern bool qv_log_overrun_as_flow; // log buffer overruns as flow, not as errors

// Error codes of a control block.
constexpr int32_t QV_ENC_OK = 0;
constexpr int32_t QV_ENC_ERROR = 1; // file write error or date-time conversion failure
constexpr int32_t QV_XML_BUFFER_OVER_MAX = 7;

constexpr int QV_MAX_NEST_LEVEL = 50;        // open elements tracked
constexpr int QV_MAX_ELEMENT_NAME_LEN = 100; // characters of a tracked name
constexpr int QV_MAX_ATTRIB = 20;            // attributes the encoder classes pass at most

struct QV_ATTR_PAIR {
    const char* name;
    const char* value;
};

struct QV_ENC_CTRL {
    int32_t bufLen; // size of the caller's buffer (0 in file mode)
    char* bufStart;
    char* bufEnd; // bufStart + bufLen
    bool toFile;
    FILE* fp;                                                     // output stream (file mode)
    char* wrPtr;                                                  // where the next byte goes (buffer mode)
    int32_t elNestLevel;                                          // elements started and not ended
    char elNames[QV_MAX_NEST_LEVEL][QV_MAX_ELEMENT_NAME_LEN + 1]; // entry 0 the outermost
    int32_t errCode;                                              // 0, QV_ENC_ERROR or QV_XML_BUFFER_OVER_MAX
    bool indent;                                                  // one tag per line, indented by depth
    bool inlineValue; // set by the element writers for one start and one end tag
    bool rawText;     // text writers copy text without escaping
};

// The XML duration value.
struct qv_duration {
    uint8_t sign; // 1 = negative
    int32_t years;
    int32_t months;
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t microseconds;
    uint8_t valid;
};

// Control block.
QV_ENC_CTRL* qv_start_encode(char* buf, int32_t len);
QV_ENC_CTRL* qv_start_encode_file(const char* path); // null when the file cannot be opened
int qv_init_encode(QV_ENC_CTRL* ctrl, char* buf, int32_t len);
int qv_init_encode_file(QV_ENC_CTRL* ctrl, const char* path);
// Closes the file (file mode), logs the result and frees the block. Returns the
// block's final error code; in file mode a failure to flush on close counts as
// a file write error.
int32_t qv_end_encode(QV_ENC_CTRL* ctrl);

// Tags.
void qv_write_element(QV_ENC_CTRL* ctrl, const char* name, int attrCount, const QV_ATTR_PAIR* attrs, bool isEnd,
                      bool isEmpty);
void qv_wr_end_element(QV_ENC_CTRL* ctrl);

// Text and values.
void qv_wr_string(QV_ENC_CTRL* ctrl, const char* text);
// Length of text once its markup characters are written as entities.
size_t qv_escaped_size(const char* text, size_t len);
void qv_wr_nstring(QV_ENC_CTRL* ctrl, const char* data, int32_t len);
void qv_wr_bitstring(QV_ENC_CTRL* ctrl, int32_t numBits, const uint8_t* bytes);
void qv_wr_int(QV_ENC_CTRL* ctrl, int value);
void qv_wr_uint(QV_ENC_CTRL* ctrl, unsigned value);
void qv_wr_ulong(QV_ENC_CTRL* ctrl, uint32_t value);
void qv_wr_uint32_hex(QV_ENC_CTRL* ctrl, uint32_t value);
void qv_wr_double(QV_ENC_CTRL* ctrl, double value);
void qv_wr_float(QV_ENC_CTRL* ctrl, float value);
void qv_wr_long(QV_ENC_CTRL* ctrl, int32_t value);
void qv_wr_bool(QV_ENC_CTRL* ctrl, bool value);
void qv_wr_time(QV_ENC_CTRL* ctrl, int64_t value);
void qv_wr_tm(QV_ENC_CTRL* ctrl, const std::tm* value);
void qv_wr_duration(QV_ENC_CTRL* ctrl, const qv_duration* value);
void qv_wr_xtime(QV_ENC_CTRL* ctrl, const qv_date_time* value);
void qv_wr_cdata(QV_ENC_CTRL* ctrl, const char* data, int32_t len);
void qv_wr_comment(QV_ENC_CTRL* ctrl, const char* text);

// Whole elements on one line: start tag with attributes, value, end tag.
void qv_wr_string_el(QV_ENC_CTRL* ctrl, const char* name, const char* text, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_nstring_el(QV_ENC_CTRL* ctrl, const char* name, const char* data, int32_t len, int attrCount,
                      const QV_ATTR_PAIR* attrs);
void qv_wr_bitstring_el(QV_ENC_CTRL* ctrl, const char* name, int32_t numBits, const uint8_t* bytes, int attrCount,
                        const QV_ATTR_PAIR* attrs);
void qv_wr_int_el(QV_ENC_CTRL* ctrl, const char* name, int value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_uint_el(QV_ENC_CTRL* ctrl, const char* name, unsigned value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_ulong_el(QV_ENC_CTRL* ctrl, const char* name, uint32_t value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_uint32_hex_el(QV_ENC_CTRL* ctrl, const char* name, uint32_t value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_double_el(QV_ENC_CTRL* ctrl, const char* name, double value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_float_el(QV_ENC_CTRL* ctrl, const char* name, float value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_long_el(QV_ENC_CTRL* ctrl, const char* name, int32_t value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_bool_el(QV_ENC_CTRL* ctrl, const char* name, bool value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_duration_el(QV_ENC_CTRL* ctrl, const char* name, const qv_duration* value, int attrCount,
                       const QV_ATTR_PAIR* attrs);
void qv_wr_xtime_el(QV_ENC_CTRL* ctrl, const char* name, const qv_date_time* value, int attrCount,
                    const QV_ATTR_PAIR* attrs);
void qv_wr_time_el(QV_ENC_CTRL* ctrl, const char* name, int64_t value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_tm_el(QV_ENC_CTRL* ctrl, const char* name, const std::tm* value, int attrCount, const QV_ATTR_PAIR* attrs);
void qv_wr_cdata_el(QV_ENC_CTRL* ctrl, const char* name, const char* data, int32_t len, int attrCount,
                    const QV_ATTR_PAIR* attrs);

// XML Schema duration text into at most size - 1 characters; returns 0.
int qv_duration_to_string(char* dest, size_t size, const qv_duration* value);
