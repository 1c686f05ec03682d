#pragma once

namespace tuvo {

// The build-time version string, e.g. "v0.0.1".
extern const char kVersion[];

}  // namespace tuvo
