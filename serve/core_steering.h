// Which event loop takes a new connection. With one loop pinned to each core
// the process may run on, a connection goes to the loop on the core where its
// packets arrive (SO_INCOMING_CPU): a client thread and the loop answering it
// then take turns on one core, instead of waking each other across cores.
#pragma once
#include <pthread.h>
#include <stddef.h>
#include <vector>

struct CoreSteering {
    std::vector<int> cpuOfLoop;     // Empty: the loops are not pinned, connections go round
    std::vector<int> loopOfCpu;     // By CPU number; -1 where no loop runs
    size_t nextLoop;                // For round-robin
};

// Pins nothing unless there is one loop for each CPU the process may use
// (the default); then loop i is to run on cpuOfLoop[i]
CoreSteering PlanCoreSteering(int loops);

// Binds a thread to one CPU; false when the system refuses
bool PinThreadToCpu(pthread_t thread, int cpu);

// The loop for a connection whose packets arrive on incomingCpu (-1: unknown),
// given how many connections each loop holds. The core's own loop, unless it
// already holds many more than the least busy one: one client thread must not
// put every connection on one core.
int ChooseLoop(CoreSteering &steering, int incomingCpu, const int *connections, int loops);

// Where a connection on loop current should go now that its packets arrive on
// incomingCpu (a client thread the scheduler moved): that core's loop, on the
// same terms as a new connection; -1 to stay
int LoopToMoveTo(const CoreSteering &steering, int incomingCpu, const int *connections, int loops, int current);

// The CPU the socket's packets last arrived on; -1 when the system does not say
int IncomingCpu(int socket);
