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

// Blocks of a megabyte or more are taken from the system one by one and go
// back to it when freed. Left to itself the heap raises that bound to the
// largest block freed so far, and then keeps freed request bodies in every
// thread's arena. Called once at start, before any thread.
void giveLargeBlocksBack();

}  // namespace web
