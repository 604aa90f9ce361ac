/*
 * Keeps the routes in a tree with one level per path segment and finds a request's handler by
 * walking it. add() grows the tree from a pattern; dispatch() splits the raw path, walks for the
 * request's method, gives the request its parameters and pattern, and runs guards and handler.
 * When that walk fails, a second one for any method decides between 405 and 404. No lock guards
 * the tree, so add() must not run while another thread dispatches.
 */
#include "platform/web/router.h"

#include <map>
#include <string>

namespace web {

struct Router::Node {
  struct Route {
    Handler handler;
    std::vector<Middleware> guards;
    std::string pattern;
  };
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> params;  // registration order
  std::map<std::string, Route, std::less<>> routes;                    // by method
};

namespace {

// Segments of a path; empty segments (doubled or trailing slashes) are ignored.
template <typename F>
void forEachSegment(std::string_view path, F&& f) {
  std::size_t i = 0;
  // "/a//b/" yields a and b: the empty stretches between and after the slashes fail the end > i
  // test.
  while (i <= path.size()) {
    const auto slash = path.find('/', i);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > i) f(path.substr(i, end - i));
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
}

using Bindings = std::vector<std::pair<std::string, std::string>>;

// method empty: any method will do (used to tell 405 from 404).
bool reaches(const Router::Node& node, std::string_view method) {
  if (method.empty()) return !node.routes.empty();
  return node.routes.find(method) != node.routes.end();
}

// Returns the node where the path ends, or null. A matched literal settles the branch: with /a/x
// and /:id/y registered, /a/y finds nothing.
const Router::Node* walk(const Router::Node& node, const std::vector<std::string>& segs,
                         std::size_t i, std::string_view method, Bindings* bind) {
  if (i == segs.size()) return reaches(node, method) ? &node : nullptr;
  const auto lit = node.literals.find(segs[i]);
  if (lit != node.literals.end()) return walk(*lit->second, segs, i + 1, method, bind);
  for (const auto& [name, child] : node.params) {
    if (const Router::Node* hit = walk(*child, segs, i + 1, method, bind)) {
      // Bound only on the way back from a hit, so a parameter branch that failed leaves nothing
      // behind.
      if (bind) bind->emplace_back(name, segs[i]);
      return hit;
    }
  }
  return nullptr;
}

}  // namespace

Router::Router() : root_(std::make_unique<Node>()) {}
// Defaulted here because unique_ptr needs the complete Node to delete it.
Router::~Router() = default;

void Router::add(std::string_view method, std::string_view pattern, Handler handler,
                 std::vector<Middleware> guards) {
  Node* node = root_.get();
  forEachSegment(pattern, [&](std::string_view seg) {
    // Different names at one position, such as :id and :code, get separate branches, tried in the
    // order added; a repeated name shares its branch.
    if (seg.front() == ':') {
      const std::string_view name = seg.substr(1);
      for (auto& [n, child] : node->params) {
        if (n == name) {
          node = child.get();
          return;
        }
      }
      node->params.emplace_back(std::string(name), std::make_unique<Node>());
      node = node->params.back().second.get();
    } else {
      auto& child = node->literals[std::string(seg)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  });
  node->routes.insert_or_assign(std::string(method), Node::Route{std::move(handler), std::move(guards), std::string(pattern)});
}

void Router::dispatch(Request& req, Response& res) const {
  std::vector<std::string> segs;
  // Split first and decoded after, so an encoded slash stays inside its segment: /x/a%2Fb has the
  // two segments x and a/b.
  forEachSegment(req.rawPath(), [&](std::string_view s) { segs.push_back(percentDecode(s, false)); });

  Bindings bindings;
  const Node* hit = walk(*root_, segs, 0, req.method(), &bindings);
  if (hit == nullptr) {
    const bool otherMethod = walk(*root_, segs, 0, {}, nullptr) != nullptr;
    res.status(otherMethod ? 405 : 404);
    res.send(otherMethod ? "Method Not Allowed" : "Not Found");
    res.contentType(kPlainText);
    return;
  }
  // Bindings were collected innermost first.
  Bindings params(std::make_move_iterator(bindings.rbegin()), std::make_move_iterator(bindings.rend()));
  // With the pattern /pedidos/:id/itens/:n, the path /pedidos/7/itens/3 is collected as n=3, id=7
  // and stored as id=7, n=3.
  req.setParams(std::move(params));
  const auto& route = hit->routes.find(req.method())->second;
  req.setRoute(route.pattern);
  if (route.guards.empty())
    route.handler(req, res);
  else
    runChain(route.guards, req, res, route.handler);
}

}  // namespace web
