/*
 * Builds one avatar service for the whole fuzz run, plus the helpers the fuzz targets share.
 * SharedFuzzService makes the pack, cache, metrics, service and buffers at its first call and
 * returns the same object afterwards. WireAnswer writes a reply out through those buffers, and
 * IsWholeAnswer parses such bytes back with Beast. ScratchFolder and WriteWholeFile abort when
 * they cannot do their work, as FuzzFailed always does, so libFuzzer keeps the input.
 */
#include "tests/fuzz/support/fuzz_service.h"
#include <stdio.h>
#include <stdlib.h>
#include <filesystem>
#include <limits>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include "serve/wire_answer.h"

namespace http = boost::beast::http;

FuzzService &SharedFuzzService(void)
{
    static FuzzService *fuzz = NULL;
    if (fuzz != NULL) return *fuzz;
    SetTraceLogLevel(LOG_WARNING);
    // Made with new and never deleted, so it lives until the process ends.
    fuzz = new FuzzService();
    const char *folder = getenv("VORMIK_FUZZ_PACK");
    fuzz->pack = LoadArtPack((folder != NULL)? folder : VORMIK_SOURCE_DIR "/resources/");
    if (!HasAnyReadableLayer(fuzz->pack)) {
        fprintf(stderr, "fuzz: no art pack to serve\n");
        abort();
    }
    // Cache and metrics are set up before the service is made from them.
    InitRenderCache(fuzz->cache, (size_t)16*1024*1024);
    InitServeMetrics(fuzz->metrics);
    fuzz->service = MakeAvatarService(fuzz->pack, FUZZ_MAX_SIZE, fuzz->cache, fuzz->metrics);
    LoadRenderBuffers(fuzz->buffers, FUZZ_MAX_SIZE);
    return *fuzz;
}

std::string WireAnswer(FuzzService &fuzz, const ServiceReply &reply, bool head, int version, bool keepAlive)
{
    WholeAnswer &answer = fuzz.buffers.answer;
    PrepareAnswer(fuzz.service, reply, answer);
    char lines[STATUS_LINES_MAX];
    size_t linesLength = FormatStatusLines(lines, reply.status, version, keepAlive);
    std::string wire(lines, linesLength);
    // A HEAD answer keeps only the first headLength bytes; the answer buffer is shared, so each
    // call overwrites the last one.
    wire.append(answer.bytes, 0, head? answer.headLength : answer.bytes.size());
    return wire;
}

const std::string &ScratchFolder(void)
{
    static std::string folder;
    if (!folder.empty()) return folder;
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp fills in the XXXXXX of pattern in place.
    std::string pattern = std::string(((tmp != NULL) && (*tmp != '\0'))? tmp : "/tmp") + "/vormik-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == NULL) abort();
    folder = pattern + "/";
    atexit([]() {
        std::error_code ignored;
        // The error_code keeps a failed removal from throwing at exit.
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

void WriteWholeFile(const std::string &path, const uint8_t *bytes, size_t size)
{
    FILE *out = fopen(path.c_str(), "wb");
    if ((out == NULL) || (fwrite(bytes, 1, size, out) != size) || (fclose(out) != 0)) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        abort();
    }
}

void FuzzFailed(const char *condition, const char *file, int line)
{
    fprintf(stderr, "fuzz: %s:%d: %s does not hold\n", file, line, condition);
    abort();
}

bool IsWholeAnswer(const std::string &wire, int status, bool head, bool keepAlive)
{
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::numeric_limits<uint64_t>::max());
    // Eager parsing reads the body in the same put as the headers instead of stopping after them.
    parser.eager(true);
    // A HEAD answer's Content-Length is the GET body's, which does not follow
    if (head) parser.skip(true);
    boost::beast::error_code error;
    size_t used = parser.put(boost::asio::buffer(wire), error);
    // Every byte must be used and the message finished: trailing bytes or a cut-off answer both
    // fail.
    if (error || !parser.is_done() || (used != wire.size())) return false;
    const http::response<http::string_body> &answer = parser.get();
    if ((answer.version() != 11) || (answer.result_int() != (unsigned)status) || (answer.keep_alive() != keepAlive)) return false;
    if (answer.count(http::field::date) != 1) return false;
    // A 304 or a HEAD carries no body; every other answer says its length
    if (((status == 304) || head) && !answer.body().empty()) return false;
    return (status == 304) || (answer.count(http::field::content_length) == 1);
}
