// Runs a program and writes its peak resident set size, in kilobytes, to a file:
//
//   peak_memory FILE PROGRAM [ARG...]
//
// The peak of a child that executes another program counts the memory its parent had when it
// was started, so a test that runs a program itself measures itself too. This small program
// starts the program instead, and exits with its exit status (128 + the signal that ended it).
// Under AddressSanitizer the program keeps no quarantine of freed memory, which would count as
// memory held.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: peak_memory FILE PROGRAM [ARG...]\n", stderr);
    return 125;
  }
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  const std::string options =
      (asanOptions != nullptr ? std::string(asanOptions) + ':' : "") + "quarantine_size_mb=0";
  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 125;
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 125;
  const bool written = std::fprintf(out, "%ld\n", usage.ru_maxrss) > 0;
  if (std::fclose(out) != 0 || !written) return 125;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
