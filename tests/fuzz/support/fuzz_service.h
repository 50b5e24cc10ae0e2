// The avatar service over the project's own art pack, made once for a fuzz
// target's whole run, and the checks its answers must pass whatever the request.
#pragma once
#include <stdint.h>
#include <string>
#include "serve/avatar_service.h"

#define FUZZ_MAX_SIZE 512       // Largest ?size=: the server's checks, at a quicker render

struct FuzzService {
    ArtPack pack;
    RenderCache cache;
    ServeMetrics metrics;
    AvatarService service;
    RenderBuffers buffers;
};

// Loaded at the first call (resources/ of the source tree, or VORMIK_FUZZ_PACK).
FuzzService &SharedFuzzService(void);

// The answer's bytes on the wire (status lines, headers, the body unless head),
// made as the connection makes them.
std::string WireAnswer(FuzzService &fuzz, const ServiceReply &reply, bool head, int version, bool keepAlive);

// A folder of the target's own under $TMPDIR ("…/"), made at the first call and
// removed when the run ends.
const std::string &ScratchFolder(void);

// Writes bytes to path (replaced); stops the run when it cannot.
void WriteWholeFile(const std::string &path, const uint8_t *bytes, size_t size);

// Stops the run (abort: libFuzzer keeps the input) when condition is false.
#define FUZZ_CHECK(condition) do { if (!(condition)) FuzzFailed(#condition, __FILE__, __LINE__); } while (0)
[[noreturn]] void FuzzFailed(const char *condition, const char *file, int line);

// Whether wire is one well-formed HTTP/1.1 answer of status, whole: Beast's
// response parser takes it to its last byte, and its framing and Connection
// header say what the connection does.
bool IsWholeAnswer(const std::string &wire, int status, bool head, bool keepAlive);
