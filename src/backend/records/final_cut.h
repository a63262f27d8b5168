// An exported cut (a rendered file the user can download and share) and its small helpers:
// file extension and display name, the download counter and the list of social shares.
// Nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/timestamp.h"
#include "json/decoder.h"

namespace dr {

struct SocialMediaShare {
  std::string platform;     // "platform"
  Timestamp shared_at;      // "shared_at"
  std::string share_url;    // "share_url"
  std::string share_id;     // "share_id"
  std::string status;       // "status"
  std::string status_note;  // "status_note"
  friend bool operator==(const SocialMediaShare&, const SocialMediaShare&) = default;
};

struct FinalCutExportSettings {
  std::string format;  // "mp4", "mov", "avi", ...
  friend bool operator==(const FinalCutExportSettings&, const FinalCutExportSettings&) = default;
};

struct FinalCut {
  std::string id;
  std::string name;
  FinalCutExportSettings export_settings;
  std::int64_t download_count = 0;
  std::vector<SocialMediaShare> social_shares;

  // ".avi" for "avi", ".mov" for "mov", ".mp4" for anything else.
  std::string GetFileExtension() const;
  // The name, or "Exported Cut " and the first 8 bytes of the id when the name is empty.
  std::string GetDisplayName() const;
  void IncrementDownloadCount();
  // Appends a share made now, with empty status and note.
  void AddSocialShare(std::string_view platform, std::string_view share_url,
                      std::string_view share_id);
  // The first share on exactly `platform`, or nullptr.
  const SocialMediaShare* GetSocialShare(std::string_view platform) const;
  SocialMediaShare* GetSocialShare(std::string_view platform);

  friend bool operator==(const FinalCut&, const FinalCut&) = default;
};

const json::RecordSpec<SocialMediaShare>& JsonRecord(const SocialMediaShare*);

}  // namespace dr
