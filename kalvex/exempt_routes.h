#pragma once
// Routes kalvex serves without a token, in the order the token check tries
// them. Apart from the service object so that the load-test server in
// bench/web runs the same pipeline without linking kalvex.

namespace Kalvex {

inline constexpr const char* kExemptRoutes[] = {
    "/quelo",         "/teste",    "/enviararq",      "/enviararqx",
    "/receberbd",     "/receberret", "/receberupdate", "/receberpdv",
    "/mctexto",       "/mcbinario", "/checarversoes",  "/receberxarquivo",
};

}  // namespace Kalvex
