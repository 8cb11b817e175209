#pragma once
// Binary X3D documents written bit by bit as ITU-T X.891 lays them out, without the project's encoder: a
// reader checked against them reads what another writer would write. Element indexes are those of the X3D
// binary encoding's element table (Shape 1, Appearance 2, Material 3, Transform 6, Box 30, counted from 1);
// names given as text are written literally.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace handmadefi {

class Document {
public:
    // Identification, version, and an initial vocabulary naming only the external vocabulary uri.
    explicit Document(std::string_view vocabularyUri)
    {
        bytes_ = std::string("\xE0\x00\x00\x01", 4);
        put(0, 1);
        put(0x20, 7);  // optional components: the initial vocabulary alone
        put(0, 3);
        put(0x1000, 13);  // the initial vocabulary: an external vocabulary alone
        put(0, 1);
        octetsFromSecondBit(vocabularyUri);
    }

    // An element by its table index (1 to 2080), with attributes given as literal names and text values.
    void element(uint32_t index, const std::vector<std::pair<std::string, std::string>>& attributes = {})
    {
        align();
        put(0, 1);
        put(attributes.empty() ? 0 : 1, 1);
        if (index <= 32) {
            put(0, 1);
            put(index - 1, 5);
        } else {
            put(4, 3);
            put(index - 33, 11);
        }
        writeAttributes(attributes);
    }

    // An element named literally.
    void element(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes = {})
    {
        align();
        put(0, 1);
        put(attributes.empty() ? 0 : 1, 1);
        put(0xF, 4);  // a literal qualified name
        put(0, 2);    // without prefix and namespace
        put(0, 1);    // the local name as a literal
        octetsFromSecondBit(name);
        writeAttributes(attributes);
    }

    // Ends the innermost open element, or with none open the document: a terminator of four bits, two of
    // which share an octet.
    void end() { put(0xF, 4); }

    std::string finish()
    {
        align();
        return bytes_;
    }

private:
    // Items start on an octet: four bits of padding after a lone terminator.
    void align()
    {
        if (bit_ == 4)
            put(0, 4);
    }

    void writeAttributes(const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        if (attributes.empty())
            return;
        for (const auto& [name, value] : attributes) {
            put(0, 1);
            put(0x1E, 5);  // a literal qualified name
            put(0, 2);
            put(0, 1);
            octetsFromSecondBit(name);
            put(0, 1);  // a literal value
            put(0, 1);  // not added to the table
            put(0, 2);  // UTF-8
            if (value.size() <= 8) {
                put(0, 1);
                put(static_cast<uint32_t>(value.size() - 1), 3);
            } else {
                put(2, 2);
                put(0, 2);
                put(static_cast<uint32_t>(value.size() - 9), 8);
            }
            text(value);
        }
        put(0xF, 4);  // the attribute list's terminator
    }

    // A non-empty octet string of at most 64 octets, its length starting on the second bit.
    void octetsFromSecondBit(std::string_view octets)
    {
        put(0, 1);
        put(static_cast<uint32_t>(octets.size() - 1), 6);
        text(octets);
    }

    void text(std::string_view octets)
    {
        for (char c : octets)
            put(static_cast<uint8_t>(c), 8);
    }

    void put(uint32_t value, int32_t count)
    {
        for (int32_t i = count - 1; i >= 0; --i) {
            if (bit_ == 0)
                bytes_ += '\0';
            if ((value >> i & 1u) != 0)
                bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> bit_));
            bit_ = (bit_ + 1) % 8;
        }
    }

    std::string bytes_;
    int32_t bit_ = 0;
};

}  // namespace handmadefi
