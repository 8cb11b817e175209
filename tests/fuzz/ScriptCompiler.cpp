// Script source from a world: any bytes (read as UTF-8) compile to a program or to counted errors, never
// to a crash, a leak or a stall.
#include "FuzzSupport.h"

#include "platform/win32/CodePage.h"
#include "script/VsProgram.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

int fuzzScriptCompiler(const uint8_t* data, size_t size)
{
    const std::wstring source = utf8ToStdWide(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzzsupport::QuietReporter reporter;
    VsProgram program(nullptr);
    program.setReporter(&reporter);
    program.compile(source.c_str(), static_cast<int32_t>(source.size()), L"Fuzz");
    return 0;
}
