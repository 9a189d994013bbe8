/*
 * Finds, opens and closes watches directly through hidapi, and drives one UI prod exchange to its
 * final state. Searching and opening both walk the same list of product ids under one vendor id. A
 * client from CorvelClient_ConnectUsb can be handed to CorvelClient_UiProdSendAndWait, and ends in
 * CorvelClient_DisconnectUsb, which undoes the open, the allocation and the library state. Device
 * strings and the course of a prod go to the log of the client's context.
 */
#include "CorvelUsb.h"

#include "CorvelClient.h"
#include "CorvelTransport_p.h"

#include <hidapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned short kVendorId = 0x1390;
// The order matters when no serial number is given: CorvelClient_ConnectUsb tries the ids from
// left to right and keeps the first device that opens.
constexpr unsigned short kProductIds[] = {0x7474, 0x7475, 0x7477, 0x7476, 0x7485, 0x7487, 0x7486, 0x7480};

} // namespace

int CorvelClient_GetDeviceCount()
{
    int count = 0;
    for (unsigned short productId : kProductIds) {
        hid_device_info *devices = hid_enumerate(kVendorId, productId);
        for (hid_device_info *d = devices; d; d = d->next) {
            // Comparing both ids again keeps an entry from being counted under more than one
            // product id.
            if (d->vendor_id == kVendorId && d->product_id == productId)
                ++count;
        }
        hid_free_enumeration(devices);
    }
    return count;
}

CorvelClient *CorvelClient_ConnectUsb(const char *serial)
{
    std::wstring wideSerial;
    // A null pointer and an empty string both mean that any watch will do.
    const bool bySerial = serial && serial[0] != '\0';
    if (bySerial) {
        // Each byte becomes one wide character. The step through unsigned char keeps bytes from
        // 0x80 up positive, so 0xE9 becomes 0x00E9 and not a negative value.
        for (const char *c = serial; *c; ++c)
            wideSerial.push_back(wchar_t(static_cast<unsigned char>(*c)));
    } else {
        const int count = CorvelClient_GetDeviceCount();
        // These helpers serve command-line tools: their warnings go to the tool's own output.
        if (count > 1)
            std::printf("WARNING!: %d Marlek devices detected, check serial number!\n", count);
    }
    for (unsigned short productId : kProductIds) {
        hid_device *device = hid_open(kVendorId, productId, bySerial ? wideSerial.c_str() : nullptr);
        if (!device)
            continue;
        auto *client = new CorvelClient(device, productId);
        Context *ctx = CorvelClient_ContextOf(client);
        wchar_t text[256];
        const struct
        {
            const char *format;
            int (*read)(hid_device *, wchar_t *, size_t);
        } strings[] = {
            {"Manufacturer String : '%ls'\n", hid_get_manufacturer_string},
            {"Product String()      : '%ls'\n", hid_get_product_string},
            {"Serial Number String: '%ls'\n", hid_get_serial_number_string},
        };
        for (const auto &s : strings) {
            // One buffer serves the three reads. It is emptied before each, and again on failure,
            // so a failed read logs '' and not the previous string; reading at most 255 characters
            // leaves text[255] for the terminator.
            text[0] = L'\0';
            if (s.read(device, text, 255) < 0)
                text[0] = L'\0';
            text[255] = L'\0';
            log(ctx, s.format, text);
        }
        return client;
    }
    return nullptr;
}

void CorvelClient_DisconnectUsb(CorvelClient *client)
{
    if (client) {
        // The read thread stops before its device is closed, and the handle is fetched from the
        // client before the client is deleted.
        client->StopReadThread();
        hid_device *device = client->CorvelClient_GetHidHandle();
        hid_close(device);
        delete client;
    }
    // Runs for a null client too, and shuts hidapi down for the whole process, so other devices
    // opened through it must be closed by then.
    hid_exit();
}

int CorvelClient_UiProdSendAndWait(CorvelClient *client, unsigned char kind, unsigned fileId, unsigned seconds,
                                   unsigned char finalState)
{
    Context *ctx = CorvelClient_ContextOf(client);
    log(ctx, "UI Prod(%d) 0x%08x\n", int(kind), fileId);
    _CvlUiProdMsg prod;
    prod.kind = kind;
    prod.fileId = fileId;
    if (!client->CorvelClient_SendUiProd(prod)) {
        log(ctx, "UI Prod(%d) send failure\n", int(kind));
        return 0;
    }
    // Counts one-second waits that brought nothing; a notification neither adds to it nor resets
    // it. With seconds = 3 the third time-out returns 0, and with seconds = 0 the first one does.
    unsigned timeouts = 0;
    for (;;) {
        _CvlUiProdNotify notify;
        const int result = client->CorvelClient_WaitForNotification(notify, 1000);
        if (result == CorvelReadThread::Timeout) {
            ++timeouts;
            log(ctx, "UI Prod(%d) notification HID_TIMEOUT(%d)\n", int(kind), int(timeouts));
            if (timeouts >= seconds) {
                log(ctx, "UI Prod(%d) notification timeout after (%d) seconds\n", int(kind), int(seconds));
                return 0;
            }
        } else if (result == CorvelReadThread::Failure) {
            log(ctx, "UI Prod(%d) notification failure HID_FAILURE\n", int(kind));
            return 0;
        } else if (result == CorvelReadThread::Notify) {
            log(ctx, "UI Prod(%d) notification HID_NOTIFY %d, seq. no: %d, file id: 0x%08x\nData:", int(kind),
                int(notify.state), int(notify.sequence), notify.fileId);
            for (std::uint8_t byte : notify.data)
                log(ctx, " 0x%02x", unsigned(byte));
            log(ctx, "\n");
            // Other states are only logged, and the wait goes on.
            if (notify.state == finalState) {
                log(ctx, "UI Prod(%d) completed at state: %d\n", int(kind), int(notify.state));
                return 1;
            }
        }
    }
}
