#include "UserProfile.h"

#include <QMetaType>

// The profile travels through queued signals of the account requests and the watch settings.
static void registerErrandsMetaTypes()
{
    qRegisterMetaType<UserProfile>("UserProfile");
}
Q_CONSTRUCTOR_FUNCTION(registerErrandsMetaTypes)
