// What the writers and readers of a results folder throw: a file that cannot
// be written, moved or read back, with the operating system's reason or what
// is wrong with it.
#pragma once

#include <stdexcept>

namespace host {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace host
