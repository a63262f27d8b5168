/*
 * Builds one client on the first call, thread-safely, and lends it out.
 */
#include "backend/net/asset_downloader.h"

namespace dr::net {

const SafeHTTPClient& radizAssetDownloader() {
  static const SafeHTTPClient client = NewSafeHTTPClient(kAssetDownloadTimeout, {});
  return client;
}

}  // namespace dr::net
