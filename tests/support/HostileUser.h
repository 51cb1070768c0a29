#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tarvel::testing {

// An unprivileged user made for one test (by useradd, with a name unique to the process) and removed when
// the object goes, who does what a hostile user of a shared folder would. Making a user needs root:
// Exists() tells whether it could be done, so that a test that needs it can be skipped where it cannot.
class HostileUser {
 public:
  HostileUser();
  HostileUser(const HostileUser&) = delete;
  HostileUser& operator=(const HostileUser&) = delete;
  ~HostileUser();

  bool Exists() const { return exists_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // Runs `deed` in a child process as this user; true when it returned true.
  bool Do(const std::function<bool()>& deed) const;

 private:
  std::string name_;
  bool exists_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace tarvel::testing
