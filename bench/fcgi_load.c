/* A FastCGI load generator for the benchmarks: speaks to a responder's
 * loopback port straight, without the web front end, so that a benchmark
 * can tell what the responder itself sustains from what the front end
 * relays. Each request is the one the front end sends for a GET: a fresh
 * connection (no keep-alive), the responder role, the parameters of a GET
 * with the given URI (and cookie), an empty parameter stream and an empty
 * standard input; the answer is read to its end-of-request record.
 *
 *   fcgi_load 127.0.0.1:PORT CONNECTIONS SECONDS REQUEST_URI [COOKIE]
 *
 * Runs CONNECTIONS clients at once for SECONDS and prints
 * "requests/s failed bytes": requests answered per second, the requests
 * that failed (no answer, or a status other than 200), and the bytes of
 * standard output of the last answer (headers and body). */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

enum { BEGIN_REQUEST = 1, END_REQUEST = 3, PARAMS = 4, STDIN = 5, STDOUT = 6, STDERR = 7 };
enum { RESPONDER = 1, MAX_CONNECTIONS = 1024 };

static struct sockaddr_in address;
static unsigned char request[16384];
static size_t request_length;
static double deadline;

struct client {
    pthread_t id;
    long answered;
    long failed;
    long last_bytes;
};

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void put_record_header(unsigned char* at, int type, size_t length)
{
    at[0] = 1;
    at[1] = (unsigned char)type;
    at[2] = 0;
    at[3] = 1;
    at[4] = (unsigned char)(length >> 8);
    at[5] = (unsigned char)(length & 0xff);
    at[6] = 0;
    at[7] = 0;
}

static size_t put_length(unsigned char* at, size_t length)
{
    if (length < 128) {
        at[0] = (unsigned char)length;
        return 1;
    }
    at[0] = (unsigned char)((length >> 24) | 0x80);
    at[1] = (unsigned char)(length >> 16);
    at[2] = (unsigned char)(length >> 8);
    at[3] = (unsigned char)length;
    return 4;
}

/* Appends one name-value pair to the parameter block at *used. */
static int put_param(unsigned char* block, size_t capacity, size_t* used, const char* name, const char* value)
{
    const size_t n = strlen(name), v = strlen(value);
    if (*used + 8 + n + v > capacity) return -1;
    *used += put_length(block + *used, n);
    *used += put_length(block + *used, v);
    memcpy(block + *used, name, n);
    *used += n;
    memcpy(block + *used, value, v);
    *used += v;
    return 0;
}

static int build_request(const char* uri, const char* cookie, const char* port)
{
    unsigned char params[8192];
    size_t used = 0;
    char path[4096];
    const char* query = strchr(uri, '?');
    const size_t path_length = query != NULL ? (size_t)(query - uri) : strlen(uri);
    if (path_length >= sizeof path) return -1;
    memcpy(path, uri, path_length);
    path[path_length] = '\0';
    const char* pairs[][2] = {
        {"CONTENT_LENGTH", "0"},
        {"QUERY_STRING", query != NULL ? query + 1 : ""},
        {"REQUEST_URI", uri},
        {"REDIRECT_STATUS", "200"},
        {"SCRIPT_NAME", ""},
        {"PATH_INFO", path},
        {"DOCUMENT_ROOT", "/nonexistent"},
        {"REQUEST_METHOD", "GET"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"REQUEST_SCHEME", "http"},
        {"SERVER_PORT", port},
        {"SERVER_ADDR", "127.0.0.1"},
        {"SERVER_NAME", "127.0.0.1"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"REMOTE_PORT", "40000"},
        {"HTTP_HOST", "127.0.0.1"},
        {"HTTP_USER_AGENT", "fcgi_load"},
        {"HTTP_ACCEPT", "*/*"},
    };
    for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i)
        if (put_param(params, sizeof params, &used, pairs[i][0], pairs[i][1]) != 0) return -1;
    if (cookie != NULL && *cookie != '\0' && put_param(params, sizeof params, &used, "HTTP_COOKIE", cookie) != 0)
        return -1;

    unsigned char* at = request;
    put_record_header(at, BEGIN_REQUEST, 8);
    memset(at + 8, 0, 8);
    at[9] = RESPONDER; /* flags 0: the connection closes after the answer */
    at += 16;
    put_record_header(at, PARAMS, used);
    memcpy(at + 8, params, used);
    at += 8 + used;
    put_record_header(at, PARAMS, 0);
    at += 8;
    put_record_header(at, STDIN, 0);
    at += 8;
    request_length = (size_t)(at - request);
    return 0;
}

