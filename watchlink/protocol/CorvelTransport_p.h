#pragma once

#include "CorvelMessage_p.h"
#include "CorvelReadThread_p.h"

#include <ctime>
#include <memory>

// The protocol state of one open watch, owned by its client object.
struct Context
{
    hid_device *device = nullptr;
    _CorvelMessage outMsg {};
    _CorvelMessage replyMsg {};
    _CorvelMessage notifyMsg {};
    unsigned char sequence = 0;
    unsigned reportLength = 256;
    unsigned short productId = 0;
    std::unique_ptr<CorvelReadThread> readThread;
    std::unique_ptr<char[]> logBuffer;
    int logFill = 0;
};

class CorvelClient;
// The context that a client object owns.
Context *CorvelClient_ContextOf(CorvelClient *client);

// Size of the external debug-log buffer; text stops two characters short of it.
constexpr int kCorvelLogBufferSize = 1024;

void CorvelClient_PrepMsg(Context *ctx, unsigned char payloadLength, unsigned char command);
void CorvelClient_PrepLongMsg(Context *ctx, unsigned char length, const unsigned char *data);
int CorvelClient_SendMsg(Context *ctx);
int CorvelClient_WaitMsg(Context *ctx);
int CorvelClient_SendAndWaitForMsg(Context *ctx);
void CorvelClient_DumpMsg(Context *ctx, const _CorvelMessage *message);

// The protocol layer's debug writer: appends to the external-log buffer when there is one.
void log(Context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void CorvelClient_EnabledExternalLogging(Context *ctx, bool on);
const char *CorvelClient_GetLoggingBuffer(Context *ctx);

// result = end - start; 1 when the nanoseconds borrowed from the seconds.
int delta_t(timespec *result, const timespec *start, const timespec *end);
