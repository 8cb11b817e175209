#pragma once
// Small movie clips written with the FFmpeg libraries: solid red for the first second, then blue (or, split,
// a still picture: a green band over the top quarter, red left and blue right below it), and a 440 Hz tone.
// The movie fixtures under tests/data/ were made with writeClip and the specs of kFixtureClips; tests write
// the hostile ones themselves.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <string>

namespace testsupport {

constexpr int kClipSampleRate = 8000;

struct ClipFormat {
    const char* fileName;
    const char* container;
    AVCodecID video;  // AV_CODEC_ID_NONE for none
    AVCodecID audio;
    int width = 64;
    int height = 48;
    int fps = 10;
    double seconds = 2.0;
    bool split = false;
};

inline const ClipFormat kFixtureClips[] = {
    {"red-blue.mp4", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE},
    {"clip.avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE},
    {"clip.wmv", "asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2},
    {"clip.mkv", "matroska", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE},
    {"clip.mp4", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
    {"tone.mkv", "matroska", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE},
    {"split.mp4", "mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 64, 48, 10, 1.0, true},
};

namespace clipdetail {

struct Track {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    int64_t next = 0;
};

inline bool drain(AVFormatContext* out, Track& track, AVFrame* frame)
{
    if (avcodec_send_frame(track.codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(track.codec, packet) >= 0) {
        av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        ok = av_interleaved_write_frame(out, packet) >= 0 && ok;
    }
    av_packet_free(&packet);
    return ok;
}

inline bool addTrack(AVFormatContext* out, Track& track, AVCodecID id, const ClipFormat& format)
{
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr)
        return false;
    track.codec = avcodec_alloc_context3(encoder);
    AVCodecContext* c = track.codec;
    if (encoder->type == AVMEDIA_TYPE_VIDEO) {
        c->width = format.width;
        c->height = format.height;
        c->time_base = AVRational{1, format.fps};
        c->framerate = AVRational{format.fps, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = format.fps;
        c->bit_rate = 200000;
    } else {
        c->sample_rate = kClipSampleRate;
        c->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&c->ch_layout, 1);
        c->time_base = AVRational{1, c->sample_rate};
        c->bit_rate = 32000;
    }
    if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, encoder, nullptr) < 0)
        return false;
    track.stream = avformat_new_stream(out, nullptr);
    if (track.stream == nullptr || avcodec_parameters_from_context(track.stream->codecpar, c) < 0)
        return false;
    track.stream->time_base = c->time_base;
    track.frame = av_frame_alloc();
    if (encoder->type == AVMEDIA_TYPE_VIDEO) {
        track.frame->format = c->pix_fmt;
        track.frame->width = c->width;
        track.frame->height = c->height;
    } else {
        track.frame->format = c->sample_fmt;
        track.frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&track.frame->ch_layout, &c->ch_layout);
        track.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    }
    return av_frame_get_buffer(track.frame, 0) >= 0;
}

inline void fillVideo(Track& track, const ClipFormat& format)
{
    AVFrame* f = track.frame;
    av_frame_make_writable(f);
    struct Yuv {
        uint8_t y, u, v;
    };
    constexpr Yuv kRed{81, 90, 240}, kBlue{41, 240, 110}, kGreen{145, 54, 34};
    // The colour at a pixel (col, row) from the top left.
    const auto colour = [&](int col, int row) {
        if (!format.split)
            return track.next < format.fps ? kRed : kBlue;
        if (row < f->height / 4)
            return kGreen;
        return col < f->width / 2 ? kRed : kBlue;
    };
    for (int row = 0; row < f->height; ++row)
        for (int col = 0; col < f->width; ++col)
            f->data[0][row * f->linesize[0] + col] = colour(col, row).y;
    for (int row = 0; row < (f->height + 1) / 2; ++row)
        for (int col = 0; col < (f->width + 1) / 2; ++col) {
            f->data[1][row * f->linesize[1] + col] = colour(2 * col, 2 * row).u;
            f->data[2][row * f->linesize[2] + col] = colour(2 * col, 2 * row).v;
        }
    f->pts = track.next++;
}

inline void fillAudio(Track& track)
{
    AVFrame* f = track.frame;
    av_frame_make_writable(f);
    for (int i = 0; i < f->nb_samples; ++i) {
        const double value = 0.3 * std::sin(2.0 * M_PI * 440.0 * double(track.next + i) / f->sample_rate);
        if (f->format == AV_SAMPLE_FMT_FLTP || f->format == AV_SAMPLE_FMT_FLT)
            reinterpret_cast<float*>(f->data[0])[i] = static_cast<float>(value);
        else
            reinterpret_cast<int16_t*>(f->data[0])[i] = static_cast<int16_t>(value * 32767);
    }
    f->pts = track.next;
    track.next += f->nb_samples;
}

}  // namespace clipdetail

inline bool writeClip(const std::string& path, const ClipFormat& format)
{
    using namespace clipdetail;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, format.container, path.c_str()) < 0)
        return false;
    Track video;
    Track audio;
    bool ok = (format.video == AV_CODEC_ID_NONE || addTrack(out, video, format.video, format)) &&
              (format.audio == AV_CODEC_ID_NONE || addTrack(out, audio, format.audio, format));
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    const int64_t frames = static_cast<int64_t>(format.seconds * format.fps);
    const int64_t samples = static_cast<int64_t>(format.seconds * kClipSampleRate);
    while (ok) {
        const bool moreVideo = video.codec != nullptr && video.next < frames;
        const bool moreAudio = audio.codec != nullptr && audio.next < samples;
        if (!moreVideo && !moreAudio)
            break;
        const bool videoFirst = moreVideo && (!moreAudio || double(video.next) / format.fps <= double(audio.next) / kClipSampleRate);
        if (videoFirst) {
            fillVideo(video, format);
            ok = drain(out, video, video.frame);
        } else {
            fillAudio(audio);
            ok = drain(out, audio, audio.frame);
        }
    }
    if (ok && video.codec != nullptr)
        drain(out, video, nullptr);
    if (ok && audio.codec != nullptr)
        drain(out, audio, nullptr);
    if (ok)
        ok = av_write_trailer(out) >= 0;
    for (Track* track : {&video, &audio}) {
        avcodec_free_context(&track->codec);
        av_frame_free(&track->frame);
    }
    if (out->pb != nullptr)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// A Matroska file whose one video stream claims width x height pixels, with a packet of junk.
inline bool writeClaimedSizeClip(const std::string& path, int width, int height)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool ok = stream != nullptr;
    if (ok) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_MPEG4;
        stream->codecpar->width = width;
        stream->codecpar->height = height;
        stream->time_base = AVRational{1, 1000};
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    if (ok) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, 64);
        for (int i = 0; i < 64; ++i)
            packet->data[i] = static_cast<uint8_t>(i * 37);
        packet->pts = packet->dts = 0;
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = 0;
        ok = av_interleaved_write_frame(out, packet) >= 0 && av_write_trailer(out) >= 0;
        av_packet_free(&packet);
    }
    if (out->pb != nullptr)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

}  // namespace testsupport
