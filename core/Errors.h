#pragma once

#include <stdexcept>
#include <string>

namespace oribel {

// A failure that ends the command it happens in and is shown in the standard error box.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should hold a number does not.
class ConvertError : public Error {
public:
    using Error::Error;
};

// An input/output failure, with the system's error number and its user-facing text.
class IoError : public Error {
public:
    explicit IoError(int errorNumber);
    int ErrorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

// The text shown for an input/output failure with the system error number `errorNumber`
// (an errno value): "File not found", "Invalid filename", "Too many open files",
// "File access denied", or "I/O error <number>" for everything else.
std::string IoErrorText(int errorNumber);

// The standard error box ends its message with a full stop unless the last byte already sorts at
// or below "." (as "!", ")" or "." do). An empty message stays empty.
std::string WithFullStop(std::string message);

} // namespace oribel
