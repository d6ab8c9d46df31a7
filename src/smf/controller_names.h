#pragma once
// The names controllers are known by, as listings name them.

#include <string_view>

namespace mkmid::smf {

/// The common name of a controller that matters to a listener ("volume"),
/// empty for the others.
std::string_view controllerName(int number);

}  // namespace mkmid::smf
