// How message properties travel in AMQP content headers, without a broker:
// the headers written for a message, and what a receiver reads from headers
// as other clients write them (every field kind of the headers table).
#include "platform/pyl/amqp_mapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace amqp = pyl::provider::amqp;
using pyl::Property;

// Passed as the current time so expiry values are fixed: a 1500 ms life gives 1700000001500.
constexpr int64_t kNow = 1'700'000'000'000; // epoch milliseconds

std::string Text(amqp_bytes_t b)
{
    return std::string(static_cast<const char*>(b.bytes), b.len);
}

amqp_bytes_t Bytes(const char* s)
{
    return amqp_cstring_bytes(s);
}

// A property as "type|name|text".
std::string Shown(const Property& p)
{
    return std::to_string(p.getTypeId()) + "|" + p.name() + "|" + p.getString();
}

// A header entry as "kind|name|value" (value as text, integers in decimal).
std::string Shown(const amqp_table_entry_t& e)
{
    std::string value;
    switch (e.value.kind) {
    case AMQP_FIELD_KIND_UTF8:
        value = Text(e.value.value.bytes);
        break;
    case AMQP_FIELD_KIND_I32:
        value = std::to_string(e.value.value.i32);
        break;
    case AMQP_FIELD_KIND_I64:
        value = std::to_string(e.value.value.i64);
        break;
    default:
        value = "?";
    }
    return std::string(1, static_cast<char>(e.value.kind)) + "|" + Text(e.key) + "|" + value;
}

TEST(PylAmqpMapping, PublishedHeadersCarryThePropertiesInOrderWithReplyToAndLife)
{
    struct Case {
        const char* name;
        std::vector<Property> properties;
        pyl::Destination replyTo;
        int32_t deliveryMode;
        int32_t priority;
        int64_t timeToLiveMs;
        std::vector<std::string> headers; // "kind|name|value"; 'S' UTF8, 'I' I32, 'l' I64
        const char* replyToText;          // nullptr: no reply_to
        const char* expiration;           // nullptr: no expiration
    };
    // "bare" has no life, so neither expiration nor expiry header is written; a 1500 ms life adds
    // both the expiration text and an I64 header holding kNow+1500; a temporary and a named queue
    // both reach reply_to as their name.
    const std::vector<Case> cases = {
        {"bare", {}, {}, 1, 4, 0, {}, nullptr, nullptr},
        {"typed properties",
         {Property::makeString("Verb", "get"), Property::makeInt("Count", -7), Property::makeString("Empty", "")},
         {},
         2,
         9,
         0,
         {"S|Verb|get", "I|Count|-7", "S|Empty|"},
         nullptr,
         nullptr},
        {"reply-to and life",
         {Property::makeInt("Id", 12)},
         pyl::Destination(pyl::Destination::TemporaryQueue, "amq.gen-abc"),
         1,
         0,
         1500,
         {"I|Id|12", "l|x-holtar-expires|1700000001500"},
         "amq.gen-abc",
         "1500"},
        {"named reply queue",
         {},
         pyl::Destination(pyl::Destination::Queue, "replies"),
         2,
         5,
         0,
         {},
         "replies",
         nullptr},
    };
    for (const Case& c : cases) {
        pyl::provider::MessageData message;
        message.body = {1, 2, 3};
        message.properties = c.properties;
        message.replyTo = c.replyTo;
        // Arguments after the message: queue, delivery mode, priority, time to live in
        // milliseconds and the current time.
        const amqp::Outgoing out = amqp::MakeOutgoing(message, "Q", c.deliveryMode, c.priority, c.timeToLiveMs, kNow);
        EXPECT_EQ(out.queue, "Q") << c.name;
        EXPECT_EQ(out.body, message.body) << c.name;

        std::vector<amqp_table_entry_t> entries;
        // entries is passed in to hold the header table and stays in scope while p's headers are
        // read.
        const amqp_basic_properties_t p = amqp::PublishProperties(out, entries);
        EXPECT_TRUE(p._flags & AMQP_BASIC_DELIVERY_MODE_FLAG) << c.name;
        EXPECT_TRUE(p._flags & AMQP_BASIC_PRIORITY_FLAG) << c.name;
        EXPECT_EQ(p.delivery_mode, c.deliveryMode) << c.name;
        EXPECT_EQ(p.priority, c.priority) << c.name;

        std::vector<std::string> headers;
        // Headers are read only when their flag is set; cases without properties or life expect
        // none.
        if (p._flags & AMQP_BASIC_HEADERS_FLAG) {
            for (int i = 0; i < p.headers.num_entries; ++i)
                headers.push_back(Shown(p.headers.entries[i]));
        }
        EXPECT_EQ(headers, c.headers) << c.name;

        // The flag must be set exactly when a reply-to is expected, and then carry the queue name.
        EXPECT_EQ((p._flags & AMQP_BASIC_REPLY_TO_FLAG) != 0, c.replyToText != nullptr) << c.name;
        if (c.replyToText != nullptr && (p._flags & AMQP_BASIC_REPLY_TO_FLAG)) {
            EXPECT_EQ(Text(p.reply_to), c.replyToText) << c.name;
        }
        EXPECT_EQ((p._flags & AMQP_BASIC_EXPIRATION_FLAG) != 0, c.expiration != nullptr) << c.name;
        if (c.expiration != nullptr && (p._flags & AMQP_BASIC_EXPIRATION_FLAG)) {
            EXPECT_EQ(Text(p.expiration), c.expiration) << c.name;
        }
    }
}

