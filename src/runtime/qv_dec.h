// Table-driven XML reader: scans a text once, without building a tree. For
// every start and end tag it looks the name up in the element table current at
// that depth and calls the handler the table names; handlers read the
// element's attributes and text with the getters below and push the tables of
// the element's children. The reader checks as it goes that each element is
// allowed where it stands, that non-repeatable elements occur once, that
// mandatory elements were seen and that tags nest properly.
//
// Every limit the input can exceed (name length, attribute count and length,
// nesting, text length) ends the parse with an error code; nothing is ever
// written beyond a buffer whatever the input.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "runtime/qv_enc.h" // QvLogMask and its texts, QV_MAX_ATTRIB, qv_duration, qv_date_time

// Error codes (QV_DEC_CTRL::errCode and the parse result).
constexpr int32_t QV_PARSING_OK = 0;
constexpr int32_t QV_USER_ERROR = 1;             // syntax error, failed getter, or a handler that failed
constexpr int32_t QV_STRUCT_NOT_FOUND = 2;       // tag not in the current table and not accepted
constexpr int32_t QV_REQUIRED_TAG_NOT_FOUND = 3; // mandatory entry never seen when its table was popped
constexpr int32_t QV_DUPLICATE_NOT_ALLOWED = 4;  // second occurrence of a non-repeatable entry
constexpr int32_t QV_EMPTY_TAG_NOT_ALLOWED = 5;  // not set by the reader
constexpr int32_t QV_XML_NEST_TOO_DEEP = 6;      // a 30th open element, or a push past 50 table levels
// 7 is QV_XML_BUFFER_OVER_MAX of the encoder.
constexpr int32_t QV_XML_MALFORMED = 8;                // end tag not matching, or elements left open
constexpr int32_t QV_FILE_NOT_FOUND = 9;               // qv_parse_file could not open or read the file
constexpr int32_t QV_END_PARSING = 10;                 // not set by the reader
constexpr int32_t QV_ELEMENT_TBL_TOO_BIG = 11;         // push of a table with more than 50 entries
constexpr int32_t QV_ERR_ATTR_NOT_FOUND = 12;          // returned by attribute getters only
constexpr int32_t QV_ERR_REQUIRED_ATTR_NOT_FOUND = 13; // not set by the reader
constexpr int32_t QV_ERR_ALLOC = 14;                   // not set by the reader
constexpr int32_t QV_CONVERSION_ERROR = 100;           // a value could not be converted; the scan goes on

// QV_DEC_CTRL::reason while a handler runs.
constexpr int32_t QV_ELEMENT_START = 1;
constexpr int32_t QV_ELEMENT_END = 2;

// QV_ELEMENT::flags.
constexpr uint32_t QV_EL_START = 0x1;     // call the handler at the start tag
constexpr uint32_t QV_EL_END = 0x2;       // call the handler at the end tag
constexpr uint32_t QV_EL_OPTIONAL = 0x4;  // not checked as mandatory when its table is popped
constexpr uint32_t QV_EL_REPEAT = 0x8;    // may occur more than once
constexpr uint32_t QV_EL_EMPTY_OK = 0x10; // may be empty (for the element framework; not tested here)

// Limits of the control block.
constexpr int QV_DEC_NAME_SIZE = 100;        // tag and attribute names: 99 characters and a terminator
constexpr int QV_DEC_ATTR_VALUE_SIZE = 1000; // attribute values: 999 characters and a terminator
constexpr int QV_DEC_MAX_TEXT = 2001;        // element text read by the element getters
constexpr int QV_DEC_MAX_LEVELS = 50;        // table levels, the root table's included
constexpr int QV_DEC_MAX_TABLE_ENTRIES = 50; // entries of one table
constexpr int QV_DEC_MAX_OPEN = 29;          // open elements

struct QV_DEC_CTRL;

// Handler of a table entry; reads what it needs from the control block and
// reports failure by setting ctrl->errCode (usually to QV_USER_ERROR).
typedef void (*QV_EL_FUN)(QV_DEC_CTRL* ctrl);
// Unknown-element callbacks: the start one returns 0 to accept an element the
// current table does not hold; the end one is called at that element's end tag
// and returns 0 for success.
typedef int (*QV_U_EL_FUN)(QV_DEC_CTRL* ctrl, const char* tag);

