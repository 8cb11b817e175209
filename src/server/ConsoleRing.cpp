#include "server/ConsoleRing.h"

#include <algorithm>

void ConsoleRing::push(std::string line, bool kept)
{
    if (lines_.size() >= capacity_) {
        // Kept lines are few (one per load), so the oldest other line lies near the front.
        const auto oldest =
            std::find_if(lines_.begin(), lines_.end(), [](const ConsoleLine& held) { return !held.kept; });
        if (oldest != lines_.end()) {
            lines_.erase(oldest);
            ++dropped_;
        } else if (!kept) {
            ++dropped_;
            return;
        }
    }
    lines_.push_back(ConsoleLine{std::move(line), kept});
}

bool ConsoleRing::take(ConsoleLine& line)
{
    if (dropped_ > 0) {
        line = ConsoleLine{"TEXT:WARNING;" + std::to_string(dropped_) + " lines dropped", true};
        dropped_ = 0;
        return true;
    }
    if (lines_.empty())
        return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

void ConsoleRing::takeAll(std::vector<ConsoleLine>& out)
{
    ConsoleLine line;
    while (take(line))
        out.push_back(std::move(line));
}
