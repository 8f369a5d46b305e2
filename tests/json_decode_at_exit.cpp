// Decodes from destructors that run after the thread's own workspace is gone: a thread_local
// one as a thread ends, one of main's thread, and a static one as the program exits, each on a
// thread that decoded before. Exits with status 0 when every decode gave back what it should
// (the sanitizer build also checks that none touched freed memory).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "metricstypes/json_decode.hpp"

namespace {

// Decodes a record, and ends the process with status 1 unless it comes back as written.
void decodeOrExit(const char* where) {
  try {
    if (metricstypes::fromJson<metricstypes::MQEIntervalSessionCommon>(R"({"key":7})").key == 7) {
      return;
    }
    std::fprintf(stderr, "%s: decoded a wrong value\n", where);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", where, error.what());
  }
  std::_Exit(1);
}

struct DecodesWhenDestroyed {
  ~DecodesWhenDestroyed() { decodeOrExit(where); }
  const char* where;
};

// Each is constructed before its thread first decodes, and so destroyed after that thread's
// workspace.
DecodesWhenDestroyed atProgramExit{"a static destructor"};

}  // namespace

int main() {
  std::thread([] {
    thread_local DecodesWhenDestroyed atThreadEnd{"a thread_local destructor"};
    decodeOrExit("a thread");
  }).join();
  thread_local DecodesWhenDestroyed atMainThreadEnd{"a thread_local destructor of main"};
  decodeOrExit("main");
  return 0;
}
