// An allocator whose vectors leave new elements of trivial types unset.
#ifndef KAVRINT_BASE_UNSET_ALLOCATOR_H_
#define KAVRINT_BASE_UNSET_ALLOCATOR_H_

#include <memory>
#include <new>
#include <utility>

namespace kavrint {

// For arrays whose every element is written before it is read, on threads, so that each
// thread takes the pages it writes (fresh pages cost a fault each, on the thread that
// first touches them).
template <typename T>
struct Unset : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Unset<U>;
  };
  Unset() = default;
  template <typename U>
  Unset(const Unset<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace kavrint

#endif  // KAVRINT_BASE_UNSET_ALLOCATOR_H_
