/* A bare FastCGI responder for the HTTP benchmark: answers every request
 * with a small JSON body from a few threads, doing nothing else. It is the
 * baseline the server's own throughput is measured against. */
#include <fcgiapp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static int listen_socket;

static void* serve(void* unused)
{
    (void)unused;
    FCGX_Request request;
    FCGX_InitRequest(&request, listen_socket, 0);
    while (FCGX_Accept_r(&request) >= 0) {
        FCGX_PutS("Status:200\r\nContent-Type:application/json\r\n\r\n{\"status\":[]}", request.out);
        FCGX_Finish_r(&request);
    }
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s 127.0.0.1:PORT [threads]\n", argv[0]);
        return 2;
    }
    const int threads = argc > 2 ? atoi(argv[2]) : 8;
    FCGX_Init();
    listen_socket = FCGX_OpenSocket(argv[1], 256);
    if (listen_socket < 0) return 1;
    pthread_t ids[64];
    for (int i = 0; i < threads && i < 64; ++i) pthread_create(&ids[i], NULL, serve, NULL);
    for (int i = 0; i < threads && i < 64; ++i) pthread_join(ids[i], NULL);
    return 0;
}
