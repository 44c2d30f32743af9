// While a Subreaper lives, orphans of this process's children come to this
// process, so that a test can see how a killed child's own children ended.
#pragma once

#include <sys/prctl.h>

namespace tw::test {

class Subreaper {
 public:
  Subreaper() {
    ::prctl(PR_GET_CHILD_SUBREAPER, &saved_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, saved_); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;

 private:
  int saved_ = 0;
};

}  // namespace tw::test
