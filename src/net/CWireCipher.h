#pragma once

// The collaboration wire's keys and its cipher: AES-128 in CFB mode with 128-bit feedback, started from
// the IV again for every message. The keys come from the settings "Collaboration.sendKey",
// "Collaboration.sendIV", "Collaboration.receiveKey" and "Collaboration.receiveIV", 32 hex digits each;
// there are no built-in values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Poco::Util {
class AbstractConfiguration;
}

struct CCipherKeys {
    using Block = std::array<uint8_t, 16>;
    Block sendKey{};
    Block sendIV{};
    Block receiveKey{};
    Block receiveIV{};
};

// The four settings, or nothing when any is missing or not 32 hex digits.
std::optional<CCipherKeys> readCollaborationKeys(const Poco::Util::AbstractConfiguration& settings);

void encipherMessage(const CCipherKeys::Block& key, const CCipherKeys::Block& iv, uint8_t* bytes, size_t count);
void decipherMessage(const CCipherKeys::Block& key, const CCipherKeys::Block& iv, uint8_t* bytes, size_t count);
