#pragma once

// The program's version, which CMake writes in when it configures the build.

namespace tuvo {

// The build-time version string, e.g. "v0.0.1".
extern const char kVersion[];

}  // namespace tuvo
