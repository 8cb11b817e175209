#include "server/CommandMessage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

// The JSON library's parse stack starts as a null pointer and adds its first offset to it, which clang's
// pointer-overflow check reports although the result is never used; the library's own code is exempted
// (the standard headers it includes come first above, so they keep their declarations as they are).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace {

constexpr size_t kLengthBytes = 4;
// Shorter messages carry no command.
constexpr size_t kShortestMessage = 6;

const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}

}  // namespace

CommandMessage::Outcome CommandMessage::parse(const uint8_t* message, size_t length)
{
    name_.clear();
    for (Argument& argument : arguments_)
        argument = Argument{};
    payload_ = nullptr;
    payloadSize_ = 0;
    if (message == nullptr || length < kShortestMessage)
        return Outcome::Ignored;
    const uint32_t raw = uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16 |
                         uint32_t(message[3]) << 24;
    const int32_t jsonLength = static_cast<int32_t>(raw);
    // The length is checked against the message, so the text never reaches past it.
    if (jsonLength < 0 || static_cast<size_t>(jsonLength) > length - kLengthBytes)
        return Outcome::Ignored;
    const char* json = reinterpret_cast<const char*>(message + kLengthBytes);
    rapidjson::Document document;
    document.Parse(json, static_cast<size_t>(jsonLength));
    if (document.HasParseError() || !document.IsObject())
        return Outcome::ParseError;
    payload_ = message + kLengthBytes + jsonLength;
    payloadSize_ = length - kLengthBytes - static_cast<size_t>(jsonLength);

    static const char* const kMembers[] = {"0", "1", "2", "3", "4", "5"};
    for (int i = 0; i <= kLastArgument; ++i) {
        if (!document.HasMember(kMembers[i]))
            continue;
        Argument& argument = arguments_[i];
        const rapidjson::Value& value = document[kMembers[i]];
        if (value.IsString()) {
            argument.isString = true;
            argument.text.assign(value.GetString(), value.GetStringLength());
        } else if (value.IsInt()) {
            argument.isNumber = true;
            argument.number = value.GetInt();
        } else if (value.IsNumber()) {
            // A fraction is cut towards zero; a value beyond 32 bits is no number.
            const double number = value.GetDouble();
            if (std::isfinite(number) && number > -2147483649.0 && number < 2147483648.0) {
                argument.isNumber = true;
                argument.number = static_cast<int32_t>(number);
            }
        }
    }
    if (!arguments_[0].isString)
        return Outcome::NoName;
    name_ = arguments_[0].text;
    return Outcome::Command;
}

bool CommandMessage::is(const char* command) const
{
    const size_t length = std::strlen(command);
    return name_.size() >= length && name_.compare(0, length, command) == 0;
}

const std::string& CommandMessage::text(int index) const
{
    return index >= 1 && index <= kLastArgument && arguments_[index].isString ? arguments_[index].text : emptyText();
}

int32_t CommandMessage::number(int index) const
{
    return hasNumber(index) ? arguments_[index].number : 0;
}

bool CommandMessage::hasNumber(int index) const
{
    return index >= 1 && index <= kLastArgument && arguments_[index].isNumber;
}
