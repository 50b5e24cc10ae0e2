// vormikx64-serve --check-health: a container's health check, which has no
// HTTP client of its own in an image that holds only the server.
#pragma once
#include <string>

// Asks the server listening at host:port (an unspecified address: the loopback
// one) for /healthz. Returns 0 when it answers 200 within timeoutSeconds,
// else 1 with the reason on stderr.
int CheckHealth(const std::string &host, int port, int timeoutSeconds);
