#pragma once

// One command of the page: a 32-bit little-endian length n, n bytes of JSON (an object whose member "0" is
// the command name and "1" to "5" its arguments) and the rest, a file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

class CommandMessage {
public:
    enum class Outcome {
        Ignored,     // too short, or a JSON length that does not fit the message
        ParseError,  // the JSON text does not parse as an object
        NoName,      // no string member "0"
        Command,
    };

    struct Argument {
        bool isString = false;
        bool isNumber = false;
        std::string text;
        int32_t number = 0;
    };

    // Decodes message; the payload points into it.
    Outcome parse(const uint8_t* message, size_t length);

    const std::string& name() const { return name_; }
    // Whether the name begins with command (a longer name selects the command too).
    bool is(const char* command) const;
    // A missing or non-string argument is the empty text; a missing or non-number one is 0.
    const std::string& text(int index) const;
    int32_t number(int index) const;
    bool hasNumber(int index) const;
    const uint8_t* payload() const { return payload_; }
    size_t payloadSize() const { return payloadSize_; }

private:
    std::string name_;
    static constexpr int kLastArgument = 5;
    Argument arguments_[kLastArgument + 1];
    const uint8_t* payload_ = nullptr;
    size_t payloadSize_ = 0;
};
