// What a render does when an encode on the GPU fails part-way (the device gone, no session
// free): the run is made again, once, on the software encoder, and the render goes on.
//
// A segmented render joins its windows by copying their streams into one, so all of them must
// come from one encoder: once a window has fallen back, the windows after it start on the
// software encoder, and those that had already ended on the GPU are encoded again on it.
// WindowFallback keeps that account; it is thread-safe. No failures.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "process/cancel.h"
#include "render/video_encoder.h"

namespace dr {

// Whether a run on `encoder` that ended in `done` is made again on the software encoder: it
// failed, the render was not cancelled (`cancel` is the run's token), and the encoder is a
// GPU's. Then logs the event "handlers.render.video_encoder_fallback" naming `step`.
bool fallsBack(const VideoEncoder& encoder, const Status& done, const CancelToken& cancel,
               std::string_view step);

class WindowFallback {
 public:
  // Whether windows start on the software encoder.
  bool Engaged() const;
  // From now on windows start on the software encoder.
  void Engage();
  // Window `window` ended on the GPU.
  void EndedOnGpu(std::size_t window);
  // The windows that ended on the GPU, to encode again, when the fallback is engaged; else none.
  std::vector<std::size_t> ToEncodeAgain() const;

 private:
  mutable std::mutex mu_;
  bool engaged_ = false;
  std::vector<std::size_t> on_gpu_;
};

}  // namespace dr
