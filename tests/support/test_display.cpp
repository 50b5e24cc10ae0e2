#include "tests/support/test_display.h"
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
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

// Starts Xvfb on the given display number. The number is chosen by us, not by
// the server: with an explicit number Xvfb takes the display's lock file, which
// settles two servers wanting the same number (the loser exits at once). No
// reset when the last client leaves: a server resetting refuses the next client
static void StartXvfb(int number)
{
    char display[32] = "";
    snprintf(display, sizeof(display), ":%d", number);
    xvfbPid = fork();
    if (xvfbPid == 0) {
        // Nothing of the test's output may stay open in the server, or a runner
        // that waits for the test's output to close would wait for the server too
        int null = open("/dev/null", O_RDWR);
        int log = open(XVFB_LOG, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2((log >= 0)? log : null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset", (char *)NULL);
        _exit(127);
    }
}

// The pid written in the display's lock file, or -1
static int LockOwner(int number)
{
    char path[64] = "";
    snprintf(path, sizeof(path), "/tmp/.X%d-lock", number);
    FILE *file = fopen(path, "r");
    if (file == NULL) return -1;
    int pid = -1;
    if (fscanf(file, "%d", &pid) != 1) pid = -1;
    fclose(file);
    return pid;
}

// Proof that the server on this number is ours and takes clients. A server can
// announce a number and still lose its lock to another one starting at the same
// moment, and then exits: ours must hold the display's lock, and a connection
// must open while it does
static bool DisplayUsable(int number)
{
    char name[32] = "";
    snprintf(name, sizeof(name), ":%d", number);
    for (int attempt = 0; (attempt < 100) && XvfbAlive(); attempt++) {
        if (LockOwner(number) == (int)xvfbPid) {
            Display *display = XOpenDisplay(name);
            if (display != NULL) {
                XCloseDisplay(display);
                if (XvfbAlive() && (LockOwner(number) == (int)xvfbPid)) return true;
            }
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
    unsigned int seed = (unsigned int)getpid()*2654435761u ^ (unsigned int)time(NULL);
    int number = -1;
    for (int attempt = 0; (attempt < 20) && (number < 0); attempt++) {
        // Far above the numbers desktops and other tools take
        number = 1000 + (int)(rand_r(&seed)%30000);
        StartXvfb(number);
        if (DisplayUsable(number)) break;
        // Not ours or not usable: drop this server and try another number
        number = -1;
        if (xvfbPid > 0) kill(xvfbPid, SIGTERM);
        if (xvfbPid > 0) waitpid(xvfbPid, NULL, 0);
        xvfbPid = 0;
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
