#include "traversal/GVertexBuffer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class DeviceBuffer final : public GVertexBuffer {
public:
    explicit DeviceBuffer(int* releases) : releases_(releases) {}
    void releaseDeviceResources() override { ++*releases_; }
    bool isValid() const override { return true; }

private:
    int* releases_;
};

TEST(GVertexBuffer, CreatedBufferDeletesItselfAtTheLastRelease)
{
    GVertexBuffer* buffer = GVertexBuffer::create();
    EXPECT_TRUE(buffer->heapOwned);
    EXPECT_FALSE(refIsValid(buffer));
    GVertexBuffer* shared = nullptr;
    refAssign(shared, buffer);
    buffer->addRef();
    buffer->release();
    EXPECT_EQ(buffer->refCount, 1);
    // The sanitizer build reports the buffer if this does not free it.
    refRelease(shared);
}

TEST(GVertexBuffer, EmbeddedBufferOnlyDropsItsDeviceResources)
{
    int releases = 0;
    DeviceBuffer buffer(&releases);
    buffer.addRef();
    buffer.release();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(buffer.refCount, 0);
    buffer.release();
    EXPECT_EQ(releases, 1);
}

TEST(GVertexBuffer, TypeRecordCreatesAnEmptyBuffer)
{
    std::unique_ptr<RTRoot> object(GVertexBuffer::classType().createInstance());
    auto* buffer = rtCast<GVertexBuffer>(object.get());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->refCount, 0);
    EXPECT_FALSE(buffer->isValid());
}

}  // namespace
