#pragma once

#include "tether_export.h"

class CorvelClient;

// Stand-alone connection helpers over the HID library, for tools and tests; the application
// opens watches through its connection objects.
TETHER_EXPORT int CorvelClient_GetDeviceCount();
// Opens the watch with this serial number (or, without one, the first watch found) and makes
// its client; null when none opens.
TETHER_EXPORT CorvelClient *CorvelClient_ConnectUsb(const char *serial);
// Stops the read thread, closes the device, deletes the client and shuts the HID library down.
TETHER_EXPORT void CorvelClient_DisconnectUsb(CorvelClient *client);
// Sends a UI prod and waits, one second at a time for at most `seconds`, until a notification
// reports `finalState`.
TETHER_EXPORT int CorvelClient_UiProdSendAndWait(CorvelClient *client, unsigned char kind, unsigned fileId,
                                               unsigned seconds, unsigned char finalState);
