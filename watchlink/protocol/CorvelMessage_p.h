#pragma once

// One Corvel report: report id 0x09, payload length + 2, sequence number, command, payload.
// Replies and notifications are copied whole between the read thread and the context.
struct _CorvelMessage
{
    unsigned char reportId;
    unsigned char length;
    unsigned char sequence;
    unsigned char command;
    unsigned char payload[1004];
};
static_assert(sizeof(_CorvelMessage) == 1008, "a Corvel message buffer is 1008 bytes");

// The payload area that commands fill; a 256-byte report carries all of it.
constexpr unsigned kCorvelPayloadSize = 252;
// Command code of the watch's unsolicited notifications.
constexpr unsigned char kCorvelNotification = 62;
