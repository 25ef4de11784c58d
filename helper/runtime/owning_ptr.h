// An owning pointer for the fields of C-style records that code all over
// the helpers reads as a plain pointer (a curve's modulus and Montgomery
// context, a key's numbers): a std::unique_ptr that also converts to the
// raw pointer it holds, so readers stay as they are while the record's
// release is its destructor. Storing into it stays explicit (reset or a
// move), and handing its pointer to a free function is a double free:
// the field owns what it holds.
#pragma once

#include <memory>
#include <utility>

template <typename T, typename D = std::default_delete<T>>
class owning_ptr : public std::unique_ptr<T, D> {
  public:
    using std::unique_ptr<T, D>::unique_ptr;
    owning_ptr(std::unique_ptr<T, D> &&p) noexcept : std::unique_ptr<T, D>(std::move(p)) {}
    operator T *() const noexcept { return this->get(); }
};
