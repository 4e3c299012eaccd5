#pragma once
// A level of nesting held by a recursive walk over templates while it descends, so that the
// walk can refuse input deep enough to exhaust the stack. Internal to the engine.

namespace tmpl {

class NestingLevel {
 public:
  explicit NestingLevel(int& depth) : depth_(depth) { ++depth_; }
  ~NestingLevel() { --depth_; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

  bool Exceeds(int max) const { return depth_ > max; }

 private:
  int& depth_;
};

}  // namespace tmpl
