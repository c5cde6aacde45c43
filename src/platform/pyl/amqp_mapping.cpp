// Message properties to and from AMQP content headers (see amqp_mapping.h).
#include "platform/pyl/amqp_mapping.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace pyl::provider::amqp {

namespace {

// A time in milliseconds as the expiration property carries it; at most about a year.
bool ParseMillis(const String& text, int64_t& value)
{
    // At most 11 digits keeps v * 10 far from int64 overflow; a sign, point or space fails, so
    // "-5" and "1.5" are rejected.
    if (text.empty() || text.size() > 11)
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + (c - '0');
    }
    // Over 365 days (31536000000 ms) fails; the value is then ignored, not capped.
    if (v > 365LL * 24 * 3600 * 1000)
        return false;
    value = v;
    return true;
}

// Longer than any time to live sent (a clock then has room to add it).
constexpr int64_t kLongestLifeMs = 366LL * 24 * 3600 * 1000;

void KeepShorterLife(Incoming& in, int64_t ms)
{
    // A negative lifeMs means none yet; otherwise the shorter life wins, so 60000 then 30000 keeps
    // 30000.
    ms = std::clamp<int64_t>(ms, 0, kLongestLifeMs);
    in.lifeMs = in.lifeMs < 0 ? ms : std::min(in.lifeMs, ms);
}

Property ReadHeader(const String& name, const amqp_field_value_t& v)
{
    switch (v.kind) {
    case AMQP_FIELD_KIND_UTF8:
    case AMQP_FIELD_KIND_BYTES:
        return Property::makeString(name, ToString(v.value.bytes));
    case AMQP_FIELD_KIND_I8:
        return Property::makeInt(name, v.value.i8);
    case AMQP_FIELD_KIND_U8:
        return Property::makeInt(name, v.value.u8);
    case AMQP_FIELD_KIND_I16:
        return Property::makeInt(name, v.value.i16);
    case AMQP_FIELD_KIND_U16:
        return Property::makeInt(name, v.value.u16);
    case AMQP_FIELD_KIND_I32:
        return Property::makeInt(name, v.value.i32);
    case AMQP_FIELD_KIND_U32:
        // Values above int32 max, such as 3000000000, become long text; 64-bit integers always do.
        if (v.value.u32 <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            return Property::makeInt(name, static_cast<int32_t>(v.value.u32));
        return Property::makeOther(name, kTypeLong, std::to_string(v.value.u32));
    case AMQP_FIELD_KIND_I64:
        return Property::makeOther(name, kTypeLong, std::to_string(v.value.i64));
    case AMQP_FIELD_KIND_U64:
        return Property::makeOther(name, kTypeLong, std::to_string(v.value.u64));
    case AMQP_FIELD_KIND_BOOLEAN:
        return Property::makeOther(name, kTypeBoolean, v.value.boolean ? "true" : "false");
    case AMQP_FIELD_KIND_F32:
        // std::to_string gives six decimals, so 1.5 becomes "1.500000".
        return Property::makeOther(name, kTypeFloat, std::to_string(v.value.f32));
    case AMQP_FIELD_KIND_F64:
        return Property::makeOther(name, kTypeDouble, std::to_string(v.value.f64));
    // Tables, arrays, timestamps, decimals and void keep their name with an empty value.
    default:
        return Property::makeOther(name, kTypeOther, String());
    }
}

} // namespace

Outgoing MakeOutgoing(MessageData message, const String& queue, int32_t deliveryMode, int32_t priority,
                      int64_t timeToLiveMs, int64_t nowEpochMs)
{
    // names, types, ints and texts are parallel: one slot each per property, with 0 or an empty
    // text in the slot the type does not use.
    Outgoing p;
    p.queue = queue;
    p.body = std::move(message.body);
    p.names.reserve(message.properties.size());
    for (const Property& prop : message.properties) {
        p.names.push_back(prop.name());
        p.types.push_back(prop.getTypeId());
        if (prop.getTypeId() == Property::TypeInteger) {
            p.ints.push_back(prop.getInt());
            p.texts.emplace_back();
        } else {
            p.ints.push_back(0);
            p.texts.push_back(prop.getString());
        }
    }
    if (!message.replyTo.isNull())
        p.replyTo = message.replyTo.getName();
    // A zero or negative time to live leaves expiration empty and expiresAt 0, meaning none; 5000
    // at now 1000 gives "5000" and 6000.
    if (timeToLiveMs > 0) {
        p.expiration = std::to_string(timeToLiveMs);
        p.expiresAt = nowEpochMs + timeToLiveMs;
    }
    p.deliveryMode = deliveryMode;
    p.priority = priority;
    return p;
}

