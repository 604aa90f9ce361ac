#pragma once
// Remote-data protocol, server end only (kalvex, on the store database); the shared conversions are in vq/.
// The remote-data library's version texts, as clients and error texts show them.
#include <string>
#include <string_view>

namespace Vq {

inline constexpr std::string_view kVqLibraryVersion = "K8 3.0.1";
inline constexpr std::string_view kVqMaker = "kalvex remote data";

// "Version K8 3.0.1"
inline std::string GetVersion() { return "Version " + std::string(kVqLibraryVersion); }
// "Version K8 3.0.1 - <maker>": the About line of the server and the drivers.
inline std::string GetAbout() {
    return "Version " + std::string(kVqLibraryVersion) + " - " + std::string(kVqMaker);
}

}  // namespace Vq
