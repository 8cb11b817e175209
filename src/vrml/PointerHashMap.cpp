#include "vrml/PointerHashMap.h"

PointerHashMap::PointerHashMap() : buckets_(new Entry*[kBucketCount]()) {}

PointerHashMap::~PointerHashMap()
{
    clear();
    delete[] buckets_;
}

PointerHashMap::Entry* PointerHashMap::find(const void* key) const
{
    for (Entry* entry = buckets_[bucketOf(key)]; entry != nullptr; entry = entry->next) {
        if (entry->key == key)
            return entry;
    }
    return nullptr;
}

bool PointerHashMap::set(const void* key, void* value)
{
    Entry** link = &buckets_[bucketOf(key)];
    for (; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key) {
            (*link)->value = value;
            return false;
        }
    }
    *link = new Entry{key, value, nullptr};
    return true;
}

bool PointerHashMap::lookup(const void* key, void*& value) const
{
    const Entry* entry = find(key);
    value = entry != nullptr ? entry->value : nullptr;
    return entry != nullptr;
}

bool PointerHashMap::contains(const void* key) const
{
    return find(key) != nullptr;
}

bool PointerHashMap::remove(const void* key)
{
    for (Entry** link = &buckets_[bucketOf(key)]; *link != nullptr; link = &(*link)->next) {
        Entry* entry = *link;
        if (entry->key == key) {
            *link = entry->next;
            delete entry;
            return true;
        }
    }
    return false;
}

void PointerHashMap::clear()
{
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        Entry* entry = buckets_[i];
        buckets_[i] = nullptr;
        while (entry != nullptr) {
            Entry* next = entry->next;
            delete entry;
            entry = next;
        }
    }
}

void PointerHashMap::copyInto(PointerHashMap& other) const
{
    if (&other == this)
        return;
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        for (const Entry* entry = buckets_[i]; entry != nullptr; entry = entry->next)
            other.set(entry->key, entry->value);
    }
}

void PointerHashMap::appendEntries(std::vector<KeyValue>& list) const
{
    for (uint32_t i = 0; i < kBucketCount; ++i) {
        for (const Entry* entry = buckets_[i]; entry != nullptr; entry = entry->next)
            list.push_back({entry->key, entry->value});
    }
}
