#include "backend/exports/random_id.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace dr::exports {

std::string NewRandomId() {
  // One generator per thread: a generator is not safe to share.
  thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

}  // namespace dr::exports
