/* A bare FastCGI responder for the HTTP benchmarks: answers every request
 * with one fixed JSON body from a few threads, doing nothing else. It is the
 * baseline the server's own throughput is measured against. By default the
 * body is a small one; given a size, it is a body of that many bytes, so
 * that a benchmark can show what the front end alone costs for an answer
 * as long as the server's. Given "query" for the size, each request names
 * its own with "bytes=N" in its query (at most MAX_QUERY_BYTES; the first N
 * bytes of one long padded body), so that one responder stands for lists
 * of many sizes. */
#include <fcgiapp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int listen_socket;
static char* body;
static int body_length;
static int sized_by_query;
#define MAX_QUERY_BYTES (64L << 20)

static void* serve(void* unused)
{
    (void)unused;
    FCGX_Request request;
    FCGX_InitRequest(&request, listen_socket, 0);
    while (FCGX_Accept_r(&request) >= 0) {
        FCGX_PutS("Status:200\r\nContent-Type:application/json\r\n\r\n", request.out);
        int length = body_length;
        if (sized_by_query) {
            const char* query = FCGX_GetParam("QUERY_STRING", request.envp);
            const char* bytes = query != NULL ? strstr(query, "bytes=") : NULL;
            const long asked = bytes != NULL ? atol(bytes + 6) : 0;
            length = asked > 0 && asked <= MAX_QUERY_BYTES ? (int)asked : body_length;
        }
        FCGX_PutStr(body, length, request.out);
        FCGX_Finish_r(&request);
    }
    return NULL;
}

/* {"status":[]} when the size allows no more, else {"status":[],"pad":"aaa…"}
 * padded to exactly the size asked. */
static int make_body(long size)
{
    static const char small[] = "{\"status\":[]}";
    static const char head[] = "{\"status\":[],\"pad\":\"";
    const long framing = (long)strlen(head) + 2;
    if (size < framing + 1) size = (long)strlen(small);
    body = malloc((size_t)size + 1);
    if (body == NULL) return -1;
    if (size == (long)strlen(small)) {
        memcpy(body, small, (size_t)size);
    } else {
        memcpy(body, head, strlen(head));
        memset(body + strlen(head), 'a', (size_t)(size - framing));
        memcpy(body + size - 2, "\"}", 2);
    }
    body_length = (int)size;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s 127.0.0.1:PORT [threads [body-bytes | query]]\n", argv[0]);
        return 2;
    }
    const int threads = argc > 2 ? atoi(argv[2]) : 8;
    sized_by_query = argc > 3 && strcmp(argv[3], "query") == 0;
    if (make_body(sized_by_query ? MAX_QUERY_BYTES : argc > 3 ? atol(argv[3]) : 0) != 0) return 1;
    FCGX_Init();
    listen_socket = FCGX_OpenSocket(argv[1], 256);
    if (listen_socket < 0) return 1;
    pthread_t ids[64];
    for (int i = 0; i < threads && i < 64; ++i) pthread_create(&ids[i], NULL, serve, NULL);
    for (int i = 0; i < threads && i < 64; ++i) pthread_join(ids[i], NULL);
    return 0;
}
