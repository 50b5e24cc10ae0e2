#include "tests/support/test_display.h"
#include <X11/Xlib.h>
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

static bool XvfbAlive(void)
{
    return (xvfbPid > 0) && (waitpid(xvfbPid, NULL, WNOHANG) == 0);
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
    return atoi(number);
}

// Proof that the server on this number is ours and takes clients: a connection
// opens while our server is alive, and it is still alive afterwards (two servers
// starting together can both announce a number; the loser exits)
static bool DisplayUsable(int number)
{
    char name[32] = "";
    snprintf(name, sizeof(name), ":%d", number);
    for (int attempt = 0; (attempt < 50) && XvfbAlive(); attempt++) {
        Display *display = XOpenDisplay(name);
        if (display != NULL) {
            XCloseDisplay(display);
            return XvfbAlive();
        }
        usleep(100000);
    }
    return false;
}

void UseTestDisplay(void)
{
    // One server of our own per process is enough
    if (xvfbPid > 0) return;

    snprintf(XVFB_LOG, sizeof(XVFB_LOG), "/tmp/vormik-xvfb-%d.log", (int)getpid());
    int number = -1;
    for (int attempt = 0; (attempt < 20) && (number < 0); attempt++) {
        number = StartXvfb();
        if ((number >= 0) && DisplayUsable(number)) break;
        // Not usable: drop this server and start another a little later
        number = -1;
        if (xvfbPid > 0) kill(xvfbPid, SIGTERM);
        if (xvfbPid > 0) waitpid(xvfbPid, NULL, 0);
        xvfbPid = 0;
        usleep(100000 + 20000*(getpid()%10));
    }
    if (number < 0) {
        fprintf(stderr, "test display: no usable Xvfb after 20 tries; the last one said:\n");
        FILE *log = fopen(XVFB_LOG, "r");
        char line[256];
        while ((log != NULL) && (fgets(line, sizeof(line), log) != NULL)) fputs(line, stderr);
        if (log != NULL) fclose(log);
        unlink(XVFB_LOG);
        exit(1);
    }
    unlink(XVFB_LOG);
    char display[32] = "";
    snprintf(display, sizeof(display), ":%d", number);
    setenv("DISPLAY", display, 1);
    atexit(StopXvfb);
}
