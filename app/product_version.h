// The product version the program shows and logs (the About box, the start of the run log): the
// project's one version, the same as velmora-cli's and the package's.
#pragma once

inline constexpr const char* kProductVersion = VELMORA_VERSION;
