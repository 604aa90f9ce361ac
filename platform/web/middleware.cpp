/*
 * Runs a middleware chain by recursion: each stage gets a Next that runs the frame one index
 * further, and the handler runs when the index reaches the end. A stage that does not call its
 * Next keeps the rest from running.
 */
#include "platform/web/middleware.h"

namespace web {
namespace {

struct Frame {
  const std::vector<Middleware>* chain;
  Request* req;
  Response* res;
  const Handler* last;
  std::size_t index;
};

void runFrom(const Frame& f) {
  if (f.index == f.chain->size()) {
    (*f.last)(*f.req, *f.res);
    return;
  }
  // Lives on this stack frame, so a stage must not keep its Next for use after it returns.
  const Frame next{f.chain, f.req, f.res, f.last, f.index + 1};
  // The lambda holds one pointer, so std::function keeps it without allocating.
  (*f.chain)[f.index](*f.req, *f.res, Next([&next] { runFrom(next); }));
}

}  // namespace

void runChain(const std::vector<Middleware>& chain, Request& req, Response& res,
              const Handler& last) {
  runFrom(Frame{&chain, &req, &res, &last, 0});
}

void refuse(Response& res, int status, std::string text) {
  res.status(status);
  res.send(std::move(text));
  res.contentType(kPlainText);
  throw Stop{};
}

}  // namespace web
