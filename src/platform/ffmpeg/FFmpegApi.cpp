#include "platform/ffmpeg/FFmpegApi.h"

#include "platform/posix/LibrarySymbol.h"

extern "C" {
#include <libavutil/log.h>
}

#include <dlfcn.h>

#include <array>

namespace {

// The libraries of the major versions the headers describe, each with the libraries it needs.
#define TELVORA_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
constexpr std::array kLibraries = {
    TELVORA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),         TELVORA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    TELVORA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),     TELVORA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    TELVORA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};
#undef TELVORA_SONAME

// Opens the libraries and binds every entry point; null when one is missing. The libraries are never
// closed: codecs keep threads and tables of their own.
const FFmpegApi* load()
{
    std::array<void*, kLibraries.size()> libraries{};
    for (size_t i = 0; i < kLibraries.size(); ++i) {
        libraries[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (libraries[i] == nullptr)
            return nullptr;
    }
    // Each entry point from the first library that has it.
    const auto bind = [&libraries](const char* name, auto& function) {
        for (void* library : libraries) {
            if (bindLibrarySymbol(library, name, function))
                return true;
        }
        return false;
    };
    static FFmpegApi api;
#define TELVORA_BIND(name) bind(#name, api.name)
    const bool bound = TELVORA_BIND(av_malloc) && TELVORA_BIND(av_mallocz) &&
                       TELVORA_BIND(av_free) && TELVORA_BIND(av_freep) && TELVORA_BIND(av_strdup) &&
                       TELVORA_BIND(av_dict_set_int) && TELVORA_BIND(av_dict_free) && TELVORA_BIND(av_rescale) &&
                       TELVORA_BIND(av_rescale_q) && TELVORA_BIND(av_frame_alloc) && TELVORA_BIND(av_frame_free) &&
                       TELVORA_BIND(av_frame_unref) && TELVORA_BIND(av_channel_layout_default) &&
                       TELVORA_BIND(av_channel_layout_uninit) && TELVORA_BIND(av_log_set_level) &&
                       TELVORA_BIND(av_packet_alloc) && TELVORA_BIND(av_packet_free) &&
                       TELVORA_BIND(av_packet_unref) && TELVORA_BIND(av_new_packet) &&
                       TELVORA_BIND(avcodec_find_decoder) && TELVORA_BIND(avcodec_alloc_context3) &&
                       TELVORA_BIND(avcodec_free_context) && TELVORA_BIND(avcodec_open2) &&
                       TELVORA_BIND(avcodec_flush_buffers) && TELVORA_BIND(avcodec_send_packet) &&
                       TELVORA_BIND(avcodec_receive_frame) && TELVORA_BIND(avio_alloc_context) &&
                       TELVORA_BIND(avio_context_free) && TELVORA_BIND(avio_seek) &&
                       TELVORA_BIND(avformat_alloc_context) && TELVORA_BIND(avformat_open_input) &&
                       TELVORA_BIND(avformat_find_stream_info) && TELVORA_BIND(avformat_close_input) &&
                       TELVORA_BIND(avformat_seek_file) && TELVORA_BIND(av_read_frame) &&
                       TELVORA_BIND(sws_getContext) && TELVORA_BIND(sws_getCachedContext) &&
                       TELVORA_BIND(sws_scale) && TELVORA_BIND(sws_freeContext) &&
                       TELVORA_BIND(swr_alloc_set_opts2) && TELVORA_BIND(swr_init) &&
                       TELVORA_BIND(swr_get_out_samples) && TELVORA_BIND(swr_convert) && TELVORA_BIND(swr_free);
#undef TELVORA_BIND
    if (!bound)
        return nullptr;
    // The libraries' own diagnostics would go to the standard error stream; failures come back as results.
    api.av_log_set_level(AV_LOG_FATAL);
    return &api;
}

}  // namespace

const FFmpegApi* ffmpegApi()
{
    static const FFmpegApi* const kApi = load();
    return kApi;
}
