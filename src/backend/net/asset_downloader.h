// The backend's shared outbound client for asset downloads: a 45-second limit per request and
// no host list. Created on first use and shared by every caller after that.
#pragma once

#include "backend/net/safe_http_client.h"

namespace dr::net {

inline constexpr std::chrono::seconds kAssetDownloadTimeout{45};

const SafeHTTPClient& radizAssetDownloader();

}  // namespace dr::net