TEST(PylAmqpMapping, EveryHeaderKindIsReadAsAPropertyInOrder)
{
    struct Row {
        amqp_field_value_t value;
        const char* shown; // "type|name|text" with the row's name "h"
    };
    // A zero-filled field value of the given kind, so unused union bytes hold no leftovers.
    auto v = [](uint8_t kind) {
        amqp_field_value_t f;
        std::memset(&f, 0, sizeof f);
        f.kind = kind;
        return f;
    };
    std::vector<Row> rows;
    auto add = [&](amqp_field_value_t f, const char* shown) { rows.push_back({f, shown}); };
    {
        // Expected reading: both text kinds give type 5; integers of up to 32 bits whose value
        // fits int32 give 7; a U32 above INT32_MAX and the 64-bit kinds give 6, even
        // 18000000000000000000 beyond INT64_MAX; booleans give 1 with true or false; F32 gives 8
        // and F64 9 with six decimals; void and table give 0 with empty text.
        auto f = v(AMQP_FIELD_KIND_UTF8);
        f.value.bytes = Bytes("text");
        add(f, "5|h|text");
        f = v(AMQP_FIELD_KIND_BYTES);
        f.value.bytes = Bytes("raw");
        add(f, "5|h|raw");
        f = v(AMQP_FIELD_KIND_I8);
        f.value.i8 = -5;
        add(f, "7|h|-5");
        f = v(AMQP_FIELD_KIND_U8);
        f.value.u8 = 200;
        add(f, "7|h|200");
        f = v(AMQP_FIELD_KIND_I16);
        f.value.i16 = -30000;
        add(f, "7|h|-30000");
        f = v(AMQP_FIELD_KIND_U16);
        f.value.u16 = 60000;
        add(f, "7|h|60000");
        f = v(AMQP_FIELD_KIND_I32);
        f.value.i32 = -2147483647 - 1;
        add(f, "7|h|-2147483648");
        f = v(AMQP_FIELD_KIND_U32);
        f.value.u32 = 2147483647u;
        add(f, "7|h|2147483647");
        f = v(AMQP_FIELD_KIND_U32);
        f.value.u32 = 3000000000u;
        add(f, "6|h|3000000000");
        f = v(AMQP_FIELD_KIND_I64);
        f.value.i64 = -9000000000;
        add(f, "6|h|-9000000000");
        f = v(AMQP_FIELD_KIND_U64);
        f.value.u64 = 18000000000000000000u;
        add(f, "6|h|18000000000000000000");
        f = v(AMQP_FIELD_KIND_BOOLEAN);
        f.value.boolean = 1;
        add(f, "1|h|true");
        f = v(AMQP_FIELD_KIND_BOOLEAN);
        f.value.boolean = 0;
        add(f, "1|h|false");
        f = v(AMQP_FIELD_KIND_F32);
        f.value.f32 = 0.5f;
        add(f, "8|h|0.500000");
        f = v(AMQP_FIELD_KIND_F64);
        f.value.f64 = -2.25;
        add(f, "9|h|-2.250000");
        add(v(AMQP_FIELD_KIND_VOID), "0|h|");
        add(v(AMQP_FIELD_KIND_TABLE), "0|h|");
    }
    // All rows share the key "h" and the expected list keeps each one, so equal names are neither
    // merged nor dropped.
    std::vector<amqp_table_entry_t> entries;
    std::vector<std::string> expected;
    for (const Row& r : rows) {
        amqp_table_entry_t e;
        e.key = Bytes("h");
        e.value = r.value;
        entries.push_back(e);
        expected.push_back(r.shown);
    }
    amqp_basic_properties_t p;
    std::memset(&p, 0, sizeof p);
    // Only the headers flag is set, so reply-to stays null, priority 0 and life -1, meaning none.
    p._flags = AMQP_BASIC_HEADERS_FLAG;
    p.headers.num_entries = static_cast<int>(entries.size());
    p.headers.entries = entries.data();

    const amqp::Incoming in = amqp::ReadProperties(p, kNow);
    std::vector<std::string> shown;
    for (const Property& prop : in.properties)
        shown.push_back(Shown(prop));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(in.replyTo.isNull());
    EXPECT_EQ(in.priority, 0);
    EXPECT_EQ(in.lifeMs, -1);
}

