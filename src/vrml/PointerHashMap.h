#pragma once

// A chained hash map from a pointer-sized key to a pointer-sized value, used for name tables (keys are
// the text pointers of interned atoms, so equal names are the same key) and for visited-node sets. Keys
// are compared by identity. The bucket table doubles whenever the entries outnumber the buckets, so
// lookups stay constant-time however many names a world defines. No lock of its own: users lock it or
// keep it to one thread.

#include <cstdint>
#include <memory>
#include <vector>

class PointerHashMap {
public:
    // Buckets of the table the first entry makes; a power of two, as every size the table grows to.
    static constexpr uint32_t kInitialBucketCount = 16;

    struct KeyValue {
        const void* key;
        void* value;
    };

    PointerHashMap();
    ~PointerHashMap();
    PointerHashMap(const PointerHashMap&) = delete;
    PointerHashMap& operator=(const PointerHashMap&) = delete;

    // Replaces the value of a present key (false); otherwise adds a new entry (true).
    bool set(const void* key, void* value);
    // The value when present; otherwise false and value 0.
    bool lookup(const void* key, void*& value) const;
    bool contains(const void* key) const;
    // Whether the key was present.
    bool remove(const void* key);
    // Removes every entry; the bucket table, if any, keeps its size.
    void clear();
    // Sets every entry of this map into other.
    void copyInto(PointerHashMap& other) const;
    // Appends every entry, bucket by bucket and along each chain.
    void appendEntries(std::vector<KeyValue>& list) const;

    int32_t getCount() const { return count_; }
    // 0 until the first entry.
    uint32_t getBucketCount() const { return bucketCount_; }

    // The bucket of key in a table of bucketCount buckets (a power of two). Keys that share a bucket in a
    // larger table share one in every smaller table too.
    static uint32_t bucketOf(const void* key, uint32_t bucketCount = kInitialBucketCount)
    {
        // Pointers are aligned, so their low bits carry little: mix all bits into the ones kept.
        uint64_t h = reinterpret_cast<uintptr_t>(key);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<uint32_t>(h) & (bucketCount - 1);
    }

private:
    struct Entry {
        const void* key;
        void* value;
        Entry* next;
    };

    Entry* find(const void* key) const;
    // Makes the first table, or doubles it and moves every entry to its bucket there.
    void grow();

    std::unique_ptr<Entry*[]> buckets_;
    uint32_t bucketCount_ = 0;
    int32_t count_ = 0;
};
