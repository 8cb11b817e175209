#include "base/GAtom.h"

#include <cwchar>
#include <functional>
#include <cwctype>

#include "base/GCriticalSection.h"
#include "base/GString.h"

namespace {

// Keeps the process-wide table alive past every static destructor; it is constant-initialised, so static
// initialisers of other files may intern before this file's initialisers have run.
union GlobalAtomTable {
    constexpr GlobalAtomTable() : table() {}
    ~GlobalAtomTable() {}
    GAtomTable table;
};

constinit GlobalAtomTable g_atoms;

// One re-entrant lock guards every table. Kept out of the header so that its includers do not pull in
// the lock headers; never destroyed, like the global table.
union AtomTableLock {
    constexpr AtomTableLock() : lock() {}
    ~AtomTableLock() {}
    GCriticalSection lock;
};

constinit AtomTableLock g_atomLock;

}  // namespace

GAtomTable& globalAtomTable()
{
    return g_atoms.table;
}

uint32_t atomHash(const wchar_t* text)
{
    uint32_t hash = 0;
    uint32_t shift = 0;
    if (text == nullptr) {
        return 0;
    }
    for (; *text != 0; ++text) {
        hash ^= static_cast<uint32_t>(*text) << shift;
        shift += 5;
        if (shift > 24) {
            shift -= 24;
        }
    }
    return hash;
}

const GAtomEntry* atomIntern(const wchar_t* text)
{
    return globalAtomTable().intern(text);
}

const GAtomEntry* atomFind(const wchar_t* text)
{
    return globalAtomTable().find(text);
}

void atomTableInit()
{
    globalAtomTable().init();
}

GAtomTable::~GAtomTable()
{
    if (buckets_ != nullptr) {
        for (uint32_t i = 0; i < kBucketCount; ++i) {
            for (GAtomEntry* e = buckets_[i]; e != nullptr;) {
                GAtomEntry* next = e->next;
                if (!isPooled(e)) {
                    delete[] e->text;
                }
                delete e;
                e = next;
            }
        }
        delete[] buckets_;
    }
    while (pool_ != nullptr) {
        PoolBlock* previous = pool_->previous;
        delete pool_;
        pool_ = previous;
    }
}

void GAtomTable::init()
{
    GCriticalSectionLock guard(g_atomLock.lock);
    if (buckets_ == nullptr) {
        buckets_ = new GAtomEntry*[kBucketCount]();
    }
}

const wchar_t* GAtomTable::storeText(const wchar_t* text, int32_t length)
{
    const int64_t need = static_cast<int64_t>(length) + 1;
    wchar_t* stored = nullptr;
    if (need < kPoolUnits) {
        if (pool_ == nullptr || pool_->freeCount < need) {
            // The rest of the old block is given up: it is too small for this text and blocks are never revisited.
            auto* block = new PoolBlock;
            block->freeUnit = block->units;
            block->freeCount = kPoolUnits;
            block->previous = pool_;
            pool_ = block;
        }
        stored = pool_->freeUnit;
        pool_->freeUnit += need;
        pool_->freeCount -= static_cast<int32_t>(need);
    } else {
        stored = new wchar_t[static_cast<size_t>(need)];
    }
    if (length > 0) {
        std::wmemcpy(stored, text, static_cast<size_t>(length));
    }
    stored[length] = 0;
    return stored;
}

const GAtomEntry* GAtomTable::intern(const wchar_t* text)
{
    if (text == nullptr) {
        text = L"";
    }
    const uint32_t hash = atomHash(text);
    GCriticalSectionLock guard(g_atomLock.lock);
    if (buckets_ == nullptr) {
        init();
    }
    GAtomEntry*& head = buckets_[hash % kBucketCount];
    for (GAtomEntry* e = head; e != nullptr; e = e->next) {
        if (e->hash == hash && std::wcscmp(e->text, text) == 0) {
            return e;
        }
    }
    const wchar_t* stored = storeText(text, wideLength(text));
    head = new GAtomEntry{stored, hash, head};
    return head;
}

const GAtomEntry* GAtomTable::find(const wchar_t* text) const
{
    if (text == nullptr) {
        text = L"";
    }
    const uint32_t hash = atomHash(text);
    GCriticalSectionLock guard(g_atomLock.lock);
    if (buckets_ == nullptr) {
        return nullptr;
    }
    for (const GAtomEntry* e = buckets_[hash % kBucketCount]; e != nullptr; e = e->next) {
        if (e->hash == hash && std::wcscmp(e->text, text) == 0) {
            return e;
        }
    }
    return nullptr;
}

int32_t GAtomTable::poolFreeUnits() const
{
    GCriticalSectionLock guard(g_atomLock.lock);
    return pool_ != nullptr ? pool_->freeCount : 0;
}

int32_t GAtomTable::poolBlockCount() const
{
    GCriticalSectionLock guard(g_atomLock.lock);
    int32_t n = 0;
    for (const PoolBlock* b = pool_; b != nullptr; b = b->previous) {
        ++n;
    }
    return n;
}

bool GAtomTable::isPooled(const GAtomEntry* entry) const
{
    GCriticalSectionLock guard(g_atomLock.lock);
    for (const PoolBlock* b = pool_; b != nullptr; b = b->previous) {
        if (std::less_equal<const wchar_t*>()(b->units, entry->text) &&
            std::less<const wchar_t*>()(entry->text, b->units + kPoolUnits)) {
            return true;
        }
    }
    return false;
}

GAtomEntry* GAtomTable::bucketHead(uint32_t index) const
{
    GCriticalSectionLock guard(g_atomLock.lock);
    return buckets_ != nullptr ? buckets_[index % kBucketCount] : nullptr;
}

GAtom::GAtom() : entry_(atomIntern(L"")) {}

bool GAtom::equalsText(const wchar_t* text) const
{
    return wideEquals(entry_->text, text) != 0;
}

bool isIdentifierChar(wchar_t unit, bool vrml2)
{
    if (static_cast<uint32_t>(unit) <= 32) {
        return false;
    }
    if (vrml2) {
        switch (unit) {
        case L'"': case L'#': case L'\'': case L',': case L'.':
        case L'[': case L'\\': case L']': case L'{': case L'}':
            return false;
        default:
            return true;
        }
    }
    if (std::iswalnum(static_cast<wint_t>(unit)) || unit == L'_') {
        return true;
    }
    switch (unit) {
    // The period ends a name in version 1 files as well.
    case L'\'': case L'"': case L'\\': case L'{': case L'}': case L',':
    case L'[': case L']': case L'|': case L'(': case L')': case L'=': case L'.':
        return false;
    default:
        return !std::iswspace(static_cast<wint_t>(unit));
    }
}
