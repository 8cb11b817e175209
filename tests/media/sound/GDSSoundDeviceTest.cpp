#include "media/sound/GDSSoundDevice.h"
#include "media/sound/GDSSoundEmitter.h"
#include "support/SoundFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>

using namespace testsupport;

namespace {

const std::wstring kTone = utf8ToStdWide(std::string(TELVORA_TEST_DATA) + "/sound/tone.wav");

// A device opened on its own paced output, with a clock the test moves.
struct PacedDevice {
    explicit PacedDevice(int32_t speakers = -1, int32_t channelCount = -1)
    {
        device->speakerConfig = speakers;
        device->channels = channelCount;
        device->setClock([this] { return clock; });
        opened = device->init(nullptr);
        if (opened) {
            loopback = comQuery<IDirectSoundLoopback>(device->directSound(), IID_IDirectSoundLoopback);
            loopback.get()->SetPacing(false);
        }
    }
    ~PacedDevice()
    {
        device->shutdown();
        for (GDSSoundEmitter* e : emitters)
            e->release();
        device->release();
    }

    GDSSoundEmitter* emitter(bool spatialize = false, const std::wstring& file = kTone)
    {
        GDSSoundEmitter* made = device->createEmitter();
        emitters.push_back(made);
        EXPECT_TRUE(made->openFile(file.c_str(), spatialize)) << made->error;
        return made;
    }
    std::vector<int16_t> render(uint32_t frames)
    {
        std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
        loopback.get()->Render(frames, samples.data());
        return samples;
    }

