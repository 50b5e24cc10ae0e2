// The bytes of one connection, split into reads, through the server's request
// handling without a socket: the connection's own reading of them (the quick
// reader, or Beast's parser for the rest), the service's answers and the wire
// bytes of each answer. Where the quick reader takes a request, Beast's parser
// must read the same request from the same bytes: a difference is a desync a
// proxy could exploit. The answers must not depend on how the bytes arrive,
// and a request line Beast's parser would refuse is not waited on.
//
// Input: one byte choosing how the bytes arrive, then the bytes the client sends.
#include <stdint.h>
#include <string.h>
#include <stdlib.h>
#include <optional>
#include <vector>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include "serve/request_head.h"
#include "serve/request_reader.h"
#include "tests/fuzz/support/fuzz_service.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// The client's bytes as the socket hands them out: in packets whose sizes the
// first byte decides; a read takes what has arrived, up to the room it gives
struct ChunkStream {
    const uint8_t *data;
    size_t size;
    size_t at;
    size_t arrived;             // Bytes of the current packet not yet read
    uint32_t state;
    int split;

    size_t NextPacket(void)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        static const size_t LARGEST[4] = { 1 << 20, 1, 16, 600 };
        return 1 + state%LARGEST[split];
    }

    template <class Buffers>
    size_t read_some(const Buffers &buffers, beast::error_code &error)
    {
        error = {};
        if (at == size) {
            error = asio::error::eof;
            return 0;
        }
        if (arrived == 0) arrived = std::min(NextPacket(), size - at);
        size_t copied = 0;
        for (asio::mutable_buffer buffer : beast::buffers_range_ref(buffers)) {
            size_t take = std::min(buffer.size(), arrived - copied);
            memcpy(buffer.data(), data + at + copied, take);
            copied += take;
        }
        at += copied;
        arrived -= copied;
        return copied;
    }

    template <class Buffers>
    size_t read_some(const Buffers &buffers)
    {
        beast::error_code error;
        size_t copied = read_some(buffers, error);
        if (error) throw beast::system_error(error);
        return copied;
    }
};

// What Beast's parser makes of the head the quick reader took, from the same bytes
static void CompareWithBeast(const beast::flat_buffer &buffer, const RequestHead &head)
{
    std::optional<RequestParser> parser;
    StartRequestParser(parser);
    beast::error_code error;
    size_t used = parser->put(buffer.data(), error);
    FUZZ_CHECK(!error);
    FUZZ_CHECK(parser->is_header_done());
    // No body: the next request starts where the quick reader says
    FUZZ_CHECK(parser->is_done());
    FUZZ_CHECK(used == head.length);
    FUZZ_CHECK(CheckRequestHead(*parser).text == NULL);
    const http::request<http::string_body> &request = parser->get();
    FUZZ_CHECK(std::string_view(request.method_string()) == head.method);
    FUZZ_CHECK(std::string_view(request.target()) == head.target);
    FUZZ_CHECK(request.version() == 11);
    FUZZ_CHECK(request.keep_alive() == !head.close);
    FUZZ_CHECK(request.count(http::field::if_none_match) <= 1);
    FUZZ_CHECK(request.count(http::field::accept) <= 1);
    FUZZ_CHECK(std::string_view(request[http::field::if_none_match]) == head.ifNoneMatch);
    FUZZ_CHECK(std::string_view(request[http::field::accept]) == head.accept);
}

// The statuses a connection was answered with, in order
typedef std::vector<int> Answers;

static void Answer(FuzzService &fuzz, Answers &answers, const ServiceReply &reply, bool head, int version, bool keepAlive)
{
    std::string wire = WireAnswer(fuzz, reply, head, version, keepAlive);
    FUZZ_CHECK(IsWholeAnswer(wire, reply.status, head, keepAlive));
    answers.push_back(reply.status);
}

