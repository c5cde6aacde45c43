// Where an AMQP provider URL points:
//   amqp://[user[:password]@]host[:port][/vhost][?heartbeat=seconds]
// (port 5672, vhost "/" and a 10 s heartbeat by default).
#pragma once

#include "platform/pyl/pyl.h"

namespace pyl::provider::amqp {

constexpr int kDefaultPort = 5672;
constexpr int kDefaultHeartbeatSeconds = 10;

struct Target {
    String host;
    int port = kDefaultPort;
    String vhost = "/";
    bool hasUserInfo = false;
    String user;     // percent-decoded
    String password; // percent-decoded; used for the login only
    int heartbeat = kDefaultHeartbeatSeconds;

    // host:port for texts (never credentials).
    String Where() const { return host + ":" + std::to_string(port); }
};

// The target of url; throws ErrInvalidUrl (text and data without the password).
Target ParseUrl(const String& url);

// The target without the URL's credentials (what a connection keeps).
Target Anonymous(Target target);

} // namespace pyl::provider::amqp
