// Error classes of the bus-access library, and the report of a caught exception.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace ZEB {

// A request failed at the bus level (no reply in time, a failed reply, a message
// that could not be encoded); what() gives the reason.
class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ZEB

namespace ZEBCommManagement {

// A message could not be handed to the bus, or there is no connection to the
// server; what() gives the reason.
class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace ZEBCommManagement

namespace ZEB {

// Logs a caught exception: the prefix under ZEB_GEN_NERR, then the
// continuation lines "  Exception Type: <type>" and "  Reason: <what()>".
// Nothing when the ZEB_GEN_NERR bit is clear. Never throws.
void ReportException(const char* prefix, const std::exception& e) noexcept;

} // namespace ZEB
