/*
 * Hands the URL straight to the callback on the calling thread; an empty callback is skipped.
 */
#include "HVXTagCloudFileResolver.h"

namespace HVXDJ {

void HVXTagCloudFileResolver::resolveCloudBeforeUsingFileAtUrl(
    const QUrl& url, const std::function<void(const QUrl&)>& completion) {
    if (completion) completion(url);
}

}  // namespace HVXDJ
