/*
 * Runs XML text through the qv decoder against small element tables and checks return codes,
 * logged lines, handler order and the values of the text, attribute, number, time and content
 * getters. `parse` hands an exact-length copy of the text to `qv_parse_buffer_ex` with a `Rec` as
 * user data. The table handlers append events to that `Rec` through `c->usr` and push or pop child
 * tables. Each test sets the `onStart` or `onEnd` hook to call getters while an element is
 * current. Hooks that are plain lambdas reach their outputs through static locals, since they
 * capture nothing.
 */
#include "runtime/qv_dec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/mem_chks.h"
#include "slog_fixture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_qv_dec_test {

namespace {

using holtar_test::LineCapture;
using holtar_test::TzPin;

// What the handlers saw, and per-test hooks for the entries that call them.
struct Rec {
    // One string per handler call, in call order; tests compare the whole list to check nesting
    // and that unknown or skipped elements produce no entries.
    std::vector<std::string> events;
    // Run by `record` after a start entry is appended, while the element's attributes are still
    // readable; `onEnd` is the same at an end, where the element text is available.
    std::function<void(QV_DEC_CTRL*)> onStart;
    std::function<void(QV_DEC_CTRL*)> onEnd;
};

// `parse` passes its `Rec` as the decoder's user pointer, so every handler recovers it here with a
// cast.
Rec* rec(QV_DEC_CTRL* c)
{
    return static_cast<Rec*>(c->usr);
}

// Records "S tag a=v ..." at a start and "E tag" at an end, then runs the hooks.
void record(QV_DEC_CTRL* c)
{
    // Any reason other than `QV_ELEMENT_START` is written as an end, so the prefix is "S " or "E
    // ".
    std::string e = (c->reason == QV_ELEMENT_START ? "S " : "E ") + std::string(c->tag);
    if (c->reason == QV_ELEMENT_START) {
        // Attributes are listed only at a start, as name=value in document order; `<item c="3">`
        // gives "S item c=3".
        for (int32_t i = 0; i < c->numAttr; ++i)
            e += " " + std::string(c->attr[i].name) + "=" + c->attr[i].value;
    }
    rec(c)->events.push_back(e);
    // The hook matches the reason, so a test that sets only `onEnd` sees nothing at starts.
    auto& hook = c->reason == QV_ELEMENT_START ? rec(c)->onStart : rec(c)->onEnd;
    if (hook)
        hook(c);
}

// Records the int getter's value and return code. For "12x" the event is "num=0 rc=100", so a
// failed conversion overwrites the -1 preset with 0.
void num_end(QV_DEC_CTRL* c)
{
    int v = -1;
    int rc = qv_get_int(c, &v);
    rec(c)->events.push_back("num=" + std::to_string(v) + " rc=" + std::to_string(rc));
}

// Flags asking for the handler at both the start and the end of an element.
constexpr uint32_t SE = QV_EL_START | QV_EL_END;

// "must" lacks `QV_EL_OPTIONAL`, so it is mandatory; neither entry has `QV_EL_REPEAT`.
const QV_ELEMENT groupTable[] = {
    {"must", QV_EL_START, record, nullptr, 0},
    {"may", QV_EL_START | QV_EL_OPTIONAL, record, nullptr, 0},
};
// "group" is registered for starts only, so no handler could pop this table; the true argument
// leaves that to the decoder. The auto-pop cases show a missing "must" reported by then, unless an
// unknown-start callback is set.
void group_start(QV_DEC_CTRL* c) // children pushed with auto-pop
{
    qv_push(c, 2, groupTable, true);
}
// "group2" has start and end handlers, so it pops its own table; the explicit-pop case shows a
// missing "must" reported at that pop.
void group2(QV_DEC_CTRL* c) // children pushed and popped explicitly
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 2, groupTable, false);
    else
        qv_pop(c);
}

// Six entries, matching the count `doc` passes to `qv_push`; every entry is optional.
const QV_ELEMENT docTable[] = {
    {"item", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, record, nullptr, 0},
    {"once", QV_EL_START | QV_EL_OPTIONAL, record, nullptr, 0},
    {"num", QV_EL_END | QV_EL_OPTIONAL | QV_EL_REPEAT, num_end, nullptr, 0},
    {"group", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, group_start, nullptr, 0},
    {"group2", SE | QV_EL_OPTIONAL, group2, nullptr, 0},
    {"after", QV_EL_START | QV_EL_OPTIONAL, record, nullptr, 0},
};
// The push comes before the start is recorded and the pop before the end is recorded, yet "S doc"
// is first and "E doc" last in the events, as the expected lists show.
void doc(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 6, docTable, false);
    else
        qv_pop(c);
    record(c);
}
// Default root for `parse`: one mandatory, non-repeating "doc" with start and end handlers.
const QV_ELEMENT rootTable[] = {{"doc", SE, doc, nullptr, 0}};

// Root table of one repeatable entry "v" whose start and end run the hooks.
const QV_ELEMENT vTable[] = {{"v", SE | QV_EL_REPEAT, record, nullptr, 0}};

// Unknown-start callback that accepts; the cases use it where tags such as 'x' or long runs of 't'
// are in no table, so that only the limit under test can fail.
int accept_all(QV_DEC_CTRL*, const char*)
{
    return 0;
}
// Still gives `QV_STRUCT_NOT_FOUND`; its case requires no logged line, though one may still
// appear.
int refuse(QV_DEC_CTRL*, const char*)
{
    return 1;
}

