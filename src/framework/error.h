// Vantrel's one exception type: a message text for the standard error box.
// Raised by the program's own checks; caught only at Windows callback
// boundaries, where the application object shows it.
#pragma once

#include <exception>
#include <string>

class TError : public std::exception {
public:
    explicit TError(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// printf-style text for an error message.
std::string Format(const char* format, ...);
