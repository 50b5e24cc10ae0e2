// An answer's bytes as they go on the wire. The part a request does not change
// (headers, Content-Length, body) is made once and cached whole; the status
// line, Date and Connection are put in front of it for each request.
#pragma once
#include <stddef.h>
#include "serve/avatar_service.h"
#include "serve/render_cache.h"

#define STATUS_LINES_MAX 160

// The whole answer of reply into answer: as the service left it when cached,
// else composed, and kept in the service's cache when it is a picture.
void PrepareAnswer(const AvatarService &service, const ServiceReply &reply, WholeAnswer &answer);

// Server, the reply's headers, Content-Length (not for 304), the blank line and the body.
void ComposeAnswer(const ServiceReply &reply, WholeAnswer &answer);

// The status line (HTTP/1.1), Date (IMF-fixdate of now, formatted at most once a
// second by each thread) and the Connection header the answer needs: close when
// the connection closes after it, keep-alive for an HTTP/1.0 client that keeps
// it. Writes at most STATUS_LINES_MAX bytes to out; returns how many.
size_t FormatStatusLines(char *out, int status, int version, bool keepAlive);