// Parses a copy of exactly the text's bytes, unterminated, so that a read
// past the end shows up under AddressSanitizer.
int32_t parse(const std::string& xml, Rec* r, const QV_ELEMENT* table = rootTable, int32_t n = 1,
              QV_U_EL_FUN uStart = nullptr, QV_U_EL_FUN uEnd = nullptr, bool strip = false)
{
    // The vector holds exactly the text's bytes with no terminator, so the decoder must stop at
    // the given size.
    std::vector<char> bytes(xml.begin(), xml.end());
    // Unlike `qv_parse_buffer`, the strip switch is passed per call here rather than read from the
    // process-wide flag.
    return qv_parse_buffer_ex(static_cast<int32_t>(bytes.size()), bytes.data(), strip, n, table, r, uStart, uEnd);
}

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

// One row of the error-code table: input, expected return code, a required log line and an
// optional unknown-start callback.
struct Case {
    const char* what;
    std::string xml;
    int32_t code;
    std::string logged; // "type|message" that must have been logged ("" = none required)
    // Unknown-start callback passed to `parse`; null leaves unknown elements to the decoder's
    // default handling.
    QV_U_EL_FUN uStart = nullptr;
};

TEST(QvDec, ErrorCodesOfSmallDocuments)
{
    // `deep28` opens "doc" plus 28 "x", 29 open elements at the innermost point.
    std::string deep28 = "<doc>", deep29 = "<doc>";
    for (int i = 0; i < 28; ++i)
        deep28 += "<x>";
    // Copied before the closing tags are added, so `deep29` has 30 open elements and is never
    // closed; the depth error must come first.
    deep29 = deep28 + "<x>";
    for (int i = 0; i < 28; ++i)
        deep28 += "</x>";
    deep28 += "</doc>";

    // Each row isolates one limit or error path; the boundary rows pair a length that just fits
    // with one a character longer (99/100 for names, 999/1000 for values).
    const Case cases[] = {
        {"no '<'", "just text", QV_USER_ERROR, "QV_LOG_ERR|QV decode error: could not find start tag"},
        {"duplicate", "<doc><once/><once/></doc>", QV_DUPLICATE_NOT_ALLOWED,
         "QV_LOG_NERR|Duplicate of element 'once' not allowed"},
        {"repeatable", "<doc><item/><item/></doc>", QV_PARSING_OK, ""},
        {"mandatory under auto-pop", "<doc><group><may/></group><after/></doc>", QV_REQUIRED_TAG_NOT_FOUND,
         "QV_LOG_NERR|Mandatory element 'must' not found"},
        {"auto-pop with u_qv_el_start", "<doc><group><may/></group><after/></doc>", QV_PARSING_OK, "", accept_all},
        {"auto-pop with the mandatory seen", "<doc><group><must/></group><after/></doc>", QV_PARSING_OK, ""},
        {"mandatory at explicit pop", "<doc><group2><may/></group2></doc>", QV_REQUIRED_TAG_NOT_FOUND,
         "QV_LOG_NERR|Mandatory element 'must' not found"},
        {"29 open elements", deep28, QV_PARSING_OK, "", accept_all},
        {"30th open element", deep29, QV_XML_NEST_TOO_DEEP, "QV_LOG_ERR|Start tag 'x' exceeds max nesting level",
         accept_all},
        {"unclosed child", "<doc><item></doc>", QV_XML_MALFORMED,
         "QV_LOG_NERR|XML malformed: found </doc>, expected </item>"},
        {"bad number, next element decoded", "<doc><num>12x</num><item/></doc>", QV_CONVERSION_ERROR,
         "QV_LOG_ERR|Can't convert string '12x' to INT for element 'num'"},
        {"unknown element", "<doc><nope/></doc>", QV_STRUCT_NOT_FOUND,
         "QV_LOG_NERR|Could not find element 'nope' in element table"},
        {"refused by u_qv_el_start", "<doc><nope/></doc>", QV_STRUCT_NOT_FOUND, "", refuse},
        {"root left open", "<doc><item/>", QV_XML_MALFORMED, "QV_LOG_NERR|Invalid XML nesting"},
        {"root left open after a conversion error", "<doc><num>x</num>", QV_CONVERSION_ERROR, ""},
        {"end tag with nothing open", "</doc>", QV_XML_MALFORMED,
         "QV_LOG_ERR|Unexpected End tag 'doc'. Invalid nesting."},
        {"declaration, comment, PI, CDATA, DOCTYPE skipped",
         "<?xml version=\"1.0\"?><!DOCTYPE doc [<!ENTITY e \"<x>\">]><!-- <nope/> --><doc><?pi <nope/>?>"
         "<![CDATA[<nope/>]]><item/></doc>",
         QV_PARSING_OK, ""},
        {"unterminated DOCTYPE", "<!DOCTYPE doc [<!ENTITY e 'x'>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: could not find DOCTYPE end"},
        {"99-character tag", "<doc><" + repeat('t', 99) + "/></doc>", QV_PARSING_OK, "", accept_all},
        {"100-character tag", "<doc><" + repeat('t', 100) + "/></doc>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: tag too long", accept_all},
        {"100-character end tag", "<doc></" + repeat('t', 100) + "></doc>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: tag too long"},
        {"100-character attribute name", "<doc " + repeat('a', 100) + "=\"1\"/>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: attribute name too long"},
        {"999-character value", "<doc a=\"" + repeat('v', 999) + "\"/>", QV_PARSING_OK, ""},
        {"1000-character value", "<doc a=\"" + repeat('v', 1000) + "\"/>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: attribute value too long"},
        {"tabs do not count", "<doc a=\"" + repeat('v', 999) + "\t\n\r\"/>", QV_PARSING_OK, ""},
        {"value without quote", "<doc a=1/>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: could not find leading attribute value '\"'"},
        {"value without closing quote", "<doc a=\"1/>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: could not find closing attribute value '\"'"},
        {"name without '='", "<doc a b=\"1\"/>", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: could not find attribute '='"},
        {"name directly before '>' dropped", "<doc a></doc>", QV_PARSING_OK, ""},
        {"name directly before \"/>\" dropped, tag empty", "<doc a/>", QV_PARSING_OK, ""},
        {"text ends in a tag name", "<doc", QV_USER_ERROR, "QV_LOG_NERR|QV decode error: could not find tag end"},
        {"text ends before an attribute", "<doc ", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: could not find attribute name"},
        {"text ends in an attribute name", "<doc a", QV_USER_ERROR,
         "QV_LOG_NERR|QV decode error: could not find attribute name end"},
        {"text ends in an end tag", "<doc></doc", QV_USER_ERROR, "QV_LOG_NERR|QV decode error: could not find tag end"},
    };
    // A fresh `Rec` and `LineCapture` per case, so lines logged by one case cannot satisfy the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LineCapture log;
        Rec r;
        EXPECT_EQ(parse(c.xml, &r, rootTable, 1, c.uStart), c.code);
        // An empty `logged` only skips the check; it does not assert that nothing was logged.
        if (!c.logged.empty()) {
            // `typed` yields lines as "type|message", the format the rows use.
            auto typed = log.typed();
            EXPECT_NE(std::find(typed.begin(), typed.end(), c.logged), typed.end()) << "not logged: " << c.logged;
        }
    }

    // The element after a bad number is still decoded.
    Rec r;
    // Repeats one row to check events: after the failed "num", the following "item" is still
    // decoded and reported.
    EXPECT_EQ(parse("<doc><num>12x</num><item/></doc>", &r), QV_CONVERSION_ERROR);
    // The getter's 100 is also the parse result that the number-getter test expects for a
    // conversion failure.
    EXPECT_EQ(r.events, (std::vector<std::string>{"S doc", "num=0 rc=100", "S item", "E item", "E doc"}));
}

TEST(QvDec, TwentyAttributesFitTheTwentyFirstFails)
{
    std::string attrs;
    // Builds a0='0' up to a19='19', exactly twenty pairs.
    for (int i = 0; i < 20; ++i)
        attrs += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    Rec r;
    EXPECT_EQ(parse("<doc" + attrs + "/>", &r), QV_PARSING_OK);
    // One start and one end of "doc", so all twenty attributes arrived with a single element.
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_NE(r.events[0].find("a19=19"), std::string::npos);

    LineCapture log;
    // `r` is reused, so its events keep growing; only the code and the log are checked here.
    EXPECT_EQ(parse("<doc" + attrs + " a20='20'/>", &r), QV_USER_ERROR);
    EXPECT_TRUE(log.has("QV decode error: too many attributes. Look at QV_MAX_ATTRIB define"));
}

TEST(QvDec, AttributeValuesQuotesEntitiesAndLayout)
{
    Rec r;
    // Covers both quote kinds with the other quote inside, entities, tabs and line breaks inside a
    // value, whitespace around '=', and a space before '>' in both start and end tags.
    const std::string xml = "<doc>"
                            "<item name=\"O'Brien\" say='he said \"hi\"' "
                            "ent=\"&lt;a&gt; &amp;amp; &apos;&quot; &unknown; &\" tabs=\"a\tb\nc\rd\"/>"
                            "<item\n\ta = '1'\r\n\tb\t=\"2\"\n/>"
                            "<item c=\"3\" ></item >"
                            "</doc>";
    ASSERT_EQ(parse(xml, &r), QV_PARSING_OK);
    // "&amp;amp;" decodes once to "&amp;". "&unknown;" and a lone '&' are kept as written. Tab, LF
    // and CR inside a value are dropped, so "a\tb\nc\rd" becomes "abcd".
    EXPECT_EQ(r.events, (std::vector<std::string>{
                            "S doc",
                            "S item name=O'Brien say=he said \"hi\" ent=<a> &amp; '\" &unknown; & tabs=abcd",
                            "E item",
                            "S item a=1 b=2",
                            "E item",
                            "S item c=3",
                            "E item",
                            "E doc",
                        }));
}

TEST(QvDec, NamespacePrefixesStripped)
{
    const std::string xml = "<ns:doc xmlns:ns=\"urn:x\"><ns:item ns:id=\"7\"/></ns:doc>";
    Rec r;
    // Stripping removes prefixes from tag and attribute names, so "xmlns:ns" reaches the handler
    // as attribute "ns".
    EXPECT_EQ(parse(xml, &r, rootTable, 1, nullptr, nullptr, true), QV_PARSING_OK);
    EXPECT_EQ(r.events, (std::vector<std::string>{"S doc ns=urn:x", "S item id=7", "E item", "E doc"}));
    // Reuses `r`; only the code matters, because "ns:doc" matches no root entry.
    EXPECT_EQ(parse(xml, &r), QV_STRUCT_NOT_FOUND); // without stripping the prefixed name is unknown

    // The process-wide switch is read when a parse starts.
    Rec s;
    // `qv_parse_buffer` has no strip argument, so the global is set around the call and reset
    // after it for the tests that follow.
    qv_strip_namespace_prefixes = true;
    EXPECT_EQ(qv_parse_buffer(static_cast<int32_t>(xml.size()), xml.data(), 1, rootTable, &s, nullptr, nullptr),
              QV_PARSING_OK);
    qv_strip_namespace_prefixes = false;
    // Four events, the same count as the stripped parse above.
    EXPECT_EQ(s.events.size(), 4u);
}

TEST(QvDec, UnknownElementCallbacks)
{
    // Unknown-element callbacks that log "u+"/"u-" with the tag; the end callback refuses only
    // "bad".
    struct Seen {
        static int start(QV_DEC_CTRL* c, const char* tag)
        {
            rec(c)->events.push_back(std::string("u+ ") + tag);
            return 0;
        }
        static int end(QV_DEC_CTRL* c, const char* tag)
        {
            rec(c)->events.push_back(std::string("u- ") + tag);
            return std::string(tag) == "bad" ? 1 : 0;
        }
    };
    Rec r;
    // The end tag of an accepted element is not compared with its start tag.
    EXPECT_EQ(parse("<doc><z><item/></y><item/></doc>", &r, rootTable, 1, Seen::start, Seen::end), QV_PARSING_OK);
    // No `record` events for "z" or "y". The "item" inside the unknown "z" is still looked up in
    // "doc"'s table and recorded.
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"S doc", "u+ z", "S item", "E item", "u- y", "S item", "E item", "E doc"}));
    LineCapture log;
    // "bad" is accepted at its start but refused at its end, which gives `QV_STRUCT_NOT_FOUND` and
    // logs the refusal.
    EXPECT_EQ(parse("<doc><bad/></doc>", &r, rootTable, 1, Seen::start, Seen::end), QV_STRUCT_NOT_FOUND);
    EXPECT_TRUE(log.has("u_qv_el_end failed for element 'bad'"));
}

