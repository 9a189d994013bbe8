/*
 * Checks that two separately built users of ErrorSignaller share a single instance with the test
 * itself. A spy attached through one user must record reports raised through the other.
 */
#include "ErrorSignaller.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

extern "C" ErrorSignaller *signallerUserA_instance();
extern "C" ErrorSignaller *signallerUserB_instance();
extern "C" void signallerUserA_report(int type);
extern "C" void signallerUserB_report(int type);

TEST(ErrorSignaller, everyLibraryReachesTheOneInstance)
{
    EXPECT_EQ(signallerUserA_instance(), signallerUserB_instance());
    EXPECT_EQ(signallerUserA_instance(), &ErrorSignaller::instance());

    QSignalSpy viaA(signallerUserA_instance(), &ErrorSignaller::errorReport);
    signallerUserB_report(27);
    signallerUserA_report(9);
    ASSERT_EQ(viaA.count(), 2);
    // The spy sits on A's pointer, yet its first record is B's report with 27. The fourth argument
    // is a RequestFailure, which is cast and compared separately below.
    EXPECT_EQ(viaA.at(0).mid(0, 3), (QList<QVariant> { "MUID-1", 27, "library B" }));
    EXPECT_EQ(viaA.at(1).mid(0, 3), (QList<QVariant> { "MUID-1", 9, "library A" }));
    // The failure itself crosses the libraries, its kind and time with it.
    EXPECT_EQ(qvariant_cast<RequestFailure>(viaA.at(0).at(3)), RequestFailure::busyUntilTime(27));
    EXPECT_EQ(qvariant_cast<RequestFailure>(viaA.at(1).at(3)), RequestFailure::busyUntilTime(9));
}
