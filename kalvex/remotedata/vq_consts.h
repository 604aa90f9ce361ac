#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The remote-data library's version text, as its error texts show it.
#include <string>
#include <string_view>

namespace Vq {

inline constexpr std::string_view kVqLibraryVersion = "K8 3.0.1";

// "Version K8 3.0.1"
inline std::string GetVersion() { return "Version " + std::string(kVqLibraryVersion); }

}  // namespace Vq
