// Error values: a domain, a code and a localized description, like the ones the engine
// hands to the screens when a file cannot be opened.
#pragma once

#include <string>

namespace foundation {

struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    Error() = default;
    Error(std::string d, int c, std::string description)
        : domain(std::move(d)), code(c), localizedDescription(std::move(description)) {}
};

}  // namespace foundation
