/*
 * Keeps one counted token per name and charges its bytes to the list's own total and to the
 * owner's budget, returning them on removal.
 */
#include "net/CTokenList.h"

int64_t CTokenList::bytesOf(const GString& name)
{
    return kTokenBytes + int64_t{name.length()} * int64_t{sizeof(wchar_t)};
}

CToken* CTokenList::lookupOrAdd(const GString& name)
{
    auto found = tokens_.find(name);
    if (found == tokens_.end()) {
        const int64_t bytes = bytesOf(name);
        // The list's limit is tested first, so a name refused here has charged the owner nothing.
        if (bytes_ + bytes > kMaxBytes || (charge_ && !charge_(bytes)))
            return nullptr;
        bytes_ += bytes;
        found = tokens_.emplace(name, makeCounted<CToken>(name)).first;
    }
    return found->second.get();
}

void CTokenList::releaseIfUnused(CToken* token)
{
    // A count of 1 is the list's own reference.
    if (token == nullptr || token->refCount() != 1 || token->outputNumber != 0)
        return;
    const int64_t bytes = bytesOf(token->name());
    tokens_.erase(token->name());
    bytes_ -= bytes;
    if (charge_)
        charge_(-bytes);
}

void CTokenList::clear()
{
    tokens_.clear();
    if (charge_ && bytes_ > 0)
        charge_(-bytes_);
    bytes_ = 0;
}
