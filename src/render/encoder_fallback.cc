/*
 * Decides whether a failed hardware encode is repeated in software, and keeps, under one mutex,
 * the switch to software and the windows finished on the GPU.
 */
#include "render/encoder_fallback.h"

#include "diag/debug_log.h"

namespace dr {

bool fallsBack(const VideoEncoder& encoder, const Status& done, const CancelToken& cancel,
               std::string_view step) {
  if (done || !encoder.hardware || cancel.IsCancelled()) return false;
  const std::optional<VideoEncoder> fallback = fallbackVideoEncoder(encoder);
  DebugLog("handlers.render.video_encoder_fallback",
           {"step", step.empty() ? std::string_view("render") : step, "encoder", encoder.name,
            "fallback", fallback->name, "error", done.error()});
  return true;
}

bool WindowFallback::Engaged() const {
  std::lock_guard lock(mu_);
  return engaged_;
}

void WindowFallback::Engage() {
  std::lock_guard lock(mu_);
  engaged_ = true;
}

void WindowFallback::EndedOnGpu(std::size_t window) {
  std::lock_guard lock(mu_);
  on_gpu_.push_back(window);
}

std::vector<std::size_t> WindowFallback::ToEncodeAgain() const {
  std::lock_guard lock(mu_);
  // Windows recorded before or after Engage are both returned, and the list is not cleared by
  // reading it.
  return engaged_ ? on_gpu_ : std::vector<std::size_t>{};
}

}  // namespace dr