TEST(QvDec, TableLimits)
{
    // 51 handler-less entries. The cases below show that a table of 51 is refused and one of 50 is
    // accepted.
    std::vector<QV_ELEMENT> big(51, QV_ELEMENT{"x", QV_EL_START, nullptr, nullptr, 0});
    // Static so the non-capturing lambdas below can refer to it.
    static std::vector<QV_ELEMENT>* bigTable;
    bigTable = &big;
    Rec r;
    // The push happens inside "v"'s start handler; the oversize table fails the parse.
    r.onStart = [](QV_DEC_CTRL* c) { qv_push(c, 51, bigTable->data(), false); };
    EXPECT_EQ(parse("<v/>", &r, vTable), QV_ELEMENT_TBL_TOO_BIG);
    // An oversize root table is refused in the same way.
    EXPECT_EQ(parse("<v/>", &r, big.data(), 51), QV_ELEMENT_TBL_TOO_BIG);

    // The root takes level 0; 49 more levels fit, the 50th push fails.
    r.onStart = [](QV_DEC_CTRL* c) {
        // Each push adds a level. After 49 pushes `tblDepth` is 49 with no error; the next push
        // leaves the depth unchanged and the parse returns `QV_XML_NEST_TOO_DEEP`.
        for (int i = 0; i < 49; ++i)
            qv_push(c, 50, bigTable->data(), false);
        EXPECT_EQ(c->errCode, 0);
        EXPECT_EQ(c->tblDepth, 49);
        qv_push(c, 50, bigTable->data(), false);
        EXPECT_EQ(c->tblDepth, 49);
    };
    EXPECT_EQ(parse("<v/>", &r, vTable), QV_XML_NEST_TOO_DEEP);
}

