/*
 * Works out the current folder and turns a path into a lexical absolute path and a relative place
 * below a base. All of it is done on text alone, except that the current folder is checked against
 * the file system.
 */
#include "ListedPlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvel {

namespace {

// Both paths are followed through links; either stat() failing gives false. Otherwise they match
// when device and inode are equal.
bool IsSameFolder(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

std::string CurrentFolder() {
  const char* shell = std::getenv("PWD");
  // $PWD is taken only when it is absolute and already lexical, with no ".", "..", repeated or
  // trailing "/", and when it still is the folder "." names. A stale $PWD fails the last check.
  if (shell != nullptr && shell[0] == '/' && LexicalPath(shell, "/") == shell && IsSameFolder(shell, ".")) {
    return shell;
  }
  std::unique_ptr<char, FreeDeleter> physical(::getcwd(nullptr, 0));
  // Where getcwd() fails too, "/" stands in.
  return physical ? std::string(physical.get()) : std::string("/");
}

std::string LexicalPath(const std::string& path, const std::string& current) {
  std::string whole = !path.empty() && path[0] == '/' ? path : current + "/" + path;
  std::vector<std::string_view> steps;
  std::string_view rest(whole);
  while (!rest.empty()) {
    std::string_view::size_type slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty steps come from "//" and a trailing "/". So "a/../b" taken from "/x" gives "/x/b".
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();  // ".." of the root is the root
      continue;
    }
    steps.push_back(step);
  }
  if (steps.empty()) return "/";
  std::string lexical;
  for (std::string_view step : steps) {
    lexical += '/';
    lexical += step;
  }
  return lexical;
}

std::optional<std::string> PathBelow(const std::string& path, const std::string& base) {
  std::string prefix = base == "/" ? base : base + "/";
  // With base "/x", the path "/x/y/z" gives "y/z". The base itself, or "/xy", gives nothing, since
  // the prefix checked is "/x/".
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

}  // namespace tarvel
