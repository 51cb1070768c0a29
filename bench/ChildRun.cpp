#include "ChildRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pty.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarvel::bench {

namespace {

constexpr int ExecFailed = 127;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pseudo-terminal of a child's standard error; the benchmark reads what the child draws on it until
// the child has ended, so that the child never waits for a full terminal.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
  }
  DrainedTerminal(const DrainedTerminal&) = delete;
  DrainedTerminal& operator=(const DrainedTerminal&) = delete;
  ~DrainedTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (drain_.joinable()) drain_.join();
    ::close(master_);
  }

  int Slave() const { return slave_; }

  // Once the child has the slave side: reads the master side until the child's side is closed.
  void StartDraining() {
    ::close(std::exchange(slave_, -1));
    drain_ = std::thread([master = master_] {
      char buffer[4096];
      while (::read(master, buffer, sizeof buffer) > 0) {
      }
    });
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread drain_;
};

[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, const std::string& capturePath, int errorStream) {
  int out = ::open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(folder.c_str()) != 0) _exit(ExecFailed);
  if (errorStream >= 0 && ::dup2(errorStream, STDERR_FILENO) < 0) _exit(ExecFailed);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  _exit(ExecFailed);
}

}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, const std::string& capturePath, ErrorStream errors) {
  std::optional<DrainedTerminal> terminal;
  if (errors == ErrorStream::Terminal) terminal.emplace();
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot start " + program);
  if (child == 0) ExecChild(program, arguments, folder, capturePath, terminal ? terminal->Slave() : -1);
  if (terminal) terminal->StartDraining();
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
