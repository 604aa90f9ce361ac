#pragma once
// The middleware chain: each stage gets the request, the response and the
// rest of the chain. Work before next() is the way in, work after it the way
// out. A refusal throws Stop after setting its answer.

#include "platform/web/errors.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <functional>
#include <string>
#include <vector>

namespace web {

using Next = std::function<void()>;
using Middleware = std::function<void(Request&, Response&, Next)>;
using Handler = std::function<void(Request&, Response&)>;

// Runs middlewares in order, then last.
void runChain(const std::vector<Middleware>& chain, Request& req, Response& res,
              const Handler& last);

// Answers a bare text with that status and ends the request.
[[noreturn]] void refuse(Response& res, int status, std::string text);

}  // namespace web
