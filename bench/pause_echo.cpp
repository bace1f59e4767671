// The least a program can do for a right letter on the board, as a peer
// for the program's CPU per letter: the input signal the program asks for,
// a wait for the key, its echo, a wait of the 350 ms pause that shows it,
// and the next frame (a status digit and the next blank). No screen model,
// no decoding. Run in raw mode on its terminal until it is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

namespace {

volatile std::sig_atomic_t gInput = 0;

void OnInput(int) { gInput = 1; }

void Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main() {
  termios raw{};
  if (::tcgetattr(STDIN_FILENO, &raw) != 0) return 1;
  ::cfmakeraw(&raw);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  struct sigaction input {};
  input.sa_handler = OnInput;
  ::sigaction(SIGIO, &input, nullptr);
  ::fcntl(STDIN_FILENO, F_SETOWN, ::getpid());
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_ASYNC | O_NONBLOCK);
  Write("ready\r\n");
  for (;;) {
    pollfd key{STDIN_FILENO, POLLIN, 0};
    if (::poll(&key, 1, -1) < 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) continue;
    gInput = 0;
    char echo[] = "\b\x1b[93;44m?";
    echo[sizeof echo - 2] = buffer[0];
    Write(std::string_view(echo, sizeof echo - 1));
    pollfd pause{STDIN_FILENO, POLLIN, 0};
    ::poll(&pause, 1, 350);
    Write("\x1b[25;16H7\x1b[;10H\x1b[97;46m-");
  }
}
