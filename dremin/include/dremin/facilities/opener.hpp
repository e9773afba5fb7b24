// The opener facility: opens URLs and files with the system's default handler, within the
// page permissions, and hands link clicks of the page to the default browser.
#pragma once

#include <memory>

#include "dremin/facility.hpp"

namespace dremin::facilities {

// The facility with its default options, to be registered under the name "opener".
std::unique_ptr<Facility> make_opener();

}  // namespace dremin::facilities
