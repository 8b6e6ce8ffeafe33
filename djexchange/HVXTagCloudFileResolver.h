#pragma once
/*
 * Makes sure a collection file is on the local disk before it is read. This platform keeps no
 * files in the cloud, so the block is called at once, before resolve returns, with the URL as
 * given (a null URL included).
 */
#include <QUrl>
#include <functional>

namespace HVXDJ {

class HVXTagCloudFileResolver {
public:
    static void resolveCloudBeforeUsingFileAtUrl(
        const QUrl& url, const std::function<void(const QUrl&)>& completion);
};

}  // namespace HVXDJ