    GDSSoundDevice* device = new GDSSoundDevice();
    ComRef<IDirectSoundLoopback> loopback;
    std::vector<GDSSoundEmitter*> emitters;
    int64_t clock = 100000;
    bool opened = false;
};

TEST(GDSSoundDeviceTest, VoiceAllocationMutesTheLeastWantedBeyondTheVoices)
{
    const struct {
        float priorities[3];
        float intensities[3];  // 1, 10^-0.25 and 0.1 give 0, -500 and -2000
        bool muted[3];
    } cases[] = {
        {{0.3f, 0.3f, 0.3f}, {1.0f, 0.56234f, 0.1f}, {false, false, true}},
        {{0.9f, 0.9f, 0.2f}, {0.1f, 0.1f, 1.0f}, {false, false, true}},
        // Equal high priorities: the one started first goes, whatever its loudness.
        {{0.9f, 0.9f, 0.9f}, {1.0f, 0.1f, 0.1f}, {true, false, false}},
    };
    for (const auto& c : cases) {
        PacedDevice paced;
        ASSERT_TRUE(paced.opened);
        paced.device->setMaxActive(2);
        for (int i = 0; i < 3; ++i) {
            GDSSoundEmitter* e = paced.emitter();
            e->setPosition(0.0f, 0.0f, 2.0f);
            e->priority = c.priorities[i];
            e->setRange(1, 5, 50, 50, c.intensities[i]);
            paced.clock += 1000;
            e->start(true, 0.0);
        }
        EXPECT_EQ(paced.emitters[1]->currentVolume, c.intensities[1] < 0.2f ? -2000 : -500);
        EXPECT_EQ(paced.device->prioritize(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(paced.emitters[i]->muted, c.muted[i]) << c.priorities[0] << " emitter " << i;
    }
}

TEST(GDSSoundDeviceTest, DistanceCullsAndAttenuatesByMode)
{
    PacedDevice paced;
    ASSERT_TRUE(paced.opened);
    const struct {
        bool spatialize;  // a 3D buffer puts the emitter in mode 2
        float distance;
        bool muted;
        int32_t volume;
    } cases[] = {
        {false, 101.0f, true, 0}, {false, 100.0f, false, -6333}, {false, 60.0f, false, -3666},
        {false, 4.0f, false, 0},  {true, 60.0f, true, -10000},   {true, 20.0f, false, -1000},
    };
    for (const auto& c : cases) {
        GDSSoundEmitter* e = paced.emitter(c.spatialize);
        EXPECT_EQ(e->mode, c.spatialize ? 2 : 0);
        e->setRange(5, 5, 50, 50, 1.0f);
        e->setPosition(0.0f, 0.0f, 2.0f - c.distance);
        e->start(true, 0.0);
        paced.device->prioritize();
        EXPECT_EQ(e->muted, c.muted) << c.distance;
        if (c.volume != 0 || !c.muted) {
            EXPECT_EQ(e->currentVolume, c.volume) << c.distance;
        }
        e->stop();
    }
}

TEST(GDSSoundDeviceTest, SpeakerLayoutsOpenTheirChannels)
{
    PacedDevice surround(6);
    ASSERT_TRUE(surround.opened);
    EXPECT_EQ(surround.device->channels, 6);
    EXPECT_EQ(surround.device->channelMask, 0x3Fu);
    EXPECT_TRUE(surround.device->extensibleFormat);
    EXPECT_NE(surround.device->info.find(L"Channels:6 HZ: 44100 Bits: 16 Speakers:5POINT1"), std::wstring::npos)
        << surround.device->info;
    PacedDevice two(6, 2);
    EXPECT_EQ(two.device->channels, 2);
    EXPECT_FALSE(two.device->extensibleFormat);
    EXPECT_EQ(two.device->maxActiveSounds, 8);
}

TEST(GDSSoundDeviceTest, EmitterSettingsReachTheirBuffer)
{
    PacedDevice paced;
    ASSERT_TRUE(paced.opened);
    paced.device->setPitchEnabled(true);
    GDSSoundEmitter* e = paced.emitter();
    e->setIntensity(0.5f);
    EXPECT_EQ(e->volume, -1000);
    e->setIntensity(1.0f);
    e->setRange(1, 1, 10, 10, 0.5f);
    EXPECT_EQ(e->volume, -602);
    EXPECT_EQ(e->durationMs, 500);

    uint32_t frequency = 0;
    e->setPitch(0.0001);
    e->buffer()->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 100u);
    e->setPitch(1.0);
    e->buffer()->GetFrequency(&frequency);
    EXPECT_EQ(frequency, 22050u);

    e->start(false, 0.25);
    EXPECT_EQ(e->startTime, paced.clock - 250);
    e->setConeAngles(-1.0f, -0.5f);
    EXPECT_EQ(e->coneInside, 360);
    EXPECT_EQ(e->coneOutside, 360);
    std::vector<std::string> lines;
    paced.device->dumpSoundList([&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Soundlist");
    EXPECT_EQ(lines[1].rfind("Soundlist maxActive:8 freeHWBuffers:0", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find(" #0 Enabled:1 Muted:0 3d:0 File:"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("tone.wav loop:0 channels:1 samples:11025 bits:16 duration:0 volume:-602"),
              std::string::npos)
        << lines[2];

    // Appends past the pending bound are cut to whole multiples of 4; a full block refuses more.
    const struct {
        uint32_t first;
        uint32_t pending;
        HRESULT next;
    } appends[] = {{300002, 300002 + 199996, S_OK}, {300000, 500000, E_FAIL}};
    for (const auto& a : appends) {
        // The device's silencer refills streams every 30 ms: holding its list keeps it out of these counts.
        std::lock_guard<std::recursive_mutex> feeding(paced.device->listLock());
        GDSSoundEmitter* stream = paced.device->createEmitter();
        paced.emitters.push_back(stream);
        ASSERT_TRUE(stream->openStream(22050, 1, 16, 1.0, false));
        std::vector<uint8_t> bytes(300002, 1);
        EXPECT_EQ(stream->appendStreamData(0.0, bytes.data(), a.first), S_OK);
        EXPECT_EQ(stream->appendStreamData(0.0, bytes.data(), 300000), S_OK);
        EXPECT_EQ(stream->pendingBytes(), a.pending);
        EXPECT_EQ(stream->appendStreamData(0.0, bytes.data(), 4), a.next);
        // The refill moves what fits the ring (a second less one frame) and keeps the rest pending.
        stream->refill();
        EXPECT_EQ(stream->pendingBytes(), a.pending - (44100u - 2u));
    }
}

TEST(GDSSoundDeviceTest, RenderedSoundFollowsVolumeMutingAndPlace)
{
    PacedDevice paced;
    ASSERT_TRUE(paced.opened);
    const std::vector<int16_t> tone = toneSamples(1000.0, 1.0);
    TempFolder folder;
    {
        const std::vector<uint8_t> image = toneWave(tone);
        std::ofstream(folder.file("tone1s.wav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    GDSSoundEmitter* e = paced.emitter(false, folder.wide("tone1s.wav"));
    e->setRange(50, 50, 100, 100, 1.0f);
    e->setPosition(0.0f, 0.0f, 2.0f);
    e->start(true, 0.0);
    paced.device->update();
    paced.render(2048);
    const double full = rms(paced.render(4410));
    EXPECT_GT(full, 2000.0);
    e->setRange(50, 50, 100, 100, 0.1f);
    paced.render(2048);
    EXPECT_NEAR(rms(paced.render(4410)) / full, 0.1, 0.01);
    e->mute(true);
    EXPECT_EQ(rms(paced.render(4410)), 0.0);
    e->mute(false);
    EXPECT_GT(rms(paced.render(4410)), 100.0);
    e->stop();
    paced.render(2048);
    EXPECT_EQ(rms(paced.render(4410)), 0.0);

    // Placed to the listener's right (scene +x, looking down -z).
    GDSSoundEmitter* placed = paced.emitter(true, folder.wide("tone1s.wav"));
    placed->setRange(50, 50, 100, 100, 1.0f);
    placed->setPosition(3.0f, 0.0f, 2.0f);
    placed->start(true, 0.0);
    paced.device->update();
    paced.render(2048);
    const std::vector<int16_t> mixed = paced.render(4410);
    EXPECT_GT(rms(mixed, 1), 2.0 * rms(mixed, 0));

    // A looping sound of under a millisecond lasts one; muting and unmuting it plays on.
    const std::vector<uint8_t> tiny = waveImage({{"fmt ", formatChunkBytes(pcmFormat(1))}, {"data", {1, 0, 2, 0}}});
    std::ofstream(folder.file("tiny.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(tiny.data()), static_cast<std::streamsize>(tiny.size()));
    GDSSoundEmitter* short_ = paced.emitter(false, folder.wide("tiny.wav"));
    EXPECT_EQ(short_->durationMs, 1);
    short_->start(true, 0.0);
    short_->mute(true);
    paced.clock += 12345;
    short_->mute(false);
    paced.render(1024);
    uint32_t status = 0;
    short_->buffer()->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, DSBSTATUS_PLAYING);
}

// The device's pan balances the whole mix: the far side loses the pan's hundredths of a decibel.
TEST(GDSSoundDeviceTest, PanQuietensTheFarSideOfTheMix)
{
    PacedDevice paced;
    ASSERT_TRUE(paced.opened);
    GDSSoundEmitter* e = paced.emitter();
    e->setRange(50, 50, 100, 100, 1.0f);
    e->start(true, 0.0);
    paced.device->update();
    paced.render(2048);
    const std::vector<int16_t> centred = paced.render(4410);
    const double left = rms(centred, 0);
    const double right = rms(centred, 1);
    ASSERT_GT(left, 1000.0);
    ASSERT_NEAR(right, left, left * 0.02);

    const struct {
        int32_t pan;
        double leftGain, rightGain;
    } cases[] = {{-2000, 1.0, 0.1}, {600, 0.501, 1.0}, {DSBPAN_RIGHT, 0.0, 1.0}, {0, 1.0, 1.0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(paced.device->setPan(c.pan)) << c.pan;
        paced.render(2048);
        const std::vector<int16_t> mixed = paced.render(4410);
        EXPECT_NEAR(rms(mixed, 0) / left, c.leftGain, 0.02) << c.pan;
        EXPECT_NEAR(rms(mixed, 1) / right, c.rightGain, 0.02) << c.pan;
    }
    EXPECT_FALSE(paced.device->setPan(DSBPAN_RIGHT + 1));
}

}  // namespace