// The refusal that ends a connection, when there is one to send
static void Refuse(FuzzService &fuzz, Answers &answers, const Refusal &refusal)
{
    if (refusal.text != NULL) Answer(fuzz, answers, RefusalReply(refusal), false, 11, false);
}

// A head the quick reader waits on must have a request line Beast's parser
// takes, once that line is whole: no request at all is answered at once, not
// when the idle time is over. (A bad field line is refused once the head is
// whole: the client has not finished its request.)
static void CheckWaitingIsRight(const beast::flat_buffer &buffer)
{
    std::string_view bytes((const char *)buffer.data().data(), buffer.size());
    size_t lineEnd = bytes.find("\r\n");
    if (lineEnd == std::string_view::npos) return;
    std::optional<RequestParser> parser;
    StartRequestParser(parser);
    beast::error_code error;
    parser->put(asio::const_buffer(bytes.data(), lineEnd + 2), error);
    FUZZ_CHECK(!error || (error == http::error::need_more));
}

// The server's reading of a connection (the connection's ServeBuffered, its
// body read by Beast), requests answered one after another until it closes
static void ServeConnection(FuzzService &fuzz, ChunkStream &stream, Answers &answers)
{
    beast::flat_buffer buffer;
    std::optional<RequestParser> parser;
    HeadScan scan = {};
    for (;;) {
        buffer.consume(EmptyLinesBefore((const char *)buffer.data().data(), buffer.size()));
        RequestRead read = ReadBufferedRequest((const char *)buffer.data().data(), buffer.size(), scan, parser);
        if (read.step == READ_REFUSED) return Refuse(fuzz, answers, read.refusal);
        if (read.step == READ_SIMPLE) {
            const RequestHead &head = read.head;
            CompareWithBeast(buffer, head);
            ServiceReply reply = AnswerRequest(fuzz.service, fuzz.buffers, head.method, head.target, head.ifNoneMatch, head.accept);
            Answer(fuzz, answers, reply, head.method == "HEAD", 11, !head.close);
            buffer.consume(head.length);
            if (head.close) return;
            continue;
        }
        beast::error_code error;
        if (read.step == READ_MORE) {
            FUZZ_CHECK(buffer.size() < HEADER_LIMIT);
            CheckWaitingIsRight(buffer);
            size_t got = stream.read_some(buffer.prepare(READ_ROOM), error);
            if (error) return Refuse(fuzz, answers, RefusalOfReadError(error));
            buffer.commit(got);
            continue;
        }
        buffer.consume(read.used);
        if (!parser->is_done()) http::read(stream, buffer, *parser, error);
        if (error) return Refuse(fuzz, answers, RefusalOfReadError(error));
        const http::request<http::string_body> &request = parser->get();
        FUZZ_CHECK(request.body().size() <= BODY_LIMIT);
        std::string origin = OriginFormOf(std::string_view(request.target()));
        ServiceReply reply = AnswerRequest(fuzz.service, fuzz.buffers, std::string_view(request.method_string()),
                                           origin.empty()? std::string_view(request.target()) : std::string_view(origin),
                                           std::string_view(request[http::field::if_none_match]),
                                           std::string_view(request[http::field::accept]));
        bool keepAlive = request.keep_alive();
        Answer(fuzz, answers, reply, request.method() == http::verb::head, (int)request.version(), keepAlive);
        if (!keepAlive) return;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    FuzzService &fuzz = SharedFuzzService();
    ChunkStream stream = { data + 1, size - 1, 0, 0, 2463534242u + data[0], data[0]%4 };
    Answers answers;
    ServeConnection(fuzz, stream, answers);
    if (stream.split != 0) {
        // The same bytes in reads as large as the server takes
        ChunkStream whole = { data + 1, size - 1, 0, 0, 0, 0 };
        Answers wholeAnswers;
        ServeConnection(fuzz, whole, wholeAnswers);
        FUZZ_CHECK(answers == wholeAnswers);
    }
    return 0;
}
