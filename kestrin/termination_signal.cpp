#include "kestrin/termination_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace tarnwell {
namespace {

// The handler writes the signal's number here; close-on-exec, so no tool inherits it.
int pipeEnds[2] = {-1, -1};

void onSignal(int signal) {
  const int savedErrno = errno;
  const auto number = static_cast<unsigned char>(signal);
  (void)!::write(pipeEnds[1], &number, 1);
  errno = savedErrno;
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

TerminationSignal::TerminationSignal() {
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("cannot open a signal pipe");
  setAction(SIGTERM, onSignal);
  setAction(SIGINT, onSignal);
}

TerminationSignal::~TerminationSignal() {
  setAction(SIGTERM, SIG_DFL);
  setAction(SIGINT, SIG_DFL);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

int TerminationSignal::wait() const {
  unsigned char number = 0;
  while (::read(pipeEnds[0], &number, 1) != 1) {
    if (errno != EINTR) return SIGTERM;
  }
  return number;
}

void TerminationSignal::endBy(int signal) {
  setAction(signal, SIG_DFL);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace tarnwell
