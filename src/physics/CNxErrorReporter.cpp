#include "physics/CNxErrorReporter.h"

#include <cstdio>

void CNxErrorReporter::print(const char* message)
{
    std::printf("SDK says: %s\n", message != nullptr ? message : "");
}