/* A reader of one connection's records through a buffer. */
struct reader {
    int fd;
    unsigned char buffer[65536];
    size_t start, end;
};

static int read_exact(struct reader* r, unsigned char* into, size_t length)
{
    while (length > 0) {
        if (r->start == r->end) {
            const ssize_t got = recv(r->fd, r->buffer, sizeof r->buffer, 0);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                return -1;
            }
            r->start = 0;
            r->end = (size_t)got;
        }
        size_t take = r->end - r->start;
        if (take > length) take = length;
        if (into != NULL) {
            memcpy(into, r->buffer + r->start, take);
            into += take;
        }
        r->start += take;
        length -= take;
    }
    return 0;
}

/* One request on a connection of its own: 0 with a 200 answer. */
static int one_request(struct reader* r, long* stdout_bytes)
{
    int result = -1;
    r->fd = socket(AF_INET, SOCK_STREAM, 0);
    r->start = r->end = 0;
    if (r->fd < 0) return -1;
    const struct timeval limit = {10, 0};
    setsockopt(r->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(r->fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int on = 1;
    setsockopt(r->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(r->fd, (const struct sockaddr*)&address, sizeof address) != 0) goto done;
    if (send(r->fd, request, request_length, MSG_NOSIGNAL) != (ssize_t)request_length) goto done;

    char head[32];
    size_t head_length = 0;
    long bytes = 0;
    for (;;) {
        unsigned char header[8];
        if (read_exact(r, header, 8) != 0) goto done;
        const size_t content = ((size_t)header[4] << 8) | header[5];
        const size_t padding = header[6];
        if (header[1] == STDOUT && head_length < sizeof head - 1) {
            size_t take = sizeof head - 1 - head_length;
            if (take > content) take = content;
            if (read_exact(r, (unsigned char*)head + head_length, take) != 0) goto done;
            head_length += take;
            if (read_exact(r, NULL, content - take + padding) != 0) goto done;
        } else if (read_exact(r, NULL, content + padding) != 0) {
            goto done;
        }
        if (header[1] == STDOUT) bytes += (long)content;
        if (header[1] == END_REQUEST) break;
    }
    head[head_length] = '\0';
    /* Without a status line the answer is a 200. */
    int status = 200;
    if (strncmp(head, "Status:", 7) == 0) status = atoi(head + 7);
    *stdout_bytes = bytes;
    result = status == 200 ? 0 : -1;
done:
    close(r->fd);
    return result;
}

static void* run_client(void* argument)
{
    struct client* self = argument;
    struct reader* r = malloc(sizeof *r);
    if (r == NULL) return NULL;
    while (now() < deadline) {
        if (one_request(r, &self->last_bytes) == 0)
            ++self->answered;
        else
            ++self->failed;
    }
    free(r);
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s 127.0.0.1:PORT CONNECTIONS SECONDS REQUEST_URI [COOKIE]\n", argv[0]);
        return 2;
    }
    char host[64];
    const char* colon = strrchr(argv[1], ':');
    if (colon == NULL || (size_t)(colon - argv[1]) >= sizeof host) return 2;
    memcpy(host, argv[1], (size_t)(colon - argv[1]));
    host[colon - argv[1]] = '\0';
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(colon + 1));
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1) return 2;
    const int connections = atoi(argv[2]);
    const double seconds = atof(argv[3]);
    if (connections < 1 || connections > MAX_CONNECTIONS || seconds <= 0) return 2;
    if (build_request(argv[4], argc > 5 ? argv[5] : NULL, colon + 1) != 0) {
        fprintf(stderr, "the request is too long\n");
        return 2;
    }

    struct client* clients = calloc((size_t)connections, sizeof *clients);
    if (clients == NULL) return 1;
    const double started = now();
    deadline = started + seconds;
    for (int i = 0; i < connections; ++i) pthread_create(&clients[i].id, NULL, run_client, &clients[i]);
    long answered = 0, failed = 0, bytes = 0;
    for (int i = 0; i < connections; ++i) {
        pthread_join(clients[i].id, NULL);
        answered += clients[i].answered;
        failed += clients[i].failed;
        if (clients[i].last_bytes > 0) bytes = clients[i].last_bytes;
    }
    const double elapsed = now() - started;
    printf("%.2f %ld %ld\n", (double)answered / elapsed, failed, bytes);
    free(clients);
    return 0;
}
