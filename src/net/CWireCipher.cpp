/*
 * Reads the wire keys from hexadecimal settings and runs AES over message buffers in place. The
 * keys are accepted only as a complete set, and the two cipher functions keep nothing between
 * calls.
 */
#include "net/CWireCipher.h"

#include "base/GString.h"

#include <Poco/Util/AbstractConfiguration.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <string>

namespace {

bool readBlock(const Poco::Util::AbstractConfiguration& settings, const char* key, CCipherKeys::Block& out)
{
    const std::string text = settings.getString(key, "");
    // The exact length check keeps both indexes below inside the text.
    if (text.size() != 2 * out.size())
        return false;
    for (size_t i = 0; i < out.size(); ++i) {
        const int32_t high = hexDigitValue(static_cast<unsigned char>(text[2 * i]));
        const int32_t low = hexDigitValue(static_cast<unsigned char>(text[2 * i + 1]));
        if (high < 0 || low < 0)
            return false;
        // Two digits make a byte, high one first: "1f" gives 1 * 16 + 15 = 31.
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace

std::optional<CCipherKeys> readCollaborationKeys(const Poco::Util::AbstractConfiguration& settings)
{
    CCipherKeys keys;
    if (!readBlock(settings, "Collaboration.sendKey", keys.sendKey) ||
        !readBlock(settings, "Collaboration.sendIV", keys.sendIV) ||
        !readBlock(settings, "Collaboration.receiveKey", keys.receiveKey) ||
        !readBlock(settings, "Collaboration.receiveIV", keys.receiveIV))
        return std::nullopt;
    return keys;
}

void encipherMessage(const CCipherKeys::Block& key, const CCipherKeys::Block& iv, uint8_t* bytes, size_t count)
{
    // A new cipher object restarts from the IV, so one call must cover one whole message, split
    // where the other end splits it.
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), iv.data());
    // CFB needs no padding, so the byte count stays the same.
    cipher.ProcessData(bytes, bytes, count);
}

void decipherMessage(const CCipherKeys::Block& key, const CCipherKeys::Block& iv, uint8_t* bytes, size_t count)
{
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cipher(key.data(), key.size(), iv.data());
    cipher.ProcessData(bytes, bytes, count);
}
