/* The least a door lock can do from its start to the caller's first byte,
 * the measure of the Linux program's start in bench/start_up.py: reads the
 * configuration, the drop file and the lock list of the node it stands in,
 * looks the caller (the drop file's tenth line) up in the list, makes the
 * marker for a listed caller, and sends what the real door sends that
 * caller first, read from the file SCREEN, on the descriptor COM1_FD.
 *
 * Usage: first_byte SCREEN COM1_FD. Exit status 0, or 2 when a file cannot
 * be read. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

static char buffer[1 << 20];

/* The whole of a file into buffer, NUL-terminated; its length, or -1. */
static long read_file(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long size = 0;
    ssize_t n;
    while (size < (long)sizeof buffer - 1 &&
           (n = read(fd, buffer + size, sizeof buffer - 1 - size)) > 0)
        size += n;
    close(fd);
    buffer[size] = '\0';
    return size;
}

/* The line's end: its CR, LF or NUL. */
static char* line_end(char* line) {
    return line + strcspn(line, "\r\n");
}

static char* next_line(char* line) {
    line = line_end(line);
    if (*line == '\r') ++line;
    if (*line == '\n') ++line;
    return line;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (read_file("KESTOR.CFG") < 0 || read_file("DOOR.SYS") < 0) return 2;
    char* line = buffer;
    for (int i = 0; i < 9 && *line; ++i) line = next_line(line);
    char name[64];
    size_t length = (size_t)(line_end(line) - line);
    if (length >= sizeof name) length = sizeof name - 1;
    memcpy(name, line, length);
    name[length] = '\0';

    if (read_file("KESTOR.LST") < 0) return 2;
    int listed = 0;
    for (line = buffer; *line && !listed; line = next_line(line)) {
        char* equals = memchr(line, '=', (size_t)(line_end(line) - line));
        listed =
            equals && (size_t)(equals - line) == length && strncasecmp(line, name, length) == 0;
    }
    if (listed) {
        int marker = open("KESTOR.USR", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (marker >= 0) close(marker);
    }
    long size = read_file(argv[1]);
    if (size < 0) return 2;
    send(atoi(argv[2]), buffer, (size_t)size, MSG_NOSIGNAL);
    return 0;
}
