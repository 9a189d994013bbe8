#include "ManifestServiceManager.h"
#include "UserProfile.h"

#include <QMetaType>

// The profile travels through queued signals of the account requests and the watch settings;
// a manifest exchange's upload requests through its end signal.
static void registerErrandsMetaTypes()
{
    qRegisterMetaType<UserProfile>("UserProfile");
    qRegisterMetaType<ManifestServiceManager::UploadRequests>("ManifestServiceManager::UploadRequests");
}
Q_CONSTRUCTOR_FUNCTION(registerErrandsMetaTypes)
