#pragma once

// What one world may take in memory, so that one world cannot take the memory of every other in the
// process. The world's scene holds its budget; what its readers read, what its PROTO instances copy and
// what its nodes make (shells, render targets) are charged to it. Inline worlds charge the browser's world;
// an EXTERNPROTO world has a budget of its own. Charges and releases may come
// from the loader threads and the browser's thread at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "io/GFileRequestCount.h"

class GvMField;

// What a world may take by default: sized so that the sessions a service worker hosts fit its memory bound,
// and a world that fills it stays near 300 MB with the renderer's own.
constexpr int64_t kGvDefaultMemoryLimit = int64_t{160} << 20;
// The files a world may ask for by default (material libraries, Inline worlds, images): far more than a real
// world names, few enough that a world naming more cannot keep its session busy.
constexpr int32_t kGvDefaultWorldFileLimit = 10000;
// What a world is told once when it asks for more files than its limit (the limit's %d).
constexpr const wchar_t* kGvFileLimitMessage = L"more than %d files asked for by this world: the rest are not read";

class GvMemoryBudget : public GFileRequestCount {
public:
    // The refusals a world reports once each.
    enum class Refusal : uint32_t { kExpansion = 1, kGeometry = 2, kTexture = 4, kRead = 8, kRenderTarget = 16,
                                 kPhysics = 32, kParticles = 64, kSound = 128, kFiles = 256 };

    explicit GvMemoryBudget(int64_t limit = kGvDefaultMemoryLimit) : limit_(limit) {}
    GvMemoryBudget(const GvMemoryBudget&) = delete;
    GvMemoryBudget& operator=(const GvMemoryBudget&) = delete;

    int64_t limit() const { return limit_.load(); }
    void setLimit(int64_t limit)
    {
        limit_.store(limit);
        limitSet_.store(true);
    }
    // The limit the browser gives its worlds, taken unless the world's own limit was set.
    void takeBrowserLimit(int64_t limit)
    {
        if (!limitSet_.load())
            limit_.store(limit);
    }
    int64_t charged() const { return charged_.load(); }

    // The files the world may ask for (Browser.maxWorldFiles): the browser's, taken as its limit is.
    int32_t fileLimit() const { return fileLimit_.load(); }
    void takeBrowserFileLimit(int32_t limit) { fileLimit_.store(limit); }
    // Counts a file the world asks for by its name (its URL, or the path a reader resolved); a name counted
    // before counts no more. False, with nothing counted, past the limit.
    bool countFile(const GString& name);
    // countFile, saying once through reporter when the limit is passed: the world's files ask through it.
    bool countRequest(const GString& url, GReporter* reporter) override;

    // Takes bytes when they fit under the limit with transientBytes held besides for the time of the
    // allocation (the old block of a growing list); false, with nothing taken, when they do not.
    bool charge(int64_t bytes, int64_t transientBytes = 0);
    // Gives bytes back.
    void release(int64_t bytes);
    // True for the first caller only: each kind of refusal is reported once per world.
    bool claimReport(Refusal kind);
    // Whether a refusal of that kind was reported: a read that ran out stops the world's further reads.
    bool reported(Refusal kind) const { return (reported_.load() & static_cast<uint32_t>(kind)) != 0; }

private:
    std::atomic<int64_t> limit_;
    std::atomic<bool> limitSet_{false};
    std::atomic<int64_t> charged_{0};
    std::atomic<int32_t> fileLimit_{kGvDefaultWorldFileLimit};
    std::mutex filesLock_;
    // The names counted, by their hashes: two names of one hash count once, which only lets a world ask for
    // one more file.
    std::unordered_set<size_t> files_;
    std::atomic<uint32_t> reported_{0};
};

// Bytes one element of a list type takes in its storage: what a budget counts for lists.
int64_t gvListElementBytes(int32_t typeId);
// The storage a list holds now.
int64_t gvListStorageBytes(const GvMField& list);
