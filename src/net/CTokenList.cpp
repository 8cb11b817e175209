#include "net/CTokenList.h"

CToken* CTokenList::lookupOrAdd(const GString& name)
{
    auto found = tokens_.find(name);
    if (found == tokens_.end())
        found = tokens_.emplace(name, makeCounted<CToken>(name)).first;
    return found->second.get();
}

void CTokenList::releaseIfUnused(CToken* token)
{
    if (token != nullptr && token->refCount() == 1 && token->outputNumber == 0)
        tokens_.erase(token->name());
}
