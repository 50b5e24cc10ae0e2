#include "serve/core_steering.h"
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <algorithm>

// How many connections more than the least busy loop a core's own loop may hold
#define STEER_SLACK 4

CoreSteering PlanCoreSteering(int loops)
{
    CoreSteering steering = {};
    steering.nextLoop = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return steering;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    // One loop alone has nothing to steer; more loops than cores would share them
    if ((loops < 2) || ((int)cpus.size() != loops)) return steering;
    steering.cpuOfLoop = cpus;
    steering.loopOfCpu.assign(cpus.back() + 1, -1);
    for (int loop = 0; loop < loops; loop++) steering.loopOfCpu[cpus[loop]] = loop;
    return steering;
}

bool PinThreadToCpu(pthread_t thread, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof(set), &set) == 0;
}

// The loop bound to a CPU; -1 for none
static int OwnLoop(const CoreSteering &steering, int cpu, int loops)
{
    if ((cpu < 0) || ((size_t)cpu >= steering.loopOfCpu.size())) return -1;
    int loop = steering.loopOfCpu[cpu];
    return (loop < loops)? loop : -1;
}

static int LeastBusyLoop(const int *connections, int loops)
{
    int leastBusy = 0;
    for (int loop = 1; loop < loops; loop++) {
        if (connections[loop] < connections[leastBusy]) leastBusy = loop;
    }
    return leastBusy;
}

int ChooseLoop(CoreSteering &steering, int incomingCpu, const int *connections, int loops)
{
    int own = OwnLoop(steering, incomingCpu, loops);
    if (own < 0) {
        int loop = (int)(steering.nextLoop%(size_t)loops);
        steering.nextLoop++;
        return loop;
    }
    int leastBusy = LeastBusyLoop(connections, loops);
    return (connections[own] - connections[leastBusy] < STEER_SLACK)? own : leastBusy;
}

int LoopToMoveTo(const CoreSteering &steering, int incomingCpu, const int *connections, int loops, int current)
{
    int own = OwnLoop(steering, incomingCpu, loops);
    if ((own < 0) || (own == current)) return -1;
    // Counted as if it were new: out of the loop it leaves
    int leastBusy = connections[own];
    for (int loop = 0; loop < loops; loop++) leastBusy = std::min(leastBusy, connections[loop] - ((loop == current)? 1 : 0));
    return (connections[own] - leastBusy < STEER_SLACK)? own : -1;
}

int IncomingCpu(int socket)
{
    int cpu = -1;
    socklen_t length = sizeof(cpu);
    if (getsockopt(socket, SOL_SOCKET, SO_INCOMING_CPU, &cpu, &length) != 0) return -1;
    return cpu;
}