TEST(QvDec, ElementTextGetters)
{
    LineCapture log;
    Rec r;
    std::string got;
    static std::string* out;
    out = &got;

    r.onEnd = [](QV_DEC_CTRL* c) {
        // `QV_DEC_MAX_TEXT` plus one; below, 2001 characters fit and 2002 fail, matching the
        // logged "max 2001 bytes".
        char buf[QV_DEC_MAX_TEXT + 1];
        int32_t size = 0;
        // `size` reports the raw text length, not the decoded one. "&lt;b&gt; &amp; x" is
        // 4+1+4+1+5+1+1 = 17 bytes, while `buf` holds the 7-character "<b> & x".
        int rc = qv_get_string(c, buf, sizeof buf, &size);
        *out = rc == 0 ? std::string(buf) + "|" + std::to_string(size) : "rc=" + std::to_string(rc);
    };
    EXPECT_EQ(parse("<v>&lt;b&gt; &amp; x</v>", &r, vTable), 0);
    EXPECT_EQ(got, "<b> & x|17");
    EXPECT_EQ(parse("<v>" + repeat('t', 2001) + "</v>", &r, vTable), 0);
    EXPECT_EQ(got, repeat('t', 2001) + "|2001");
    // The getter's 1 becomes a `QV_USER_ERROR` result for the parse.
    EXPECT_EQ(parse("<v>" + repeat('t', 2002) + "</v>", &r, vTable), QV_USER_ERROR);
    EXPECT_EQ(got, "rc=1");
    EXPECT_TRUE(log.has("Error: qv_get_entity: dest too small (max 2001 bytes expected) for tag 'v'"));

    // The copy is bounded by the destination and by the caller's limit.
    r.onEnd = [](QV_DEC_CTRL* c) {
        // With a zero size, only the 4-byte destination bounds the first call.
        char small[4];
        int32_t size = 0;
        *out = std::to_string(qv_get_string(c, small, sizeof small, &size));
        char big[64];
        // A nonzero `size` on entry acts as a limit. With either bound of 4, "abcd" fails and
        // "abc" passes, so room for the terminator counts.
        size = 4;
        *out += std::to_string(qv_get_string(c, big, sizeof big, &size));
    };
    // Cleared so the check below sees only this parse's lines.
    log.clear();
    EXPECT_EQ(parse("<v>abcd</v>", &r, vTable), QV_USER_ERROR);
    EXPECT_EQ(got, "11");
    EXPECT_TRUE(log.has("Error: String too long for tag 'v'"));
    EXPECT_EQ(parse("<v>abc</v>", &r, vTable), 0);
    EXPECT_EQ(got, "00");

    r.onEnd = [](QV_DEC_CTRL* c) {
        // Heap copy released with `chk_free`. It holds the raw text: "&amp;raw" comes back
        // unchanged.
        char* copy = qv_get_alloc_string(c);
        *out = copy;
        chk_free(copy, __FILE__, __LINE__);
    };
    EXPECT_EQ(parse("<v>&amp;raw</v>", &r, vTable), 0);
    EXPECT_EQ(got, "&amp;raw");
}