// One entry of an element table. Tables are plain arrays owned by the caller;
// the reader never copies, changes or frees them.
struct QV_ELEMENT {
    const char* tag;   // matched exactly, case-sensitive
    uint32_t flags;    // QV_EL_*
    QV_EL_FUN handler; // may be null
    void* user;        // copied to ctrl->entryUser just before the handler is called
    uint32_t reserved; // 0
};

struct QV_DEC_ATTR {
    char name[QV_DEC_NAME_SIZE];
    char value[QV_DEC_ATTR_VALUE_SIZE]; // entities decoded
};

struct QV_DEC_TABLE {
    int32_t numEntries;
    const QV_ELEMENT* entries;
    int32_t occurrences[QV_DEC_MAX_TABLE_ENTRIES];
};

// One per parse; handlers see it only during their call.
struct QV_DEC_CTRL {
    const char* xml; // the text (not necessarily terminated)
    int32_t xmlLen;
    bool stripNs;               // namespace prefixes are stripped from tag and attribute names
    int32_t reason;             // QV_ELEMENT_START or QV_ELEMENT_END
    char tag[QV_DEC_NAME_SIZE]; // name of the latest start or end tag
    const char* tagStart;       // the '<' of the latest tag
    const char* textStart;      // just past the '>' of the latest start tag
    int32_t numAttr;            // attributes of the latest start tag
    QV_DEC_ATTR attr[QV_MAX_ATTRIB];
    const char* textEnd;               // the '<' of the latest end tag (== textStart during a start event)
    char textBuf[QV_DEC_MAX_TEXT + 1]; // filled by qv_get_entity_buf
    int32_t errCode;
    const QV_ELEMENT* curEntry; // entry whose handler runs
    int32_t tblDepth;           // index of the current table level; the root table is level 0
    QV_DEC_TABLE tbl[QV_DEC_MAX_LEVELS];
    bool autoPop[QV_DEC_MAX_LEVELS];
    int32_t openCount;                       // open elements
    const QV_ELEMENT* open[QV_DEC_MAX_OPEN]; // entry each matched; null when accepted by u_qv_el_start
    const char* parsePos;                    // where the scan continues; only qv_find_element_contents moves it
    void* usr;                               // the caller's pointer given to the parse
    void* entryUser;                         // the current entry's user pointer
    void* curElement;                        // reserved for the element framework
    QV_U_EL_FUN u_qv_el_start;
    QV_U_EL_FUN u_qv_el_end;
    bool emptyTag; // the latest start tag was an empty tag ("<a/>")
};

// Strip namespace prefixes ("ns:item" -> "item") from tag and attribute names;
// read once when a parse starts. False at load.
extern std::atomic<bool> qv_strip_namespace_prefixes;

// ---------------------------------------------------------------- parsing
// Parses length bytes of xml (need not be terminated) with entries as the root
// table. Returns the final error code.
int32_t qv_parse_buffer(int32_t length, const char* xml, int32_t numEntries, const QV_ELEMENT* entries, void* usr,
                        QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd);
// Reads the file whole and parses it: QV_FILE_NOT_FOUND when it cannot be
// opened or nothing can be read, QV_USER_ERROR when its size cannot be found.
int32_t qv_parse_file(const char* path, int32_t numEntries, const QV_ELEMENT* entries, void* usr, QV_U_EL_FUN uElStart,
                      QV_U_EL_FUN uElEnd);
// The same with the strip flag given by the caller instead of read from
// qv_strip_namespace_prefixes, so that parses on different threads cannot
// disturb each other's setting.
int32_t qv_parse_buffer_ex(int32_t length, const char* xml, bool stripNs, int32_t numEntries, const QV_ELEMENT* entries,
                           void* usr, QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd);
int32_t qv_parse_file_ex(const char* path, bool stripNs, int32_t numEntries, const QV_ELEMENT* entries, void* usr,
                         QV_U_EL_FUN uElStart, QV_U_EL_FUN uElEnd);

