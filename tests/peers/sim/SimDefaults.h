#pragma once
// Where the checkout keeps the simulator's default seed and clip (a generated source of the
// build defines these).

namespace ZelSim {
const char* DefaultSeedPath();
const char* DefaultClipPath();
}  // namespace ZelSim
