// A move-only owner of one handle of any kind: it closes what it holds when it goes, so that a
// resource is released by the function that took it on every way out. Traits say which values
// hold nothing and how a held one is closed. Portable: the Windows owners are in
// handle_owners.h, kvpack's file descriptors beside its file helpers.
#pragma once

template <typename T, typename Traits>
class UniqueHandle {
 public:
  UniqueHandle() : value_(Traits::Empty()) {}
  explicit UniqueHandle(T value) : value_(value) {}
  ~UniqueHandle() {
    if (Traits::IsValid(value_)) Traits::Close(value_);
  }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  bool IsValid() const { return Traits::IsValid(value_); }
  T Get() const { return value_; }
  // Gives the value up without closing it.
  T Release() {
    T value = value_;
    value_ = Traits::Empty();
    return value;
  }
  // Closes what is held (if anything) and holds value instead.
  void Reset(T value = Traits::Empty()) {
    if (Traits::IsValid(value_)) Traits::Close(value_);
    value_ = value;
  }

 private:
  T value_;
};
