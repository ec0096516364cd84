/* The floor of Esc's own part: a program that waits for a byte on a
   terminal in raw mode, then writes the hand-off file the menu writes on
   Esc (the same 41 bytes, replacing the one there) and ends. */
/* cfmakeraw */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
    static const char handOff[] = "cls\r\necho Type X to return to Main Menu\r\n";
    char byte;
    struct termios raw;
    if (tcgetattr(STDIN_FILENO, &raw) != 0) return 1;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 1;
    if (write(STDOUT_FILENO, "x", 1) != 1) return 1;
    if (read(STDIN_FILENO, &byte, 1) != 1) return 1;
    int fd = open("autoexe.bat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    if (write(fd, handOff, sizeof handOff - 1) != (ssize_t)(sizeof handOff - 1)) return 1;
    return close(fd) == 0 ? 0 : 1;
}