// ---------------------------------------------------------------- tables (from handlers)
// Makes the table current at the next level, occurrence counters zeroed.
// QV_ELEMENT_TBL_TOO_BIG for more than 50 entries, QV_XML_NEST_TOO_DEEP with
// all levels in use; nothing is pushed then.
void qv_push(QV_DEC_CTRL* ctrl, int32_t numEntries, const QV_ELEMENT* entries, bool autoPop);
// Removes the current level after checking its mandatory entries; nothing at
// the root level.
void qv_pop(QV_DEC_CTRL* ctrl);

// ---------------------------------------------------------------- raw contents (start handlers)
// Span of the element's unparsed contents up to the first following end tag of
// the same name; the scan continues at that end tag. Length 0 for an empty tag.
// Returns 0, or 1 (error code 1) when the end tag is missing.
int qv_find_element_contents(QV_DEC_CTRL* ctrl, const char** start, int32_t* length);
// The span of an element that is to be skipped: up to the end tag that closes
// it, counting start and end tags of its own name inside (comments and CDATA
// sections left out), so that <Ext><Ext/><Ext>..</Ext></Ext> is skipped
// whole. When no such end tag follows, the span of qv_find_element_contents.
int qv_skip_element_contents(QV_DEC_CTRL* ctrl, const char** start, int32_t* length);
// The same span copied into dest (size bytes, terminated when room is left).
int qv_get_element_contents(QV_DEC_CTRL* ctrl, char* dest, int32_t size, int32_t* length);

// ---------------------------------------------------------------- element text (end handlers)
// Raw text (entities not decoded) into dest of size bytes, terminated when
// room is left; a longer text sets error code 1 and returns 1.
int qv_get_entity(QV_DEC_CTRL* ctrl, char* dest, int32_t size, int32_t* length);
// The same into ctrl->textBuf (at most QV_DEC_MAX_TEXT characters), terminated.
int qv_get_entity_buf(QV_DEC_CTRL* ctrl, const char** text, int32_t* length);

