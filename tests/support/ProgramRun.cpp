#include "ProgramRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "WavFixture.h"

namespace tarvel::testing {

namespace {

constexpr int ExecFailed = 127;

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

int OpenCapture(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot capture into " + path);
  return fd;
}

// Runs in the child between fork and exec, so it only makes system calls.
[[noreturn]] void BecomeProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const ProgramSetting& setting, int out, int err) {
  if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(setting.folder.c_str()) != 0) _exit(ExecFailed);
  if (setting.fileSizeLimit) {
    rlimit limit{*setting.fileSizeLimit, *setting.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(ExecFailed);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  _exit(ExecFailed);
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

ProgramResult StartedProgram::Wait() {
  int status = 0;
  rusage usage{};
  if (::wait4(child_, &status, 0, &usage) != child_) throw std::runtime_error("lost a started program");
  child_ = -1;
  ProgramResult result;
  result.peakKiB = usage.ru_maxrss;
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
