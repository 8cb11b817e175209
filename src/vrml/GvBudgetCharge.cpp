#include "vrml/GvBudgetCharge.h"

#include <utility>

#include "base/GString.h"
#include "io/GReporter.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvNode.h"
#include "vrml/GvTextureServices.h"

std::shared_ptr<GvMemoryBudget> gvWorldBudget(GvBrowserServices* browser)
{
    GvTextureServices* services = browser != nullptr ? browser->getTextureServices() : nullptr;
    return services != nullptr ? services->textureMemoryBudget() : nullptr;
}

namespace {

GString byteText(int64_t bytes)
{
    if (bytes >= (int64_t{1} << 30))
        return GString::fromFormat(32, L"%.1f GiB", static_cast<double>(bytes) / double(int64_t{1} << 30));
    if (bytes >= (int64_t{1} << 20))
        return GString::fromFormat(32, L"%lld MB", static_cast<long long>((bytes + (1 << 20) - 1) >> 20));
    return GString::fromFormat(32, L"%lld KB", static_cast<long long>((bytes + 1023) >> 10));
}

void reportRefusal(const GvNode& node, GvBrowserServices& browser, int32_t line, int64_t bytes,
                   GvMemoryBudget& budget, GvMemoryBudget::Refusal kind, const wchar_t* what)
{
    if (!budget.claimReport(kind))
        return;
    // Nodes made by a script or a PROTO copy have no line of their own.
    const GString place = line >= 0 ? GString::fromFormat(96, L"%s at line %d", node.typeName(), int(line))
                                    : GString(node.typeName());
    reportError(browser.getReporter(), L"%s: %s for %s passes the world's memory limit of %s",
                place.text(), byteText(bytes).text(), what, byteText(budget.limit()).text());
}

}  // namespace

bool GvBudgetCharge::take(const GvNode& node, int32_t line, int64_t bytes, GvMemoryBudget::Refusal kind,
                          const wchar_t* what, GvBrowserServices* browser)
{
    release();
    if (node.getBrowser() != nullptr)
        browser = node.getBrowser();
    std::shared_ptr<GvMemoryBudget> budget = gvWorldBudget(browser);
    if (!budget || bytes <= 0)
        return true;
    if (!budget->charge(bytes)) {
        reportRefusal(node, *browser, line, bytes, *budget, kind, what);
        return false;
    }
    budget_ = std::move(budget);
    bytes_ = bytes;
    return true;
}

bool GvBudgetCharge::fits(const GvNode& node, int32_t line, int64_t bytes, GvMemoryBudget::Refusal kind,
                          const wchar_t* what)
{
    GvBudgetCharge trial;
    return trial.take(node, line, bytes, kind, what);
}

void GvBudgetCharge::release()
{
    if (budget_)
        budget_->release(std::exchange(bytes_, 0));
    budget_.reset();
}
