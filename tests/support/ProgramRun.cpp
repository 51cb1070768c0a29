/*
 * Runs the program under test in a forked child, with standard output and error redirected to
 * files in a temporary folder of its own, and reads them back once it is collected. HasEnded only
 * peeks, with WNOWAIT, so Wait can still reap the child with wait4 and read its peak memory.
 * StopAt cycles through SIGSTOP, a check of every thread's state in /proc, and SIGCONT. Wait sets
 * child_ to -1, which keeps the destructor from killing and reaping a second time.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "WavFixture.h"

namespace tarvel::testing {

namespace {

// Status of a child whose setup or exec failed.
constexpr int ExecFailed = 127;

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

int OpenCapture(const std::string& path) {
  // O_CLOEXEC keeps these descriptors out of the program itself. The dup2 copies made in the child
  // as 1 and 2 do not carry that flag.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot capture into " + path);
  return fd;
}

// Runs in the child between fork and exec, so it only makes system calls.
[[noreturn]] void BecomeProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const ProgramSetting& setting, int out, int err) {
  if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(setting.folder.c_str()) != 0) _exit(ExecFailed);
  if (setting.fileSizeLimit) {
    // Soft and hard limits are equal, so the program cannot raise the limit. A write past it
    // raises SIGXFSZ.
    rlimit limit{*setting.fileSizeLimit, *setting.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(ExecFailed);
  }
  // execv takes non-const pointers. The strings outlive the call because exec either replaces the
  // process or _exit follows.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  _exit(ExecFailed);
}

// Whether every thread of `pid` has stopped, as SIGSTOP stops a whole process; false once it has ended.
bool IsWhollyStopped(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return false;
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the name, which is in parentheses and may itself hold spaces or parentheses.
    std::size_t close = line.rfind(')');
    // The state letter sits at close + 2, after ')' and a space. A line too short for it counts as
    // not stopped.
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    char state = line[close + 2];
    // 'T' means stopped by a signal, and 't' means stopped under tracing.
    if (state != 'T' && state != 't') return false;
    any = true;
  }
  return any;
}

}  // namespace

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const ProgramSetting& setting) {
  // Made before the fork, so that they exist even when the program is killed before it could start.
  int out = OpenCapture(captures_ / "out");
  int err = OpenCapture(captures_ / "err");
  child_ = ::fork();
  if (child_ == 0) BecomeProgram(program, arguments, setting, out, err);
  ::close(out);
  ::close(err);
  if (child_ < 0) throw std::runtime_error("cannot start " + program);
}

StartedProgram::~StartedProgram() {
  // Nothing to kill once Wait has collected the child or fork has failed.
  if (child_ < 0) return;
  Kill();
  ::waitpid(child_, nullptr, 0);
}

void StartedProgram::Kill() { ::kill(child_, SIGKILL); }

void StartedProgram::Signal(int signal) { ::kill(child_, signal); }

bool StartedProgram::HasEnded() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child_;
}

bool StartedProgram::StopAt(const std::function<bool()>& moment, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (!HasEnded() && std::chrono::steady_clock::now() < deadline) {
    ::kill(child_, SIGSTOP);
    while (!IsWhollyStopped(child_) && !HasEnded()) std::this_thread::yield();
    if (!HasEnded() && moment()) return true;
    Resume();
    std::this_thread::yield();
  }
  return false;
}

void StartedProgram::Resume() { ::kill(child_, SIGCONT); }

ProgramResult StartedProgram::Wait() {
  int status = 0;
  rusage usage{};
  // wait4 reaps the child, so child_ is cleared at once and the destructor never signals a pid
  // that may have been reused.
  if (::wait4(child_, &status, 0, &usage) != child_) throw std::runtime_error("lost a started program");
  child_ = -1;
  ProgramResult result;
  result.peakKiB = usage.ru_maxrss;
  // A program ended by a signal reports exitCode -1 along with that signal. One that exited
  // reports signal 0.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.output = ReadText(captures_ / "out");
  result.errors = ReadText(captures_ / "err");
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder) {
  return RunProgram(program, arguments, ProgramSetting{folder, std::nullopt});
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramSetting& setting) {
  return StartedProgram(program, arguments, setting).Wait();
}

}  // namespace tarvel::testing
