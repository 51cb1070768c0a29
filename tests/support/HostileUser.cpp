/*
 * Makes the hostile user with useradd, only when run as root, and deletes it with userdel on
 * destruction. Do runs a deed in a forked child that first drops to that user, and reports its
 * result through the exit status.
 */
#include "HostileUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvel::testing {

namespace {

bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

HostileUser::HostileUser() : name_("tarvel-hostile-" + std::to_string(::getpid())) {
  if (::geteuid() != 0 || !Succeeds("useradd --no-create-home --shell /usr/sbin/nologin " + name_)) return;
  const passwd* entry = ::getpwnam(name_.c_str());
  if (entry == nullptr) return;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  exists_ = true;
}

HostileUser::~HostileUser() {
  if (exists_) Succeeds("userdel " + name_);
}

bool HostileUser::Do(const std::function<bool()>& deed) const {
  pid_t child = ::fork();
  if (child == 0) {
    // Supplementary groups are cleared and the group is set before the user, since setgid would
    // fail once root has been given up.
    bool became = ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0;
    _exit(became && deed() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarvel::testing
