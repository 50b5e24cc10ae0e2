#include "tests/support/test_display.h"
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t xvfbPid = 0;
static char XVFB_LOG[64] = "";

static void StopXvfb(void)
{
    if (xvfbPid <= 0) return;
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, NULL, 0);
    xvfbPid = 0;
}

// Starts Xvfb on a free display; returns its number, or -1 if it did not come up
static int StartXvfb(void)
{
    int fds[2] = { -1, -1 };
    if (pipe(fds) != 0) { perror("pipe"); abort(); }
    xvfbPid = fork();
    if (xvfbPid == 0) {
        close(fds[0]);
        char fd[16] = "";
        snprintf(fd, sizeof(fd), "%d", fds[1]);
        // Nothing of the test's output may stay open in the server, or a runner
        // that waits for the test's output to close would wait for the server too
        int null = open("/dev/null", O_RDWR);
        int log = open(XVFB_LOG, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2((log >= 0)? log : null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp", (char *)NULL);
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients
    char number[16] = "";
    ssize_t got = read(fds[0], number, sizeof(number) - 1);
    close(fds[0]);
    if (got <= 0) return -1;
    usleep(50000);
    // Two servers starting together can both pick a number; the loser exits
    if (waitpid(xvfbPid, NULL, WNOHANG) != 0) return -1;
    return atoi(number);
}

void UseTestDisplay(void)
{
    // One server of our own per process is enough
    if (xvfbPid > 0) return;

    snprintf(XVFB_LOG, sizeof(XVFB_LOG), "/tmp/vormik-xvfb-%d.log", (int)getpid());
    int number = -1;
    // Servers starting at the same moment can collide on a display number; try again a little later
    for (int attempt = 0; (attempt < 20) && (number < 0); attempt++) {
        number = StartXvfb();
        if (number < 0) usleep(100000 + 20000*(getpid()%10));
    }
    if (number < 0) {
        fprintf(stderr, "test display: Xvfb did not start; its last words:\n");
        FILE *log = fopen(XVFB_LOG, "r");
        char line[256];
        while ((log != NULL) && (fgets(line, sizeof(line), log) != NULL)) fputs(line, stderr);
        if (log != NULL) fclose(log);
        abort();
    }
    unlink(XVFB_LOG);
    char display[32] = "";
    snprintf(display, sizeof(display), ":%d", number);
    setenv("DISPLAY", display, 1);
    atexit(StopXvfb);
}
