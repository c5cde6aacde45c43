// Service and client records: the service id's text form both ways, and the
// records as values.
#include "Interfaces/Common/ZEBServiceInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ZEBRegistrar::RegistrationServices::ClientInfo;
using ZEBRegistrar::RegistrationServices::GUSID;
using ZEBRegistrar::RegistrationServices::ServiceInfo;

// Fills w1 to w4 in argument order. ToString prints w4 first, so Words(1, 2, 3, 4) prints as
// "{00000004-00000003-00000002-00000001}".
GUSID Words(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    GUSID id;
    id.w1 = w1;
    id.w2 = w2;
    id.w3 = w3;
    id.w4 = w4;
    return id;
}

// Each word prints as eight upper-case hex digits, in the order w4, w3, w2, w1. A
// default-constructed GUSID prints all zeros.
TEST(GUSIDText, WritesHighWordFirstInUpperCase)
{
    EXPECT_EQ(Words(1, 2, 3, 4).ToString(), "{00000004-00000003-00000002-00000001}");
    EXPECT_EQ(Words(0xABCDEF01, 0, 0x7FFFFFFF, 0xFFFFFFFF).ToString(), "{FFFFFFFF-7FFFFFFF-00000000-ABCDEF01}");
    EXPECT_EQ(GUSID().ToString(), "{00000000-00000000-00000000-00000000}");
}

// FromString must invert ToString for every word, including words with the top bit set, such as
// 0x80000000 and 0xFFFFFFFF.
TEST(GUSIDText, RoundTrip)
{
    for (const GUSID& id : {Words(1, 2, 3, 4), Words(0, 0x7FFFFFFF, 0, 0), Words(0xFFFFFFFF, 1, 0x80000000, 0x10)}) {
        GUSID back;
        back.FromString(id.ToString());
        EXPECT_EQ(back, id) << id.ToString();
    }
}

// FromString fills w4, w3, w2 and w1 in turn, skipping one separator character of any kind before
// each number, and stops at the first number it cannot read. For example, "{4-3}" sets w4 to 4 and
// w3 to 3. Empty text is the one case that zeroes all four words. A single "{" writes nothing.
TEST(GUSIDText, Reading)
{
    // Texts read over a record holding 9, 9, 9, 9: words not read keep 9.
    struct Case {
        const char* text;
        GUSID expected;
    } cases[] = {
        {"{00000004-00000003-00000002-00000001}", Words(1, 2, 3, 4)},
        {"{00000000-00000000-7FFFFFFF-00000000}", Words(0, 0x7FFFFFFF, 0, 0)},
        {"{0000000a-0000000b-0000000c-deadbeef}", Words(0xDEADBEEF, 0xC, 0xB, 0xA)}, // lower case
        {"{4-3-2-1}", Words(1, 2, 3, 4)},                                            // short numbers
        {"[4:3:2:1]", Words(1, 2, 3, 4)},                                            // any separators
        {"{00000004-00000003-00000002-00000001}trailing", Words(1, 2, 3, 4)},        // after w1: not read
        {"", Words(0, 0, 0, 0)},                                                     // empty: all zero
        {"{00000004}", Words(9, 9, 9, 4)},                                           // partial: one number
        {"{4-3}", Words(9, 9, 3, 4)},
        {"{4-3-", Words(9, 9, 3, 4)},
        {"{4-x-2-1}", Words(9, 9, 9, 4)}, // malformed: stops at the first failure
        {"{", Words(9, 9, 9, 9)},
        {"{-3-2-1}", Words(9, 9, 9, 9)},
        {"{100000000-3-2-1}", Words(9, 9, 9, 9)}, // more than 32 bits
    };
    for (const Case& c : cases) {
        // Starting from 9 in every word makes a word left unwritten visible, as distinct from a
        // word read as zero.
        GUSID id = Words(9, 9, 9, 9);
        id.FromString(c.text);
        EXPECT_EQ(id, c.expected) << "'" << c.text << "' gave " << id.ToString();
    }
}

// A default GUSID is all zero, so partial text leaves zeros in the words it does not reach. IsNull
// holds only while all four words are zero, and Clear brings that back.
TEST(GUSIDText, FreshRecordReadsPartialTextAsZeros)
{
    GUSID id;
    id.FromString("{00000007-00000008");
    EXPECT_EQ(id, Words(0, 0, 8, 7));
    EXPECT_FALSE(id.IsNull());
    id.Clear();
    EXPECT_TRUE(id.IsNull());
}

// The defaults are null id, empty strings, transport 0 and creation time 0. The copy is taken
// before s.name changes, so the later check proves the copy holds its own name.
TEST(ServiceRecords, StartEmptyAndCopyEveryField)
{
    ServiceInfo s;
    EXPECT_TRUE(s.id.IsNull());
    EXPECT_TRUE(s.name.empty() && s.description.empty() && s.vendorId.empty() && s.userDescription.empty());
    EXPECT_EQ(s.servicePath.GetTransport(), 0);
    EXPECT_EQ(s.servicePath.GetQueueName(), "");
    EXPECT_EQ(s.creationTime, 0);

    s.category = 2;
    s.categoryVersion = {1, 2, 3};
    s.id = Words(1, 2, 3, 4);
    s.name = "HSDA1";
    s.vendorVersion = {4, 5, 6};
    s.servicePath = ZEBCommManagement::SAP("ZEB.HSDA1");
    s.creationTime = 1700000000;
    ServiceInfo copy(s);
    s.name = "changed";
    EXPECT_EQ(copy.name, "HSDA1");
    EXPECT_EQ(copy.category, 2);
    EXPECT_EQ(copy.categoryVersion.subminor, 3);
    EXPECT_EQ(copy.vendorVersion.major, 4);
    EXPECT_EQ(copy.id, Words(1, 2, 3, 4));
    EXPECT_EQ(copy.servicePath.GetQueueName(), "ZEB.HSDA1");
    EXPECT_EQ(copy.creationTime, 1700000000);

    // ClientInfo is checked through copy assignment into a default-constructed record rather than
    // through copy construction.
    ClientInfo c;
    EXPECT_EQ(c.clientPath.GetTransport(), 0);
    c.name = "client";
    c.sessionId = 17;
    c.clientPath = ZEBCommManagement::SAP("TMP.1");
    ClientInfo assigned;
    assigned = c;
    EXPECT_EQ(assigned.name, "client");
    EXPECT_EQ(assigned.sessionId, 17);
    EXPECT_EQ(assigned.clientPath.GetQueueName(), "TMP.1");
}

} // namespace
