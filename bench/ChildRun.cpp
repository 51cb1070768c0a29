#include "ChildRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvel::bench {

namespace {

constexpr int ExecFailed = 127;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, const std::string& capturePath) {
  int out = ::open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(folder.c_str()) != 0) _exit(ExecFailed);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  _exit(ExecFailed);
}

}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, const std::string& capturePath) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot start " + program);
  if (child == 0) ExecChild(program, arguments, folder, capturePath);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) {
    // Only a signal that stops the benchmark interrupts the wait; the child must not outlive it.
    ::kill(child, SIGTERM);
    ::waitpid(child, &status, 0);
    throw std::runtime_error("stopped while " + program + " ran");
  }
  auto end = std::chrono::steady_clock::now();
  std::string output = ReadText(capturePath);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(program + " failed (wait status " + std::to_string(status) +
                             "), printing: " + output);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, output};
}

}  // namespace tarvel::bench
