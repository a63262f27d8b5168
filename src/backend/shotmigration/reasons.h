// The reason codes a sequence's audit can carry, and the three migration status words.
#pragma once

#include <string_view>

namespace dr::shotmigration {

// Compile-time texts with a single definition across all files that include them. planPanel and
// its helper copy four of the reasons into the caller's list, one entry per finding, so repeats
// are possible.
inline constexpr std::string_view kReasonDivergentDirectingIntent = "divergent_directing_intent";
inline constexpr std::string_view kReasonArrayLengthMismatch = "array_length_mismatch";
// Also covers a failed look-up, which answers the same as a missing entity.
inline constexpr std::string_view kReasonDanglingReference = "dangling_reference";
// Also raised for an existing entity when storableReference rejects the reference.
inline constexpr std::string_view kReasonMalformedReference = "malformed_reference";
inline constexpr std::string_view kReasonUnresolvedMedia = "unresolved_media";
inline constexpr std::string_view kReasonApprovedCandidateMismatch = "approved_candidate_mismatch";
inline constexpr std::string_view kReasonEndFrameAmbiguity = "end_frame_ambiguity";
inline constexpr std::string_view kReasonReconstructionDifference = "reconstruction_difference";

inline constexpr std::string_view kStatusVerified = "verified";
inline constexpr std::string_view kStatusNeedsManualReview = "needs_manual_review";
inline constexpr std::string_view kStatusFailed = "failed";

}  // namespace dr::shotmigration
