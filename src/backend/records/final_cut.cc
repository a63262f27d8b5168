/*
 * Implements the helpers of an exported cut and the JSON member table of its social shares. Shares
 * are appended in the order they are made and looked up by scanning from the front, so the oldest
 * one on a platform is the one found.
 */
#include "backend/records/final_cut.h"

#include <utility>

namespace dr {
namespace {

constexpr std::size_t kDisplayIDLength = 8;

constexpr json::FieldSpec<SocialMediaShare> kShareFields[] = {
    json::Field<&SocialMediaShare::platform>("platform"),
    json::Field<&SocialMediaShare::shared_at>("shared_at"),
    json::Field<&SocialMediaShare::share_url>("share_url"),
    json::Field<&SocialMediaShare::share_id>("share_id"),
    json::Field<&SocialMediaShare::status>("status"),
    json::Field<&SocialMediaShare::status_note>("status_note"),
};

}  // namespace

// The pointer is never read; its type alone selects the overload, so a null pointer serves.
const json::RecordSpec<SocialMediaShare>& JsonRecord(const SocialMediaShare*) {
  static constexpr json::RecordSpec<SocialMediaShare> spec{"SocialMediaShare", kShareFields};
  return spec;
}

std::string FinalCut::GetFileExtension() const {
  // The comparison is case-sensitive, so "MOV" ends up as .mp4.
  if (export_settings.format == "avi") return ".avi";
  if (export_settings.format == "mov") return ".mov";
  return ".mp4";
}

std::string FinalCut::GetDisplayName() const {
  if (!name.empty()) return name;
  // substr stops at the end of a shorter id, so "abc" gives "Exported Cut abc".
  return "Exported Cut " + id.substr(0, kDisplayIDLength);
}

void FinalCut::IncrementDownloadCount() { ++download_count; }

void FinalCut::AddSocialShare(std::string_view platform, std::string_view share_url,
                              std::string_view share_id) {
  SocialMediaShare share;
  share.platform = std::string(platform);
  share.shared_at = NowUTC();
  share.share_url = std::string(share_url);
  share.share_id = std::string(share_id);
  social_shares.push_back(std::move(share));
}

// The pointer refers to an element of social_shares, so it must not be used after a later
// AddSocialShare, which may move the elements.
const SocialMediaShare* FinalCut::GetSocialShare(std::string_view platform) const {
  for (const SocialMediaShare& share : social_shares) {
    if (share.platform == platform) return &share;
  }
  return nullptr;
}

SocialMediaShare* FinalCut::GetSocialShare(std::string_view platform) {
  // as_const selects the const overload; without it this function would call itself forever. The
  // cast only takes off the const added here, since the object itself is not const.
  return const_cast<SocialMediaShare*>(std::as_const(*this).GetSocialShare(platform));
}

}  // namespace dr
