#pragma once
// An owned media type record: the format block and object reference are freed with it.

#include "platform/dshow/DShowTypes.h"

class MediaType {
public:
    MediaType() : type_{} {}
    explicit MediaType(const AM_MEDIA_TYPE& type) : type_{} { copyMediaType(type_, type); }
    MediaType(const MediaType& other) : type_{} { copyMediaType(type_, other.type_); }
    MediaType& operator=(const MediaType& other)
    {
        if (this != &other) {
            freeMediaType(type_);
            copyMediaType(type_, other.type_);
        }
        return *this;
    }
    ~MediaType() { freeMediaType(type_); }

    const AM_MEDIA_TYPE& get() const { return type_; }
    AM_MEDIA_TYPE& get() { return type_; }
    // Replaces the format block with a copy of count bytes.
    bool setFormat(const GUID& formatType, const void* bytes, uint32_t count);

    // A video type with a VIDEOINFOHEADER for width x height pixels of the subtype's layout.
    static MediaType video(const GUID& subtype, int32_t width, int32_t height, REFERENCE_TIME frameTime);
    // 16-bit PCM.
    static MediaType pcm(uint32_t sampleRate, uint16_t channels);
    // Bytes of one width x height frame of a video subtype this layer decodes to, 0 for others.
    static uint64_t frameBytes(const GUID& subtype, int64_t width, int64_t height);

private:
    AM_MEDIA_TYPE type_;
};