TEST(QvDec, NumberGetters)
{
    struct Row {
        const char* getter;
        const char* text;
        int rc;
        std::string value;
    };
    // Rows give getter, text, expected code and the output left behind. Outputs start at 9, so a
    // listed value shows the getter wrote it. The int getter leaves 0 for "12x" while long and
    // ulong keep 12. Hex without "0x" returns 1 and its value is not printed.
    const Row rows[] = {
        {"int", " -7 ", 0, "-7"},
        {"int", "12x", 100, "0"},
        {"long", "12x", 100, "12"},
        {"long", "-2147483648", 0, "-2147483648"},
        {"ulong", "12x", 100, "12"},
        {"ulong", "-1", 100, "0"},
        {"ulong", "4294967295", 0, "4294967295"},
        {"uint", "-0", 100, "0"},
        {"uint32", "4294967296", 100, "0"},
        {"int16", "-32768", 0, "-32768"},
        {"int16", "32768", 100, "0"},
        {"uint16", "65535", 0, "65535"},
        {"uint16", "65536", 100, "0"},
        {"int32", "2147483647", 0, "2147483647"},
        {"double", "2.5e3x", 100, "2500.000000"},
        {"double", "-1e-3", 0, "-0.001000"},
        {"double", "inf", 100, "0.000000"},
        {"float", "0.5", 0, "0.500000"},
        {"float", "1e39", 100, "0.000000"},
        {"bool", "2", 0, "1"},
        {"bool", "yes", 100, "0"},
        {"hex", "0x1F", 0, "31"},
        {"hex", "1F", 1, "-"},
        {"char", "Q", 0, "Q"},
    };
    // Statics so the non-capturing `onEnd` lambda can read the current row and store results.
    static const Row* row;
    static std::string got;
    static int gotRc;
    static bool done; // only the first element is read; the second shows the scan went on
    Rec r;
    r.onEnd = [](QV_DEC_CTRL* c) {
        if (done)
            return;
        done = true;
        const std::string g = row->getter;
        int rc = -1;
        std::string v = "-";
        // Formats any numeric type with `std::to_string`; floating values get six decimals, hence
        // "2500.000000".
        auto num = [&](auto value) { v = std::to_string(value); };
        if (g == "int") {
            int x = 9;
            rc = qv_get_int(c, &x);
            num(x);
        }
        if (g == "long") {
            int32_t x = 9;
            rc = qv_get_long(c, &x);
            num(x);
        }
        if (g == "ulong") {
            uint32_t x = 9;
            rc = qv_get_ulong(c, &x);
            num(x);
        }
        if (g == "uint") {
            unsigned x = 9;
            rc = qv_get_uint(c, &x);
            num(x);
        }
        if (g == "uint32") {
            uint32_t x = 9;
            rc = qv_get_uint32(c, &x);
            num(x);
        }
        if (g == "int16") {
            int16_t x = 9;
            rc = qv_get_int16(c, &x);
            num(x);
        }
        if (g == "uint16") {
            uint16_t x = 9;
            rc = qv_get_uint16(c, &x);
            num(x);
        }
        if (g == "int32") {
            int32_t x = 9;
            rc = qv_get_int32(c, &x);
            num(x);
        }
        if (g == "double") {
            double x = 9;
            rc = qv_get_double(c, &x);
            num(x);
        }
        if (g == "float") {
            float x = 9;
            rc = qv_get_float(c, &x);
            num(x);
        }
        if (g == "bool") {
            bool x = true;
            rc = qv_get_bool(c, &x);
            // Cast so the bool prints as 0 or 1.
            num(static_cast<int>(x));
        }
        if (g == "hex") {
            uint32_t x = 0;
            rc = qv_get_hex(c, &x);
            // Printed only on success; otherwise `v` stays "-".
            if (rc == 0)
                num(x);
        }
        if (g == "char") {
            char x = 0;
            rc = qv_get_char(c, &x);
            v = std::string(1, x);
        }
        gotRc = rc;
        got = v;
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(std::string(rw.getter) + " '" + rw.text + "'");
        row = &rw;
        done = false;
        // The second "<v>1</v>" hits the `done` guard and records nothing; it only proves the scan
        // went on after a failed first value.
        int32_t code = parse(std::string("<v>") + rw.text + "</v><v>1</v>", &r, vTable);
        EXPECT_EQ(gotRc, rw.rc);
        EXPECT_EQ(got, rw.value);
        EXPECT_EQ(code, rw.rc); // a conversion error lets the scan go on; the code stays
    }
    LineCapture log;
    // `rows[2]` is the long getter on "12x"; the newest log line must name LONG and the element.
    row = &rows[2];
    done = false;
    parse("<v>12x</v>", &r, vTable);
    EXPECT_EQ(log.typed().back(), "QV_LOG_ERR|Can't convert string '12x' to LONG for element 'v'");
}

