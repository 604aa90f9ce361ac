#pragma once
// The log line of a request or connection refused at the front door by one
// of the server's limits (body budget, sizes, framing, connection caps, time
// limits). A client can provoke these as fast as it can send, so each kind
// gets at most a few lines a second; the next line of a kind says how many
// of that kind were left out before it.
#include <string_view>

namespace web {

// `kind` is one of a fixed set of words from the server's code, never text a
// client sent; `peer` the client's address; `status` the answer sent (0 when
// the connection was closed without one); `detail` the answer's text.
void logRefusal(std::string_view kind, std::string_view peer, int status = 0, std::string_view detail = {});

// The kind of a refusal answered with `status` before the request reached
// the pipeline.
std::string_view refusalKind(int status);

}  // namespace web
