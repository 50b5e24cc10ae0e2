#include "tests/support/test_display.h"
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t xvfbPid = 0;

static void StopXvfb(void)
{
    if (xvfbPid <= 0) return;
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, NULL, 0);
    xvfbPid = 0;
}

void UseTestDisplay(bool privateDisplay)
{
    const char *current = getenv("DISPLAY");
    if (!privateDisplay && (current != NULL) && (current[0] != '\0')) return;

    int fds[2] = { -1, -1 };
    if (pipe(fds) != 0) { perror("pipe"); abort(); }
    xvfbPid = fork();
    if (xvfbPid == 0) {
        close(fds[0]);
        char fd[16] = "";
        snprintf(fd, sizeof(fd), "%d", fds[1]);
        freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp", (char *)NULL);
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients
    char number[16] = "";
    ssize_t got = read(fds[0], number, sizeof(number) - 1);
    close(fds[0]);
    if (got <= 0) { fprintf(stderr, "test display: Xvfb did not start\n"); abort(); }
    number[strcspn(number, "\n")] = '\0';
    char display[32] = "";
    snprintf(display, sizeof(display), ":%s", number);
    setenv("DISPLAY", display, 1);
    atexit(StopXvfb);
}
