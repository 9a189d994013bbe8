#include "IsGolfState.h"
#include "SignalRecorder.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

namespace {

class GolfStatesTest : public WorkflowTest
{
};

TEST_F(GolfStatesTest, golfWatchesTakeTheCourseRoadAndAllOthersGoStraightOn)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        bool deviceInfo;
        const char *signal;
        const char *line;
    } cases[] = {
        { "golf watch", 2011, true, "IsGolf", "Information|Is Golf" },
        { "golf watch with version-1 maps", 1100, true, "IsGolf", "Information|Is Golf" },
        { "newer golf watch", 2023, true, "IsGolf", "Information|Is Golf" },
        { "other watch", 2012, true, "NotGolf", "Information|Not Golf" },
        { "no device information", 0, false, "NotGolf", "Information|Not Golf" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSharedPointer<WatchData> data(new WatchData(QString::fromLatin1(kMuid)));
        if (c.deviceInfo)
            data->seedFitnessDeviceInfo(device(c.product));
        log.clear();
        WatchMachine machine;
        auto *state = machine.add(new IsGolfState(data), WatchTag::ISGOLF);
        SignalRecorder recorded(state);
        ASSERT_TRUE(machine.startInto(state, WatchTag::ISGOLF));
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(logged("IsGolfState::onEntry"), c.line);
    }
}

} // namespace
