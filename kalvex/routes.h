#pragma once
// The registration table: every controller's routes, in the fixed order the
// apps have always seen them answered.
namespace web { class Router; }

namespace Kalvex {

// Calls the Registry of every controller in table order.
void RegisterAll(web::Router& router);

}  // namespace Kalvex
