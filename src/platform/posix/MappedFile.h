#pragma once
// A whole file mapped read-only for as long as the object lives. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the file cannot be opened or mapped (a directory, an empty file included); errno's value
    // stays in error().
    bool map(const std::string& path);
    void unmap();

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    int error() const { return error_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int error_ = 0;
};
