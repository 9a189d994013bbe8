/*
 * Builds and takes down the chain of fake bus, watch, opened device and client. plugWatch stops at
 * the device, for tests that put their own reader on it, and openClient adds the client with its
 * log. A test may close and open again, but only the watch held last has its framing errors
 * checked.
 */
#pragma once

#include "CorvelClient.h"
#include "CorvelCommands_p.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <hidapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

// A fake watch of the given product id, opened, with a client on it. Every report the client
// wrote must have been well framed.
class CorvelFixture : public ::testing::Test
{
protected:
    void SetUp() override { FakeHid::FakeHidBus::reset(); }

    void TearDown() override
    {
        // The client goes first, so that it writes nothing more while the errors are collected.
        closeClient();
        if (watch) {
            const auto errors = watch->framingErrors();
            for (const auto &error : errors)
                ADD_FAILURE() << "framing: " << error;
        }
        FakeHid::FakeHidBus::reset();
    }

    void plugWatch(unsigned short productId = 0x7475)
    {
        FakeHid::FakeHidIdentity id;
        id.productId = productId;
        watch = FakeHid::FakeHidBus::plug(id);
        device = hid_open(0x1390, productId, nullptr);
        ASSERT_NE(device, nullptr);
    }

    void openClient(unsigned short productId = 0x7475)
    {
        plugWatch(productId);
        client = std::make_unique<CorvelClient>(device, productId);
        client->CorvelClient_EnabledExternalLogging(true);
    }

    void closeClient()
    {
        // The client works on the device, so it has to go before the close. The null set below
        // lets a second call do nothing.
        client.reset();
        if (device)
            hid_close(device);
        device = nullptr;
    }

    Context *ctx() { return CorvelClient_ContextOf(client.get()); }
    std::string debugLog() { return client->CorvelClient_GetLoggingBuffer(); }

    static long long msSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    std::shared_ptr<FakeHid::FakeWatch> watch;
    hid_device *device = nullptr;
    std::unique_ptr<CorvelClient> client;
};
