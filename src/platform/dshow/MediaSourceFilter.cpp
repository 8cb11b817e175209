#include "platform/dshow/MediaSourceFilter.h"

#include "platform/com/ComClassTable.h"
#include "platform/com/ComCreate.h"
#include "platform/ffmpeg/FFmpegApi.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

constexpr int kIoBufferBytes = 32768;
constexpr uint32_t kMaxExtraBytes = 1u << 20;
constexpr int kMaxStreams = 64;
// Containers the source reads; playlists, concatenation and network manifests are not among them.
constexpr const char* kContainers =
    "avi,asf,mov,matroska,mpeg,mpegts,flv,ogg,wav,mp3,aac,flac,m4v,h264,hevc,mjpeg,gif,ivf,yuv4mpegpipe";

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    uint32_t read = 0;
    const HRESULT hr = static_cast<IStream*>(opaque)->Read(buffer, static_cast<uint32_t>(size), &read);
    if (FAILED(hr))
        return AVERROR(EIO);
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

int64_t seekStream(void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<IStream*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        STATSTG stat{};
        return SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? static_cast<int64_t>(stat.cbSize.QuadPart) : -1;
    }
    LARGE_INTEGER move{};
    move.QuadPart = offset;
    const uint32_t origin = (whence & 0xFF) == SEEK_CUR ? STREAM_SEEK_CUR
                            : (whence & 0xFF) == SEEK_END ? STREAM_SEEK_END
                                                           : STREAM_SEEK_SET;
    ULARGE_INTEGER position{};
    return SUCCEEDED(stream->Seek(move, origin, &position)) ? static_cast<int64_t>(position.QuadPart) : -1;
}

// Every file the library asks for besides the one given is refused.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

int64_t toUnits(const FFmpegApi& api, int64_t value, AVRational base)
{
    return api.av_rescale_q(value, base, AVRational{1, static_cast<int>(kUnitsPerSecond)});
}

MediaType packetType(const AVStream& stream)
{
    const AVCodecParameters& codec = *stream.codecpar;
    MediaPacketFormat head{};
    head.codecId = codec.codec_id;
    head.codecTag = static_cast<int32_t>(codec.codec_tag);
    head.width = codec.width;
    head.height = codec.height;
    head.pixelFormat = codec.format;
    head.sampleFormat = codec.format;
    head.sampleRate = codec.sample_rate;
    head.channels = codec.ch_layout.nb_channels;
    head.blockAlign = codec.block_align;
    head.bitsPerCodedSample = codec.bits_per_coded_sample;
    head.bitRate = codec.bit_rate;
    head.timeBaseNum = stream.time_base.num;
    head.timeBaseDen = stream.time_base.den;
    head.extraBytes = codec.extradata != nullptr && codec.extradata_size > 0
                          ? std::min<uint32_t>(static_cast<uint32_t>(codec.extradata_size), kMaxExtraBytes)
                          : 0;
    MediaType type;
    type.get().majortype = codec.codec_type == AVMEDIA_TYPE_VIDEO ? MEDIATYPE_Video : MEDIATYPE_Audio;
    type.get().subtype = MEDIASUBTYPE_MediaPacket;
    type.get().bTemporalCompression = 1;
    if (type.setFormat(FORMAT_MediaPacket, nullptr, mediaPacketFormatBytes(head))) {
        std::memcpy(type.get().pbFormat, &head, sizeof head);
        if (head.extraBytes != 0)
            std::memcpy(type.get().pbFormat + sizeof head, codec.extradata, head.extraBytes);
    }
    return type;
}

}  // namespace

uint32_t mediaPacketFormatBytes(const MediaPacketFormat& format)
{
    return static_cast<uint32_t>(sizeof format) + format.extraBytes;
}

MediaSourceFilter::MediaSourceFilter(const CLSID& clsid, const FFmpegApi& api)
    : FilterBase(clsid, AM_FILTER_MISC_FLAGS_IS_SOURCE), api_(api)
{
}

MediaSourceFilter::~MediaSourceFilter()
{
    stopStreaming();
    close();
}

HRESULT MediaSourceFilter::create(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object)
{
    const FFmpegApi* api = ffmpegApi();
    if (api == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return handOutCreated(new (std::nothrow) MediaSourceFilter(clsid, *api), outer, iid, object);
}

HRESULT MediaSourceFilter::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IFileSourceFilter)
        return comHandOut(static_cast<IFileSourceFilter*>(this), object);
    if (iid == IID_IMediaSeeking)
        return comHandOut(static_cast<IMediaSeeking*>(this), object);
    return FilterBase::QueryInterface(iid, object);
}

