// Service and client records: who talks to whom on the bus.
//
// ServiceInfo describes a service as the registrar knows it (its kind, its
// identity and the queue it listens on), ClientInfo describes a client to the
// registrar and to a service's session manager, and GUSID is the 128-bit
// identity of a service. All three are plain values; their XML form belongs to
// the registrar codec.
#pragma once

#include <cstdint>
#include <string>

#include "Interfaces/Common/ZEBCommManagement.h"

namespace ZEBRegistrar {
namespace RegistrationServices {

// The 128-bit service id: four 32-bit words, w1 the least significant. All
// four 0 means no id.
struct GUSID {
    uint32_t w1 = 0;
    uint32_t w2 = 0;
    uint32_t w3 = 0;
    uint32_t w4 = 0;

    // All four words 0.
    void Clear() { w1 = w2 = w3 = w4 = 0; }
    bool IsNull() const { return w1 == 0 && w2 == 0 && w3 == 0 && w4 == 0; }
    bool operator==(const GUSID& other) const = default;

    // Reads "{w4-w3-w2-w1}": one separator character before each of the four
    // hexadecimal numbers (digits in either case; a number ends at the first
    // character that is not a hexadecimal digit); nothing after w1 is read. An
    // empty text gives all four words 0. A short or malformed text stops at
    // the first word that cannot be read (no digit, or more than 32 bits):
    // that word and the ones after it keep their values.
    void FromString(const std::string& text);
    // "{w4-w3-w2-w1}", each word as eight upper-case hexadecimal digits.
    std::string ToString() const;
};

// A version triple.
struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t subminor = 0;

    bool operator==(const Version& other) const = default;
};

// A service as the registrar knows it. Times are seconds since 1970 (UTC),
// 0 when not known. The maker of a record sets the category, the versions and
// the times; they start at 0 so that no field is ever undefined.
struct ServiceInfo {
    int16_t category = 0; // kind of service, a registrar category code
    Version categoryVersion;
    GUSID id;
    std::string name;
    std::string description;
    std::string vendorId;
    Version vendorVersion;
    ZEBCommManagement::SAP servicePath; // the queue on which the service receives requests
    std::string userDescription;
    int64_t creationTime = 0;
    int64_t lastUpdateTime = 0;
};

// A client as the registrar and a session manager see it.
struct ClientInfo {
    Version categoryVersion;
    std::string name;
    std::string description; // the Java bridge puts process id, host name and address here
    std::string vendorId;
    Version vendorVersion;
    ZEBCommManagement::SAP clientPath; // the client's own reply queue, when known
    int32_t sessionId = 0;             // the session the client holds, when it holds one
};

} // namespace RegistrationServices
} // namespace ZEBRegistrar
