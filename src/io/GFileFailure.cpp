#include "io/GFileFailure.h"

#include <utility>

#include "io/GFile.h"
#include "io/GFileRef.h"
#include "io/GReporter.h"

GFileFailure fileFailure(const GFileRef& reference, const GString& entry)
{
    GFileFailure failure;
    if (GFile* file = reference.file()) {
        file->lock();
        failure.name = file->url.isEmpty() ? file->localPath : file->url;
        failure.status = file->fileErrorText.isEmpty() ? file->statusText : file->fileErrorText;
        failure.code = file->fileError;
        failure.refused = file->outsideAllowedFolders != 0;
        file->unlock();
    } else if (GString refused = reference.refusedPath(); !refused.isEmpty()) {
        failure.name = std::move(refused);
        failure.refused = true;
    }
    failure.overLimit = reference.overFileLimit();
    if (failure.name.isEmpty())
        failure.name = entry;
    return failure;
}

void reportFileNotFound(GReporter* reporter, const GFileFailure& failure)
{
    if (failure.overLimit)
        return;
    constexpr int32_t kReportedNameUnits = 260;
    const GString name =
        failure.name.length() > kReportedNameUnits ? failure.name.substring(0, kReportedNameUnits) : failure.name;
    if (failure.refused) {
        reportError(reporter, L"Error: '%s' lies outside the allowed folders", name.text());
        return;
    }
    reportError(reporter, L"Error: File not found '%s' -> %s (%d)", name.text(),
                failure.status.isEmpty() ? L"not found" : failure.status.text(), static_cast<int32_t>(failure.code));
}