void MediaSourceFilter::close()
{
    if (format_ != nullptr)
        api_.avformat_close_input(&format_);
    if (io_ != nullptr) {
        api_.av_freep(&io_->buffer);
        api_.avio_context_free(&io_);
    }
    input_.reset();
}

HRESULT MediaSourceFilter::Load(const wchar_t* fileName, const AM_MEDIA_TYPE*)
{
    if (fileName == nullptr)
        return E_POINTER;
    if (format_ != nullptr || state() != State_Stopped)
        return E_UNEXPECTED;
    ComRef<IGraphHost> host = graphHost();
    if (!host)
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    IStream* opened = nullptr;
    HRESULT hr = host.get()->OpenMedia(fileName, &opened);
    if (FAILED(hr) || opened == nullptr)
        return FAILED(hr) ? hr : E_FAIL;
    input_.assign(opened);
    opened->Release();

    auto* buffer = static_cast<unsigned char*>(api_.av_malloc(kIoBufferBytes));
    io_ = buffer != nullptr ? api_.avio_alloc_context(buffer, kIoBufferBytes, 0, input_.get(), readPacket, nullptr,
                                                  seekStream)
                            : nullptr;
    format_ = io_ != nullptr ? api_.avformat_alloc_context() : nullptr;
    if (format_ == nullptr) {
        api_.av_free(buffer);
        close();
        return E_OUTOFMEMORY;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = refuseNestedOpen;
    format_->format_whitelist = api_.av_strdup(kContainers);
    format_->protocol_whitelist = api_.av_strdup("none");
    if (api_.avformat_open_input(&format_, "", nullptr, nullptr) < 0) {
        close();
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    const uint64_t cap = host.get()->MaxFrameBytes();
    const auto tooLarge = [cap](const AVCodecParameters& codec) {
        return codec.codec_type == AVMEDIA_TYPE_VIDEO &&
               MediaType::frameBytes(MEDIASUBTYPE_RGB32, codec.width, codec.height) > cap;
    };
    if (format_->nb_streams > kMaxStreams) {
        close();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // Frames past the owner's cap are refused before anything decodes them.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (tooLarge(*format_->streams[i]->codecpar)) {
            close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
    std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
    const int64_t maxPixels = static_cast<int64_t>(std::min<uint64_t>(cap / 4, INT32_MAX));
    for (AVDictionary*& option : options) {
        api_.av_dict_set_int(&option, "max_pixels", maxPixels, 0);
        api_.av_dict_set_int(&option, "threads", 1, 0);
    }
    const int found = api_.avformat_find_stream_info(format_, options.data());
    for (AVDictionary*& option : options)
        api_.av_dict_free(&option);
    if (found < 0) {
        close();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    bool hasVideo = false;
    bool hasAudio = false;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream& stream = *format_->streams[i];
        const AVMediaType kind = stream.codecpar->codec_type;
        if (tooLarge(*stream.codecpar)) {
            close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
        if ((kind == AVMEDIA_TYPE_VIDEO && !hasVideo) || (kind == AVMEDIA_TYPE_AUDIO && !hasAudio)) {
            if (kind == AVMEDIA_TYPE_VIDEO && (stream.codecpar->width <= 0 || stream.codecpar->height <= 0))
                continue;
            (kind == AVMEDIA_TYPE_VIDEO ? hasVideo : hasAudio) = true;
            PinBase& pin = addPin(PINDIR_OUTPUT, kind == AVMEDIA_TYPE_VIDEO ? L"Video" : L"Audio");
            outputs_.push_back(Output{static_cast<int>(i), &pin, packetType(stream)});
        }
    }
    if (outputs_.empty()) {
        close();
        return VFW_E_UNSUPPORTED_STREAM;
    }
    duration_ = format_->duration > 0 ? toUnits(api_, format_->duration, AVRational{1, AV_TIME_BASE}) : 0;
    fileName_ = fileName;
    return S_OK;
}

HRESULT MediaSourceFilter::GetCurFile(wchar_t** fileName, AM_MEDIA_TYPE* type)
{
    if (fileName == nullptr)
        return E_POINTER;
    *fileName = nullptr;
    if (type != nullptr)
        *type = AM_MEDIA_TYPE{};
    if (fileName_.empty())
        return S_FALSE;
    *fileName = coTaskCopyText(fileName_.c_str(), fileName_.size());
    return *fileName != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::vector<MediaType> MediaSourceFilter::outputTypes(PinBase& pin)
{
    for (const Output& output : outputs_)
        if (output.pin == &pin)
            return {output.type};
    return {};
}

HRESULT MediaSourceFilter::Stop()
{
    FilterBase::Stop();
    stopStreaming();
    return S_OK;
}

HRESULT MediaSourceFilter::Pause()
{
    FilterBase::Pause();
    startStreaming();
    return S_OK;
}

HRESULT MediaSourceFilter::Run(REFERENCE_TIME start)
{
    FilterBase::Run(start);
    startStreaming();
    return S_OK;
}

void MediaSourceFilter::startStreaming()
{
    if (thread_.joinable() || format_ == nullptr)
        return;
    stopping_ = false;
    thread_ = std::thread([this] { stream(); });
}

void MediaSourceFilter::stopStreaming()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

void MediaSourceFilter::stream()
{
    const int64_t firstTime = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
    if (startPosition_ > 0) {
        const int64_t target = firstTime + api_.av_rescale(startPosition_, AV_TIME_BASE, kUnitsPerSecond);
        api_.avformat_seek_file(format_, -1, INT64_MIN, target, target, 0);
    } else {
        api_.avio_seek(format_->pb, 0, SEEK_SET);
        api_.avformat_seek_file(format_, -1, INT64_MIN, firstTime, firstTime, 0);
    }
    AVPacket* packet = api_.av_packet_alloc();
    std::vector<bool> open(outputs_.size(), true);
    size_t openCount = outputs_.size();
    while (packet != nullptr && !stopping_ && openCount != 0 && api_.av_read_frame(format_, packet) >= 0) {
        for (size_t i = 0; i < outputs_.size(); ++i) {
            if (outputs_[i].streamIndex != packet->stream_index || !open[i])
                continue;
            const AVStream& stream = *format_->streams[packet->stream_index];
            ComRef<MediaSample> sample = MediaSample::create(static_cast<size_t>(packet->size));
            if (!sample)
                break;
            if (packet->size > 0)
                std::memcpy(sample.get()->bytes().data(), packet->data, static_cast<size_t>(packet->size));
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (pts != AV_NOPTS_VALUE) {
                const int64_t offset = api_.av_rescale_q(firstTime, AVRational{1, AV_TIME_BASE}, stream.time_base);
                sample.get()->hasTime = true;
                sample.get()->start = toUnits(api_, pts - offset, stream.time_base);
                sample.get()->end = sample.get()->start + std::max<int64_t>(toUnits(api_, packet->duration, stream.time_base), 1);
            }
            sample.get()->syncPoint = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            const HRESULT hr = outputs_[i].pin->deliver(sample.get());
            if (hr != S_OK) {
                open[i] = false;
                --openCount;
            }
        }
        api_.av_packet_unref(packet);
    }
    api_.av_packet_free(&packet);
    if (!stopping_)
        for (size_t i = 0; i < outputs_.size(); ++i)
            outputs_[i].pin->deliverEndOfStream();
}

HRESULT MediaSourceFilter::GetCapabilities(uint32_t* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos |
                    (duration_ > 0 ? AM_SEEKING_CanGetDuration : 0);
    return S_OK;
}

HRESULT MediaSourceFilter::CheckCapabilities(uint32_t* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    uint32_t own = 0;
    GetCapabilities(&own);
    const uint32_t asked = *capabilities;
    *capabilities &= own;
    return *capabilities == asked ? S_OK : (*capabilities != 0 ? S_FALSE : E_FAIL);
}

HRESULT MediaSourceFilter::GetDuration(int64_t* duration)
{
    if (duration == nullptr)
        return E_POINTER;
    *duration = duration_;
    return duration_ > 0 ? S_OK : E_NOTIMPL;
}

HRESULT MediaSourceFilter::GetCurrentPosition(int64_t* position)
{
    if (position == nullptr)
        return E_POINTER;
    *position = startPosition_;
    return S_OK;
}

HRESULT MediaSourceFilter::SetPositions(int64_t* current, uint32_t currentFlags, int64_t*, uint32_t)
{
    if ((currentFlags & 0x3) == AM_SEEKING_AbsolutePositioning) {
        if (current == nullptr)
            return E_POINTER;
        if (state() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        startPosition_ = std::max<int64_t>(0, *current);
    }
    return S_OK;
}