amqp_basic_properties_t PublishProperties(const Outgoing& p, std::vector<amqp_table_entry_t>& entries)
{
    // The expiry entry, when there is one, is last, so properties keep indices 0..n-1.
    entries.assign(p.names.size() + (p.expiresAt != 0 ? 1 : 0), amqp_table_entry_t{});
    if (p.expiresAt != 0) {
        amqp_table_entry_t& e = entries.back();
        e.key = amqp_cstring_bytes(kExpiresHeader);
        e.value.kind = AMQP_FIELD_KIND_I64;
        e.value.value.i64 = p.expiresAt;
    }
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        entries[i].key = Bytes(p.names[i]);
        if (p.types[i] == Property::TypeInteger) {
            entries[i].value.kind = AMQP_FIELD_KIND_I32;
            entries[i].value.value.i32 = p.ints[i];
        } else {
            entries[i].value.kind = AMQP_FIELD_KIND_UTF8;
            entries[i].value.value.bytes = Bytes(p.texts[i]);
        }
    }
    // props.headers points into entries, so entries must outlive props until they are encoded.
    amqp_basic_properties_t props;
    std::memset(&props, 0, sizeof props);
    // Delivery mode and priority are always sent.
    props._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_PRIORITY_FLAG;
    props.delivery_mode = static_cast<uint8_t>(p.deliveryMode);
    props.priority = static_cast<uint8_t>(p.priority);
    if (!entries.empty()) {
        props._flags |= AMQP_BASIC_HEADERS_FLAG;
        props.headers.num_entries = static_cast<int>(entries.size());
        props.headers.entries = entries.data();
    }
    if (!p.replyTo.empty()) {
        props._flags |= AMQP_BASIC_REPLY_TO_FLAG;
        props.reply_to = Bytes(p.replyTo);
    }
    if (!p.expiration.empty()) {
        props._flags |= AMQP_BASIC_EXPIRATION_FLAG;
        props.expiration = Bytes(p.expiration);
    }
    return props;
}

Incoming ReadProperties(const amqp_basic_properties_t& p, int64_t nowEpochMs)
{
    // The expiration property and the expiry header each narrow lifeMs through KeepShorterLife, so
    // the shorter of the two wins.
    Incoming in;
    if ((p._flags & AMQP_BASIC_REPLY_TO_FLAG) && p.reply_to.len > 0) {
        String name = ToString(p.reply_to);
        // sizeof less one is the prefix's length without its terminating null.
        bool temporary = name.compare(0, sizeof kTemporaryPrefix - 1, kTemporaryPrefix) == 0;
        in.replyTo = Destination(temporary ? Destination::TemporaryQueue : Destination::Queue, name);
    }
    if (p._flags & AMQP_BASIC_PRIORITY_FLAG)
        in.priority = std::min<int32_t>(p.priority, kMaxPriority);
    if ((p._flags & AMQP_BASIC_EXPIRATION_FLAG) && p.expiration.len > 0) {
        // The broker delivers a message before it expires; kept unreceived it
        // expires at the latest its whole time after arrival.
        int64_t ms = 0;
        // Unparsable or too-long expirations are ignored.
        if (ParseMillis(ToString(p.expiration), ms))
            KeepShorterLife(in, ms);
    }
    if (p._flags & AMQP_BASIC_HEADERS_FLAG) {
        for (int i = 0; i < p.headers.num_entries; ++i) {
            const amqp_table_entry_t& e = p.headers.entries[i];
            String name = ToString(e.key);
            // The expiry header is absorbed into lifeMs, not listed as a property; of another kind
            // it passes through as an ordinary property. End 10000 at now 4000 leaves 6000; an end
            // already past gives 0.
            if (name == kExpiresHeader && e.value.kind == AMQP_FIELD_KIND_I64) {
                const int64_t end = e.value.value.i64;
                KeepShorterLife(in, end <= nowEpochMs ? 0 : end - nowEpochMs);
                continue;
            }
            in.properties.push_back(ReadHeader(name, e.value));
        }
    }
    return in;
}

} // namespace pyl::provider::amqp
