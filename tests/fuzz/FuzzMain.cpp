// The libFuzzer entry point of one target binary: TELVORA_FUZZ_ENTRY names the target's function.
#include <cstddef>
#include <cstdint>

int TELVORA_FUZZ_ENTRY(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return TELVORA_FUZZ_ENTRY(data, size);
}
