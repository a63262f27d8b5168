#include "planner/plan_state.h"

namespace dr {

// Placeholder until the text pass lands: draws nothing.
Status appendTextOverlays(const Cut&, const CutRenderInputs&, PlanState&) { return {}; }

}  // namespace dr
