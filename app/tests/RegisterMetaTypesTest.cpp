/*
 * Checks that the library's value types can be found by name in Qt's metatype system, as queued
 * connections need, and that size_t shares a built-in id.
 */
#include <QMetaType>
#include <gtest/gtest.h>

// Nothing here registers anything: loading the library must have done it.
TEST(RegisterMetaTypes, valueTypesAreKnownByNameOnceTheLibraryIsLoaded)
{
    const char *const names[] = { "SessionID", "SessionError", "FitnessDeviceInfo", "QVector<FitnessFile>",
        "QFitnessFileMap", "SessionSettings", "DeviceDetails", "UserProfile", "PreferenceData" };
    for (const char *name : names) {
        const int id = QMetaType::type(name);
        ASSERT_NE(id, QMetaType::UnknownType) << name;
        const QMetaType::TypeFlags flags = QMetaType::typeFlags(id);
        // Values with these flags must be constructed and destroyed properly; raw memory will not
        // do.
        EXPECT_TRUE(flags & QMetaType::NeedsConstruction) << name;
        EXPECT_TRUE(flags & QMetaType::NeedsDestruction) << name;
    }
    EXPECT_TRUE(QMetaType::typeFlags(QMetaType::type("QVector<FitnessFile>")) & QMetaType::MovableType);
}

TEST(RegisterMetaTypes, sizeTIsAnotherNameOfUnsignedLong)
{
    // A typedef resolves to the id of its underlying type.
    EXPECT_EQ(QMetaType::type("size_t"), int(QMetaType::ULong));
}
