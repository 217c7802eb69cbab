#pragma once

#include <stdexcept>
#include <string>

namespace vardentil {

// The one error type that platform services raise. It carries the text the user sees.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Raised when the user cancels a listing; it ends the listing the way an error does, but
// there is nothing to tell the user.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("Listing cancelled") {}
};

}  // namespace vardentil
