// The session's frame path allocates almost nothing per frame once it runs: the passes of a box world at
// the first frame size are counted, by a replaced operator new in this binary, on the session's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "core/GPlayer.h"
#include "support/SocketlessSession.h"
#include "support/TelvoraServiceClient.h"

namespace {

// Allocations made on a thread while it counts.
thread_local bool countingHere = false;
std::atomic<int64_t> allocations{0};

void* allocate(std::size_t size)
{
    if (countingHere)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

// Every form that frees with free: the sanitizers' own forms must not meet these.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using servicetest::commandMessage;

class SessionFrameAllocations : public servicetest::SocketlessSession {
protected:
    SessionFrameAllocations() : SocketlessSession("telvora-frame-allocations") {}

    // One pass that draws a frame: the picture is asked for again first.
    void framePass()
    {
        session->player()->setRedraw();
        ASSERT_TRUE(session->runPass());
    }

    // The frames queued for the page since the last call.
    int32_t framesSent()
    {
        int32_t frames = 0;
        for (OutboundQueue::Item& item : connection.outbound().takeAll()) {
            const auto* bytes = static_cast<const uint8_t*>(item.data());
            frames += item.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
        }
        return frames;
    }
};

TEST_F(SessionFrameAllocations, ABoxWorldDrawsFramesElevenToFortyOneWithFewerThanTenAllocationsEach)
{
    if (!session->hasEngine())
        GTEST_SKIP() << "no OpenGL device";
    dispatch(commandMessage(
        R"({"0":"MAINFILE","1":"http://example.test/","2":"box.wrl","3":"model/vrml","4":""})",
        "#VRML V2.0 utf8\nDirectionalLight { direction 0 0 -1 }\nShape { appearance Appearance { material "
        "Material { diffuseColor 1 0 0 } } geometry Box { } }\n"));
    passUntilLoaded();
    for (int32_t frame = 1; frame <= 10; ++frame)
        framePass();
    framesSent();

    constexpr int32_t kFrames = 30;
    constexpr int32_t kAllocationsPerFrame = 10;
    allocations.store(0);
    int32_t frames = 0;
    for (int32_t frame = 11; frame <= 10 + kFrames; ++frame) {
        countingHere = true;
        framePass();
        countingHere = false;
        frames += framesSent();
    }
    const int64_t counted = allocations.load();
    EXPECT_EQ(frames, kFrames);
    std::printf("allocations per frame: %.1f\n", static_cast<double>(counted) / kFrames);
    // Left per frame: the render traversal's attribute stacks (7) and the frame's own buffer (2).
    EXPECT_LT(counted, kAllocationsPerFrame * kFrames);
}

}  // namespace
