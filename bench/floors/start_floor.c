/* The floor of a start-up: a static program that writes one byte and waits
   for its input to end. What the harness's fork and exec of a program and
   its first write cost before any work of the program's own. */
#include <unistd.h>

int main(void) {
    char byte = 'x';
    if (write(STDOUT_FILENO, &byte, 1) != 1) return 1;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
