#pragma once
// Handing freed memory back to the system after a large request.
#include <cstddef>

namespace web {

// Requests whose body is at least this large are followed by a trim.
inline constexpr std::size_t kTrimAfterBodyBytes = std::size_t{1} << 20;

// Returns the free pages of the heap to the system. The heap keeps what a
// large request freed (its nodes, strings and lists, spread among the
// threads' arenas) for later use, which a service that is idle most of the
// day never makes: without this its size stays at the largest request it has
// seen. One trim at a time: a trim that finds another under way is skipped.
void giveBackFreedMemory();

}  // namespace web
