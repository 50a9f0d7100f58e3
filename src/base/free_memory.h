// Emptying a container so that its memory goes too.
#ifndef KAVRINT_BASE_FREE_MEMORY_H_
#define KAVRINT_BASE_FREE_MEMORY_H_

namespace kavrint {

// Empties `c` and frees its memory. (`c = {}` only empties a vector or a string: it
// assigns an empty list and keeps the room.)
template <typename Container>
void FreeMemory(Container& c) {
  Container().swap(c);
}

}  // namespace kavrint

#endif  // KAVRINT_BASE_FREE_MEMORY_H_