TEST(QvDec, BitstringAndChoiceGetters)
{
    static std::string got;
    Rec r;
    r.onEnd = [](QV_DEC_CTRL* c) {
        // Bit 8 is preset to show untouched bits survive. With count 4, "1011" maps its leftmost
        // character to bit 3 and its last to bit 0: 8+2+1+256 = 267.
        uint32_t bits = 0x100;
        int32_t count = 4;
        int rc = qv_get_bitstring(c, &bits, &count);
        got = std::to_string(rc) + " " + std::to_string(bits) + " " + std::to_string(count);
    };
    EXPECT_EQ(parse("<v>1011</v>", &r, vTable), 0);
    EXPECT_EQ(got, "0 267 4"); // bits 0, 1 and 3 set, bit 8 kept
    // Five characters for a count of 4 fail, as does any character other than 0 or 1.
    EXPECT_EQ(parse("<v>10110</v>", &r, vTable), QV_USER_ERROR);
    EXPECT_EQ(parse("<v>1x</v>", &r, vTable), QV_USER_ERROR);

    LineCapture log;
    r.onEnd = [](QV_DEC_CTRL* c) {
        bool flag = false;
        // Preset 0x6; the on/off getter sets or clears only mask bit 0x1, so "on" gives 7 and a
        // rejected value leaves 6.
        uint32_t word = 0x6;
        int rc1 = qv_get_yes_no(c, &flag, 42);
        int rc2 = qv_get_on_off_mask(c, &word, 0x1, 43);
        got = std::to_string(rc1) + " " + std::to_string(flag) + " " + std::to_string(rc2) + " " + std::to_string(word);
    };
    // Each getter returns its given code on a bad value, and the last code set becomes the parse
    // result: 43 for "YES", which the yes/no getter accepts, and 42 for "on", which it refuses.
    EXPECT_EQ(parse("<v>YES</v>", &r, vTable), 43);
    EXPECT_EQ(got, "0 1 43 6");
    EXPECT_TRUE(log.has("QV DEC ERROR: invalid v value 'YES' (On/Off expected)"));
    EXPECT_EQ(parse("<v>on</v>", &r, vTable), 42);
    EXPECT_EQ(got, "42 0 0 7");
}

TEST(QvDec, TimeAndDurationGetters)
{
    // Pins the time zone so the local-time text converts to the same epoch seconds on every host.
    TzPin tz("UTC0");
    static std::string got;
    Rec r;
    r.onEnd = [](QV_DEC_CTRL* c) {
        int64_t t = 0;
        int32_t usec = -1;
        // A fraction of ".25" gives 250000 microseconds; no fraction gives 0.
        int rc = qv_get_time_usec(c, &t, &usec);
        got = std::to_string(rc) + " " + std::to_string(t) + " " + std::to_string(usec);
    };
    EXPECT_EQ(parse("<v>03-30-2011 12:00:00.25</v>", &r, vTable), 0);
    EXPECT_EQ(got, "0 1301486400 250000");
    EXPECT_EQ(parse("<v>03-30-2011 12:00:00</v>", &r, vTable), 0);
    EXPECT_EQ(got, "0 1301486400 0");
    LineCapture log;
    EXPECT_EQ(parse("<v>30.03.2011 12:00</v>", &r, vTable), QV_USER_ERROR); // cut at its first dot
    EXPECT_TRUE(log.has("Error: Time conversion (0x0001) for tag 'v'"));

    r.onEnd = [](QV_DEC_CTRL* c) {
        qv_date_time x{};
        // The dash-separated form with 'T' and a trailing 'Z' is accepted, and ".5" becomes 500000
        // microseconds.
        int rc = qv_get_xtime(c, &x);
        got = std::to_string(rc) + " " + std::to_string(x.date_time) + " " + std::to_string(x.microseconds);
    };
    EXPECT_EQ(parse("<v>2011-03-30T12:00:00.5Z</v>", &r, vTable), 0);
    EXPECT_EQ(got, "0 1301486400 500000");

    r.onStart = [](QV_DEC_CTRL* c) {
        qv_duration d{};
        std::tm tm{};
        int rc1 = qv_get_attr_duration(c, "d", &d);
        int rc2 = qv_get_attr_tm(c, "t", &tm);
        got = std::to_string(rc1) + " " + std::to_string(d.hours) + " " + std::to_string(rc2) + " " +
              std::to_string(tm.tm_hour) + ":" + std::to_string(tm.tm_min);
    };
    // Cleared so the previous end hook cannot overwrite `got` when the empty "v" ends.
    r.onEnd = nullptr;
    EXPECT_EQ(parse("<v d='PT5H' t='2011-03-30T12:30:00+02:00'/>", &r, vTable), 0);
    // `tm_hour` is 12 despite the "+02:00" offset, so the written clock time is kept as is.
    EXPECT_EQ(got, "0 5 0 12:30");
    // Without 'T', an hours field is not accepted.
    EXPECT_EQ(parse("<v d='P5H'/>", &r, vTable), QV_USER_ERROR);
}

