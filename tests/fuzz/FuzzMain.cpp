// The libFuzzer entry points of fuzz-all: --target=Name chooses the target (libFuzzer itself ignores flags
// that start with "--").
#include "FuzzTargetTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int (*chosenTarget)(const uint8_t* data, size_t size) = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* name = nullptr;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "--target=", 9) == 0)
            name = (*argv)[i] + 9;
    }
    for (const FuzzTarget& target : kFuzzTargets) {
        if (name != nullptr && std::strcmp(name, target.name) == 0)
            chosenTarget = target.run;
    }
    if (chosenTarget == nullptr) {
        std::fprintf(stderr, "fuzz-all: %s; the targets are:", name ? "no such target" : "--target=Name is missing");
        for (const FuzzTarget& target : kFuzzTargets)
            std::fprintf(stderr, " %s", target.name);
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return chosenTarget(data, size);
}