// Element getters: 0 on success. Number getters fail with error code 100 (the
// scan goes on); the others with 1 unless stated.
//
// Text with entities decoded into dest, which holds destSize bytes. *size in:
// a further limit in bytes (text and terminator), 0 = none beyond destSize;
// out: the raw length.
int qv_get_string(QV_DEC_CTRL* ctrl, char* dest, size_t destSize, int32_t* size);
// A checked-heap copy of the raw text (free with chk_free), or null.
char* qv_get_alloc_string(QV_DEC_CTRL* ctrl);
int qv_get_int(QV_DEC_CTRL* ctrl, int* value);
int qv_get_int16(QV_DEC_CTRL* ctrl, int16_t* value);
int qv_get_uint16(QV_DEC_CTRL* ctrl, uint16_t* value);
int qv_get_uint32(QV_DEC_CTRL* ctrl, uint32_t* value);
int qv_get_int32(QV_DEC_CTRL* ctrl, int32_t* value);
int qv_get_long(QV_DEC_CTRL* ctrl, int32_t* value);   // on failure: the longest convertible beginning
int qv_get_ulong(QV_DEC_CTRL* ctrl, uint32_t* value); // on failure: the longest convertible beginning
int qv_get_uint(QV_DEC_CTRL* ctrl, unsigned* value);
int qv_get_double(QV_DEC_CTRL* ctrl, double* value); // on failure: the longest convertible beginning
int qv_get_bool(QV_DEC_CTRL* ctrl, bool* value);
int qv_get_float(QV_DEC_CTRL* ctrl, float* value);
// One value read with a scanf format; succeeds when exactly one is converted.
int qv_get_format(QV_DEC_CTRL* ctrl, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int qv_get_char(QV_DEC_CTRL* ctrl, char* value);
int qv_get_hex(QV_DEC_CTRL* ctrl, uint32_t* value); // text "0x..."
// Only '0' and '1'; the last character is bit 0 (bit numbers modulo 32); '1'
// sets a bit, set bits stay set. *count in: most characters (0 = no limit);
// out: characters read.
int qv_get_bitstring(QV_DEC_CTRL* ctrl, uint32_t* bits, int32_t* count);
// "Yes"/"No", "On"/"Off" in any case; on bad text code is stored and returned.
int qv_get_yes_no(QV_DEC_CTRL* ctrl, bool* flag, int32_t code);
int qv_get_on_off(QV_DEC_CTRL* ctrl, bool* flag, int32_t code);
int qv_get_on_off_mask(QV_DEC_CTRL* ctrl, uint32_t* word, uint32_t bit, int32_t code);
int qv_get_time(QV_DEC_CTRL* ctrl, int64_t* value); // local date and time text
int qv_get_tm(QV_DEC_CTRL* ctrl, std::tm* value);
// As above after splitting off the fraction after the first '.' as
// microseconds (at most six digits, padded to six).
int qv_get_time_usec(QV_DEC_CTRL* ctrl, int64_t* value, int32_t* usec);
int qv_get_tm_usec(QV_DEC_CTRL* ctrl, std::tm* value, int32_t* usec);
int qv_get_xtime(QV_DEC_CTRL* ctrl, qv_date_time* value);   // XML date-time, output zeroed first
int qv_get_duration(QV_DEC_CTRL* ctrl, qv_duration* value); // XML duration, output zeroed first

// ---------------------------------------------------------------- attribute getters
// Look the name up exactly among the attributes of the latest start tag. When
// absent they return QV_ERR_ATTR_NOT_FOUND and leave the error code alone
// (qv_get_attr returns 1). Number getters fail with 100 (code and result).
//
// The value into dest of destSize bytes; a value that does not fit sets error
// code 1 and returns 1.
int qv_get_attr(QV_DEC_CTRL* ctrl, char* dest, size_t destSize, const char* name);
// A pointer to the value inside the control block (valid during the handler).
int qv_get_attr_ptr(QV_DEC_CTRL* ctrl, const char** value, const char* name);
int qv_get_attr_int(QV_DEC_CTRL* ctrl, const char* name, int* value);
int qv_get_attr_int16(QV_DEC_CTRL* ctrl, const char* name, int16_t* value);
int qv_get_attr_uint16(QV_DEC_CTRL* ctrl, const char* name, uint16_t* value);
int qv_get_attr_uint32(QV_DEC_CTRL* ctrl, const char* name, uint32_t* value);
int qv_get_attr_int32(QV_DEC_CTRL* ctrl, const char* name, int32_t* value);
int qv_get_attr_long(QV_DEC_CTRL* ctrl, const char* name, int32_t* value);
int qv_get_attr_ulong(QV_DEC_CTRL* ctrl, const char* name, uint32_t* value);
int qv_get_attr_uint(QV_DEC_CTRL* ctrl, const char* name, unsigned* value);
int qv_get_attr_double(QV_DEC_CTRL* ctrl, const char* name, double* value);
int qv_get_attr_bool(QV_DEC_CTRL* ctrl, const char* name, bool* value);
int qv_get_attr_float(QV_DEC_CTRL* ctrl, const char* name, float* value);
int qv_get_attr_format(QV_DEC_CTRL* ctrl, const char* name, const char* format, ...)
    __attribute__((format(scanf, 3, 4)));
int qv_get_attr_char(QV_DEC_CTRL* ctrl, const char* name, char* value);
int qv_get_attr_duration(QV_DEC_CTRL* ctrl, const char* name, qv_duration* value);
int qv_get_attr_xtime(QV_DEC_CTRL* ctrl, const char* name, qv_date_time* value);
int qv_get_attr_tm(QV_DEC_CTRL* ctrl, const char* name, std::tm* value);

// ---------------------------------------------------------------- utilities
// Copies source to dest replacing "&apos;", "&quot;", "&amp;", "&lt;" and
// "&gt;"; any other '&' is copied unchanged. dest holds strlen(source) + 1.
void qv_decode_entities(char* dest, const char* source);
// XML Schema duration text; 0 on success, 1 on failure.
int qv_parse_duration(const char* text, qv_duration* value);
