// The device-information JSON that the pending-uploads store keeps: a record that loads is
// the same after a save and another load, and so is its session.
#include "FitnessDeviceInfo.h"
#include "SessionID.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FitnessDeviceInfo loaded;
    if (!loaded.deserialize(std::string(reinterpret_cast<const char *>(data), size)))
        return 0;
    FitnessDeviceInfo again;
    if (!again.deserialize(loaded.serialize()) || again != loaded || !(again.getSessionID() == loaded.getSessionID()))
        std::abort();
    // The predicates read the product id text, whatever it holds.
    loaded.hasRestInterface();
    loaded.getMaximumPlaylists();
    loaded.getProductIdSwapped();
    loaded.getIntVolAction();
    return 0;
}
