/*
 * Numbers tokens in order of first use, from 1, so that 0 can mean no number yet.
 */
#include "net/COutputAssocs.h"

COutputAssocs::COutputAssocs(CTokenList& list) : list_(list), tokens_(1) {}

uint32_t COutputAssocs::numberFor(CToken& token)
{
    if (token.outputNumber == 0) {
        token.outputNumber = static_cast<uint32_t>(tokens_.size());
        tokens_.emplace_back().assign(&token);
    }
    return token.outputNumber;
}

// Newest first; entry 0 stays. A token cut off here is defined again on its next use.
void COutputAssocs::truncate(size_t count)
{
    while (tokens_.size() > count && tokens_.size() > 1) {
        tokens_.back().get()->outputNumber = 0;
        tokens_.pop_back();
    }
}
