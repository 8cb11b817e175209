#include "server/CommandMessage.h"

#include <cmath>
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
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace {

constexpr size_t kLengthBytes = 4;
// Shorter messages carry no command.
constexpr size_t kShortestMessage = 6;
constexpr int kMemberCount = 6;

const std::string& emptyText()
{
    static const std::string empty;
    return empty;
}

// Takes the members "0" to "5" of the top object as the parse goes, so no document is built; refuses
// nesting past the depth limit, which ends the parse there.
class MemberReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MemberReader> {
public:
    explicit MemberReader(CommandMessage::Argument* arguments) : arguments_(arguments) {}

    bool tooDeep() const { return tooDeep_; }

    bool StartObject() { return enter(); }
    bool StartArray() { return enter(); }
    bool EndObject(rapidjson::SizeType) { return leave(); }
    bool EndArray(rapidjson::SizeType) { return leave(); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        current_ = nullptr;
        if (depth_ == 1 && length == 1 && text[0] >= '0' && text[0] < '0' + kMemberCount) {
            CommandMessage::Argument& argument = arguments_[text[0] - '0'];
            // The first of repeated members counts.
            if (!argument.present) {
                argument.present = true;
                current_ = &argument;
            }
        }
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        if (CommandMessage::Argument* argument = take()) {
            argument->isString = true;
            argument->text.assign(text, length);
        }
        return true;
    }
    bool Int(int value) { return integer(value); }
    bool Uint(unsigned value) { return integer(value); }
    bool Int64(int64_t value) { return integer(static_cast<double>(value)); }
    bool Uint64(uint64_t value) { return integer(static_cast<double>(value)); }
    bool Double(double value) { return integer(value); }
    // Values of no argument type (null, booleans) leave the member present and typeless.
    bool Default()
    {
        take();
        return true;
    }

private:
    bool enter()
    {
        take();
        if (++depth_ > CommandMessage::kDepthLimit) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }
    bool leave()
    {
        --depth_;
        return true;
    }
    // The member the value at hand belongs to, once.
    CommandMessage::Argument* take()
    {
        CommandMessage::Argument* argument = depth_ == 1 ? current_ : nullptr;
        if (depth_ == 1)
            current_ = nullptr;
        return argument;
    }
    bool integer(double value)
    {
        // A fraction is cut towards zero; a value beyond 32 bits is no number.
        CommandMessage::Argument* argument = take();
        if (argument != nullptr && std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0) {
            argument->isNumber = true;
            argument->number = static_cast<int32_t>(value);
        }
        return true;
    }

    CommandMessage::Argument* arguments_;
    CommandMessage::Argument* current_ = nullptr;
    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

CommandMessage::Outcome CommandMessage::refuse(Outcome outcome, std::string reason)
{
    reason_ = std::move(reason);
    return outcome;
}

CommandMessage::Outcome CommandMessage::parse(const uint8_t* message, size_t length, size_t jsonLimit)
{
    name_.clear();
    reason_.clear();
    for (Argument& argument : arguments_)
        argument = Argument{};
    payload_ = nullptr;
    payloadSize_ = 0;
    if (message == nullptr || length < kShortestMessage)
        return refuse(Outcome::BadLength, "message of " + std::to_string(length) + " bytes holds no command");
    const uint32_t raw = uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16 |
                         uint32_t(message[3]) << 24;
    // The length is checked against the message, so the text never reaches past it; it is told as the
    // unsigned number it is.
    if (raw > length - kLengthBytes)
        return refuse(Outcome::BadLength, "length prefix " + std::to_string(raw) + " does not fit the " +
                                              std::to_string(length - kLengthBytes) + " bytes after it");
    const int32_t jsonLength = static_cast<int32_t>(raw);

    // The parse runs iteratively and stops at the first level too deep, so a deep text costs neither stack
    // nor time; depth is told before length.
    Argument members[kMemberCount];
    MemberReader memberReader(members);
    rapidjson::MemoryStream stream(reinterpret_cast<const char*>(message + kLengthBytes),
                                   static_cast<size_t>(jsonLength));
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, memberReader);
    if (memberReader.tooDeep())
        return refuse(Outcome::TooDeep, "JSON nested deeper than " + std::to_string(kDepthLimit) + " levels");
    if (static_cast<size_t>(jsonLength) > jsonLimit)
        return refuse(Outcome::TooLong, "JSON text of " + std::to_string(jsonLength) + " bytes, longer than " +
                                            std::to_string(jsonLimit));
    if (result.IsError())
        return refuse(Outcome::ParseError, std::string("unreadable JSON at byte ") +
                                               std::to_string(result.Offset()) + ": " +
                                               rapidjson::GetParseError_En(result.Code()));
    payload_ = message + kLengthBytes + jsonLength;
    payloadSize_ = length - kLengthBytes - static_cast<size_t>(jsonLength);
    for (int i = 0; i < kMemberCount; ++i)
        arguments_[i] = std::move(members[i]);
    if (!arguments_[0].isString)
        return refuse(Outcome::NoName, "no command name");
    name_ = arguments_[0].text;
    return Outcome::Command;
}

bool CommandMessage::checkArguments(const char* kinds, std::string& reason) const
{
    for (int i = 1; i < kMemberCount && kinds[i - 1] != '\0'; ++i) {
        const Argument& argument = arguments_[i];
        if (!argument.present)
            continue;
        if (kinds[i - 1] == 's' && !argument.isString) {
            reason = "argument " + std::to_string(i) + " is not a string";
            return false;
        }
        if (kinds[i - 1] == 'n' && !argument.isNumber) {
            reason = "argument " + std::to_string(i) + " is not a number within 32 bits";
            return false;
        }
    }
    return true;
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