// Reply-to, priority and the time left to live, from the properties another
// client (or we) set; the expiry header is no property.
TEST(PylAmqpMapping, ReplyToPriorityAndLifeAreReadFromTheHeader)
{
    struct Case {
        const char* name;
        const char* replyTo;    // nullptr: none
        int priority;           // -1: none
        const char* expiration; // nullptr: none
        int64_t expiresAt;      // 0: no expiry header
        pyl::Destination wantReplyTo;
        int32_t wantPriority;
        int64_t wantLifeMs;
    };
    using D = pyl::Destination;
    // Traces: priority 200 reads as 9; with both set the shorter life wins, e.g. "2000" against
    // kNow+500 gives 500; an expiry already passed gives 0, never a negative; an unreadable
    // expiration gives -1; INT64_MAX is capped at 366 days, 31622400000 ms; amq.gen-Xy reads as a
    // temporary queue and amq.direct as a plain one.
    const std::vector<Case> cases = {
        {"nothing", nullptr, -1, nullptr, 0, D(), 0, -1},
        {"temporary reply queue", "amq.gen-Xy", 3, nullptr, 0, D(D::TemporaryQueue, "amq.gen-Xy"), 3, -1},
        {"named reply queue", "amq.direct", 9, nullptr, 0, D(D::Queue, "amq.direct"), 9, -1},
        {"priority above 9", nullptr, 200, nullptr, 0, D(), 9, -1},
        {"expiration only", nullptr, -1, "2000", 0, D(), 0, 2000},
        {"header shorter", nullptr, -1, "2000", kNow + 500, D(), 0, 500},
        {"expiration shorter", nullptr, -1, "100", kNow + 500, D(), 0, 100},
        {"header only, passed", nullptr, -1, nullptr, kNow - 1, D(), 0, 0},
        {"unreadable expiration", nullptr, -1, "soon", 0, D(), 0, -1},
        {"header far ahead", nullptr, -1, nullptr, INT64_MAX, D(), 0, 366LL * 24 * 3600 * 1000},
    };
    for (const Case& c : cases) {
        amqp_basic_properties_t p;
        std::memset(&p, 0, sizeof p);
        // Room for the Keep entry and an optional expiry header.
        amqp_table_entry_t entries[2];
        int n = 0;
        // Keep must come through as the only property, which shows the expiry header is consumed
        // and not turned into a property.
        entries[n].key = Bytes("Keep");
        entries[n].value.kind = AMQP_FIELD_KIND_I32;
        entries[n].value.value.i32 = 1;
        ++n;
        if (c.expiresAt != 0) {
            entries[n].key = Bytes(amqp::kExpiresHeader);
            entries[n].value.kind = AMQP_FIELD_KIND_I64;
            entries[n].value.value.i64 = c.expiresAt;
            ++n;
        }
        p._flags = AMQP_BASIC_HEADERS_FLAG;
        p.headers.num_entries = n;
        p.headers.entries = entries;
        if (c.replyTo != nullptr) {
            p._flags |= AMQP_BASIC_REPLY_TO_FLAG;
            p.reply_to = Bytes(c.replyTo);
        }
        if (c.priority >= 0) {
            p._flags |= AMQP_BASIC_PRIORITY_FLAG;
            // Stored in the one-byte priority field; 200 still fits.
            p.priority = static_cast<uint8_t>(c.priority);
        }
        if (c.expiration != nullptr) {
            p._flags |= AMQP_BASIC_EXPIRATION_FLAG;
            p.expiration = Bytes(c.expiration);
        }
        // kNow is the receiver's clock, against which the expiry header's remaining time is
        // measured.
        const amqp::Incoming in = amqp::ReadProperties(p, kNow);
        EXPECT_TRUE(in.replyTo == c.wantReplyTo) << c.name;
        EXPECT_EQ(in.priority, c.wantPriority) << c.name;
        EXPECT_EQ(in.lifeMs, c.wantLifeMs) << c.name;
        ASSERT_EQ(in.properties.size(), 1u) << c.name;
        EXPECT_EQ(Shown(in.properties[0]), "7|Keep|1") << c.name;
    }
}

} // namespace
