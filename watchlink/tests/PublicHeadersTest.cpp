// Every public header of libTether, included as another library includes it. None of them may
// bring in the protocol layer's own names: each probe below would be ambiguous, and this file
// would not compile, if a public header had declared the name of the same spelling.
#include "AsyncFitnessSession.h"
#include "ByteOrder.h"
#include "CallCheckEphemeris.h"
#include "ConnectionManager.h"
#include "CorvelClient.h"
#include "CorvelRecords.h"
#include "CorvelTestClient.h"
#include "CorvelUSBConnection.h"
#include "CorvelUsb.h"
#include "Crc.h"
#include "DirListTracker.h"
#include "ExitSchedulerTask.h"
#include "FilteredSessionManager.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFile.h"
#include "FitnessFileInfo.h"
#include "FitnessSession.h"
#include "FitnessTaskScheduler.h"
#include "IConnectionManager.h"
#include "ICorvelClient.h"
#include "IFileProgressCallback.h"
#include "IFilteredSessionManager.h"
#include "ISession.h"
#include "ISessionListener.h"
#include "ISessionTask.h"
#include "IWatchConnection.h"
#include "Mutex.h"
#include "NullLogger.h"
#include "NullSessionListener.h"
#include "OrvaneLogger.h"
#include "SessionError.h"
#include "SessionFactory.h"
#include "SessionFileDeleter.h"
#include "SessionID.h"
#include "SessionManager.h"
#include "SessionSettings.h"
#include "SessionState.h"
#include "SessionStore.h"
#include "SessionTaskList.h"
#include "Time.h"
#include "WatchConnectionFactory.h"
#include "WatchFile.h"
#include "WatchID.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace publicHeadersProbe {
struct Context { };
struct CorvelReadThread { };
struct Buffer { };
constexpr int delta_t = 1;
constexpr int CorvelClient_SendAndWaitForMsg = 2;
constexpr int CorvelClient_PrepMsg = 3;
constexpr int kCorvelMaxAppend = 4;
} // namespace publicHeadersProbe

using namespace publicHeadersProbe;

// The transport's debug writer takes a Context, so without Context there is no `log` of it.
static_assert(std::is_same_v<Context, publicHeadersProbe::Context>);
static_assert(std::is_same_v<CorvelReadThread, publicHeadersProbe::CorvelReadThread>);
static_assert(std::is_same_v<Buffer, publicHeadersProbe::Buffer>);
static_assert(delta_t + CorvelClient_SendAndWaitForMsg + CorvelClient_PrepMsg + kCorvelMaxAppend == 10);

TEST(PublicHeaders, crcOfTheProtocolIsExported)
{
    const unsigned char text[] = "123456789";
    EXPECT_EQ(crc_calculate_crc32(text, 9), 0xCBF43926u);
}
