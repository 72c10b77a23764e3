// The product version the program shows and logs (the About box, the start of the run log).
#pragma once

inline constexpr const char* kProductVersion = "3.4.0.89";
