// The readable dump of model data message records, against the lines written
// by hand from the dump's format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/GDA/XML/daflog.h"
#include "log_capture.h"
#include "runtime/qv_enc.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_daflog_test {

namespace {

// Sets a mask word while alive.
class MaskWord {
public:
    // Saves the word's value in m_old before the body overwrites it; the destructor writes it
    // back, so the mask change lasts only for the object's scope, also when a failed assertion
    // leaves the test early.
    MaskWord(uint32_t& word, uint32_t value) : m_word(word), m_old(word) { m_word = value; }
    ~MaskWord() { m_word = m_old; }

private:
    uint32_t& m_word;
    uint32_t m_old;
};

struct Msg {
    explicit Msg(int32_t msgClass)
    {
        // Zeroes the whole record so every count is 0, every pointer null and every text empty;
        // the dumps then show only what each test sets, e.g. a bare "|Header" line while ver, dst
        // and tid stay zero.
        std::memset(&m, 0, sizeof m);
        m.msgClass = msgClass;
    }
    DAF_MSG m;
};

// Four words; the dump prints each as eight uppercase hex digits with the first two and the last
// two swapped, so A reads {00000002-00000001-00000004-00000003}.
const DAF_RES_ID A = {1, 2, 3, 4};
// Shows the same swap with wide values: {FFFFFFFF, ABCDEF01, 10, 0} prints as
// {ABCDEF01-FFFFFFFF-00000000-00000010}, with 0x10 zero-padded.
const DAF_RES_ID B = {0xFFFFFFFF, 0xABCDEF01, 0x10, 0};

// Runs one dump with the mask set to the GDA dump bit alone and returns the captured lines; the
// capture starts after the mask is set and ends before it is restored, so it holds only the dump's
// lines: the first tagged SLOGALWAYS, the rest starting with a bare bar.
std::vector<std::string> dump(const DAF_MSG& m)
{
    MaskWord gda(zebCommLogMask, ZEB_COMM_GDA_ED_MASK);
    holtar_test::LineCapture lines;
    dafLogMsg(&m);
    return lines.typed();
}

TEST(DafLogTest, ResourceIDsResponseWithTwoItems)
{
    static DAF_RES_ID ids[] = {A, B};
    static char notFound[] = "not found";
    static DAF_RESULT results[] = {{DAF_RC_Success, nullptr}, {DAF_RC_Failure, notFound}};
    Msg msg(DAF_RespGetResourceIDs);
    // The response header's numbers go client, provider, request, as CliId 5, ProvId 0, ReqId 9
    // show; the 2 is the one count for both results and ids, and each element prints its id and
    // result, with an Error line only where error text is set.
    msg.m.body.respGetResourceIDs = {{{DAF_RC_Success, nullptr}, 5, 0, 9}, 2, results, ids};
    EXPECT_EQ(dump(msg.m), (std::vector<std::string>{
                               "SLOGALWAYS|ZEB-DAF Message",
                               "|Header",
                               "|RespGetResourceIDs: 2 element(s)",
                               "|  OpResp",
                               "|    ProvId: 0",
                               "|    CliId:  5",
                               "|    ReqId:  9",
                               "|    Result: Success",
                               "|  ResID",
                               "|    ID: {00000002-00000001-00000004-00000003}",
                               "|    Result: Success",
                               "|  ResID",
                               "|    ID: {ABCDEF01-FFFFFFFF-00000000-00000010}",
                               "|    Result: Failure",
                               "|    Error:  not found",
                           }));
}

TEST(DafLogTest, NothingIsWrittenWhileTheDumpBitIsOff)
{
    Msg msg(DAF_DReqGetStatus);
    // Every bit but the dump bit is on and QvLogMask is 0xFF, so the empty capture shows that the
    // dump tests its own bit, not just any log setting.
    MaskWord gda(zebCommLogMask, ~ZEB_COMM_GDA_ED_MASK);
    MaskWord qv(QvLogMask, 0xFF);
    holtar_test::LineCapture lines;
    dafLogMsg(&msg.m);
    EXPECT_TRUE(lines.typed().empty());
}

TEST(DafLogTest, HeaderFieldsAndAFilteredRequest)
{
    static DAF_RES_ID props[] = {A};
    static DAF_FILTER_NODE kids[2];
    std::memset(kids, 0, sizeof kids);
    kids[0].kind = DAF_FN_Property;
    // Property node fields in the order class id, a value the dump does not print, then property
    // id: the expected lines list ClassID B before PropID A.
    kids[0].propNode = {B, 1, A};
    kids[1].kind = DAF_FN_Value;
    kids[1].value.type = DAF_VT_Int;
    kids[1].value.count = 1;
    kids[1].value.v.intVal = -3;
    Msg msg(DAF_DReqGetFilteredExtentValues);
    std::strcpy(msg.m.ver, "1.0");
    std::strcpy(msg.m.dst, "GDA");
    msg.m.tid = 12;
    DAF_REQ_GET_EXTENT_VALUES& b = msg.m.body.reqGetFilteredExtentValues;
    // {7, 2, 8} is client, provider, request, matching CliId 7, ProvId 2, ReqId 8 below.
    b.req = {7, 2, 8};
    b.propSeq = {1, props};
    b.classId = B;
    b.filter.kind = DAF_FN_Operator;
    b.filter.opNode = {DAF_OP_LessEquals, 2, kids};
    EXPECT_EQ(dump(msg.m), (std::vector<std::string>{
                               "SLOGALWAYS|ZEB-DAF Message",
                               "|Header",
                               "|  Version: 1.0",
                               "|  Dst: GDA",
                               "|  TID: 12",
                               "|ReqGetFilteredExtentValues",
                               "|  OpReq",
                               "|    ProvId: 2",
                               "|    CliId:  7",
                               "|    ReqId:  8",
                               "|  PropSeq",
                               "|    PropID",
                               "|      ID: {00000002-00000001-00000004-00000003}",
                               "|  ClassID",
                               "|    ID: {ABCDEF01-FFFFFFFF-00000000-00000010}",
                               "|    OpFilterNode Operator: LessEquals",
                               "|      PropFilterNode",
                               "|        ClassID",
                               "|          ID: {ABCDEF01-FFFFFFFF-00000000-00000010}",
                               "|        PropID",
                               "|          ID: {00000002-00000001-00000004-00000003}",
                               "|      ValueFilterNode",
                               "|          Value (Int): -3",
                           }));
}

TEST(DafLogTest, ValuesInADescription)
{
    // Pins the time zone for the test's length so the DateTime line does not vary with the host's
    // zone setting.
    holtar_test::TzPin tz("UTC0");
    static uint8_t bools[] = {1, 0};
    static char name[] = "Breaker 7";
    static DAF_PROP_VAL vals[4];
    std::memset(vals, 0, sizeof vals);
    vals[0].propId = A;
    vals[0].value.type = DAF_VT_Bools; // plural: only the PropVal and PropID lines
    vals[0].value.count = 2;
    vals[0].value.v.bools = bools;
    vals[1].propId = A;
    vals[1].value.type = DAF_VT_DateTime;
    // Fields in struct tm order: 9 s, 7 min, hour 14, day 5, month 2 counted from 0 (March), year
    // 124 after 1900 (2024), weekday 2 (Tuesday), yearday 64, no DST; the dump prints them as "Tue
    // Mar  5 14:07:09 2024" with the microseconds on a second line.
    vals[1].value.v.dateTime.tm = {9, 7, 14, 5, 2, 124, 2, 64, 0};
    vals[1].value.v.dateTime.usec = 250000;
    vals[2].propId = A;
    vals[2].value.type = DAF_VT_String;
    vals[2].value.v.string = name;
    vals[3].propId = A;
    vals[3].value.type = DAF_VT_ULongLong;
    // Low word first, then high: the dump prints High: 1, Low: 4294967295.
    vals[3].value.v.ulonglong = {4294967295u, 1};
    Msg msg(DAF_RespGetValues);
    msg.m.body.respGetValues.resp = {{DAF_RC_Success, nullptr}, 1, 2, 3};
    msg.m.body.respGetValues.desc = {B, 4, vals};
    const std::string id = "ID: {00000002-00000001-00000004-00000003}";
    EXPECT_EQ(dump(msg.m), (std::vector<std::string>{
                               "SLOGALWAYS|ZEB-DAF Message",
                               "|Header",
                               "|RespGetValues",
                               "|  OpResp",
                               "|    ProvId: 2",
                               "|    CliId:  1",
                               "|    ReqId:  3",
                               "|    Result: Success",
                               "|  ResDesc",
                               "|    ResID",
                               "|      ID: {ABCDEF01-FFFFFFFF-00000000-00000010}",
                               "|    PropValSeq",
                               "|      PropVal",
                               "|        PropID",
                               "|          " + id,
                               "|      PropVal",
                               "|        PropID",
                               "|          " + id,
                               "|          Value (DateTime): Tue Mar  5 14:07:09 2024\n : microseconds = 250000",
                               "|      PropVal",
                               "|        PropID",
                               "|          " + id,
                               "|          Value (String): 'Breaker 7'",
                               "|      PropVal",
                               "|        PropID",
                               "|          " + id,
                               "|          Value: ULongLong",
                               "|            High: 1, Low: 4294967295",
                           }));
}

TEST(DafLogTest, ChangeEventAndUnknownClass)
{
    static DAF_RES_ID affected[] = {A};
    static int32_t verbs[] = {DAF_VERB_Changed, 0};
    static char prov[] = "GDA1";
    Msg msg(DAF_PubChangeEvent);
    // Provider name, one affected id, two verbs, then two numbers; the expected lines show only
    // the first verb and only 41 as Version, while the 0 verb and the 40 give no line.
    msg.m.body.pubChangeEvent = {prov, {1, affected}, {2, verbs}, 41, 40};
    EXPECT_EQ(dump(msg.m), (std::vector<std::string>{
                               "SLOGALWAYS|ZEB-DAF Message",
                               "|Header",
                               "|PubChangeEventMsg",
                               "|  OpPub",
                               "|    ProvName: 'GDA1'",
                               "|  Affected",
                               "|    ResID",
                               "|      ID: {00000002-00000001-00000004-00000003}",
                               "|  Verbs",
                               "|    Verb: 'CHANGED'",
                               "|  Version: 41",
                           }));
    // Class 0 matches no known class: the header still prints, then one warning naming the class
    // in place of a body.
    Msg unknown(0);
    EXPECT_EQ(dump(unknown.m), (std::vector<std::string>{
                                   "SLOGALWAYS|ZEB-DAF Message",
                                   "|Header",
                                   "|Warning: unknown message class during logging '0'",
                               }));
}

} // namespace

}  // namespace file_daflog_test
