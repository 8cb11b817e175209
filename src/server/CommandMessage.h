#pragma once

// One command of the page: a 32-bit little-endian length n, n bytes of JSON (an object whose member "0" is
// the command name and "1" to "5" its arguments) and the rest, a file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

class CommandMessage {
public:
    // Objects and arrays nest at most this deep, the command's own object counting as the first level.
    static constexpr int kDepthLimit = 4;
    static constexpr size_t kDefaultJsonLimit = 64 * 1024;

    enum class Outcome {
        Command,
        BadLength,   // too short for a command, or a JSON length that does not fit the message
        ParseError,  // the JSON text does not parse as an object
        TooDeep,
        TooLong,     // the JSON text is longer than the limit
        NoName,      // no string member "0"
    };

    struct Argument {
        bool present = false;
        bool isString = false;
        bool isNumber = false;
        std::string text;
        int32_t number = 0;
    };

    // Decodes message; the payload points into it. jsonLimit bounds the JSON text in bytes.
    Outcome parse(const uint8_t* message, size_t length, size_t jsonLimit = kDefaultJsonLimit);
    // Why the last parse did not give a command, for the page.
    const std::string& reason() const { return reason_; }

    const std::string& name() const { return name_; }
    bool is(const char* command) const { return name_ == command; }
    // kinds names each argument from "1" on: 's' a string, 'n' a number (an integer within 32 bits; a
    // fraction is cut towards zero), any other character one not looked at. An argument that is present
    // with another type fails: false with the reason.
    bool checkArguments(const char* kinds, std::string& reason) const;
    // A missing or non-string argument is the empty text; a missing or non-number one is 0.
    const std::string& text(int index) const;
    int32_t number(int index) const;
    bool hasNumber(int index) const;
    const uint8_t* payload() const { return payload_; }
    size_t payloadSize() const { return payloadSize_; }

private:
    Outcome refuse(Outcome outcome, std::string reason);

    std::string name_;
    std::string reason_;
    static constexpr int kLastArgument = 5;
    Argument arguments_[kLastArgument + 1];
    const uint8_t* payload_ = nullptr;
    size_t payloadSize_ = 0;
};
