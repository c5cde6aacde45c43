// Shared types of the bus-access library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ZEB {

// A request failed at the bus level (no reply in time, a failed reply, a message
// that could not be encoded); what() gives the reason.
class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ZEB

// Bus-communication log-mask word and its bits; each bit's name is the
// log-type text of its lines. Errors go to the main and the error log.
inline uint32_t zebCommLogMask = 0x3;
constexpr uint32_t ZEB_COMM_ERR_MASK = 0x1;
constexpr uint32_t ZEB_COMM_NERR_MASK = 0x2;
constexpr uint32_t ZEB_COMM_FLOW_MASK = 0x4;
constexpr uint32_t ZEB_COMM_REG_ED_MASK = 0x8;
constexpr uint32_t ZEB_COMM_SESS_ED_MASK = 0x10;
constexpr uint32_t ZEB_COMM_MESSAGE_MASK = 0x20;
constexpr uint32_t ZEB_COMM_GDA_ED_MASK = 0x40;
constexpr uint32_t ZEB_COMM_HSDA_ED_MASK = 0x80;
constexpr uint32_t ZEB_COMM_TSDA_ED_MASK = 0x100;
constexpr uint32_t ZEB_COMM_REG_MSG_MASK = 0x200;
constexpr uint32_t ZEB_COMM_SESS_MSG_MASK = 0x400;
constexpr uint32_t ZEB_COMM_GDA_MSG_MASK = 0x800;
constexpr uint32_t ZEB_COMM_HSDA_MSG_MASK = 0x1000;
constexpr uint32_t ZEB_COMM_TSDA_MSG_MASK = 0x2000;
inline const char* const ZEB_COMM_ERR = "ZEB_COMM_ERR";
inline const char* const ZEB_COMM_NERR = "ZEB_COMM_NERR";
inline const char* const ZEB_COMM_FLOW = "ZEB_COMM_FLOW";
inline const char* const ZEB_COMM_REG_ED = "ZEB_COMM_REG_ED";
inline const char* const ZEB_COMM_SESS_ED = "ZEB_COMM_SESS_ED";
inline const char* const ZEB_COMM_MESSAGE = "ZEB_COMM_MESSAGE";
inline const char* const ZEB_COMM_GDA_ED = "ZEB_COMM_GDA_ED";
inline const char* const ZEB_COMM_HSDA_ED = "ZEB_COMM_HSDA_ED";
inline const char* const ZEB_COMM_TSDA_ED = "ZEB_COMM_TSDA_ED";
inline const char* const ZEB_COMM_REG_MSG = "ZEB_COMM_REG_MSG";
inline const char* const ZEB_COMM_SESS_MSG = "ZEB_COMM_SESS_MSG";
inline const char* const ZEB_COMM_GDA_MSG = "ZEB_COMM_GDA_MSG";
inline const char* const ZEB_COMM_HSDA_MSG = "ZEB_COMM_HSDA_MSG";
inline const char* const ZEB_COMM_TSDA_MSG = "ZEB_COMM_TSDA_MSG";
