// Pieces shared by the RabbitMQ benchmarks: the broker they run against and a
// plain rabbitmq-c client (the raw baseline), set up as the AMQP provider sets
// up its own (the same queue arguments and message properties).
#pragma once

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Interfaces/Common/ZEBPYLConfig.h"
#include "private_broker.h"

namespace amqpraw {

struct Broker {
    std::string url, user, password, host;
    int port = 0;
};

inline Broker& broker()
{
    static Broker b;
    return b;
}

inline amqp_bytes_t bytesOf(const std::string& s)
{
    amqp_bytes_t b;
    b.len = s.size();
    b.bytes = const_cast<char*>(s.data());
    return b;
}

// A plain rabbitmq-c connection with channel 1 open; null when it fails.
inline amqp_connection_state_t rawConnect()
{
    const Broker& b = broker();
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    if (socket == nullptr || amqp_socket_open(socket, b.host.c_str(), b.port) != AMQP_STATUS_OK ||
        amqp_login(conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, b.user.c_str(), b.password.c_str()).reply_type !=
            AMQP_RESPONSE_NORMAL) {
        amqp_destroy_connection(conn);
        return nullptr;
    }
    amqp_channel_open(conn, 1);
    if (amqp_get_rpc_reply(conn).reply_type != AMQP_RESPONSE_NORMAL) {
        amqp_destroy_connection(conn);
        return nullptr;
    }
    return conn;
}

inline void rawClose(amqp_connection_state_t conn)
{
    amqp_channel_close(conn, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
}

// The queue arguments the provider declares its named queues with.
inline amqp_table_t priorityArgs(amqp_table_entry_t& e)
{
    e.key = amqp_cstring_bytes("x-max-priority");
    e.value.kind = AMQP_FIELD_KIND_I32;
    e.value.value.i32 = 9;
    return amqp_table_t{1, &e};
}

// Properties of a message as the transport sends it by default: not
// persistent, priority 4, a minute to live.
inline amqp_basic_properties_t transportLikeProperties()
{
    amqp_basic_properties_t p;
    std::memset(&p, 0, sizeof p);
    p._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_PRIORITY_FLAG | AMQP_BASIC_EXPIRATION_FLAG;
    p.delivery_mode = 1;
    p.priority = 4;
    p.expiration = amqp_cstring_bytes("60000");
    return p;
}

inline std::string envOr(const char* name)
{
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// host and port of amqp://HOST:PORT
inline bool parseUrl(Broker& b)
{
    std::size_t colon = b.url.rfind(':');
    if (b.url.compare(0, 7, "amqp://") != 0 || colon == std::string::npos || colon < 7)
        return false;
    b.host = b.url.substr(7, colon - 7);
    b.port = std::atoi(b.url.c_str() + colon + 1);
    return b.port > 0;
}

// The broker of HOLTAR_TEST_BROKER_URL (with _USER and _PASSWORD), else a node
// of the program's own through scripts/broker, kept in own. False, with a
// line on stderr, when there is none.
inline bool setUpBroker(const char* program, std::unique_ptr<holtar_test::PrivateBroker>& own)
{
    Broker& b = broker();
    b.url = envOr("HOLTAR_TEST_BROKER_URL");
    b.user = envOr("HOLTAR_TEST_BROKER_URL_USER");
    b.password = envOr("HOLTAR_TEST_BROKER_URL_PASSWORD");
    if (b.url.empty()) {
        own = std::make_unique<holtar_test::PrivateBroker>();
        if (!own->ok()) {
            std::fprintf(stderr, "%s: no broker: %s\n", program, own->error().c_str());
            return false;
        }
        b.url = own->url();
        b.user = own->user();
        b.password = own->password();
    }
    if (!parseUrl(b)) {
        std::fprintf(stderr, "%s: broker URL is not amqp://HOST:PORT\n", program);
        return false;
    }
    return true;
}

// Points the transport's messaging configuration at the broker.
inline void configureTransport()
{
    const Broker& b = broker();
    ZEB::ZEBPYLConfig* config = ZEB::GetZEBPYLConfig();
    config->SetUseJNDI(true);
    config->SetProviderURL(b.url);
    config->SetUserID(b.user);
    config->SetPassword(b.password);
    config->MarkChanged();
}

} // namespace amqpraw
