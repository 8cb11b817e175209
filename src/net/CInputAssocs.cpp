/*
 * Binds server-chosen numbers to tokens from a CTokenList and looks them up; a number can be bound
 * again to another name.
 */
#include "net/CInputAssocs.h"

#include "net/CTokenList.h"

#include <utility>

CInputAssocs::CInputAssocs(CTokenList& list) : list_(list), tokens_(1) {}

CToken* CInputAssocs::define(uint32_t number, const GString& name)
{
    if (number == 0 || number > kLargestNumber)
        return nullptr;
    // A repeated definition with the same name keeps the bound token.
    if (number < tokens_.size() && tokens_[number] && tokens_[number].get()->name() == name)
        return tokens_[number].get();
    if (number >= tokens_.size())
        tokens_.resize(number + 1);
    // Holds the old token until the new one is bound; it is let go before releaseIfUnused, so this
    // entry no longer counts as a user.
    ComRef<CToken> previous = std::move(tokens_[number]);
    tokens_[number].assign(list_.lookupOrAdd(name));
    CToken* old = previous.get();
    previous.reset();
    // The list's own reference is the last one when no table uses the old name any more.
    if (old != nullptr && old != tokens_[number].get())
        list_.releaseIfUnused(old);
    return tokens_[number].get();
}

CToken* CInputAssocs::at(uint32_t number) const
{
    return number < tokens_.size() ? tokens_[number].get() : nullptr;
}

void CInputAssocs::reset()
{
    tokens_.resize(1);
}
