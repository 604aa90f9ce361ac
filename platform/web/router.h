#pragma once
// Routes by method and path pattern ("/pedidos/:id/itens").
//
// At each path position a literal segment wins; otherwise the parameter
// segments registered there are tried in registration order, and the first
// under which the rest of the path reaches a route of the request's method is
// taken. There is no going back to a parameter once a literal matched. A path
// that reaches no route answers 404 "Not Found", one that reaches only other
// methods 405 "Method Not Allowed".

#include "platform/web/middleware.h"

#include <memory>
#include <string_view>
#include <vector>

namespace web {

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // guards run only for this route, ahead of the handler (dorvan's GET
  // "/refresh" token guard). Registering the same method and pattern again
  // replaces the earlier handler.
  void add(std::string_view method, std::string_view pattern, Handler handler,
           std::vector<Middleware> guards = {});
  void get(std::string_view p, Handler h, std::vector<Middleware> g = {}) { add("GET", p, std::move(h), std::move(g)); }
  void post(std::string_view p, Handler h, std::vector<Middleware> g = {}) { add("POST", p, std::move(h), std::move(g)); }
  void put(std::string_view p, Handler h, std::vector<Middleware> g = {}) { add("PUT", p, std::move(h), std::move(g)); }
  void del(std::string_view p, Handler h, std::vector<Middleware> g = {}) { add("DELETE", p, std::move(h), std::move(g)); }

  // Finds the route of the request, binds its parameters and runs its guards
  // and handler; answers 404/405 itself.
  void dispatch(Request& req, Response& res) const;

  struct Node;  // the route tree; defined in router.cpp

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace web