TEST(QvDec, ParseDuration)
{
    qv_duration d{};
    ASSERT_EQ(qv_parse_duration("-P1DT2H3M4.5S", &d), 0);
    // A leading '-' sets `sign` to 1.
    EXPECT_EQ(d.sign, 1);
    EXPECT_EQ(d.days, 1);
    EXPECT_EQ(d.hours, 2);
    EXPECT_EQ(d.minutes, 3);
    EXPECT_EQ(d.seconds, 4);
    EXPECT_EQ(d.microseconds, 500000);
    EXPECT_EQ(d.valid, 1);
    // The fields sum to 1+2+3+4+5+6 = 21. ".0000071" gives 7 microseconds, so the seventh digit is
    // dropped.
    ASSERT_EQ(qv_parse_duration("P1Y2M3DT4H5M6.0000071S", &d), 0);
    EXPECT_EQ(d.years + d.months + d.days + d.hours + d.minutes + d.seconds, 21);
    EXPECT_EQ(d.microseconds, 7);

    // Round trip through the writer.
    char text[100];
    // The writer prints six fraction digits, so 7 microseconds comes back as ".000007".
    qv_duration_to_string(text, sizeof text, &d);
    EXPECT_STREQ(text, "P1Y2M3DT4H5M6.000007S");

    // Each form fails and clears `valid`: no fields, units out of place, signs or fractions inside
    // fields, a stray 'T', and a day count too large to hold.
    for (const char* bad :
         {"PT", "P1H", "P-1D", "1PD", "P", "", "PT1", "P1X", "PDT", "P1.5D", "TP1D", "P99999999999D"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(qv_parse_duration(bad, &d), 1);
        EXPECT_EQ(d.valid, 0);
    }
}

TEST(QvDec, AttributeGetters)
{
    static std::string got;
    Rec r;
    LineCapture log;
    r.onStart = [](QV_DEC_CTRL* c) {
        int32_t l = 9;
        uint32_t u = 9;
        float f = 0;
        char dest[4];
        const char* p = nullptr;
        char ch = 0;
        // Codes in order: a missing attribute gives 12 to the long getter and 1 to `qv_get_attr`;
        // "12x" gives 100 but leaves 12 in `l`; "abc" fits the 4-byte destination.
        int rcs[] = {qv_get_attr_long(c, "missing", &l),
                     qv_get_attr_long(c, "n", &l),
                     qv_get_attr_ulong(c, "u", &u),
                     qv_get_attr_float(c, "f", &f),
                     qv_get_attr(c, dest, sizeof dest, "s"),
                     qv_get_attr(c, dest, sizeof dest, "missing"),
                     qv_get_attr_ptr(c, &p, "s"),
                     qv_get_attr_char(c, "s", &ch)};
        got.clear();
        for (int rc : rcs)
            got += std::to_string(rc) + " ";
        // `p` points at the value "abc" and `ch` gets its first character.
        got += std::to_string(l) + " " + std::to_string(u) + " " + std::to_string(f) + " " + dest + " " + p + " " + ch;
    };
    // The conversion error is the parse result; the 12 from the missing attribute is not.
    EXPECT_EQ(parse("<v n='12x' u='7' f='0.25' s='abc'/>", &r, vTable), QV_CONVERSION_ERROR);
    EXPECT_EQ(got, "12 100 0 0 0 1 0 0 12 7 0.250000 abc abc a");
    EXPECT_TRUE(log.has("Can't convert string '12x' to LONG for attr 'n'"));

    // An absent attribute leaves the error code alone; a value too long for
    // the destination is an error.
    r.onStart = [](QV_DEC_CTRL* c) {
        char dest[4];
        int32_t l = 0;
        got = std::to_string(qv_get_attr_long(c, "x", &l));
        // `errCode` is still 0 after the missing-attribute lookup.
        got += " " + std::to_string(c->errCode);
        got += " " + std::to_string(qv_get_attr(c, dest, sizeof dest, "s"));
    };
    // "abcd" needs a fifth byte for the terminator, so the copy fails and the parse returns
    // `QV_USER_ERROR`.
    EXPECT_EQ(parse("<v s='abcd'/>", &r, vTable), QV_USER_ERROR);
    EXPECT_EQ(got, "12 0 1");
}

TEST(QvDec, ElementContents)
{
    static std::string got;
    Rec r;
    // Contains no "nope" entry. Inside "raw", that tag causes no error because the contents are
    // never matched against the table.
    const QV_ELEMENT table[] = {
        {"raw", SE, record, nullptr, 0},
        {"item", QV_EL_START | QV_EL_REPEAT, record, nullptr, 0},
    };
    r.onStart = [](QV_DEC_CTRL* c) {
        if (std::string(c->tag) != "raw")
            return;
        char buf[64];
        int32_t len = -1;
        // The contents are copied verbatim and their length returned; `got` is built from `len`,
        // so no terminator is relied on.
        int rc = qv_get_element_contents(c, buf, sizeof buf, &len);
        got = rc == 0 ? std::string(buf, static_cast<size_t>(len)) : "rc=" + std::to_string(rc);
    };
    // The contents are skipped by the scan; nesting is not counted.
    EXPECT_EQ(parse("<raw><item a='1'/>text<nope></raw><item/>", &r, table, 2), 0);
    EXPECT_EQ(got, "<item a='1'/>text<nope>");
    // The "item" inside "raw" gives no events; only the one after it is recorded.
    EXPECT_EQ(r.events, (std::vector<std::string>{"S raw", "E raw", "S item"}));

    EXPECT_EQ(parse("<raw/>", &r, table, 2), 0);
    EXPECT_EQ(got, "");
    // With stripping, a prefixed end tag ends the contents too.
    EXPECT_EQ(parse("<p:raw><q/></p:raw >", &r, table, 2, nullptr, nullptr, true), 0);
    EXPECT_EQ(got, "<q/>");

    LineCapture log;
    // With no "</raw>", the getter returns 1 and the parse fails with `QV_USER_ERROR`.
    EXPECT_EQ(parse("<raw><item/></rawx>", &r, table, 2), QV_USER_ERROR);
    EXPECT_EQ(got, "rc=1");
    EXPECT_TRUE(log.has("Can't find end tag 'raw'"));
    // 65 characters do not fit the 64-byte buffer.
    EXPECT_EQ(parse("<raw>" + repeat('x', 65) + "</raw>", &r, table, 2), QV_USER_ERROR);
    EXPECT_TRUE(log.has("Error: qv_get_element_contents: dest too small for tag 'raw'"));
}

// The skip of an element counts start and end tags of its own name; where no
// balanced end tag follows it takes the first end tag, as the raw contents do.
TEST(QvDec, SkippedElementContentsCountNestingOfItsOwnName)
{
    static std::string got;
    Rec r;
    const QV_ELEMENT table[] = {
        {"Ext", SE, record, nullptr, 0},
        {"item", QV_EL_START | QV_EL_REPEAT, record, nullptr, 0},
    };
    r.onStart = [](QV_DEC_CTRL* c) {
        if (std::string(c->tag) != "Ext")
            return;
        const char* start = nullptr;
        int32_t len = -1;
        // On success, `start` and `len` give the span of the contents between the tags.
        const int rc = qv_skip_element_contents(c, &start, &len);
        got = rc == 0 ? std::string(start, static_cast<size_t>(len)) : "rc=" + std::to_string(rc);
    };
    struct Case {
        const char* xml;
        bool strip;
        int32_t rc;
        const char* contents;
    };
    // Balanced nested "Ext" tags are counted, including one whose attribute holds '>'. "Extra"
    // does not count as "Ext". With stripping, "p:" and "q:" prefixes still match.
    const Case cases[] = {
        {"<Ext>a</Ext><item/>", false, 0, "a"},
        {"<Ext/><item/>", false, 0, ""},
        {"<Ext><Ext>a</Ext></Ext><item/>", false, 0, "<Ext>a</Ext>"},
        {"<Ext><Ext><Ext/></Ext><Ext a='>'>b</Ext></Ext><item/>", false, 0, "<Ext><Ext/></Ext><Ext a='>'>b</Ext>"},
        {"<Ext><Ext/><Extra>c</Extra></Ext><item/>", false, 0, "<Ext/><Extra>c</Extra>"},
        // Tags of the name inside comments and CDATA sections do not count.
        {"<Ext><!-- <Ext> --><![CDATA[<Ext>]]></Ext><item/>", false, 0, "<!-- <Ext> --><![CDATA[<Ext>]]>"},
        {"<p:Ext><q:Ext>x</q:Ext ></p:Ext><item/>", true, 0, "<q:Ext>x</q:Ext >"},
        // Unbalanced: the first end tag, as before.
        {"<Ext><Ext></Ext><item/>", false, 0, "<Ext>"},
        {"<Ext><item/></Extx>", false, QV_USER_ERROR, "rc=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Reset so a case where the hook never ran would fail the comparison.
        got = "unset";
        LineCapture log;
        EXPECT_EQ(parse(c.xml, &r, table, 2, nullptr, nullptr, c.strip), c.rc);
        EXPECT_EQ(got, c.contents);
    }
}

TEST(QvDec, EveryTruncationFailsCleanly)
{
    const std::string xml = "<doc a=\"1\" b='&amp;'><item x='y'>text</item><!-- c --><group><must/></group>"
                            "<num>5</num><![CDATA[z]]><group2><must/></group2></doc>";
    Rec r;
    ASSERT_EQ(parse(xml, &r), QV_PARSING_OK);
    // Every proper prefix, from empty to one byte short, must fail. Because `parse` passes an
    // unterminated copy, a read past the cut is caught.
    for (size_t n = 0; n < xml.size(); ++n) {
        Rec t;
        EXPECT_NE(parse(xml.substr(0, n), &t), QV_PARSING_OK) << n;
    }
}

TEST(QvDec, DecodeAndFlowBitsTraceEveryEvent)
{
    LineCapture log;
    // Saved and restored right after the parse, so later tests log with the usual mask.
    const uint32_t saved = QvLogMask;
    QvLogMask = 0x3F;
    Rec r;
    r.onEnd = [](QV_DEC_CTRL* c) {
        const char* text = nullptr;
        int32_t len = 0;
        // Called only so the "got data" line is logged after the end of the first "v".
        qv_get_entity_buf(c, &text, &len);
    };
    // "w" is not in `vTable`, so the parse fails at it after both "v" elements have been traced.
    EXPECT_EQ(parse("<v>1</v><v/><w/>", &r, vTable), QV_STRUCT_NOT_FOUND);
    QvLogMask = saved;
    const auto lines = log.typed();
    // Gives a line's index, or the line count when it is absent, so each ordered pair also shows
    // the earlier line exists.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("QV_LOG_FLOW|Start Decoding XML"), at("QV_LOG_DEC|Start element 'v'"));
    EXPECT_LT(at("QV_LOG_DEC|Start element 'v'"), at("QV_LOG_DEC|End element   'v'"));
    EXPECT_LT(at("QV_LOG_DEC|End element   'v'"), at("QV_LOG_DEC|qv_get_entity got data:"));
    EXPECT_LT(at("QV_LOG_DEC|qv_get_entity got data:"), at("QV_LOG_DEC|Number occurences: 2"));
    EXPECT_LT(at("QV_LOG_DEC|Number occurences: 2"), at("QV_LOG_NERR|Could not find element 'w' in element table"));
    // Shows the last expected line was logged at all.
    EXPECT_LT(at("QV_LOG_NERR|Could not find element 'w' in element table"), static_cast<long>(lines.size()));
}

TEST(QvDec, ParseFile)
{
    // Files are written to the working directory and read back by relative name.
    holtar_test::write_file("doc.xml", "<doc><item/></doc>\n");
    holtar_test::write_file("empty.xml", "");
    Rec r;
    EXPECT_EQ(qv_parse_file("doc.xml", 1, rootTable, &r, nullptr, nullptr), QV_PARSING_OK);
    EXPECT_EQ(r.events.size(), 4u);
    EXPECT_EQ(qv_parse_file("missing.xml", 1, rootTable, &r, nullptr, nullptr), QV_FILE_NOT_FOUND);
    // An empty file is reported the same as a missing one.
    EXPECT_EQ(qv_parse_file("empty.xml", 1, rootTable, &r, nullptr, nullptr), QV_FILE_NOT_FOUND);
    // For a directory, only a failure of some kind is required.
    EXPECT_EQ(qv_parse_file(".", 1, rootTable, &r, nullptr, nullptr) != QV_PARSING_OK, true);
}

} // namespace

}  // namespace file_qv_dec_test
