#pragma once
// The remote-data client's version, shown read-only as `About` by the
// connection and the engine. Named apart from the server's GetVersion
// (kalvex/remotedata/vq_consts.h): the two ends share the namespace Vq and
// carry different versions, and a program that links both must get each.
#include <string>
#include <string_view>

namespace Vq {

inline constexpr std::string_view kVqClientVersion = "1.1.1";

inline std::string GetClientVersion() { return "Version " + std::string(kVqClientVersion); }

}  // namespace Vq
