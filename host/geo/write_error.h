// A map file that could not be written; the message names the file.
#pragma once

#include <stdexcept>

namespace host::geo {

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace host::geo
