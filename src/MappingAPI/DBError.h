// The mapping API's exception.
#pragma once

#include <stdexcept>
#include <string>

namespace MappingAPI {

class DBError : public std::runtime_error {
public:
    explicit DBError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace MappingAPI
