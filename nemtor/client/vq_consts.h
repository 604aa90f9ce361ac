#pragma once
// The remote-data client's version, shown read-only as `About` by the
// connection and the engine.
#include <string>
#include <string_view>

namespace Vq {

inline constexpr std::string_view kVqClientVersion = "1.1.1";

inline std::string GetVersion() { return "Version " + std::string(kVqClientVersion); }

}  // namespace Vq
