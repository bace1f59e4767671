// Puts one screen up and waits to be ended: it writes the file it is given
// to its terminal in one go. The least a program can do to start, as the
// floor beside the program's start.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static char buffer[1 << 16];
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n > 0 && ::write(STDOUT_FILENO, buffer, static_cast<size_t>(n)) != n) return 1;
  ::pause();
}
