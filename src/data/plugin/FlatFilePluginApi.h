/* The calls between the program and a local packet database plug-in: a shared
 * library loaded at run time that serves packets by their request names
 * instead of a data server. Plain C, so a plug-in may be written in any
 * language that can export C functions.
 *
 * The program calls QffWinInit once, on the thread that sets the plug-in up,
 * and every read from its one reader thread. Texts are 8-bit, terminated.
 * A read asks the sink for memory (allocate), writes the packet's bytes into
 * it and returns 0; it may hand memory back (release) before it returns.
 * The int a read may write is not used by the program. */
#ifndef OV3D_FLAT_FILE_PLUGIN_API_H
#define OV3D_FLAT_FILE_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QffSink;

/* The sink's operations, in slot order. */
struct QffSinkCalls {
    /* Reserved for the program: the plug-in never calls it. */
    void (*destroy)(struct QffSink* sink);
    /* size bytes for the packet, or null (a size the program refuses). The
     * last allocation of a read is the packet; its length is size. */
    void* (*allocate)(struct QffSink* sink, size_t size);
    /* Gives back what allocate returned. */
    void (*release)(struct QffSink* sink, void* address);
};

struct QffSink {
    const struct QffSinkCalls* calls;
};

/* 0 when the database can be served. */
typedef int32_t (*QffWinInitCall)(const char* databasePath, const char* rootPath, const char* copyrightPath);
/* 0 when the database root was written into memory from the sink. */
typedef int32_t (*QffWinReadRootCall)(struct QffSink* sink, int32_t* result);
/* 0 when the packet of the request name was written into memory from the sink. */
typedef int32_t (*QffWinReadPacketCall)(const char* name, struct QffSink* sink, int32_t* result);

#define QFF_INIT_SYMBOL "QffWinInit"
#define QFF_READ_ROOT_SYMBOL "QffWinReadRoot"
#define QFF_READ_PACKET_SYMBOL "QffWinReadPacket"

#ifdef __cplusplus
}
#endif

#endif
