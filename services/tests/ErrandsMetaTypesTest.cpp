#include "UserProfile.h"

#include <QMetaType>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

// Queued connections find a type only by its registered name.
TEST(ErrandsMetaTypes, theProfileIsKnownByNameOnceTheLibraryIsLoaded)
{
    const int id = QMetaType::type("UserProfile");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    UserProfile profile;
    profile.setHeightMm(1801);
    const QVariant copy(id, &profile);
    EXPECT_EQ(copy.value<UserProfile>(), profile);
}

} // namespace
